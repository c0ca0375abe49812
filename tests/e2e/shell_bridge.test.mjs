// The GTK backend on its own (build-e2e/bin/zolmar-shell-probe): a local page calls commands
// whose answers the probe controls, so every road of a reply is seen; then a pop-up-like window
// is placed and shown without taking the focus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Desktop, E2E_BUILD, waitFor } from './lib/desktop.mjs';

const desktop = new Desktop();
let lines = [];
let probe;
before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  probe = desktop.launch(desktop.newHome('probe'), [], join(E2E_BUILD, 'bin', 'zolmar-shell-probe'), { stdin: 'pipe' });
  await waitFor('the probe to be ready', () => probe.stdout_text.includes('{"ready":true}') || probe.exitCode !== null,
    { timeoutMs: 30000 });
  lines = probe.stdout_text.split('\n').filter(Boolean).map((l) => JSON.parse(l));
});
after(() => desktop.stop());

const report = (name) => lines.find((l) => l.report === name)?.result;

test('JSON and bytes round-trip and a rejection arrives as its text', () => {
  assert.deepEqual(report('json'), {
    value: { n: [1, -2.5, 1e300], nested: { none: null, ok: true }, text: 'zolmar \u2028 \u00e9 "q" \\ </script>' },
  });
  assert.deepEqual(report('bytes'), { value: [...Array(256).keys()] });
  assert.deepEqual(report('view'), { value: [8, 9] });
  assert.deepEqual(report('fail'), { error: 'refused: {"why":"no"}' });
  // A call that is never answered still settles.
  assert.deepEqual(report('drop'), { error: 'the command ended without a reply' });
  assert.deepEqual(report('odd name'), { error: 'Command plugin:window|start_dragging not found' });
});

test('each call names its window, the local origin and its payload kind', () => {
  const calls = lines.filter((l) => l.call);
  assert.deepEqual(calls.filter((c) => c.call !== 'report').map((c) => [c.call, c.bytes]), [
    ['echo', false], ['echo', true], ['echo', true], ['fail', false], ['drop', false],
    ['plugin:window|start_dragging', false], ['done', false],
  ]);
  for (const call of calls) assert.deepEqual([call.window, call.local, call.url], ['probe', true, '']);
});

test('a local path the asset table lacks gets its start page', () => {
  // The start page redirects to the service; the window's policy is asked about each main-frame
  // load once, whether the load got a response or failed.
  const asked = lines.filter((l) => l.window === 'start').map((l) => l.navigation);
  assert.deepEqual(asked, ['zolmar-app://localhost/no/such/page', 'https://127.0.0.1/?src=desktop']);
});

test('a pop-up window sits in the work area corner, on top, off the taskbar, without the focus', () => {
  const { work_area: [x, y, width, height], scale } = lines.find((l) => l.work_area);
  assert.deepEqual([x, y, width, height, scale], [0, 0, 1920, 1080, 1]);  // Xvfb with openbox: no panels
  const [note] = desktop.windows('probe note');
  assert.ok(note, 'the note window is mapped');
  assert.deepEqual([note.x, note.y, note.width, note.height], [1920 - 14 - 372, 1080 - 14 - 148, 372, 148]);
  assert.equal(note.depth, 32);  // transparent
  const state = desktop.windowState(note.id);
  assert.ok(state.includes('_NET_WM_STATE_ABOVE') && state.includes('_NET_WM_STATE_SKIP_TASKBAR'), state.join());
  assert.equal(desktop.activeWindowTitle(), 'probe');
});

test('the probe ends when told', async () => {
  probe.stdin.end();
  assert.equal(await desktop.exitedWithin(probe, 10000), 0, probe.output);
});
