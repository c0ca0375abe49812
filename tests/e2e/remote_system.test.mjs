// PC Remote's commands on the PC as a whole, through remote_exec on the simulated desktop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Sim, value, error } from './lib/sim.mjs';


async function switchedOn(options) {
  const sim = new Sim(options);
  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  sim.send({ op: 'lan_pushes', record: true });
  return sim;
}

const exec = (sim, cmdJson) => value(sim.call('remote_exec', { args: { cmdJson } }));
const says = (ok, message) => ({ message, ok });
const effects = (sim, ev) => sim.lines.filter((l) => l.ev === ev);
const pushes = (sim, t) => sim.lines.filter((l) => l.ev === 'lan_push').map((l) => JSON.parse(l.text)).filter((p) => p.t === t);
const storedTimer = (sim) => JSON.parse(readFileSync(join(sim.dataDir, 'pc-remote.json'), 'utf8')).shutdownTimer;

test('the window and process lists', async () => {
  const sim = await switchedOn();
  const windows = [
    { hwnd: 1, label: 'main', title: ' Zolmar ' },
    { hwnd: 2, pid: 300, exe: 'panel', title: 'Panel', flags: ['tool'] },
    { hwnd: 3, pid: 301, exe: 'editor', title: 'Save as', flags: ['owned'] },
    { hwnd: 4, pid: 301, title: 'On another desk', flags: ['cloaked'] },
    { hwnd: 5, pid: 301, title: 'Gone', flags: ['withdrawn'] },
    { hwnd: 6, pid: 301, title: '   ' },
    { hwnd: 7, pid: 301, title: `${'t'.repeat(89)}é and more`, minimized: true },
    ...Array.from({ length: 70 }, (_, i) => ({ hwnd: 100 + i, pid: 302, exe: 'viewer', title: `view ${i}` })),
  ];
  const processes = [
    { pid: 1, name: 'systemd', memory_mb: 12 },
    { pid: 4242, name: 'zolmar-desktop', memory_mb: 300 },
    { pid: 77, name: '', memory_mb: 999 },
    ...Array.from({ length: 90 }, (_, i) => ({ pid: 1000 + i, name: `worker${i}`, memory_mb: i % 3 === 0 ? 64.25 : 8 })),
    { pid: 301, name: 'editor', memory_mb: 100.04 },
  ];
  sim.send({ op: 'processes', processes, own_pid: 4242 });
  sim.send({ op: 'windows', windows });
  const apps = await exec(sim, { cmd: 'apps_get' });

  assert.equal(apps.windows.length, 60);
  assert.deepEqual(apps.windows[0], { hwnd: 1, pid: 4242, title: 'Zolmar', process: 'zolmar-desktop', memory_mb: 300, minimized: false, protected: true });
  assert.deepEqual(apps.windows[1], { hwnd: 7, pid: 301, title: `${'t'.repeat(89)}é`, process: 'editor', memory_mb: 100, minimized: true, protected: false });
  assert.deepEqual(apps.windows.slice(2).map((w) => w.hwnd), Array.from({ length: 58 }, (_, i) => 100 + i));

  assert.equal(apps.processes.length, 80);
  // The program itself is listed, protected; then the editor.
  assert.deepEqual(apps.processes[0], { pid: 4242, name: 'zolmar-desktop', memory_mb: 300, protected: true });
  assert.deepEqual(apps.processes[1], { pid: 301, name: 'editor', memory_mb: 100, protected: false });
  // Thirty of 64.3 MiB in the order the system gave them, then systemd, protected by its name.
  assert.deepEqual(apps.processes.slice(2, 32).map((p) => p.pid), Array.from({ length: 30 }, (_, i) => 1000 + 3 * i));
  assert.equal(apps.processes[2].memory_mb, 64.3);
  assert.deepEqual(apps.processes[32], { pid: 1, name: 'systemd', memory_mb: 12, protected: true });
  assert.ok(!apps.processes.some((p) => p.pid === 77));
  const text = sim.texts.find((t) => t.includes('"windows":[{"hwnd":1,'));
  assert.ok(text.includes('"processes":[{"pid":4242,"name":"zolmar-desktop","memory_mb":300.0,"protected":true},' +
    '{"pid":301,"name":"editor","memory_mb":100.0,"protected":false}'), text);
  assert.equal(await sim.quit(), 0);
});

