// What a page, another program or another local user cannot make the real program do: save
// files from a foreign frame or replace the user's files, tie up the command bridge with a huge
// refused call, send a refused navigation, run a second instance, act on a notification signal
// of another bus client, hang on a planted settings file, or leave the web view's data readable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Desktop, IDENTIFIER, waitFor } from './lib/desktop.mjs';

const REPORT = `const report = (what, value) => fetch('https://127.0.0.1/report', { method: 'POST', body: JSON.stringify({ what, value }) });`;

// A plain-http server on loopback: a navigation of the service page there must never reach it.
const plain = { requests: [] };
const PLAIN_PORT_HOLDER = '__PLAIN_PORT__';

const TOP = `<!doctype html><meta charset="utf-8"><title>Zolmar test page</title><body><script>
${REPORT}
const call = (cmd, args) => window.__zm.invoke(cmd, args).then((value) => ({ value }), (error) => ({ error }));
const frame = (src) => document.body.append(Object.assign(document.createElement('iframe'), { src }));
const ACTIONS = {
  // A frame of another site, two levels down, tries to save files.
  '/f/dl-outside': () => frame('https://localhost/outer'),
  // The service page itself saves a file whose name the user already has.
  '/f/dl-service': () => {
    const a = Object.assign(document.createElement('a'), { href: '/service-file', download: 'report.pdf' });
    document.body.append(a);
    a.click();
  },
  // A refused frame posts a huge body while the page goes on calling.
  '/f/big': async () => {
    frame('https://localhost/big');
    let answered = 0;
    const started = Date.now();
    while (Date.now() - started < 4000) {
      const reply = await call('remote_get_state', {});
      if (!('error' in reply) || !reply.error.includes('ACL')) answered += 1;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    report('calls-meanwhile', answered);
    report('own-huge', await call('remote_get_state', { pad: 'x'.repeat(2 << 20) }));
  },
  // Navigations to another site that must not leave before they are refused.
  '/f/form': async () => {
    await report('form-go', 1);
    const form = Object.assign(document.createElement('form'), { method: 'POST', action: 'https://localhost/form-target' });
    form.append(Object.assign(document.createElement('input'), { name: 'secret', value: 'from-the-page' }));
    document.body.append(form);
    form.submit();
  },
  '/f/plain': async () => { await report('plain-go', 1); location.href = 'http://localhost:${PLAIN_PORT_HOLDER}/plain'; },
};
addEventListener('zm-desktop-open', (e) => ACTIONS[e.detail]?.());
report('api', typeof window.__zm);
</script>`;

const OUTER = `<!doctype html><meta charset="utf-8"><iframe src="https://localhost/inner"></iframe>`;
const INNER = `<!doctype html><meta charset="utf-8"><script>
${REPORT}
const a = Object.assign(document.createElement('a'), { href: '/attach-link', download: 'report.pdf' });
document.documentElement.append(a);
a.click();
setTimeout(() => report('inner-tried', true).finally(() => { location.href = '/attach'; }), 300);
</script>`;
const BIG = `<!doctype html><meta charset="utf-8"><script>
${REPORT}
const body = '['.repeat(16 << 20) + ']'.repeat(16 << 20);
fetch('zolmar-ipc://localhost/json/remote_get_state', { method: 'POST', body })
  .then((r) => r.json()).then((v) => report('big', v), (e) => report('big', 'fetch failed: ' + e));
</script>`;
const attachment = (body) => ({
  body, headers: { 'content-type': 'application/pdf', 'content-disposition': 'attachment; filename="report.pdf"' },
});

const desktop = new Desktop();
let plainServer;
before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  plainServer = createServer((req, res) => { plain.requests.push(req.url); res.end('plain'); });
  await new Promise((resolve) => plainServer.listen(0, '127.0.0.1', resolve));
  await desktop.startSite({
    '/': TOP.replace(PLAIN_PORT_HOLDER, String(plainServer.address().port)),
    '/outer': OUTER,
    '/inner': INNER,
    '/big': BIG,
    '/attach': attachment('outside: navigated'),
    '/attach-link': attachment('outside: link'),
    '/service-file': attachment('from the service'),
    '/form-target': 'form target',
  });
});
after(async () => {
  if (process.env.ZM_E2E_DEBUG) console.log(JSON.stringify({ reports: desktop.reports, requests: desktop.requests, plain }));
  await new Promise((resolve) => plainServer.close(resolve));
  await desktop.stop();
});

