// The Linux desktop services on real components: Xvfb with openbox, the suite's X probe client,
// a user PulseAudio with a null sink, and python3-dbusmock's logind on a private system bus.
// The core drives them through `zolmar-sim --platform linux`; nothing here reaches the real
// machine's power or audio.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Desktop, waitFor } from './lib/desktop.mjs';
import { startProbe } from './lib/x_probe.mjs';
import { Sim } from './lib/sim.mjs';
import { lanOn, Phone } from './lib/lan.mjs';

const VK = { ctrl: 17, alt: 18, backspace: 8, delete: 46 };
const MOUSE_MOVE_ABSOLUTE_DESKTOP = 0x1 | 0x4000 | 0x8000;

const desktop = new Desktop();
let systemBus;
let logindLog;

function run(cmd, args, env = desktop.env()) {
  return execFileSync(cmd, args, { env, encoding: 'utf8', timeout: 5000, stdio: ['ignore', 'pipe', 'ignore'] });
}

// A private bus standing in for the system bus, with python3-dbusmock's logind on it.
async function startLogind() {
  const bus = desktop.track(spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] }));
  let text = '';
  systemBus = await waitFor('the system bus', () => {
    const chunk = bus.stdout.read();
    if (chunk) text += chunk.toString();
    return text.includes('\n') ? text.trim() : null;
  });
  logindLog = join(desktop.root, 'logind.log');
  desktop.track(spawn('/usr/bin/python3', ['-m', 'dbusmock', '--system', '-t', 'logind', '-l', logindLog], {
    env: { ...desktop.env(), DBUS_SYSTEM_BUS_ADDRESS: systemBus }, stdio: 'ignore',
  }));
  await waitFor('logind', () => existsSync(logindLog) && mockCall('AddMethod', 'org.freedesktop.login1.Manager',
    'ScheduleShutdown', 'st', '', ''));
  mockCall('AddMethod', 'org.freedesktop.login1.Manager', 'SetWallMessage', 'sb', '', '');
  cancelAnswers('True');
}

function mockCall(method, ...args) {
  try {
    return run('gdbus', ['call', '--system', '--dest', 'org.freedesktop.login1', '--object-path', '/org/freedesktop/login1',
      '--method', `org.freedesktop.DBus.Mock.${method}`, ...args], { ...desktop.env(), DBUS_SYSTEM_BUS_ADDRESS: systemBus });
  } catch {
    return '';
  }
}

// What logind's CancelScheduledShutdown answers: whether a shutdown was pending.
const cancelAnswers = (answer) =>
  mockCall('AddMethod', 'org.freedesktop.login1.Manager', 'CancelScheduledShutdown', '', 'b', `ret = ${answer}`);

const logindCalls = () => (existsSync(logindLog) ? readFileSync(logindLog, 'utf8') : '');

const pulseEnv = () => ({ ...desktop.env(), ...desktop.pulseEnv() });


const typed = (probe) => probe.events.filter((e) => e.ev === 'key' && e.text).map((e) => e.text).join('');

function linuxSim({ power = 'sim', env = {} } = {}) {
  return new Sim({
    args: ['--platform', 'linux', '--power', power],
    env: { ...pulseEnv(), DBUS_SYSTEM_BUS_ADDRESS: systemBus, ...env },
  });
}

// A reply's value, failing on an error reply.
async function value(reply) {
  const line = await reply;
  assert.equal(line.ok, true, `expected success, got ${line.error}`);
  return line.value;
}

let nextId = 1000;
function ask(sim, op) {
  const id = nextId++;
  sim.send({ ...op, id });
  return sim.waitFor((l) => l.re === id);
}
const platform = (sim, service, action, args = {}) => ask(sim, { op: 'platform', service, action, ...args });
const inject = (sim, op) => ask(sim, { op: 'inject', ...op });