test('focus, close, end and launch say what happened', async () => {
  const sim = await switchedOn();
  sim.send({
    op: 'processes',
    processes: [{ pid: 301, name: 'editor', memory_mb: 10 }, { pid: 302, name: 'stuck', memory_mb: 1 }, { pid: 4242, name: 'zolmar-desktop' }],
    own_pid: 4242,
    unkillable: [302],
  });
  sim.send({ op: 'windows', windows: [{ hwnd: 7, pid: 301, title: 'Editor', minimized: true }, { hwnd: 8, label: 'main', title: 'Zolmar' }] });

  assert.deepEqual(await exec(sim, { cmd: 'app_focus', hwnd: 7 }), says(true, 'Brought to the front.'));
  assert.deepEqual(effects(sim, 'window_action').map((l) => [l.op, l.id, l.ok]), [['restore', 7, true], ['activate', 7, true]]);
  assert.deepEqual(await exec(sim, { cmd: 'app_focus', hwnd: 70 }), says(false, 'That window is gone.'));
  assert.equal(await error(sim.call('remote_exec', { args: { cmdJson: { cmd: 'app_focus', hwnd: '7' } } })), 'bad_hwnd');
  assert.equal(await error(sim.call('remote_exec', { args: { cmdJson: { cmd: 'app_end', pid: -1 } } })), 'bad_pid');
  sim.send({ op: 'windows', refuse: ['activate'] });
  assert.deepEqual(await exec(sim, { cmd: 'app_focus', hwnd: 7 }), says(false, 'The desktop would not give that window the foreground.'));

  assert.deepEqual(await exec(sim, { cmd: 'app_close', hwnd: 8 }), says(false, 'zolmar-desktop is protected.'));
  assert.deepEqual(await exec(sim, { cmd: 'app_close', hwnd: 7 }), says(true, 'Close requested.'));
  assert.deepEqual(await exec(sim, { cmd: 'app_close', hwnd: 7 }), says(false, 'That window is already gone.'));
  assert.deepEqual(await exec(sim, { cmd: 'app_close', hwnd: 5, force: true }), says(false, 'Missing window or process id.'));
  assert.deepEqual(await exec(sim, { cmd: 'app_close', hwnd: 5, pid: 302, force: true }), says(false, 'stuck could not be ended.'));
  assert.deepEqual(await exec(sim, { cmd: 'app_end', pid: 301 }), says(true, 'Ended editor.'));
  assert.deepEqual(await exec(sim, { cmd: 'app_end', pid: 301 }), says(false, 'Could not open that process (it may have ended or requires elevation).'));
  assert.deepEqual(await exec(sim, { cmd: 'app_end', pid: 3 }), says(false, 'PID 3 is protected and cannot be ended from here.'));
  assert.deepEqual(effects(sim, 'process_end').map((l) => [l.pid, l.name, l.ok]), [[302, 'stuck', false], [301, 'editor', true]]);

  await exec(sim, { cmd: 'shortcuts_save', shortcut: { id: 'term', target: 'xterm', args: '-e top' } });
  assert.deepEqual(await exec(sim, { cmd: 'app_launch', id: 'term' }), says(true, 'Launched xterm.'));
  assert.deepEqual(await exec(sim, { cmd: 'app_launch', id: 'gone', target: 'xterm' }), says(false, 'That shortcut no longer exists.'));
  assert.deepEqual(await exec(sim, { cmd: 'app_launch', target: '  ' }), says(false, 'Nothing to launch.'));
  sim.send({ op: 'launch_result', error: 'No such file or directory' });
  assert.deepEqual(await exec(sim, { cmd: 'app_launch', target: 'https://example.invalid/a' }),
    says(false, 'Could not launch "https://example.invalid/a".'));
  assert.deepEqual(effects(sim, 'launch').map((l) => [l.target, l.args, l.ok]),
    [['xterm', '-e top', true], ['https://example.invalid/a', '', false]]);
  assert.equal(await sim.quit(), 0);
});