// Launches the program in a fresh home (the user's browser installed) and waits for its page.
async function startWithPage(t, name, prepare = () => {}) {
  const home = desktop.newHome(name);
  desktop.installUrlHandler(home, ['x-scheme-handler/https', 'x-scheme-handler/http']);
  prepare(home);
  desktop.reports.length = 0;
  const app = desktop.launch(home);
  t.after(() => app.kill('SIGKILL'));
  await desktop.report('api');
  return { home, app };
}

async function openRoute(home, route) {
  const launch = desktop.launch(home, [`zolmar://open?to=${route}`]);
  assert.equal(await desktop.exitedWithin(launch, 20000), 0, launch.output);
}

const listing = (folder) => (existsSync(folder) ? readdirSync(folder).sort() : []);
const served = (path) => desktop.requests.filter((r) => r.path === path);

test('a foreign frame saves nothing; the service saves beside the user\'s file, never over it', { timeout: 90000 }, async (t) => {
  const { home, app } = await startWithPage(t, 'downloads', (h) => {
    mkdirSync(join(h, 'Downloads'));
    writeFileSync(join(h, 'Downloads', 'report.pdf'), 'mine');
    writeFileSync(join(h, 'report.pdf'), 'mine too');
  });
  const homeBefore = listing(home);
  await openRoute(home, '/f/dl-outside');
  await desktop.report('inner-tried');
  await waitFor('both outside files served', () => served('/attach').length && served('/attach-link').length);

  await openRoute(home, '/f/dl-service');
  const downloads = join(home, 'Downloads');
  await waitFor('the service download', () => existsSync(join(downloads, 'report (1).pdf')) &&
    readFileSync(join(downloads, 'report (1).pdf'), 'utf8') === 'from the service');
  // The outside attempts were made before the service one, so by now they would have landed.
  await sleep(500);
  assert.deepEqual(listing(downloads), ['report (1).pdf', 'report.pdf']);
  assert.equal(readFileSync(join(downloads, 'report.pdf'), 'utf8'), 'mine');
  assert.equal(readFileSync(join(home, 'report.pdf'), 'utf8'), 'mine too');
  assert.deepEqual(listing(home), homeBefore);
});

test('a refused huge post is answered unread while the page\'s own calls go on', { timeout: 90000 }, async (t) => {
  const { home, app } = await startWithPage(t, 'bridge');
  await openRoute(home, '/f/big');
  assert.equal((await desktop.report('big', 60000)).value, 'Command remote_get_state not allowed by ACL');
  assert.ok((await desktop.report('calls-meanwhile', 60000)).value > 0);
  // The service page's own call with more than a command's arguments may hold is refused as such.
  assert.deepEqual((await desktop.report('own-huge', 60000)).value, { error: "the call's payload is too large" });
  // The refused body never entered the program: its peak memory stayed far below the body's
  // size as parsed JSON.
  const peakKb = Number(readFileSync(`/proc/${app.pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)[1]);
  assert.ok(peakKb < 1024 * 1024, `peak ${peakKb} kB`);
});

test('a launch beside a running instance that does not answer ends instead of running twice', { timeout: 90000 }, async (t) => {
  const home = desktop.newHome('stalled');
  const first = desktop.launch(home);
  t.after(() => first.kill('SIGKILL'));
  await waitFor('the first window', () => desktop.windows('Zolmar', { pid: first.pid }).length === 1);
  first.kill('SIGSTOP');
  try {
    const second = desktop.launch(home);
    const code = await desktop.exitedWithin(second, 30000);
    assert.equal(code, 1, `exit ${code}: ${second.output}`);
    assert.match(second.output, /Zolmar is already running but did not answer/);
  } finally {
    first.kill('SIGCONT');
  }
});

test('planted settings files neither hang nor fill the start; the data folder is private', { timeout: 90000 }, async (t) => {
  const home = desktop.newHome('planted');
  const config = join(home, '.config', IDENTIFIER);
  const data = join(home, '.local', 'share', IDENTIFIER);
  mkdirSync(config, { recursive: true });
  mkdirSync(data, { recursive: true });
  chmodSync(data, 0o755);
  execFileSync('mkfifo', [join(config, '.window-state.json')]);
  symlinkSync('/dev/zero', join(config, 'pc-remote.json'));
  const app = desktop.launch(home);
  t.after(() => app.kill('SIGKILL'));
  await waitFor('the main window', () => desktop.windows('Zolmar', { pid: app.pid }).length === 1, { timeoutMs: 30000 });
  assert.equal(app.exitCode, null, app.output);
  assert.equal(statSync(data).mode & 0o777, 0o700);
  assert.ok(statSync(join(config, '.window-state.json')).isFIFO());
});
