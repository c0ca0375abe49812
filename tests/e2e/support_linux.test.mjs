// A support session on the real display: `zolmar-sim --platform linux` injects the helper's input
// through XTest on Xvfb with openbox, reads the real pointer and keyboard, and keeps its clock
// simulated (`advance`), so the pause is timed exactly. The local user's mouse and the kill chord
// come from xdotool, the local clipboard from xclip, as other clients of the display.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { Desktop, waitFor } from './lib/desktop.mjs';
import { startProbe, checkRemoteKeys } from './lib/x_probe.mjs';
import { Sim, value, error } from './lib/sim.mjs';
import { run } from './lib/desktop_sim.mjs';

const desktop = new Desktop();
before(() => desktop.startDisplay());
after(() => desktop.stop());

const xdotool = (...args) => execFileSync('xdotool', args, { env: desktop.env(), encoding: 'utf8', timeout: 5000 });
const where = () => {
  const m = xdotool('getmouselocation').match(/x:(-?\d+) y:(-?\d+)/);
  return [Number(m[1]), Number(m[2])];
};

let nextId = 1;
const VK_Q = 0x51;
const call = (cmd, args = {}, window = 'main') => ({ op: 'call', id: `l${nextId++}`, window, origin: 'local', cmd, args });
const move = (x, y) => call('support_input', { packet: { t: 'move', x, y } });
const hudEvals = (lines) => lines.filter((l) => l.ev === 'eval' && l.window === 'support-hud').map((l) => l.script);
const MONITOR = { index: 0, name: 'Display 1 (Primary)', x: 0, y: 0, width: 1920, height: 1080, primary: true };
const hud = (fields = {}) => JSON.stringify({
  active: true, helperName: 'Dana', armed: false, clipAllowed: false, localPause: false, selectedMonitor: 0,
  monitors: [MONITOR], supportsText: true, supportsScreenSwitch: true, ...fields,
});
const push = (fields) => `window.__setHudState&&window.__setHudState(${hud(fields)})`;

// `timeoutMs`: how long the harness may run, for a test that starts it many times over.
async function session({ timeoutMs } = {}) {
  const sim = new Sim({ args: ['--platform', 'linux'], env: desktop.env(), timeoutMs });
  await run(sim, { op: 'screen', monitors: [{ rect: [0, 0, 1920, 1080], primary: true }] });
  // --sync waits for the pointer to move, which it never does when it is there already.
  if (where().join() !== '100,100') xdotool('mousemove', '--sync', '100', '100');
  const start = await run(sim, call('support_start', { helperName: 'Dana' }));
  assert.equal(start.find((l) => 're' in l).ok, true, JSON.stringify(start));
  return sim;
}

test('input before "arm" leaves the pointer alone; afterwards it moves it', async () => {
  const sim = await session();
  try {
    await run(sim, move(0.25, 0.75));
    assert.deepEqual(where(), [100, 100]);
    await run(sim, call('support_hud_action', { action: 'arm' }, 'support-hud'));
    await run(sim, move(0.25, 0.75));
    assert.deepEqual(where(), [480, 809]);
  } finally {
    await sim.quit();
  }
});

test('200 moves right after arming: 120 reach the display', async () => {
  const sim = await session();
  try {
    await run(sim, call('support_hud_action', { action: 'arm' }, 'support-hud'));
    // Move i goes to x = 2 i + 100: where the pointer ends tells how many were injected.
    await run(sim, ...Array.from({ length: 200 }, (_, i) => move((2 * (i + 1) + 100) / 1919, 0.5)));
    assert.deepEqual(where(), [2 * 120 + 100, 540]);
    // A second later the bucket holds 90 more.
    await run(sim, { op: 'advance', ms: 1000 });
    await run(sim, ...Array.from({ length: 200 }, (_, i) => move((2 * (i + 1) + 700) / 1919, 0.25)));
    assert.deepEqual(where(), [2 * 90 + 700, 270]);
  } finally {
    await sim.quit();
  }
});

test('the local mouse moved 13 px takes over for 1.5 s; 12 px does not', async () => {
  const sim = await session();
  try {
    await run(sim, call('support_hud_action', { action: 'arm' }, 'support-hud'));
    await run(sim, move(0.5, 0.5));
    assert.deepEqual(where(), [960, 540]);
    xdotool('mousemove', '--sync', '972', '528');
    const jitter = await run(sim, move(0.5, 0.5));
    assert.deepEqual(hudEvals(jitter), []);
    assert.deepEqual(where(), [960, 540]);

    xdotool('mousemove', '--sync', '973', '540');
    const taken = await run(sim, move(0.25, 0.25));
    assert.deepEqual(hudEvals(taken), [push({ armed: true, localPause: true })]);
    assert.deepEqual(where(), [973, 540]);
    await run(sim, { op: 'advance', ms: 1400 });
    await new Promise((r) => setTimeout(r, 100));
    const during = await run(sim, move(0.25, 0.25));
    assert.deepEqual(hudEvals(during), []);
    assert.deepEqual(where(), [973, 540]);
    const mark = sim.lines.length;
    await run(sim, { op: 'advance', ms: 100 });
    await sim.waitFor((l) => sim.lines.indexOf(l) >= mark && l.ev === 'eval' && l.window === 'support-hud' &&
      l.script === push({ armed: true }));
    await run(sim, move(0.25, 0.25));
    assert.deepEqual(where(), [480, 270]);
  } finally {
    await sim.quit();
  }
});