test('the master volume: clamped, unmuted by a level, flipped without a flag, the sink\'s own error', async () => {
  const sim = await switchedOn();
  sim.send({ op: 'sink', level: 0.292, mute: true });
  assert.deepEqual(await exec(sim, { cmd: 'volume_query' }), { mute: true, ok: true, volume: 0.292 });
  assert.ok(sim.texts.some((t) => t.endsWith('"value":{"mute":true,"ok":true,"volume":0.292}}')));
  assert.deepEqual(await exec(sim, { cmd: 'volume_set', level: 1.7 }), { mute: false, ok: true, volume: 1 });
  assert.deepEqual(await exec(sim, { cmd: 'volume_set', level: -0.2 }), { mute: false, ok: true, volume: 0 });
  assert.deepEqual(await exec(sim, { cmd: 'volume_mute' }), { mute: true, ok: true, volume: 0 });
  assert.deepEqual(await exec(sim, { cmd: 'volume_mute', mute: true }), { mute: true, ok: true, volume: 0 });
  assert.equal(await error(sim.call('remote_exec', { args: { cmdJson: { cmd: 'volume_set', level: '0.5' } } })), 'bad_level');
  assert.deepEqual(pushes(sim, 'status_update').map((p) => [p.volume, p.mute]), [[1, false], [0, false], [0, true], [0, true]]);
  sim.send({ op: 'sink', error: 'Connection refused' });
  assert.equal(await error(sim.call('remote_exec', { args: { cmdJson: { cmd: 'volume_query' } } })), 'Connection refused');
  assert.deepEqual(effects(sim, 'volume').map((l) => [l.level, l.muted]).slice(0, 2), [[1, true], [1, false]]);
  assert.equal(await sim.quit(), 0);
});

test('machine status and system commands', async () => {
  const sim = await switchedOn();
  sim.send({ op: 'machine', hostname: 'den-pc', memory: { used_mb: 6000, total_mb: 16000, percent: 37 } });
  sim.send({ op: 'desktop', uptime_s: 3723 });
  assert.deepEqual(await exec(sim, { cmd: 'sys_diag' }), { hostname: 'den-pc', ok: true, ram_percent: 37, ram_total_mb: 16000, ram_used_mb: 6000, uptime_secs: 3723 });
  assert.deepEqual(await exec(sim, { cmd: 'system_command', command: ' Lock ' }), says(true, 'Workstation locked.'));
  assert.deepEqual(await exec(sim, { cmd: 'system_command', command: 'sleep' }), says(true, 'Entering sleep mode.'));
  assert.deepEqual(await exec(sim, { cmd: 'system_command', command: 'monitor_off' }), says(true, 'Display sleeping.'));
  assert.deepEqual(await exec(sim, { cmd: 'system_command', command: 'reboot' }), says(false, 'Unknown system command.'));
  sim.send({ op: 'power', fail: ['lock', 'suspend', 'displays_off', 'restart'] });
  assert.deepEqual(await exec(sim, { cmd: 'system_command', command: 'lock' }), says(false, 'Could not lock workstation.'));
  assert.deepEqual(await exec(sim, { cmd: 'system_command', command: 'sleep' }), says(false, 'Could not put PC to sleep.'));
  assert.deepEqual(await exec(sim, { cmd: 'system_command', command: 'monitor_off' }), says(true, 'Display sleeping.'));
  assert.deepEqual(await exec(sim, { cmd: 'system_command', command: 'restart' }), says(false, 'shutdown.exe refused restart.'));
  assert.deepEqual(await exec(sim, { cmd: 'system_command', command: 'shutdown' }), says(true, 'Shutting down PC.'));
  assert.deepEqual(pushes(sim, 'shutdown_timer_update'), [
    { active: false, duration: 0, remaining: 0, t: 'shutdown_timer_update' },
    { active: false, duration: 0, remaining: 0, t: 'shutdown_timer_update' },
  ]);
  assert.deepEqual(effects(sim, 'power').map((l) => [l.op, l.ok]), [
    ['lock_session', true], ['suspend', true], ['displays_off', true],
    ['lock_session', false], ['suspend', false], ['displays_off', false],
    ['cancel_shutdown', true], ['restart_now', false], ['cancel_shutdown', true], ['shutdown_now', true],
  ]);
  assert.equal(await sim.quit(), 0);
});

