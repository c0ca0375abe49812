// A support session through the harness, on the simulated desktop: the start and its pushes, the
// helper's name, input before and after arming, the token bucket, local takeover and its pause,
// the kill chord (held keys seen by the watchdog thread), and the errors the commands answer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, mainEvents, run } from './lib/desktop_sim.mjs';

let nextId = 1;
const call = (cmd, args = {}, window = 'main') => ({ op: 'call', id: `s${nextId++}`, window, origin: 'local', cmd, args });
const replyOf = (lines) => lines.find((l) => 're' in l);
const hudEvals = (lines) => lines.filter((l) => l.ev === 'eval' && l.window === 'support-hud').map((l) => l.script);
const hudOps = (lines) => lines.filter((l) => l.ev === 'window' && l.window === 'support-hud').map((l) => l.op);
// The pointer events the desktop was given, as [flags, x, y].
const pointer = (lines) => lines.filter((l) => l.ev === 'input').flatMap((l) => l.records)
  .filter((r) => r.kind === 'mouse').map((r) => [r.flags, r.dx, r.dy]);

const MONITOR = { index: 0, name: 'Display 1 (Primary)', x: 0, y: 0, width: 1920, height: 1080, primary: true };
const hud = (fields = {}) => ({
  active: true, helperName: 'Dana', armed: false, clipAllowed: false, localPause: false, selectedMonitor: 0,
  monitors: [MONITOR], supportsText: true, supportsScreenSwitch: true, ...fields,
});
const INACTIVE = {
  active: false, helperName: '', armed: false, clipAllowed: false, localPause: false, selectedMonitor: 0,
  monitors: [], supportsText: false, supportsScreenSwitch: false,
};
const move = (x, y) => call('support_input', { packet: { t: 'move', x, y } });
const DESKTOP = [{ op: 'screen', monitors: [{ rect: [0, 0, 1920, 1080], primary: true }] },
  { op: 'desktop', virtual_desktop: [0, 0, 1920, 1080], pointer: [100, 100] }];

async function session(name = 'Dana') {
  const { sim } = await launch();
  await run(sim, ...DESKTOP);
  const lines = await run(sim, call('support_start', { helperName: name }));
  return { sim, lines };
}

test('a start answers the state and pushes it, exactly, to the HUD and to the main window', async () => {
  const { sim, lines } = await session('Dana');
  assert.deepEqual(replyOf(lines).value, hud());
  const text = JSON.stringify(hud());
  assert.deepEqual(hudEvals(lines), [`window.__setHudState&&window.__setHudState(${text})`]);
  assert.deepEqual(mainEvents(lines), [['zm-support-hud-state', hud()]]);
  assert.ok(lines.some((l) => l.ev === 'eval' && l.window === 'main' &&
    l.script === `window.dispatchEvent(new CustomEvent('zm-support-hud-state',{detail:${text}}))`));
  assert.deepEqual(hudOps(lines), ['create', 'size', 'position']);
  // The page, once loaded, gets the state and the window shows without taking the focus.
  const loaded = await run(sim, { op: 'page_load', window: 'support-hud', url: 'zolmar-app://localhost/hud.html' });
  assert.deepEqual(hudEvals(loaded), [`window.__setHudState&&window.__setHudState(${text})`]);
  assert.deepEqual(hudOps(loaded), ['show_no_focus']);
  assert.equal(await sim.quit(), 0);
});

test('the helper name: control characters leave "Friend", 60 letters keep 48', async () => {
  const { sim } = await session();
  const cases = [['\u0001\u0007\u001b', 'Friend'], ['', 'Friend'], ['x'.repeat(60), 'x'.repeat(48)],
    ['Ev\u202Eil\u200B', 'Evil'], ['  ', '  ']];
  for (const [given, shown] of cases) {
    const lines = await run(sim, call('support_start', { helperName: given }));
    assert.equal(replyOf(lines).value.helperName, shown, JSON.stringify(given));
  }
  assert.equal(await sim.quit(), 0);
});

test('input waits for "arm"; afterwards a move puts the pointer at its point', async () => {
  const { sim } = await session();
  assert.deepEqual(pointer(await run(sim, move(0.5, 0.5))), []);
  const armed = await run(sim, call('support_hud_action', { action: 'arm' }, 'support-hud'));
  assert.deepEqual(replyOf(armed).value, hud({ armed: true }));
  assert.deepEqual(mainEvents(armed), [['zm-support-hud-state', hud({ armed: true })]]);
  assert.deepEqual(pointer(await run(sim, move(0.5, 0.5))), [[0xC001, 32785, 32798]]);
  assert.equal(await sim.quit(), 0);
});

test('200 moves right after arming: the bucket lets 120 through, then 90 a second', async () => {
  const { sim } = await session();
  await run(sim, call('support_hud_action', { action: 'arm' }, 'support-hud'));
  const burst = await run(sim, ...Array.from({ length: 200 }, () => move(0.5, 0.5)));
  assert.equal(pointer(burst).length, 120);
  assert.equal(burst.filter((l) => 're' in l && l.ok && l.value === null).length, 200);
  await run(sim, { op: 'advance', ms: 1000 });
  const later = await run(sim, ...Array.from({ length: 200 }, () => move(0.5, 0.5)));
  assert.equal(pointer(later).length, 90);
  assert.equal(await sim.quit(), 0);
});

