// PC Remote's page commands, switches and sessions on the simulated desktop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Sim, value, error } from './lib/sim.mjs';

const FIXTURE = join(import.meta.dirname, '..', 'fixtures', 'pc-remote.default.json');
const VK = { shift: 16, ctrl: 17, alt: 18, backspace: 8 };
const KEYUP = 2;

// A started simulation: the program's set-up loads PC Remote's settings and hands it the tray item.
const started = (options) => new Sim(options);


// The PC Remote events dispatched in the main window so far, by name.
const remoteEvents = (sim) =>
  sim.lines
    .filter((l) => l.ev === 'eval' && l.window === 'main' && l.script.includes("CustomEvent('zm-remote-"))
    .map((l) => l.script.match(/CustomEvent\('([^']+)'/)[1]);

const stopItem = (sim) => sim.lines.filter((l) => l.ev === 'tray_item' && l.id === 'stop_remote').at(-1)?.enabled;

// Waits for an output line, failing after a bounded time instead of hanging.
function within(promise, ms = 3000, what = 'output line') {
  let timer;
  const timeout = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`no ${what} in ${ms} ms`)), ms)));
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

test('a fresh state is the default snapshot, and the default file is written', async () => {
  const sim = started();
  const state = await value(sim.call('remote_get_state'));
  const fixture = readFileSync(FIXTURE, 'utf8');
  assert.deepEqual(Object.keys(state), [
    'enabled', 'screenEnabled', 'lanEnabled', 'sessionActive', 'inputDevice', 'virtualDeviceTag',
    'macros', 'decks', 'shortcuts', 'shutdownTimer', 'lan',
  ]);
  assert.deepEqual(state, {
    enabled: false, screenEnabled: false, lanEnabled: false, sessionActive: false, inputDevice: 'native',
    virtualDeviceTag: '0x5A4D5243', macros: [], decks: JSON.parse(fixture).decks, shortcuts: [],
    shutdownTimer: { active: false, remaining: 0, duration: 0 }, lan: null,
  });
  assert.equal(state.decks.length, 3);
  assert.equal(readFileSync(join(sim.dataDir, 'pc-remote.json'), 'utf8'), fixture);
  // The reply as written: keys in declared order, the remaining time as a float.
  const text = sim.texts.find((t) => t.startsWith('{"re":1,'));
  assert.ok(text.startsWith('{"re":1,"ok":true,"value":{"enabled":false,"screenEnabled":false,"lanEnabled":false,'
    + '"sessionActive":false,"inputDevice":"native","virtualDeviceTag":"0x5A4D5243","macros":[],"decks":[{"id":"deck-direction-pad",'), text);
  assert.ok(text.endsWith('"shortcuts":[],"shutdownTimer":{"active":false,"remaining":0.0,"duration":0},"lan":null}}'), text);
  assert.equal(await sim.quit(), 0);
});

test('switches, the input device and the cloud session', async () => {
  const sim = started();
  assert.equal(await error(sim.call('remote_set_lan', { args: { lanEnabled: true } })), 'remote_disabled');
  assert.equal(await error(sim.call('remote_set_screen', { args: { screenEnabled: true } })), 'remote_disabled');
  assert.equal(await error(sim.call('remote_session_state', { args: { active: true } })), 'remote_disabled');
  assert.equal((await value(sim.call('remote_set_screen', { args: { screenEnabled: false } }))).screenEnabled, false);
  assert.equal(stopItem(sim), false);

  assert.equal((await value(sim.call('remote_set_enabled', { args: { enabled: true } }))).enabled, true);
  assert.equal(stopItem(sim), true);
  const lan = await value(sim.call('remote_set_lan', { args: { lanEnabled: true } }));
  assert.equal(lan.lanEnabled, true);
  assert.equal(lan.lan.running, true);

  assert.equal((await value(sim.call('remote_set_settings', { args: { inputDevice: ' Virtual ' } }))).inputDevice, 'virtual');
  assert.equal(await error(sim.call('remote_set_settings', { args: { inputDevice: 'usb' } })), 'invalid_input_device');
  const stored = JSON.parse(readFileSync(join(sim.dataDir, 'pc-remote.json'), 'utf8'));
  assert.equal(stored.inputDevice, 'virtual');
  assert.equal(stored.lanEnabled, true);

  const idle = { active: false, cloudActive: false, lanClients: 0, lanRunning: true, enabled: true, screenEnabled: false, inputDevice: 'virtual' };
  assert.deepEqual(await value(sim.call('remote_session_state', { args: {} })), idle);
  assert.deepEqual(await value(sim.call('remote_session_state', { args: { active: true } })), { ...idle, active: true, cloudActive: true });
  assert.deepEqual(await value(sim.call('remote_session_state', { args: { active: null } })), { ...idle, active: true, cloudActive: true });
  assert.deepEqual(await value(sim.call('remote_session_state', { args: { active: false } })), idle);

  assert.equal((await value(sim.call('remote_set_enabled', { args: { enabled: false } }))).lanEnabled, false);
  assert.equal(stopItem(sim), false);
  assert.deepEqual(remoteEvents(sim), []);
  assert.equal(await sim.quit(), 0);
});