// A phone's reply to its message `id`, past the pushes that come meanwhile; null when none comes.
async function replyTo(phone, id, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    const message = await phone.nextJson(Math.max(deadline - Date.now(), 0));
    if (message === null || (message.t === 'reply' && message.req_id === id)) return message;
  }
}

before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  await desktop.startPulse();
  await startLogind();
});

after(async () => {
  await desktop.stop();
});

test('typing, keys, the wheel and pointer moves reach an X client, and lent keys are given back', async () => {
  const probe = await startProbe(desktop, 'Typing probe');
  const keymapBefore = run('xmodmap', ['-pke']);
  const sim = linuxSim();
  try {
    await value(inject(sim, { type: 'Hi there!' }));
    assert.equal(await value(inject(sim, { combo: ['shift', 'a'] })), true);
    await waitFor('Hi there!A', () => typed(probe) === 'Hi there!A', { seen: () => typed(probe) });

    // Characters the Xvfb keymap lacks, one of them outside the basic plane.
    await value(inject(sim, { type: 'é' }));
    await value(inject(sim, { type: 'ß' }));
    await value(inject(sim, { type: '😀' }));
    await waitFor('the characters outside the keymap', () => typed(probe) === 'Hi there!Aéß😀', { seen: () => typed(probe) });

    await value(inject(sim, { wheel: [0, 360] }));
    // Each click's release reaches the probe after its press: wait for all six before comparing.
    await waitFor('three wheel clicks', () => probe.events.filter((e) => e.ev === 'button').length === 6);
    assert.deepEqual(probe.events.filter((e) => e.ev === 'button').map((e) => [e.button, e.down]),
      [[4, true], [4, false], [4, true], [4, false], [4, true], [4, false]]);

    await value(inject(sim, { records: [{ mouse: true, dx: 32768, dy: 32768, flags: MOUSE_MOVE_ABSOLUTE_DESKTOP }] }));
    assert.match(run('xdotool', ['getmouselocation']), /^x:960 y:540 /);
    await value(inject(sim, { records: [{ mouse: true, dx: 40, dy: -10, flags: 0x1 }] }));
    assert.match(run('xdotool', ['getmouselocation']), /^x:1000 y:530 /);

    // The lent keycodes go back to having no symbol once the typing has settled.
    await waitFor('the keymap to be restored', () => run('xmodmap', ['-pke']) === keymapBefore);
  } finally {
    await sim.quit();
    probe.child.kill();
  }
});

test('one phone\'s huge wheel turn is cut short while another phone\'s move is answered; moves stop at the edges', async () => {
  const probe = await startProbe(desktop, 'Wheel probe');
  run('xdotool', ['mousemove', '--window', String(probe.ready.window), '20', '20']);
  const { sim, lan } = await lanOn({ args: ['--platform', 'linux', '--power', 'sim'], env: { ...pulseEnv(), DBUS_SYSTEM_BUS_ADDRESS: systemBus } });
  const scrolling = new Phone(lan.port);
  const moving = new Phone(lan.port);
  const at = () => run('xdotool', ['getmouselocation']).match(/^x:(\d+) y:(\d+) /).slice(1).map(Number);
  try {
    await scrolling.pair(lan.token);
    await moving.pair(lan.token);
    const [x, y] = at();
    scrolling.send({ t: 'mouse_scroll', dx: 0, dy: 2147483647, req_id: 1 });
    moving.send({ t: 'mouse_move', dx: 5, dy: 0, req_id: 2 });
    assert.ok(await replyTo(moving, 2, 10000), 'the second phone is answered');
    assert.ok(await replyTo(scrolling, 1, 10000), 'the turn ends');
    assert.deepEqual(at(), [x + 5, y]);
    // Each click is a press and a release of button 4; the last release closes the turn.
    const clicks = () => probe.events.filter((e) => e.ev === 'button' && e.button === 4);
    await waitFor('the clicks to arrive', () => clicks().length >= 600);
    await sleep(200);
    assert.equal(clicks().filter((e) => e.down).length, 300);

    // Relative moves in the virtual-device mode go to the computed spot, kept on the desktop.
    await value(sim.call('remote_set_settings', { args: { inputDevice: 'virtual' } }));
    for (const [dx, dy, expected] of [[2147483647, 0, [1919, y]], [0, -2147483648, [1919, 0]], [-10, 4, [1909, 4]]]) {
      moving.send({ t: 'mouse_move', dx, dy, req_id: 3 });
      assert.ok(await replyTo(moving, 3, 5000));
      assert.deepEqual(at(), expected, `moved by ${dx},${dy}`);
    }
  } finally {
    scrolling.close();
    moving.close();
    await sim.quit();
    probe.child.kill();
  }
});

