// PC Remote's commands through remote_exec and a paired phone's messages, on the simulated desktop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Sim, value, error } from './lib/sim.mjs';

const KEYUP = 2;
const TAG = 0x5A4D5243;


// A simulation with PC Remote switched on.
async function switchedOn(options) {
  const sim = new Sim(options);
  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  return sim;
}

const exec = (sim, cmdJson) => sim.call('remote_exec', { args: { cmdJson } });
const inputs = (sim) => sim.lines.filter((l) => l.ev === 'input').map((l) => l.records);
const remoteStates = (sim) => sim.lines.filter((l) => l.ev === 'eval' && l.script.includes("CustomEvent('zm-remote-state'"));
const stored = (sim) => JSON.parse(readFileSync(join(sim.dataDir, 'pc-remote.json'), 'utf8'));

let nextSync = 1;
// Resolves once everything sent before it has run.
function synced(sim) {
  const id = nextSync++;
  sim.send({ op: 'sync', id });
  return sim.waitFor((l) => l.ev === 'sync' && l.id === id);
}

// Resolves with the reply a paired phone gets for a message with "req_id", exactly as sent.
async function phone(sim, message, client = 'lan-1') {
  sim.send({ op: 'remote_message', client, message });
  const line = await sim.waitFor((l) => l.ev === 'lan_reply' && JSON.parse(l.text).req_id === message.req_id);
  return line.text;
}

function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`no ${what} in ${ms} ms`)), ms)));
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

test("the reply envelope and the dispatcher's own errors", async () => {
  const sim = await switchedOn();
  assert.equal(await phone(sim, { t: 'Mouse_Move ', req_id: 7 }), '{"data":{"ok":true},"ok":true,"req_id":7,"t":"reply"}');
  assert.equal(await phone(sim, { t: 'fly', req_id: 'x' }), '{"error":"unknown_cmd: fly","ok":false,"req_id":"x","t":"reply"}');
  assert.equal(await phone(sim, { cmd: 5, t: 'mouse_move', req_id: 8 }), '{"error":"missing_cmd","ok":false,"req_id":8,"t":"reply"}');

  assert.match(await error(exec(sim, '{"cmd":')), /^bad_json: /);
  assert.equal(await error(exec(sim, '[1]')), 'expected_object');
  assert.equal(await error(exec(sim, {})), 'missing_cmd');
  assert.equal(await error(exec(sim, { cmd: ' Teleport' })), 'unknown_cmd: teleport');
  assert.equal(await error(exec(sim, { cmd: 'mouse_down', button: 'x1' })), 'bad_button');
  assert.deepEqual(await value(exec(sim, '{"t":"mouse_move","data":{"dx":0}}')), { ok: true });
  assert.deepEqual(inputs(sim), []);

  await value(sim.call('remote_set_enabled', { args: { enabled: false } }));
  assert.equal(await error(exec(sim, 'not even json')), 'remote_disabled');
  assert.equal(await sim.quit(), 0);
});

test('absolute moves over a virtual desktop with a negative origin', async () => {
  const sim = await switchedOn();
  sim.send({ op: 'desktop', virtual_desktop: [-1920, 0, 3840, 1080], pointer: [100, 500] });
  await value(exec(sim, { cmd: 'mouse_move', dx: 10, dy: 0 }));
  sim.send({ op: 'desktop', pointer: [-1920, 1079] });
  await value(exec(sim, { cmd: 'mouse_move', dx: -50, dy: 50 }));
  assert.deepEqual(inputs(sim), [
    [{ kind: 'mouse', dx: 34654, dy: 30368, data: 0, flags: 0xC001, extra: 0 }],
    [{ kind: 'mouse', dx: 0, dy: 65535, data: 0, flags: 0xC001, extra: 0 }],
  ]);
  // In virtual mode moves are relative and carry the tag.
  await value(sim.call('remote_set_settings', { args: { inputDevice: 'virtual' } }));
  await value(exec(sim, { cmd: 'mouse_move', dx: 2.5, dy: -2.5 }));
  assert.deepEqual(inputs(sim).at(-1), [{ kind: 'mouse', dx: 3, dy: -3, data: 0, flags: 1, extra: TAG }]);
  assert.equal(await sim.quit(), 0);
});

