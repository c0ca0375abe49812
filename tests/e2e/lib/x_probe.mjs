// The suite's X client (zolmar-x-probe): a window at 10,10, 400x300 that reports as JSON lines
// each event that reaches it; or, once, the keyboards' auto-repeat settings.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { waitFor } from './desktop.mjs';
import { SIM } from './sim.mjs';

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

// Every keyboard device, the core keyboard among them, repeats as it did.
export function assertRepeatKept(before, after) {
  assert.deepEqual(after, before, 'the keyboards\' auto-repeat settings');
}