test('other windows are refused before any handler runs', async () => {
  const sim = started();
  const reply = await sim.call('remote_set_enabled', { window: 'popup-note', args: { enabled: true } });
  assert.deepEqual([reply.ok, reply.error], [false, 'Command remote_set_enabled not allowed by ACL']);
  assert.equal((await value(sim.call('remote_get_state'))).enabled, false);
  const exec = await sim.call('remote_exec', { window: 'popup-note', args: { cmdJson: { cmd: 'mouse_move' } } });
  assert.deepEqual([exec.ok, exec.error], [false, 'Command remote_exec not allowed by ACL']);
  assert.equal(await sim.quit(), 0);
});

test('the kill chord during a session switches PC Remote off and tells the page', async () => {
  const sim = started();
  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  await value(sim.call('remote_set_screen', { args: { screenEnabled: true } }));
  await value(sim.call('remote_session_state', { args: { active: true } }));
  sim.send({ op: 'desktop', held: [VK.ctrl, VK.alt, VK.backspace] });
  await within(sim.waitFor((l) => l.ev === 'eval' && l.script.includes('zm-remote-killed')), 3000, 'zm-remote-killed');
  assert.deepEqual(remoteEvents(sim), ['zm-remote-state', 'zm-remote-killed']);
  const detail = JSON.parse(sim.lines.find((l) => l.ev === 'eval' && l.script.includes('zm-remote-state')).script
    .match(/\{detail:(.*)\}\)\)$/)[1]);
  assert.deepEqual([detail.enabled, detail.screenEnabled, detail.sessionActive], [false, false, false]);
  assert.equal(stopItem(sim), false);
  const stored = JSON.parse(readFileSync(join(sim.dataDir, 'pc-remote.json'), 'utf8'));
  assert.deepEqual([stored.enabled, stored.screenEnabled, stored.lanEnabled], [false, false, false]);
  assert.equal(await sim.quit(), 0);
});

test('stopping everything from the page dispatches no killed event', async () => {
  const sim = started();
  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  await value(sim.call('remote_session_state', { args: { active: true } }));
  const state = await value(sim.call('remote_stop_all'));
  assert.deepEqual([state.enabled, state.sessionActive], [false, false]);
  assert.deepEqual(remoteEvents(sim), ['zm-remote-state']);
  assert.equal(await sim.quit(), 0);
});

test('held input is released, button first, when PC Remote is switched off', async () => {
  const sim = started();
  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  sim.send({ op: 'remote_press_button', client: 'cloud', button: 'left', modifiers: ['ctrl', 'shift'] });
  await value(sim.call('remote_get_state'));
  const pressed = sim.lines.filter((l) => l.ev === 'input').length;
  assert.equal(pressed, 2);
  await value(sim.call('remote_set_enabled', { args: { enabled: false } }));
  const released = sim.lines.filter((l) => l.ev === 'input').slice(pressed).map((l) => l.records);
  assert.deepEqual(released, [
    [{ kind: 'mouse', dx: 0, dy: 0, data: 0, flags: 4, extra: 0 }],
    [
      { kind: 'key', vk: VK.shift, scan: 0x2a, flags: KEYUP, extra: 0 },
      { kind: 'key', vk: VK.ctrl, scan: 0x1d, flags: KEYUP, extra: 0 },
    ],
  ]);
  assert.equal(await sim.quit(), 0);
});

test('an unreadable settings file is kept aside before the first save replaces it', async () => {
  // The deep ones far deeper than any stack could copy by recursion.
  const deep = '['.repeat(400000) + ']'.repeat(400000);
  const cases = [
    ['a trailing comma', '{"macros":[{"id":"m","name":"mine","steps":[{"type":"key","key":"a"}]}],}'],
    ['nested 400,000 levels under an unknown key',
      `{"macros":[{"id":"m","name":"mine","steps":[{"type":"key","key":"a"}]}],"theme":${deep}}`],
    ['one array nested 400,000 levels', deep],
  ];
  for (const [name, broken] of cases) {
    const dataDir = mkdtempSync(join(tmpdir(), 'zolmar-remote-'));
    writeFileSync(join(dataDir, 'pc-remote.json'), broken);
    try {
      const sim = started({ dataDir });
      assert.equal((await value(sim.call('remote_get_state'))).macros.length, 0, name);
      assert.equal(readFileSync(join(dataDir, 'pc-remote.json'), 'utf8'), broken, name);
      await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
      const aside = readdirSync(dataDir).filter((file) => /^pc-remote\.json\.bad-\d+$/.test(file));
      assert.equal(aside.length, 1, name);
      assert.equal(readFileSync(join(dataDir, aside[0]), 'utf8'), broken, name);
      assert.equal(JSON.parse(readFileSync(join(dataDir, 'pc-remote.json'), 'utf8')).enabled, true, name);
      assert.equal(await sim.quit(), 0);
    } finally {
      rmSync(dataDir, { recursive: true, force: true });
    }
  }
});
