// Drives the zolmar-sim harness: JSON operations in, one JSON line per effect out.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const repo = join(import.meta.dirname, '..', '..', '..');
const buildDir = process.env.ZOLMAR_BUILD_DIR ?? join(repo, 'build');
export const SIM = join(buildDir, 'bin', 'zolmar-sim');
// The same harness from the sanitizer build (scripts/test.sh builds it before the suite runs).
export const ASAN_SIM = join(process.env.ZOLMAR_ASAN_BUILD_DIR ?? join(repo, 'build-asan'), 'bin', 'zolmar-sim');

// The service origin the build was configured with.
export const SITE = readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8').match(/^ZOLMAR_SITE:STRING=(.*)$/m)[1];
export const SITE_HOST = new URL(SITE).host;

// A reply line's value, failing the test unless the call succeeded.
export const value = async (reply) => {
  const line = await reply;
  assert.equal(line.ok, true, `expected success, got ${line.error}`);
  return line.value;
};
// A reply line's error text, failing the test unless the call was refused.
export const error = async (reply) => {
  const line = await reply;
  assert.equal(line.ok, false);
  return line.error;
};

// Whether the display has the key (a virtual-key code) down, as the program reads it.
export const keyDown = async (sim, vk) => {
  const id = sim.nextId++;
  sim.send({ op: 'platform', id, service: 'desktop', action: 'key_down', vk });
  return value(sim.waitFor((l) => l.re === id));
};

export class Sim {
  // `dataDir` reuses a folder across runs (left in place at the end); `desktop` is how the
  // simulated desktop stands before the program starts; `program` another build's harness,
  // whose error output is kept in `stderr` rather than passed on; `wrap` a command (as its words)
  // that runs the harness, given the harness and its arguments after its own; `args` are further
  // harness options (`--platform linux`) and `env` its environment; `updateFeed` and `updateKey`
  // point the updater at a loopback feed and its key.
  constructor({
    argv, desktop, dataDir, timeoutMs = 20000, program, wrap = [], args: extra = [], env, updateFeed, updateKey,
  } = {}) {
    this.ownsDataDir = !dataDir;
    this.dataDir = dataDir ?? mkdtempSync(join(tmpdir(), 'zolmar-sim-'));
    const args = ['--data-dir', this.dataDir];
    if (argv) args.push('--argv', JSON.stringify(argv));
    if (desktop) args.push('--desktop', JSON.stringify(desktop));
    if (updateFeed) args.push('--update-feed', updateFeed);
    if (updateKey) args.push('--update-key', updateKey);
    args.push(...extra);
    if (program && !existsSync(program)) throw new Error(`${program} is missing: scripts/test.sh builds it`);
    const command = [...wrap, program ?? SIM, ...args];
    this.proc = spawn(command[0], command.slice(1), {
      stdio: ['pipe', 'pipe', program ? 'pipe' : 'inherit'], env: env ?? process.env,
    });
    this.stderr = '';
    this.proc.stderr?.on('data', (d) => { this.stderr += d; });
    // The program may end on its own (a quit from the tray) before its input is closed.
    this.proc.stdin.on('error', () => {});
    this.lines = [];
    // The same lines as written, for checks of the exact text (key order, number forms).
    this.texts = [];
    this.waiters = [];
    this.nextId = 1;
    this.exited = new Promise((resolve) => this.proc.on('exit', (code) => resolve(code)));
    // A harness that hangs must not hang the suite.
    this.timer = setTimeout(() => this.proc.kill('SIGKILL'), timeoutMs);
    createInterface({ input: this.proc.stdout }).on('line', (text) => {
      const line = JSON.parse(text);
      this.lines.push(line);
      this.texts.push(text);
      this.waiters = this.waiters.filter((w) => !(w.match(line) && (w.resolve(line), true)));
    });
  }

  send(op) {
    this.proc.stdin.write(JSON.stringify(op) + '\n');
  }

  // Resolves with the first output line (already seen or still to come) that matches.
  waitFor(match) {
    const seen = this.lines.find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve) => this.waiters.push({ match, resolve }));
  }

  // Calls a command as a page would and resolves with the reply line.
  call(cmd, { window = 'main', origin = 'local', args, bytes } = {}) {
    const id = this.nextId++;
    const op = { op: 'call', id, window, origin, cmd };
    if (bytes !== undefined) op.bytes = bytes;
    else op.args = args ?? {};
    this.send(op);
    return this.waitFor((line) => line.re === id);
  }

  async quit() {
    this.send({ op: 'quit' });
    this.proc.stdin.end();
    const code = await this.exited;
    clearTimeout(this.timer);
    if (this.ownsDataDir) rmSync(this.dataDir, { recursive: true, force: true });
    return code;
  }
}