test("Ctrl+Alt+Backspace held on the display ends the session; the helper's input is refused after it", async () => {
  const sim = await session();
  // Another client sees the chord go down, so the chord is known to have reached the display.
  const probe = await startProbe(desktop, 'Chord probe');
  try {
    await run(sim, call('support_hud_action', { action: 'arm' }, 'support-hud'));
    const mark = sim.lines.length;
    let down = false;
    createInterface({ input: probe.child.stdout }).on('line', (line) => {
      const e = JSON.parse(line);
      if (e.ev === 'key' && e.keysym === 'BackSpace') down = true;
    });
    const killed = sim.waitFor((l) => sim.lines.indexOf(l) >= mark && l.ev === 'eval' && l.window === 'main' &&
      l.script === "window.dispatchEvent(new CustomEvent('zm-support-killed'))");
    const press = spawn('xdotool', ['keydown', 'ctrl+alt+BackSpace'], { env: desktop.env(), stdio: 'ignore' });
    try {
      await waitFor('the chord seen', () => down);
      await killed;
    } finally {
      await new Promise((resolve) => (press.exitCode === null ? press.on('exit', resolve) : resolve()));
      xdotool('keyup', 'ctrl+alt+BackSpace');
    }
    assert.ok(sim.lines.slice(mark).some((l) => l.ev === 'window' && l.window === 'support-hud' && l.op === 'destroy'));
    await run(sim, move(0.1, 0.1));
    assert.notDeepEqual(where(), [192, 108]);
  } finally {
    await sim.quit();
    probe.child.kill();
  }
});

test('each key-down of the helper is one press, a held key does not repeat until the session ends; the local keyboard repeats as before', async () => {
  await checkRemoteKeys(desktop, {
    open: async () => {
      // Program start, the probe window and 3 s of watching, on a slow machine.
      const sim = await session({ timeoutMs: 60000 });
      await run(sim, call('support_hud_action', { action: 'arm' }, 'support-hud'));
      const send = (packet) => run(sim, call('support_input', { packet }));
      return { sim, send, end: () => run(sim, call('support_stop')) };
    },
    code: 'KeyQ', keysym: 'q', vk: VK_Q,
  });
});

test('the helper pastes into the display\'s clipboard only while the HUD allows it', async () => {
  const sim = await session();
  const clipboard = (...args) => execFileSync('xclip', ['-selection', 'clipboard', ...args], { env: desktop.env(), encoding: 'utf8', timeout: 5000 });
  const paste = (text) => sim.call('support_clipboard', { args: { text } });
  try {
    // xclip owns the clipboard until another client takes it.
    // Its server stays in the background: it must not hold this process's pipes open. It takes the
    // selection after the call has returned: the text read back tells when it has.
    const take = spawnSync('xclip', ['-selection', 'clipboard', '-i'], { env: desktop.env(), input: 'local', stdio: ['pipe', 'ignore', 'ignore'], timeout: 5000 });
    assert.equal(take.status, 0);
    await waitFor('xclip to serve the text', () => {
      try {
        return clipboard('-o') === 'local';
      } catch {
        return false;  // nobody owns the clipboard yet
      }
    }, { everyMs: 10 });
    assert.equal(await error(paste('from Dana')), 'clipboard_not_allowed');
    assert.equal(clipboard('-o'), 'local');
    await value(sim.call('support_hud_action', { window: 'support-hud', args: { action: 'toggle_clip' } }));
    assert.equal(await value(paste('')), null);
    assert.equal(clipboard('-o'), 'local');
    const long = 'Dana ✓ '.repeat(1200);
    assert.equal(await value(paste(long)), null);
    assert.equal(clipboard('-o'), long.slice(0, 8000));
    await value(sim.call('support_hud_action', { window: 'support-hud', args: { action: 'toggle_clip' } }));
    assert.equal(await error(paste('again')), 'clipboard_not_allowed');
    assert.equal(clipboard('-o'), long.slice(0, 8000));
  } finally {
    await sim.quit();
  }
});