test('held buttons belong to their client, and keys are refused as chords', async () => {
  const sim = await switchedOn();
  await phone(sim, { t: 'mouse_down', button: 'left', modifiers: ['shift'], req_id: 1 }, 'lan-1');
  await phone(sim, { t: 'mouse_down', button: 'left', req_id: 2 }, 'lan-1');
  await phone(sim, { t: 'mouse_up', button: 'left', req_id: 3 }, 'lan-2');
  assert.equal(inputs(sim).length, 2);
  await phone(sim, { t: 'mouse_up', button: 'left', req_id: 4 }, 'lan-1');
  assert.deepEqual(inputs(sim).slice(2), [
    [{ kind: 'mouse', dx: 0, dy: 0, data: 0, flags: 4, extra: 0 }],
    [{ kind: 'key', vk: 0x10, scan: 0x2a, flags: KEYUP, extra: 0 }],
  ]);

  const before = inputs(sim).length;
  assert.deepEqual(await value(exec(sim, { cmd: 'keyboard_combo', keys: ['ctrl', 'alt', 'delete'] })), { ok: false });
  assert.deepEqual(await value(exec(sim, { cmd: 'keyboard_combo', keys: ['rctrl', 'altright', 'backspace'] })), { ok: false });
  assert.deepEqual(await value(exec(sim, { cmd: 'keyboard_key', key: 'f2', modifiers: ['ctrl', 'alt'] })), { ok: false });
  assert.equal(inputs(sim).length, before);

  await value(exec(sim, { cmd: 'keyboard_edit', backspaces: 250, text: 'ok' }));
  const [erase, typed] = inputs(sim).slice(before);
  assert.equal(erase.length, 400);
  assert.equal(typed.length, 4);
  assert.equal(await sim.quit(), 0);
});

test('the runner: a long delay is capped, one run at a time, a switch-off ends it at once', async () => {
  const sim = await switchedOn();
  const steps = [{ type: 'delay', ms: 9000 }, { type: 'key', key: 'a' }];
  const started = Date.now();
  assert.deepEqual(await value(exec(sim, { cmd: 'macro_run', steps })), { ok: true });
  assert.deepEqual(await value(exec(sim, { cmd: 'macro_run', steps })), { message: 'Another macro is already running.', ok: false });
  await within(sim.waitFor((l) => l.ev === 'input'), 15000, 'key after the delay');
  const waited = Date.now() - started;
  // The 9 s asked for cannot have passed before 9 s: a key sooner than that is the cap's doing,
  // and a slow machine has the 4 s between the cap and the ask to spare.
  assert.ok(waited >= 4900 && waited < 9000, `the delay took ${waited} ms`);

  // A deck button in hold mode: the menu key is held through the sequence and let go at a stop.
  await value(exec(sim, {
    cmd: 'decks_save',
    deck: { id: 'slow', name: 'Slow', menuKey: 'shift', menuMode: 'hold', speed: 'safe', actions: [{ id: 'go', label: 'Go', code: 'UUUUUUUUUUUU' }] },
  }));
  await within((async () => { while ((await value(exec(sim, { cmd: 'macro_run', id: 'go', directions: 'arrows' }))).ok !== true); })(), 3000, 'a new run');
  const firstUp = await within(sim.waitFor((l) => l.ev === 'input' && l.records[0].vk === 0x26), 3000, 'the first direction');
  await value(sim.call('remote_set_enabled', { args: { enabled: false } }));
  await synced(sim);
  const shiftUp = await within(sim.waitFor((l) => l.ev === 'input' && l.records[0].vk === 0x10 && l.records[0].flags === KEYUP), 5000, 'shift released');
  // Let go before the sequence was through: run out on its own, it presses Up twelve times, the
  // last 1.3 s after the first, which is what a slow machine has to spare for the switch-off.
  const upsPressed = sim.lines.slice(sim.lines.indexOf(firstUp), sim.lines.indexOf(shiftUp))
    .filter((l) => l.ev === 'input' && l.records[0].vk === 0x26 && !(l.records[0].flags & KEYUP)).length;
  assert.ok(upsPressed >= 1 && upsPressed < 12, `${upsPressed} of the twelve Ups pressed before the release`);
  const keys = inputs(sim).flat().filter((r) => r.kind === 'key' && r.vk !== 0x41);
  const down = new Set();
  for (const k of keys) (k.flags & KEYUP ? down.delete(k.vk) : down.add(k.vk));
  assert.deepEqual([...down], []);
  assert.equal(await sim.quit(), 0);
});