test('Ctrl+Alt held through key records does not let Delete or Backspace through', async () => {
  const probe = await startProbe(desktop, 'Guard probe');
  const sim = linuxSim();
  try {
    await value(inject(sim, { keys: ['ctrl', 'alt'], down: true }));
    assert.equal(await value(inject(sim, { combo: ['ctrl', 'alt', 'delete'] })), false);
    assert.equal(await value(inject(sim, { combo: ['ctrl', 'alt', 'backspace'] })), false);
    await value(inject(sim, { keys: ['ctrl', 'alt'], down: false }));
    await value(inject(sim, { type: 'x' }));
    await waitFor('the marker key', () => typed(probe).includes('x'));
    const names = probe.events.filter((e) => e.ev === 'key').map((e) => e.keysym);
    assert.ok(!names.includes('Delete') && !names.includes('BackSpace'), names.join(' '));
  } finally {
    await sim.quit();
    probe.child.kill();
  }
});

test('Ctrl+Alt+Backspace held on the display ends a PC Remote session', async () => {
  const sim = linuxSim();
  try {
    await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
    await value(sim.call('remote_session_state', { args: { active: true } }));
    run('xdotool', ['keydown', 'ctrl+alt+BackSpace']);
    try {
      await sim.waitFor((l) => l.ev === 'eval' && l.script.includes('zm-remote-killed'));
    } finally {
      run('xdotool', ['keyup', 'ctrl+alt+BackSpace']);
    }
    const state = await value(sim.call('remote_get_state', { args: {} }));
    assert.equal(state.enabled, false);
  } finally {
    await sim.quit();
  }
});

test('windows: listed with title, pid and process; focused; closed; a made-up id is refused', async () => {
  const other = await startProbe(desktop, 'Other window');
  const probe = await startProbe(desktop, 'Window probe');
  const sim = linuxSim();
  try {
    const windows = await value(platform(sim, 'windows', 'list'));
    const row = windows.find((w) => w.id === probe.ready.window);
    assert.deepEqual([row.title, row.pid, row.minimized, row.tool_window, row.owned], ['Window probe', probe.ready.pid, false, false, false]);
    assert.equal(windows[0].id, probe.ready.window, 'front to back');
    const process = await value(platform(sim, 'processes', 'find', { pid: probe.ready.pid }));
    assert.equal(process.name, 'zolmar-x-probe');

    assert.equal(await value(platform(sim, 'windows', 'activate', { window: other.ready.window })), true);
    assert.match(run('xprop', ['-root', '_NET_ACTIVE_WINDOW']), new RegExp(`0x${other.ready.window.toString(16)}$`, 'm'));

    assert.equal(await value(platform(sim, 'windows', 'close', { window: probe.ready.window })), true);
    await waitFor('the probe to close', () => probe.events.some((e) => e.ev === 'close'));

    for (const made_up of [123456789, 0, probe.ready.window]) {
      assert.equal(await value(platform(sim, 'windows', 'find', { window: made_up })), null);
      assert.equal(await value(platform(sim, 'windows', 'activate', { window: made_up })), false);
      assert.equal(await value(platform(sim, 'windows', 'close', { window: made_up })), false);
    }
    // Still answering.
    assert.ok(Array.isArray(await value(platform(sim, 'windows', 'list'))));
  } finally {
    await sim.quit();
    other.child.kill();
  }
});

