// The suite's X client (zolmar-x-probe): a window at 10,10, 400x300 that reports as JSON lines
// each event that reaches it; or, once, the keyboards' auto-repeat settings.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { waitFor } from './desktop.mjs';
import { SIM, keyDown } from './sim.mjs';

const PROBE = join(SIM, '..', 'zolmar-x-probe');

// Starts a probe window on the desktop's display and waits until the window manager made it active.
export async function startProbe(desktop, title) {
  const child = desktop.track(spawn(PROBE, [title], { env: desktop.env(), stdio: ['ignore', 'pipe', 'ignore'] }));
  const probe = { child, events: [] };
  createInterface({ input: child.stdout }).on('line', (line) => probe.events.push(JSON.parse(line)));
  probe.ready = await waitFor('the probe window', () => probe.events.find((e) => e.ev === 'ready'));
  const active = () => execFileSync('xprop', ['-root', '_NET_ACTIVE_WINDOW'],
    { env: desktop.env(), encoding: 'utf8', timeout: 5000, stdio: ['ignore', 'pipe', 'ignore'] });
  await waitFor('the probe to be active', () => active().includes(`0x${probe.ready.window.toString(16)}`));
  return probe;
}

// Each keyboard device's auto-repeat settings: name, master, on, delay, interval and per-key mask.
export function repeatSettings(desktop) {
  const out = execFileSync(PROBE, ['--repeat'], { env: desktop.env(), encoding: 'utf8', timeout: 5000 });
  return JSON.parse(out).keyboards;
}

// Turns the keyboard's slow keys on with the delay, or off with 0.
export function setSlowKeys(desktop, delayMs) {
  execFileSync(PROBE, ['--slow-keys', String(delayMs)], { env: desktop.env(), timeout: 5000 });
}

// Every keyboard device, the core keyboard among them, repeats as it did.
export function assertRepeatKept(before, after) {
  assert.deepEqual(after, before, 'the keyboards\' auto-repeat settings');
}

// Whether the display's Caps Lock is on, as xset reads its indicator.
function capsLockOn(desktop) {
  const out = execFileSync('xset', ['q'], { env: desktop.env(), encoding: 'utf8', timeout: 5000 });
  return /Caps Lock:\s+on/.test(out);
}

const VK_LSHIFT = 0xA0, VK_CAPITAL = 0x14;
const downs = (code, n) => Array.from({ length: n }, () => [code, true]);

// A remote side's keys as the focused window gets them: each key-down is one press (a repeated
// key-down, as a remote keyboard's own auto-repeat sends, is a press again, unless the key does not
// repeat here: a modifier or a lock stays held), the server's auto-repeat never types on a key the
// remote side holds, the key stays down until the side lets go, and the local keyboards'
// auto-repeat settings are left as they were. `open()` starts the side and gives
// { sim, send(packet), end() }; the key is `code` (as the page names it), `keysym` (as X names it)
// and `vk` (its virtual key).
export async function checkRemoteKeys(desktop, { open, code, keysym, vk }) {
  const cases = [
    { name: 'one key-down, no key-up', keys: downs(code, 1) },
    { name: 'three key-downs, then a key-up', keys: [...downs(code, 3), [code, false]], typed: [keysym, keysym, keysym] },
    // The server takes the press once the key has been down for the delay, and decides then.
    { name: 'with slow keys on, one key-down, no key-up', keys: downs(code, 1), slowKeysMs: 300 },
    // With auto-repeat switched off here, a held local key gives one press: so does a remote one.
    { name: 'auto-repeat off: three key-downs, then a key-up', keys: [...downs(code, 3), [code, false]], typed: [keysym], repeatOff: true },
    // A remote keyboard repeats Shift and Caps Lock too: a tap for each would toggle Caps Lock.
    {
      name: 'Shift: three key-downs, a letter, a key-up', vk: VK_LSHIFT, typed: ['Shift_L', 'A'],
      keys: [...downs('ShiftLeft', 3), ['KeyA', true], ['KeyA', false], ['ShiftLeft', false]],
    },
    {
      name: 'Caps Lock: four key-downs, a key-up, then a letter', vk: VK_CAPITAL, typed: ['Caps_Lock', 'A'], capsLock: true,
      keys: [...downs('CapsLock', 4), ['CapsLock', false], ['KeyA', true], ['KeyA', false]],
    },
  ];
  const xset = (...args) => execFileSync('xset', args, { env: desktop.env(), timeout: 5000 });
  for (const { name, keys: packets, typed, slowKeysMs = 0, capsLock = false, repeatOff = false, vk: caseVk = vk } of cases) {
    const side = await open();
    const probe = await startProbe(desktop, 'Held key probe');
    const before = repeatSettings(desktop);
    const keys = () => probe.events.filter((e) => e.ev === 'key').map((e) => e.keysym);
    try {
      // A local keyboard repeats: a remote key that does not is kept from it, not lacking it.
      assert.ok(before.some((k) => !k.master && !k.name.includes('XTEST') && k.on), JSON.stringify(before));
      setSlowKeys(desktop, slowKeysMs);
      if (repeatOff) xset('r', 'off');
      for (const [key, down] of packets) await side.send({ t: 'key', code: key, down });
      if (typed) {
        // Events reach the window in order: once a later key has, every press before it has too.
        await side.send({ t: 'key', code: 'Enter', down: true });
        await side.send({ t: 'key', code: 'Enter', down: false });
        await waitFor('the later key', () => keys().includes('Return'));
        assert.deepEqual(keys(), [...typed, 'Return'], `${name}: a press for each key-down`);
        assert.equal(await keyDown(side.sim, caseVk), false, `${name}: the key is up`);
        assert.equal(capsLockOn(desktop), capsLock, `${name}: Caps Lock`);
      } else {
        await waitFor('the press', () => keys().length > 0);
        // Past the display's repeat delay (660 ms) several times over.
        await sleep(3000);
        assert.deepEqual(keys(), [keysym], `${name}: one press in 3 s (${keys().length} seen)`);
        assert.equal(await keyDown(side.sim, caseVk), true, `${name}: the key is still held`);
        await side.end();
        await waitFor('the key to be up', async () => !(await keyDown(side.sim, caseVk)));
      }
      if (repeatOff) xset('r', 'on');
      assertRepeatKept(before, repeatSettings(desktop));
    } finally {
      setSlowKeys(desktop, 0);
      if (repeatOff) xset('r', 'on');
      // Caps Lock left on would change every later test's letters.
      if (capsLockOn(desktop)) execFileSync('xdotool', ['key', 'Caps_Lock'], { env: desktop.env(), timeout: 5000 });
      await side.sim.quit();
      probe.child.kill();
    }
  }
}
