// PC Remote on the simulated desktop: a client's held button, Ctrl+Alt chords, the shutdown timer
// restored at start-up, and the harness ending while a session's watcher still runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { ASAN_SIM, Sim, value } from './lib/sim.mjs';

const FIXTURE = join(import.meta.dirname, '..', 'fixtures', 'pc-remote.default.json');
const VK = { shift: 16, ctrl: 17 };
const KEYUP = 2;

const inputs = (sim) => sim.lines.filter((l) => l.ev === 'input').map((l) => l.records);

test('a pressed button takes only modifier keys, by their canonical names', async () => {
  const sim = new Sim();
  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  sim.send({ op: 'remote_press_button', client: 'cloud', button: 'left', modifiers: ['Control', 'nokey', 'a', 'backspace', ' shift '] });
  await value(sim.call('remote_get_state'));
  assert.deepEqual(inputs(sim), [
    [
      { kind: 'key', vk: VK.ctrl, scan: 0x1d, flags: 0, extra: 0 },
      { kind: 'key', vk: VK.shift, scan: 0x2a, flags: 0, extra: 0 },
    ],
    [{ kind: 'mouse', dx: 0, dy: 0, data: 0, flags: 2, extra: 0 }],
  ]);
  // What is released is what was pressed, button first.
  await value(sim.call('remote_set_enabled', { args: { enabled: false } }));
  assert.deepEqual(inputs(sim).slice(2), [
    [{ kind: 'mouse', dx: 0, dy: 0, data: 0, flags: 4, extra: 0 }],
    [
      { kind: 'key', vk: VK.shift, scan: 0x2a, flags: KEYUP, extra: 0 },
      { kind: 'key', vk: VK.ctrl, scan: 0x1d, flags: KEYUP, extra: 0 },
    ],
  ]);
  assert.equal(await sim.quit(), 0);
});

test('Ctrl+Alt goes with F13 to F24, never with the keys that switch terminals or end the session', async () => {
  const sim = new Sim();
  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  const cases = [
    [['ctrl', 'alt', 'f13'], true], [['rctrl', 'altright', 'f24'], true], [['ctrl', 'alt', 'f12'], false],
    [['ctrl', 'alt', 'f1'], false], [['ctrl', 'alt', 'decimal'], false], [['ctrl', 'alt', 'backspace'], false],
  ];
  for (const [keys, sent] of cases) {
    const before = inputs(sim).length;
    const reply = await value(sim.call('remote_exec', { args: { cmdJson: { cmd: 'keyboard_combo', keys } } }));
    assert.deepEqual(reply, { ok: sent }, keys.join('+'));
    // One batch: three keys down, then up in reverse order.
    const batches = inputs(sim).slice(before);
    assert.deepEqual(batches.map((b) => b.map((r) => r.flags & KEYUP)), sent ? [[0, 0, 0, KEYUP, KEYUP, KEYUP]] : [],
      keys.join('+'));
  }
  assert.equal(await sim.quit(), 0);
});

test('a stored shutdown timer is restored at start-up only when set since the machine started', async () => {
  const nowS = 1_800_000_000;
  const cases = [
    { name: 'set 10 s ago, up for an hour', setAgo: 10, desktop: {}, power: [['cancel_shutdown', true], ['schedule_shutdown', true]], kept: true },
    { name: 'set before the machine started', setAgo: 3700, desktop: {}, power: [], kept: false },
    { name: 'the schedule fails', setAgo: 10, desktop: { power_fails: true }, power: [['cancel_shutdown', false], ['schedule_shutdown', false]], kept: false },
  ];
  for (const c of cases) {
    const dataDir = mkdtempSync(join(tmpdir(), 'zolmar-timer-'));
    try {
      const stored = JSON.parse(readFileSync(FIXTURE, 'utf8'));
      const timer = { deadlineEpochS: nowS + 90, durationS: 600, setAtEpochS: nowS - c.setAgo };
      stored.shutdownTimer = timer;
      writeFileSync(join(dataDir, 'pc-remote.json'), JSON.stringify(stored, null, 2));
      const sim = new Sim({ dataDir, desktop: { wall_time_ms: nowS * 1000, uptime_s: 3600, ...c.desktop } });
      const state = await value(sim.call('remote_get_state'));
      const power = sim.lines.filter((l) => l.ev === 'power');
      assert.deepEqual(power.map((l) => [l.op, l.ok]), c.power, c.name);
      if (c.power.length) assert.equal(power[1].seconds, 90, c.name);
      assert.deepEqual(state.shutdownTimer, c.kept ? { active: true, remaining: 90, duration: 600 } : { active: false, remaining: 0, duration: 0 }, c.name);
      assert.deepEqual(JSON.parse(readFileSync(join(dataDir, 'pc-remote.json'), 'utf8')).shutdownTimer, c.kept ? timer : null, c.name);
      assert.equal(await sim.quit(), 0);
    } finally {
      rmSync(dataDir, { recursive: true, force: true });
    }
  }
});

test('quitting the sanitizer build during a session ends cleanly, every time', async () => {
  for (let run = 1; run <= 20; ++run) {
    const sim = new Sim({ program: ASAN_SIM, timeoutMs: 30000 });
    await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
    assert.equal((await value(sim.call('remote_session_state', { args: { active: true } }))).active, true);
    // The kill-chord watcher polls every 25 ms: let it be mid-poll when the harness ends.
    await sleep(50);
    assert.equal(await sim.quit(), 0, `run ${run}: ${sim.stderr}`);
    assert.equal(sim.stderr, '', `run ${run}`);
  }
});