test('PC Remote page calls act on the real desktop', async () => {
  const probe = await startProbe(desktop, 'Remote probe');
  const sleeper = spawn('sleep', ['1000'], { stdio: 'ignore' });
  const sim = linuxSim();
  const exec = (cmdJson) => value(sim.call('remote_exec', { args: { cmdJson } }));
  try {
    await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
    await exec({ cmd: 'keyboard_type', text: 'Grüße' });
    await waitFor('the typed text', () => typed(probe) === 'Grüße', { seen: () => typed(probe) });

    // A held button reaches the window under the pointer and is let go when PC Remote stops.
    run('xdotool', ['mousemove', '--window', String(probe.ready.window), '20', '20']);
    sim.send({ op: 'remote_press_button', client: 'cloud', button: 'left' });
    await waitFor('the button held', () => probe.events.some((e) => e.ev === 'button' && e.button === 1 && e.down));
    await value(sim.call('remote_set_enabled', { args: { enabled: false } }));
    await waitFor('the button let go', () => probe.events.some((e) => e.ev === 'button' && e.button === 1 && !e.down));
    await value(sim.call('remote_set_enabled', { args: { enabled: true } }));

    const apps = await exec({ cmd: 'apps_get' });
    const row = apps.windows.find((w) => w.hwnd === probe.ready.window);
    assert.deepEqual({ ...row, memory_mb: undefined }, { hwnd: probe.ready.window, pid: probe.ready.pid,
      title: 'Remote probe', process: 'zolmar-x-probe', memory_mb: undefined, minimized: false, protected: false });
    assert.ok(row.memory_mb > 0, `resident memory ${row.memory_mb}`);

    assert.deepEqual(await exec({ cmd: 'app_focus', hwnd: 123456789 }), { message: 'That window is gone.', ok: false });
    assert.deepEqual(await exec({ cmd: 'app_focus', hwnd: probe.ready.window }), { message: 'Brought to the front.', ok: true });
    assert.deepEqual(await exec({ cmd: 'app_end', pid: sleeper.pid }), { message: 'Ended sleep.', ok: true });
    await waitFor('the sleep to end', () => sleeper.signalCode === 'SIGTERM');
    assert.deepEqual(await exec({ cmd: 'app_close', hwnd: probe.ready.window }), { message: 'Close requested.', ok: true });
    await waitFor('the probe to close', () => probe.events.some((e) => e.ev === 'close'));
  } finally {
    sleeper.kill('SIGKILL');
    await sim.quit();
    probe.child.kill();
  }
});

test('processes: a spawned sleep is ended; a name that no longer matches the pid is not', async () => {
  const sim = linuxSim();
  const sleeper = spawn('sleep', ['1000'], { stdio: 'ignore' });
  const exited = new Promise((resolve) => sleeper.on('exit', (code, signal) => resolve(signal)));
  try {
    // As if the pid had been handed to another program since the list was read.
    assert.equal(await value(platform(sim, 'processes', 'terminate', { pid: sleeper.pid, name: 'gedit' })), 'not_opened');
    assert.equal(sleeper.exitCode, null);
    assert.equal((await value(platform(sim, 'processes', 'find', { pid: sleeper.pid }))).name, 'sleep');
    assert.equal(await value(platform(sim, 'processes', 'terminate', { pid: sleeper.pid, name: 'sleep' })), true);
    assert.equal(await exited, 'SIGTERM');
    assert.equal(await value(platform(sim, 'processes', 'find', { pid: sleeper.pid })), null);
  } finally {
    sleeper.kill('SIGKILL');
    await sim.quit();
  }
});

