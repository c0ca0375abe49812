// What another program or another local user cannot make the real program do: run a second
// instance beside one that does not answer, hang or fill its memory on a planted settings file,
// or leave the web view's data readable to others.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, statSync, symlinkSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { Desktop, IDENTIFIER, waitFor } from './lib/desktop.mjs';

const desktop = new Desktop();
before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
});
after(() => desktop.stop());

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