test('the built-in decks run by id: a combination in one batch, directions held and paused on real time', async () => {
  const sim = await switchedOn();
  const VK = { ctrl: 0x11, alt: 0x12, tab: 0x09, w: 0x57, s: 0x53, d: 0x44 };
  const named = (records) => records.map((r) => [r.vk, r.flags & KEYUP ? 'up' : 'down']);
  assert.deepEqual(await value(exec(sim, { cmd: 'macro_run', id: 'mw-switch' })), { ok: true });
  const combo = await within(sim.waitFor((l) => l.ev === 'input'), 3000, 'the combination');
  assert.deepEqual(named(combo.records), [[VK.alt, 'down'], [VK.tab, 'down'], [VK.tab, 'up'], [VK.alt, 'up']]);

  // Supply Drop: Ctrl held (then 60 ms at normal speed), D, D, U, R on W/A/S/D, each held 35 ms
  // and followed by a 35 ms pause, then Ctrl let go: about 340 ms in all.
  const isCtrl = (l, up) => l.ev === 'input' && l.records[0].vk === VK.ctrl && Boolean(l.records[0].flags & KEYUP) === up;
  await within((async () => { while ((await value(exec(sim, { cmd: 'macro_run', id: 'dpad-resupply' }))).ok !== true); })(), 3000, 'the second run');
  const ctrlDown = await within(sim.waitFor((l) => isCtrl(l, false)), 3000, 'ctrl down');
  const downAt = Date.now();
  const ctrlUp = await within(sim.waitFor((l) => isCtrl(l, true)), 10000, 'ctrl up');
  const took = Date.now() - downAt;
  // The pauses are spent in real time. Seen from here, so the start may be noticed late: the
  // floor leaves room for that. Each pause's length is pinned by the runner's own tests, on a
  // clock of their own; a loaded machine only ever makes the sequence longer.
  assert.ok(took >= 250, `the sequence took ${took} ms`);
  const sequence = sim.lines.slice(sim.lines.indexOf(ctrlDown), sim.lines.indexOf(ctrlUp) + 1).filter((l) => l.ev === 'input');
  assert.deepEqual(sequence.flatMap((l) => named(l.records)), [
    [VK.ctrl, 'down'],
    [VK.s, 'down'], [VK.s, 'up'], [VK.s, 'down'], [VK.s, 'up'],
    [VK.w, 'down'], [VK.w, 'up'], [VK.d, 'down'], [VK.d, 'up'],
    [VK.ctrl, 'up'],
  ]);
  assert.equal(await sim.quit(), 0);
});

test('macros, decks and shortcuts over the wire: cleaning, limits, replace, delete, settings', async () => {
  const sim = await switchedOn();
  sim.send({ op: 'lan_pushes', record: true });
  const saved = await value(exec(sim, { cmd: 'macros_save', macro: { name: '  Greet ', steps: [{ type: 'TEXT', text: ' hi ' }, { type: 'combo', keys: ['ctrl', 'alt', 'del'] }] } }));
  assert.equal(saved.macros.length, 1);
  const [greet] = saved.macros;
  assert.deepEqual(Object.keys(greet), ['id', 'name', 'steps']);
  assert.deepEqual([greet.name, greet.steps], ['Greet', [{ type: 'text', text: ' hi ' }]]);
  assert.deepEqual(stored(sim).macros, saved.macros);

  const renamed = await value(exec(sim, { cmd: 'macros_save', id: greet.id, name: 'Hello', steps: [{ type: 'key', key: 'Esc' }] }));
  assert.deepEqual(renamed.macros.map((m) => [m.id, m.name]), [[greet.id, 'Hello']]);
  assert.deepEqual(await value(exec(sim, { cmd: 'decks_save', deck: 5 })), { message: 'Deck needs a name and at least one valid action.', ok: false });
  assert.deepEqual(await value(exec(sim, { cmd: 'shortcuts_delete', id: '  ' })), { message: 'Missing shortcut id.', ok: false });
  const cleared = await value(exec(sim, { cmd: 'macros_delete', id: greet.id }));
  assert.deepEqual(cleared, { macros: [], ok: true });
  assert.deepEqual(stored(sim).macros, []);

  for (let i = 0; i < 40; i++) await value(exec(sim, { cmd: 'shortcuts_save', shortcut: { id: `s${i}`, target: '/usr/bin/true' } }));
  assert.deepEqual(await value(exec(sim, { cmd: 'shortcuts_save', shortcut: { target: '/usr/bin/false' } })), { message: 'Shortcut limit reached (40).', ok: false });

  assert.deepEqual(await value(exec(sim, { cmd: 'settings_set', input_device: ' VIRTUAL ' })),
    { input_device: 'virtual', ok: true, virtual_device_tag: '0x5A4D5243' });
  assert.equal(stored(sim).inputDevice, 'virtual');

  // Every change is shown to the main window and pushed to phones; refusals are neither.
  const details = remoteStates(sim).map((l) => JSON.parse(l.script.match(/\{detail:(.*)\}\)\)$/)[1]));
  assert.equal(details.length, 3 + 40 + 1);
  assert.deepEqual(details[1].macros.map((m) => m.name), ['Hello']);
  assert.equal(details.at(-1).inputDevice, 'virtual');
  const pushes = sim.lines.filter((l) => l.ev === 'lan_push').map((l) => l.text);
  assert.equal(pushes.length, 3 + 40 + 1);
  assert.equal(pushes.at(-1), '{"input_device":"virtual","t":"settings_update","virtual_device_tag":"0x5A4D5243"}');
  assert.match(pushes[2], /^\{"macros":\[\],"t":"macros_update"\}$/);
  assert.equal(await sim.quit(), 0);
});