test('a local move of 13 px pauses the helper for 1.5 s with exact pushes; 12 px does not', async () => {
  const { sim } = await session();
  await run(sim, call('support_hud_action', { action: 'arm' }, 'support-hud'));
  await run(sim, move(0.5, 0.5));  // the pointer at 960, 540
  await run(sim, { op: 'desktop', pointer: [972, 552] });
  const jitter = await run(sim, move(0.5, 0.5));
  assert.equal(pointer(jitter).length, 1);
  assert.deepEqual(hudEvals(jitter), []);

  await run(sim, { op: 'desktop', pointer: [960 + 13, 540] });
  const taken = await run(sim, move(0.5, 0.5));
  assert.deepEqual(pointer(taken), []);
  const paused = JSON.stringify(hud({ armed: true, localPause: true }));
  assert.deepEqual(hudEvals(taken), [`window.__setHudState&&window.__setHudState(${paused})`]);
  assert.deepEqual(mainEvents(taken), [['zm-support-hud-state', hud({ armed: true, localPause: true })]]);

  // 1.4 s on: still paused, nothing pushed by the watchdog.
  await run(sim, { op: 'advance', ms: 1400 });
  await new Promise((r) => setTimeout(r, 100));
  const during = await run(sim, move(0.5, 0.5));
  assert.deepEqual(pointer(during), []);
  assert.deepEqual(hudEvals(during), []);
  // 1.5 s on: the watchdog ends the pause within its period and says so.
  const mark = sim.lines.length;
  await run(sim, { op: 'advance', ms: 100 });
  const resumed = JSON.stringify(hud({ armed: true }));
  await sim.waitFor((l) => sim.lines.indexOf(l) >= mark && l.ev === 'eval' && l.window === 'support-hud' &&
    l.script === `window.__setHudState&&window.__setHudState(${resumed})`);
  assert.deepEqual(pointer(await run(sim, move(0.5, 0.5))), [[0xC001, 32785, 32798]]);
  assert.equal(await sim.quit(), 0);
});

test('the kill chord ends the session: zm-support-killed and the HUD destroyed', async () => {
  const { sim } = await session();
  await run(sim, call('support_hud_action', { action: 'arm' }, 'support-hud'));
  const mark = sim.lines.length;
  sim.send({ op: 'desktop', held: [0x11, 0x12, 0x08] });
  await sim.waitFor((l) => sim.lines.indexOf(l) >= mark && l.ev === 'eval' && l.window === 'main' &&
    l.script === "window.dispatchEvent(new CustomEvent('zm-support-killed'))");
  const after = sim.lines.slice(mark);
  assert.ok(after.some((l) => l.ev === 'window' && l.window === 'support-hud' && l.op === 'destroy'));
  await run(sim, { op: 'desktop', held: [] });
  const state = await run(sim, call('support_hud_state', {}, 'support-hud'));
  assert.deepEqual(replyOf(state).value, INACTIVE);
  assert.equal(await sim.quit(), 0);
});

test('the error table', async () => {
  const { sim } = await launch();
  await run(sim, ...DESKTOP);
  const frameArgs = { monitorIndex: 7, maxWidth: 1280, quality: 'sharp', force: true };
  const cases = [
    [call('support_set_monitor', { index: 0 }), 'no_session'],
    [call('support_clipboard', { text: 'x' }), 'clipboard_not_allowed'],
    [call('support_hud_action', { action: 'dance' }, 'support-hud'), 'bad_action'],
    [call('support_hud_action', { action: 'stop' }), 'Command support_hud_action not allowed by ACL'],
    [call('support_start', { helperName: 'x' }, 'support-hud'), 'Command support_start not allowed by ACL'],
  ];
  for (const [op, error] of cases) assert.equal(replyOf(await run(sim, op)).error, error, op.cmd);
  // No session: a frame is the 16-byte sharing-off header: 03 and the monitor.
  const frame = replyOf(await run(sim, call('support_screen_frame', frameArgs)));
  assert.equal(Buffer.from(frame.bytes, 'base64').toString('hex'), '0307' + '00'.repeat(14));

  await run(sim, call('support_start', { helperName: 'Dana' }));
  assert.equal(replyOf(await run(sim, call('support_set_monitor', { index: 1 }))).error, 'bad_monitor');
  // Pasting starts off; the HUD has to allow it.
  assert.equal(replyOf(await run(sim, call('support_clipboard', { text: 'x' }))).error, 'clipboard_not_allowed');
  assert.deepEqual(replyOf(await run(sim, call('support_set_monitor', { index: 0 }))).value, hud());
  const stop = await run(sim, call('support_hud_action', { action: 'stop' }, 'support-hud'));
  assert.deepEqual(replyOf(stop).value, INACTIVE);
  assert.deepEqual(mainEvents(stop), []);
  assert.ok(stop.some((l) => l.ev === 'eval' && l.script === "window.dispatchEvent(new CustomEvent('zm-support-killed'))"));
  assert.equal(await sim.quit(), 0);
});

test('a quit during a session ends it without a word to the page', async () => {
  const { sim } = await session();
  const mark = sim.lines.length;
  sim.send({ op: 'tray', item: 'quit' });
  assert.equal(await sim.exited, 0);
  const after = sim.lines.slice(mark);
  assert.ok(after.some((l) => l.ev === 'window' && l.window === 'support-hud' && l.op === 'destroy'), JSON.stringify(after));
  assert.ok(!after.some((l) => l.ev === 'eval' && /zm-support-killed/.test(l.script)));
});
