// Presence settings through the page command and "presence.json", on the simulated desktop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Sim, value, error } from './lib/sim.mjs';

const FILE = 'presence.json';
const DEFAULT_CONFIG = { enabled: false, allowedApps: [], hiddenApps: [], customRules: [] };

const setConfig = (sim, args, options = {}) => sim.call('presence_set_config', { args, ...options });
const fileText = (sim) => readFileSync(join(sim.dataDir, FILE), 'utf8');
const synced = async (sim, id) => {
  sim.send({ op: 'sync', id });
  await sim.waitFor((l) => l.ev === 'sync' && l.id === id);
};

test('settings are normalised, stored, saved as compact JSON and answered as the snapshot', async () => {
  const sim = new Sim();
  const reply = await setConfig(sim, {
    enabled: true,
    hiddenApps: [' C:\\Games\\Steam.EXE ', 'steam.exe', '/usr/bin/', '\u0130.EXE'],
    allowedApps: ['D:\\steam.exe', 'OBS64.exe', 'discord'],
    customRules: [
      { exe: 'C:\\Games\\Game.exe', kind: ' GAME ', label: ' My\tGame\u200B ' },
      ['other.exe', 'Music', 'Other'],
      { exe: 'game.exe', kind: 'app', label: 'Later wins' },
      { exe: 'x.exe', kind: 'radio', label: 'dropped' },
    ],
  });
  const snapshot = await value(reply);
  const config = {
    enabled: true,
    allowedApps: ['obs64.exe', 'discord'],
    hiddenApps: ['steam.exe', 'i\u0307.exe'],
    customRules: [
      { exe: 'game.exe', kind: 'app', label: 'Later wins' },
      { exe: 'other.exe', kind: 'music', label: 'Other' },
    ],
  };
  assert.deepEqual(Object.keys(snapshot),
    ['config', 'current', 'preview', 'detectedApps', 'recentApps', 'browserConnected', 'bridgePort']);
  assert.deepEqual(snapshot.config, config);
  assert.equal(fileText(sim),
    '{"enabled":true,"allowedApps":["obs64.exe","discord"],"hiddenApps":["steam.exe","i\u0307.exe"],'
    + '"customRules":[{"exe":"game.exe","kind":"app","label":"Later wins"},'
    + '{"exe":"other.exe","kind":"music","label":"Other"}]}');
  assert.equal(await sim.quit(), 0);
});

test('top-level members win over `config`, and absent members keep what is stored', async () => {
  const sim = new Sim();
  await value(setConfig(sim, { enabled: true, allowedApps: ['a.exe', 'b.exe'], customRules: [['r.exe', 'app', 'R']] }));
  let config = (await value(setConfig(sim, { config: { enabled: true, hiddenApps: ['c.exe'] }, enabled: false }))).config;
  assert.deepEqual(config, {
    enabled: false, allowedApps: ['a.exe', 'b.exe'], hiddenApps: ['c.exe'],
    customRules: [{ exe: 'r.exe', kind: 'app', label: 'R' }],
  });
  // Only hiddenApps: an allowed entry that is now hidden leaves the allowed list.
  config = (await value(setConfig(sim, { hiddenApps: ['B.EXE'] }))).config;
  assert.deepEqual(config, {
    enabled: false, allowedApps: ['a.exe'], hiddenApps: ['b.exe'],
    customRules: [{ exe: 'r.exe', kind: 'app', label: 'R' }],
  });
  // The array form of `config`, nulls keeping the stored members.
  config = (await value(setConfig(sim, { config: [true, null, null, []] }))).config;
  assert.deepEqual(config, { enabled: true, allowedApps: ['a.exe'], hiddenApps: ['b.exe'], customRules: [] });
  assert.deepEqual(JSON.parse(fileText(sim)), config);
  assert.equal(await sim.quit(), 0);
});