test('volume: the level and mute reach the default sink; without a server the error is the system text', async () => {
  const sim = linuxSim();
  try {
    assert.deepEqual(await value(platform(sim, 'audio', 'set_level', { level: 0.25 })), { level: 0.25, muted: false });
    assert.match(run('pactl', ['get-sink-volume', '@DEFAULT_SINK@'], pulseEnv()), /\/ +25% \//);
    assert.equal((await value(platform(sim, 'audio', 'set_muted', { muted: true }))).muted, true);
    assert.match(run('pactl', ['get-sink-mute', '@DEFAULT_SINK@'], pulseEnv()), /Mute: yes/);
    assert.equal((await value(platform(sim, 'audio', 'set_muted', { muted: false }))).muted, false);
    assert.match(run('pactl', ['get-sink-mute', '@DEFAULT_SINK@'], pulseEnv()), /Mute: no/);
  } finally {
    await sim.quit();
  }
  const serverless = linuxSim({ env: { PULSE_SERVER: `unix:${join(desktop.root, 'no-such-server')}` } });
  try {
    const reply = await platform(serverless, 'audio', 'volume');
    assert.deepEqual([reply.ok, reply.error], [false, 'Connection refused']);
  } finally {
    await serverless.quit();
  }
});

test('power goes to logind, or to the shutdown command where logind lacks it; nothing runs for real', async () => {
  const sim = linuxSim({ power: 'logind' });
  try {
    for (const action of ['lock_session', 'suspend', 'shutdown_now', 'restart_now'])
      assert.equal(await value(platform(sim, 'power', action)), true, action);
    assert.equal(await value(platform(sim, 'power', 'schedule_shutdown', { seconds: 900, message: 'Bye' })), true);
    assert.equal(await value(platform(sim, 'power', 'cancel_shutdown')), 'cancelled');
    cancelAnswers('False');
    assert.equal(await value(platform(sim, 'power', 'cancel_shutdown')), 'none_pending');
    mockCall('AddMethod', 'org.freedesktop.login1.Manager', 'CancelScheduledShutdown', '', 'b', 'raise dbus.exceptions.DBusException("denied", name="org.freedesktop.DBus.Error.AccessDenied")');
    assert.equal(await value(platform(sim, 'power', 'cancel_shutdown')), 'failed', 'a failing cancel');
    const calls = logindCalls();
    for (const expected of [/LockSession ""/, /Suspend False/, /PowerOff False/, /Reboot False/,
      /SetWallMessage "Bye" True/, /ScheduleShutdown "poweroff" \d+/, /CancelScheduledShutdown/])
      assert.match(calls, expected);
    const when = Number(calls.match(/ScheduleShutdown "poweroff" (\d+)/)[1]);
    assert.ok(Math.abs(when / 1e6 - (Date.now() / 1000 + 900)) < 30, 'fifteen minutes from now');
    assert.equal(sim.lines.filter((l) => l.ev === 'command').length, 0);
  } finally {
    cancelAnswers('True');
    await sim.quit();
  }

  // No logind at all: the shutdown command, by its absolute path, recorded instead of run.
  const fallback = linuxSim({ power: 'logind', env: { DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(desktop.root, 'no-bus')}` } });
  try {
    await value(platform(fallback, 'power', 'shutdown_now'));
    await value(platform(fallback, 'power', 'restart_now'));
    await value(platform(fallback, 'power', 'schedule_shutdown', { seconds: 90, message: 'Bye' }));
    await value(platform(fallback, 'power', 'cancel_shutdown'));
    assert.deepEqual(fallback.lines.filter((l) => l.ev === 'command').map((l) => [l.argv, l.limit_ms]), [
      [['/sbin/shutdown', '-h', 'now'], 10000],
      [['/sbin/shutdown', '-r', 'now'], 10000],
      [['/sbin/shutdown', '-h', '+2', 'Bye'], 10000],
      [['/sbin/shutdown', '-c'], 10000],
    ]);
  } finally {
    await fallback.quit();
  }
});