test('the shutdown timer on the simulated clock', async () => {
  const sim = await switchedOn();
  const pick = says(false, 'Pick a time between 1 minute and 24 hours.');
  const timer = (cmd, args = {}) => exec(sim, { cmd, ...args });
  const near = (actual, expected) => assert.ok(Math.abs(actual - expected) < 1e-3, `${actual} vs ${expected}`);

  assert.deepEqual(await timer('shutdown_timer_set', { seconds: 59.4 }), pick);
  assert.deepEqual(await timer('shutdown_timer_set', { seconds: 86400.6 }), pick);
  assert.deepEqual(await timer('shutdown_timer_set', {}), pick);
  const set = await timer('shutdown_timer_set', { seconds: 899.5 });
  assert.deepEqual([set.ok, set.active, set.duration, set.message], [true, true, 900, 'Shutdown in 900 s.']);
  const scheduled = effects(sim, 'power').filter((l) => l.op === 'schedule_shutdown').at(-1);
  assert.equal(scheduled.seconds, 900);
  assert.match(scheduled.message, /^Scheduled from Zolmar PC Remote\. Cancel it from your phone, or run: \S/);
  assert.equal(storedTimer(sim).durationS, 900);

  sim.send({ op: 'advance', ms: 300000 });
  const read = await timer('shutdown_timer_get');
  near(read.remaining, 600);
  const extended = await timer('shutdown_timer_extend', { seconds: 60 });
  assert.deepEqual([extended.ok, extended.duration, extended.message], [true, 960, 'Shutdown timer extended.']);
  near(extended.remaining, 660);

  sim.send({ op: 'power', fail: ['cancel'] });
  const refused = await timer('shutdown_timer_cancel');
  assert.deepEqual([refused.ok, refused.active], [false, true]);
  assert.equal(storedTimer(sim).durationS, 960);
  sim.send({ op: 'power', fail: [] });
  const cancelled = await timer('shutdown_timer_cancel');
  assert.deepEqual(cancelled, { active: false, duration: 0, message: 'Shutdown timer cancelled.', ok: true, remaining: 0 });
  assert.equal(storedTimer(sim), null);
  assert.deepEqual(await timer('shutdown_timer_extend', { seconds: 60 }), { active: false, message: 'No timer is running.', ok: false });

  sim.send({ op: 'power', fail: ['schedule'] });
  assert.deepEqual(await timer('shutdown_timer_set', { seconds: 600 }), { active: false, message: 'The system would not schedule the shutdown.', ok: false });
  sim.send({ op: 'power', fail: [] });
  await timer('shutdown_timer_set', { seconds: 60 });
  sim.send({ op: 'advance', ms: 179000 });
  assert.deepEqual(await timer('shutdown_timer_get'), { active: true, duration: 60, ok: true, remaining: 0 });
  sim.send({ op: 'advance', ms: 2000 });
  assert.deepEqual(await timer('shutdown_timer_get'), { active: false, duration: 0, ok: true, remaining: 0 });
  assert.equal(storedTimer(sim), null);

  // Each change went to the phones and to the main window; refusals and reads did not.
  assert.equal(pushes(sim, 'shutdown_timer_update').length, 4);
  const states = sim.lines.filter((l) => l.ev === 'eval' && l.script.includes("CustomEvent('zm-remote-state'"));
  assert.equal(states.length, 4);
  assert.equal(await sim.quit(), 0);
});

test('the system-side ops refuse what they cannot read, and the harness goes on', async () => {
  const sim = await switchedOn();
  const bad = [
    [{ op: 'windows', windows: [{ hwnd: 1, title: 'a', minimized: 'yes' }] }, 'windows: "minimized" needs a bool'],
    [{ op: 'windows', windows: [{ hwnd: 1, title: 'a', flags: 'tool' }] }, 'windows: a window\'s "flags" needs a list'],
    [{ op: 'windows', refuse: ['focus'] }, 'windows: unknown window action "focus"'],
    [{ op: 'processes', processes: [{ pid: 1, name: 'a', memory_mb: '5' }] }, 'processes: a process\'s "memory_mb" needs a number up to 1e9'],
    [{ op: 'processes', processes: [{ pid: 4294967296, name: 'a' }] }, 'processes: each process needs a 32-bit "pid" and a "name"'],
    [{ op: 'processes', unkillable: 7 }, 'processes: "unkillable" needs a list of pids'],
    [{ op: 'sink', level: 1e300 }, 'sink: "level" needs a number from 0 to 1'],
    [{ op: 'power', fail: ['reboot'] }, 'power: unknown power action "reboot"'],
  ];
  for (const [op] of bad) sim.send(op);
  sim.send({ op: 'windows', windows: [{ hwnd: 9, pid: 301, exe: 'editor', title: 'Editor' }] });
  const apps = await exec(sim, { cmd: 'apps_get' });
  assert.deepEqual(sim.lines.filter((l) => l.ev === 'error').map((l) => l.error), bad.map(([, error]) => error));
  assert.deepEqual(apps.windows.map((w) => [w.hwnd, w.process]), [[9, 'editor']]);
  assert.equal(await sim.quit(), 0);
});
