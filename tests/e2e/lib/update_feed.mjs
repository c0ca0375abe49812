// A release feed for the update tests: minisign keys made by the minisign tool, signed
// packages, and a plain HTTP or HTTPS server on loopback that serves the manifest and the
// package and records what was asked. Every wait has a deadline.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// A minisign key pair; `dir` reuses one made earlier (the e2e build's key).
export class SigningKey {
  constructor(dir) {
    this.ownsDir = !dir;
    this.dir = dir ?? mkdtempSync(join(tmpdir(), 'zolmar-key-'));
    this.pub = join(this.dir, 'key.pub');
    this.sec = join(this.dir, 'key.sec');
    if (!dir) execFileSync('minisign', ['-G', '-W', '-p', this.pub, '-s', this.sec], { stdio: 'ignore', timeout: 10000 });
  }

  // Base64 of the public-key file, as the updater's settings hold it.
  get publicKey() {
    return readFileSync(this.pub).toString('base64');
  }

  // Base64 of the signature file of the content, as the manifest carries it.
  sign(content, trustedComment) {
    const file = join(this.dir, 'content');
    writeFileSync(file, content);
    execFileSync('minisign', ['-S', '-s', this.sec, '-x', `${file}.minisig`, '-t', trustedComment, '-m', file],
      { stdio: 'ignore', timeout: 10000 });
    return readFileSync(`${file}.minisig`).toString('base64');
  }

  remove() {
    if (this.ownsDir) rmSync(this.dir, { recursive: true, force: true });
  }
}

// The manifest naming a release of the package for the Linux build.
export function manifest(version, url, signature) {
  return JSON.stringify({ version, notes: 'Fixes', pub_date: '2026-12-01T10:00:00Z', platforms: { 'linux-x86_64': { url, signature } } });
}

// Serves `answers[path]` ({status, body, stall}); records each request's path in `requests`.
export async function startFeed(answers) {
  const held = [];
  const server = createServer((req, res) => {
    feed.requests.push(req.url);
    const answer = answers[req.url] ?? { status: 404 };
    const send = () => res.writeHead(answer.status ?? 200).end(answer.body ?? '');
    if (answer.stall) held.push(send);
    else send();
  });
  const feed = {
    requests: [],
    answers,
    url: (path) => `http://127.0.0.1:${server.address().port}${path}`,
    count: (path) => feed.requests.filter((p) => p === path).length,
    release: () => held.splice(0).forEach((send) => send()),
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return feed;
}

export async function until(what, probe, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
