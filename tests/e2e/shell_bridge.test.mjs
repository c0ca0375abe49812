// The GTK backend on its own (build/e2e/bin/zolmar-shell-probe): a local page calls commands
// whose answers the probe controls, so every road of a reply is seen, with the program's
// web-process extension (byte replies through shared memory) and without it; then a pop-up-like
// window is placed and shown without taking the focus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, E2E_BUILD, waitFor } from './lib/desktop.mjs';

const desktop = new Desktop();
const REPLIES = 10000;
let lines = [];
let probe;

const startProbe = async (name, args, timeoutMs) => {
  const child = desktop.launch(desktop.newHome(name), args, join(E2E_BUILD, 'bin', 'zolmar-shell-probe'), { stdin: 'pipe' });
  await waitFor('the probe to be ready', () => child.stdout_text.includes('{"ready":true}') || child.exitCode !== null,
    { timeoutMs });
  return [child, child.stdout_text.split('\n').filter(Boolean).map((l) => JSON.parse(l))];
};

// The web engine's processes that the probes started: they end a moment after their probe and
// still write into its home until then.
const engines = new Set();
const noteEngines = (list) => {
  for (const l of list) for (const p of l.processes ?? []) if (p.name.startsWith('WebKit')) engines.add(p.pid);
};

before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  [probe, lines] = await startProbe('probe', ['--replies', String(REPLIES)], 180000);
  noteEngines(lines);
});
after(async () => {
  try {
    if (probe?.exitCode === null) probe.kill('SIGKILL');
    await waitFor('the web engine\'s processes to end', () => [...engines].every((pid) => !existsSync(`/proc/${pid}`)),
      { timeoutMs: 15000 });
  } finally {
    await desktop.stop();
  }
});

const reportOf = (list, name) => list.find((l) => l.report === name)?.result;
const report = (name) => reportOf(lines, name);
const measured = (list, name) => list.find((l) => l.measure === name)?.processes ?? [];
// Reply memory mapped by the web engine's processes.
const engineReplyMaps = (list, name) => measured(list, name).filter((p) => p.name.startsWith('WebKit'))
  .reduce((sum, p) => sum + p.reply_maps, 0);

// What every road of a byte reply must give the page, whichever way the bytes travel.
const assertByteReplies = (list) => {
  const of = (name) => reportOf(list, name);
  assert.deepEqual(of('bytes'), { value: [...Array(256).keys()] });
  assert.deepEqual(of('view'), { value: [8, 9] });
  assert.deepEqual(of('empty'), { value: [] });
  assert.equal(of('take hidden'), 'undefined', 'page scripts never see the extension\'s function');
  assert.equal(of('large'), true);
  assert.equal(of('beyond slots'), true);
  assert.deepEqual(of('at once'), Array(10).fill(true));
  // A reply id is read once, and only by the page that made the call: a frame of another origin
  // has neither the page API nor the extension's function, and is refused the bytes.
  assert.deepEqual(of('read twice'), {
    type: 'application/vnd.zolmar.reply-slot', first: true,
    second: { error: 'the reply was already read or has expired' },
  });
  assert.deepEqual(of('stranger frame'), {
    stranger: { api: 'undefined', take: 'undefined', status: 400, body: '"the reply belongs to another page"' },
    owner: true,
  });
};

test('byte replies reach the page through shared memory, read once and only by the calling page', () => {
  assertByteReplies(lines);
  assert.ok(engineReplyMaps(lines, 'before') > 0, 'the web process maps the reply slots');
});

test('many byte replies leave the processes\' descriptors and memory where they were', () => {
  assert.equal(report('many'), true);
  const before = measured(lines, 'before');
  const after = measured(lines, 'after');
  assert.ok(before.length >= 2, JSON.stringify(before));
  // The engine's memory monitor opens its /proc and /sys files once, whenever it first looks.
  const kept = (p) => p.targets.filter((t) => !t.startsWith('/proc/') && !t.startsWith('/sys/')).length;
  for (const was of before) {
    const now = after.find((p) => p.pid === was.pid);
    assert.ok(now, `${was.name} ${was.pid} still runs`);
    // The network process may close idle connections meanwhile: a leak shows as growth.
    assert.ok(kept(now) <= kept(was), `${was.name}: ${JSON.stringify([was.targets, now.targets])}`);
    assert.deepEqual([now.reply_fds, now.reply_maps], [was.reply_fds, was.reply_maps], was.name);
    // A leaked reply would hold its 64 KiB ten thousand times over (625 MiB); the engine's garbage
    // collection alone moves the figure by a few tens of MiB on a busy machine (37 MiB seen).
    assert.ok(now.rss_kib - was.rss_kib < 64 * 1024, `${was.name} grew from ${was.rss_kib} to ${now.rss_kib} KiB`);
  }
});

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
  assert.deepEqual(calls.filter((c) => !['report', 'fill', 'measure', 'refused'].includes(c.call)).map((c) => [c.call, c.bytes]), [
    ['echo', false], ['echo', true], ['echo', true], ['echo', true], ['fail', false], ['drop', false],
    ['plugin:window|start_dragging', false], ['config', false], ['done', false],
  ]);
  for (const call of calls) assert.deepEqual([call.window, call.local, call.url], ['probe', true, '']);
});

test('small calls travel as one message each; long arguments and raw bytes take the scheme', () => {
  assert.deepEqual(report('requests'), { small: 0, frame: 0, large: 1, bytes: 1 });
  // After a load the window refused, the page on screen still names itself (each call above is
  // checked for its local origin) and still takes its byte replies from shared memory.
  assert.deepEqual(report('after a refused load'), { small: true, large: 1 });
});

test('a local path the asset table lacks gets its start page', async () => {
  // The start page redirects to the service; the window's policy is asked about each main-frame
  // load once, whether the load got a response or failed. The redirect's failure may come after
  // the probe said it was ready.
  const asked = () => probe.stdout_text.split('\n').filter(Boolean).map((l) => JSON.parse(l))
    .filter((l) => l.window === 'start').map((l) => l.navigation);
  await waitFor('the redirect asked about', () => asked().length >= 2).catch(() => {});
  assert.deepEqual(asked(), ['zolmar-app://localhost/no/such/page', 'https://127.0.0.1/?src=desktop']);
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

test('without the extension, byte replies come in the bridge\'s own response', async () => {
  const [bare, bareLines] = await startProbe('bare', ['--no-extension'], 60000);
  noteEngines(bareLines);
  try {
    assertByteReplies(bareLines);
    assert.equal(engineReplyMaps(bareLines, 'before'), 0);
    assert.deepEqual(reportOf(bareLines, 'requests'), { small: 1, frame: 1, large: 1, bytes: 1 });
  } finally {
    bare.stdin.end();
    assert.equal(await desktop.exitedWithin(bare, 10000), 0, bare.output);
  }
});