test('refused calls change neither the settings nor the file', async () => {
  const sim = new Sim();
  await value(setConfig(sim, { enabled: true, hiddenApps: ['kept.exe'] }));
  const path = join(sim.dataDir, FILE);
  const before = { text: fileText(sim), mtime: statSync(path, { bigint: true }).mtimeNs };
  // Far enough apart that a rewrite would show in the modification time.
  await new Promise((resolve) => setTimeout(resolve, 20));

  assert.equal(await error(setConfig(sim, { enabled: false }, { window: 'popup-note' })),
    'Command presence_set_config not allowed by ACL');
  const refusals = [
    [{ enabled: 'yes' },
      'invalid args `enabled` for command `presence_set_config`: invalid type: string "yes", expected a boolean'],
    [{ hiddenApps: ['a', 5] },
      'invalid args `hiddenApps` for command `presence_set_config`: invalid type: integer `5`, expected a string'],
    [{ customRules: [{ exe: 'a.exe', kind: 'app' }] },
      'invalid args `customRules` for command `presence_set_config`: missing field `label`'],
    [{ config: { customRules: [['a.exe', 'app']] } },
      'invalid args `config` for command `presence_set_config`: invalid length 2, expected struct CustomAppRule with 3 elements'],
    [{ config: [true] },
      'invalid args `config` for command `presence_set_config`: invalid length 1, expected struct PresenceConfigIn with 4 elements'],
    [{ config: 'on' },
      'invalid args `config` for command `presence_set_config`: invalid type: string "on", expected struct PresenceConfigIn'],
  ];
  for (const [args, text] of refusals) assert.equal(await error(setConfig(sim, args)), text);

  assert.deepEqual({ text: fileText(sim), mtime: statSync(path, { bigint: true }).mtimeNs }, before);
  assert.deepEqual((await value(setConfig(sim, {}))).config,
    { enabled: true, allowedApps: [], hiddenApps: ['kept.exe'], customRules: [] });
  assert.equal(await sim.quit(), 0);
});

test('the lists and rules are capped at 120 and 50 entries', async () => {
  const sim = new Sim();
  const hidden = Array.from({ length: 130 }, (_, i) => `h${i}.exe`);
  const rules = Array.from({ length: 60 }, (_, i) => [`r${i}.exe`, 'app', `Rule ${i}`]);
  const { config } = await value(setConfig(sim, { hiddenApps: hidden, customRules: rules }));
  assert.deepEqual(config.hiddenApps, hidden.slice(0, 120));
  assert.equal(config.customRules.length, 50);
  assert.deepEqual(config.customRules.at(-1), { exe: 'r49.exe', kind: 'app', label: 'Rule 49' });
  assert.deepEqual(JSON.parse(fileText(sim)), config);
  assert.equal(await sim.quit(), 0);
});

test('start-up reads presence.json without rewriting it; an invalid file leaves the defaults', async () => {
  // Far deeper than any stack could copy by recursion.
  const deep = '['.repeat(400000) + ']'.repeat(400000);
  const cases = [
    ['unknown keys ignored', '{"enabled":true,"hiddenApps":[" C:\\\\X\\\\A.EXE "],"theme":"dark"}',
      { enabled: true, allowedApps: [], hiddenApps: ['a.exe'], customRules: [] }],
    ['the array form', '[false,["B","b.exe","b"]]',
      { enabled: false, allowedApps: ['b', 'b.exe'], hiddenApps: [], customRules: [] }],
    ['a rule array', '{"customRules":[["G.exe","Game","  G  "]]}',
      { ...DEFAULT_CONFIG, customRules: [{ exe: 'g.exe', kind: 'game', label: 'G' }] }],
    ['a rule without label', '{"enabled":true,"customRules":[{"exe":"a.exe","kind":"app"}]}', DEFAULT_CONFIG],
    ['a duplicate key', '{"enabled":true,"enabled":true}', DEFAULT_CONFIG],
    ['a null member', '{"enabled":true,"hiddenApps":null}', DEFAULT_CONFIG],
    ['too many elements', '[true,[],[],[],[]]', DEFAULT_CONFIG],
    ['not JSON', '{"enabled":tru', DEFAULT_CONFIG],
    ['nested 400,000 levels under an unknown key', `{"enabled":true,"theme":${deep}}`, DEFAULT_CONFIG],
    ['one array nested 400,000 levels', deep, DEFAULT_CONFIG],
  ];
  for (const [name, text, expected] of cases) {
    const dataDir = mkdtempSync(join(tmpdir(), 'zolmar-presence-'));
    try {
      const path = join(dataDir, FILE);
      writeFileSync(path, text);
      const mtime = statSync(path, { bigint: true }).mtimeNs;
      const sim = new Sim({ dataDir });
      await synced(sim, name);
      assert.equal(readFileSync(path, 'utf8'), text, name);
      assert.equal(statSync(path, { bigint: true }).mtimeNs, mtime, name);
      // An empty change answers the settings as loaded.
      assert.deepEqual((await value(setConfig(sim, {}))).config, expected, name);
      assert.equal(await sim.quit(), 0);
    } finally {
      rmSync(dataDir, { recursive: true, force: true });
    }
  }
});

test('without a file nothing is written until the settings change', async () => {
  const sim = new Sim();
  await synced(sim, 'started');
  assert.equal(existsSync(join(sim.dataDir, FILE)), false);
  assert.deepEqual((await value(setConfig(sim, {}))).config, DEFAULT_CONFIG);
  assert.equal(fileText(sim), JSON.stringify(DEFAULT_CONFIG));
  assert.equal(await sim.quit(), 0);
});

const PRESENCE_EVENT = "window.dispatchEvent(new CustomEvent('zm-desktop-presence',{detail:";
const presenceEvents = (sim) => sim.lines
  .filter((l) => l.ev === 'eval' && l.window === 'main' && l.script.startsWith(PRESENCE_EVENT))
  .map((l) => JSON.parse(l.script.slice(PRESENCE_EVENT.length, -3)));

test('on the simulated desktop the game behind the editor is shared once, and a secure desktop withdraws it', async () => {
  const sim = new Sim();
  sim.send({ op: 'windows', windows: [
    { hwnd: 1, pid: 11, exe: 'code.exe', title: 'main.rs - my-project - Visual Studio Code' },
    { hwnd: 2, pid: 12, exe: 'cs2.exe', title: 'Counter-Strike 2' },
  ] });
  sim.send({ op: 'foreground', hwnd: 1 });
  sim.send({ op: 'program', exe: 'cs2.exe', icon: { size: 64, bgra: [0, 0, 255, 255] } });
  const snapshot = await value(setConfig(sim, { enabled: true }));
  const [game] = presenceEvents(sim);
  assert.equal(presenceEvents(sim).length, 1);
  assert.deepEqual(Object.keys(game), ['kind', 'name', 'detail', 'appId', 'icon']);
  assert.deepEqual({ ...game, icon: undefined },
    { kind: 'game', name: 'Counter-Strike 2', detail: '', appId: 'cs2.exe', icon: undefined });
  assert.match(game.icon, /^data:image\/png;base64,/);
  assert.deepEqual(snapshot.current, game);
  assert.deepEqual(snapshot.recentApps, [{ exe: 'code.exe', label: 'Visual Studio Code', kind: 'app' }]);
  assert.deepEqual(snapshot.detectedApps.map((r) => [r.exe, r.detail, r.isForeground]),
    [['cs2.exe', '', false], ['code.exe', 'my-project', true]]);

  // The worker's next tick sees nothing new; on the secure desktop it withdraws the game once. Each
  // move waits for the worker to be asleep between ticks, or a worker slow to get there misses it.
  sim.send({ op: 'advance', ms: 1800, sleepers: 1 });
  await synced(sim, 'unchanged');
  sim.send({ op: 'secure_desktop', shown: true });
  sim.send({ op: 'advance', ms: 1800, sleepers: 1 });
  await sim.waitFor((l) => l.ev === 'eval' && l.script === `${PRESENCE_EVENT}null}))`);
  sim.send({ op: 'advance', ms: 1800, sleepers: 1 });
  const state = await value(sim.call('presence_get_state'));
  assert.deepEqual(presenceEvents(sim).slice(1), [null]);
  assert.equal(state.current, null);
  assert.deepEqual(state.detectedApps, []);
  assert.equal(await sim.quit(), 0);
});
