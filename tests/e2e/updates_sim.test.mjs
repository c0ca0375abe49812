// The background update task and "update now" through the harness, on the simulated clock,
// against a loopback feed: when the feed is asked, when an update may install, and how the
// program leaves for the installer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer, get } from 'node:http';
import { connect } from 'node:net';
import { join } from 'node:path';
import { Sim } from './lib/sim.mjs';
import { mainEvents, step } from './lib/desktop_sim.mjs';
import { SigningKey, manifest, startFeed, until } from './lib/update_feed.mjs';

const MINUTE = 60_000;
const SIX_HOURS = 21_600_000;
const PACKAGE = '#!/bin/sh\nexit 0\n';

async function clockWaits(sim) {
  const lines = await step(sim, { op: 'clock' });
  return lines.find((l) => l.ev === 'clock').waits_ms;
}

test('the feed is first asked a minute after start, then six hours after each pass ends', async (t) => {
  const key = new SigningKey();
  const feed = await startFeed({ '/desktop/latest.json': { status: 204 } });
  t.after(async () => { await feed.close(); key.remove(); });
  const sim = new Sim({ updateFeed: feed.url('/desktop/latest.json'), updateKey: key.publicKey });
  // The task starts its wait on a pool thread of its own, soon after set-up.
  await until('the first wait', async () => (await clockWaits(sim))[0] === MINUTE);
  await step(sim, { op: 'advance', ms: MINUTE - 1 });
  assert.deepEqual(await clockWaits(sim), [MINUTE]);
  assert.equal(feed.count('/desktop/latest.json'), 0);
  await step(sim, { op: 'advance', ms: 1 });
  await until('the next wait', async () => (await clockWaits(sim))[0] === MINUTE + SIX_HOURS);
  assert.equal(feed.count('/desktop/latest.json'), 1);
  await step(sim, { op: 'advance', ms: SIX_HOURS });
  await until('the third wait', async () => (await clockWaits(sim))[0] === MINUTE + 2 * SIX_HOURS);
  assert.equal(feed.count('/desktop/latest.json'), 2);
  assert.equal(await sim.quit(), 0);
});

test('an update found while the window is shown waits, and installs 3 s after a close to the tray', async (t) => {
  const key = new SigningKey();
  const feed = await startFeed({});
  t.after(async () => { await feed.close(); key.remove(); });
  feed.answers['/desktop/latest.json'] = { body: manifest('1.11.0', feed.url('/pkg'), key.sign(PACKAGE, 'version:1.11.0')) };
  feed.answers['/pkg'] = { body: PACKAGE };
  // A link a browser handed over, and words an installer could take for its own switches.
  const argv = ['zolmar-desktop', 'zolmar://open?to=%2Fsettings', '/S', '/D=/tmp/elsewhere', '--from-test'];
  const sim = new Sim({ argv, updateFeed: feed.url('/desktop/latest.json'), updateKey: key.publicKey });
  assert.equal((await sim.call('remote_set_enabled', { args: { enabled: true } })).ok, true);
  await step(sim, { op: 'remote_press_button', client: 'cloud', button: 'left' });

  await step(sim, { op: 'advance', ms: MINUTE });
  await until('the pass to end', async () => (await clockWaits(sim))[0] === MINUTE + SIX_HOURS);
  assert.equal(feed.count('/pkg'), 1);
  assert.equal(sim.lines.filter((l) => l.ev === 'installer').length, 0);

  await step(sim, { op: 'window', window: 'main', event: 'close' });
  await until('the delay after the close', async () => (await clockWaits(sim)).includes(MINUTE + 3000));
  await step(sim, { op: 'advance', ms: 2999 });
  assert.equal(sim.lines.filter((l) => l.ev === 'installer').length, 0);
  sim.send({ op: 'advance', ms: 1 });
  const installer = await sim.waitFor((l) => l.ev === 'installer');
  assert.deepEqual(installer.argv.slice(1), ['/P', '/UPDATE', '/R', '/ARGS']);
  assert.equal(installer.ok, true);
  assert.equal((await sim.waitFor((l) => l.ev === 'exit')).code, 0);
  // The held button was let go once the installer ran, before the program ended; the marker was left.
  const at = (match) => sim.lines.findIndex(match);
  const release = at((l) => l.ev === 'input' && l.records.some((r) => r.kind === 'mouse' && r.flags === 4));
  assert.ok(at((l) => l.ev === 'installer') < release && release < at((l) => l.ev === 'exit'));
  assert.equal(readFileSync(join(sim.dataDir, 'updated-hidden'), 'utf8'), '1');
  assert.equal(await sim.quit(), 0);
});

test('"update now" twice at once: the second resolves null at once; a refused package is reported', async (t) => {
  const key = new SigningKey();
  const feed = await startFeed({});
  t.after(async () => { await feed.close(); key.remove(); });
  feed.answers['/desktop/latest.json'] = {
    body: manifest('1.11.0', feed.url('/pkg'), key.sign(PACKAGE, 'version:1.11.0')), stall: true,
  };
  feed.answers['/pkg'] = { body: `${PACKAGE}# changed\n` };
  const argv = ['zolmar-desktop', 'zolmar://act?a=answer&t=abc&to=%2F', '--hidden'];
  const sim = new Sim({ argv, updateFeed: feed.url('/desktop/latest.json'), updateKey: key.publicKey });
  await step(sim);
  const first = sim.call('update_now');
  await until('the first check', () => feed.count('/desktop/latest.json') === 1);
  assert.deepEqual(await sim.call('update_now'), { re: 2, ok: true, value: null });
  feed.release();
  assert.deepEqual(await first, { re: 1, ok: false, error: 'the package does not match its signature' });
  assert.equal(sim.lines.filter((l) => l.ev === 'installer').length, 0);
  assert.equal(existsSync(join(sim.dataDir, 'updated-hidden')), false);

  // A good package now: installed at once with the window shown, and no marker.
  feed.answers['/desktop/latest.json'].stall = false;
  feed.answers['/pkg'] = { body: PACKAGE };
  assert.deepEqual(await sim.call('update_now'), { re: 3, ok: true, value: null });
  const installer = await sim.waitFor((l) => l.ev === 'installer');
  // The new release comes back hidden as this one started; the link is not acted on again.
  assert.deepEqual(installer.argv.slice(1), ['/P', '/UPDATE', '/R', '/ARGS', '--hidden']);
  await sim.waitFor((l) => l.ev === 'exit' && l.code === 0);
  assert.equal(existsSync(join(sim.dataDir, 'updated-hidden')), false);
  assert.equal(await sim.quit(), 0);
});

test('a manifest nested half a million levels deep is refused with its error, and the program runs on', async (t) => {
  const key = new SigningKey();
  const feed = await startFeed({});
  t.after(async () => { await feed.close(); key.remove(); });
  const good = manifest('1.11.0', feed.url('/pkg'), key.sign(PACKAGE, 'version:1.11.0'));
  const levels = 500_000;
  const deep = `${good.slice(0, -1)},"x":${'['.repeat(levels)}${']'.repeat(levels)}}`;
  assert.ok(deep.length < 1 << 20);
  feed.answers['/desktop/latest.json'] = { body: deep };
  const sim = new Sim({ updateFeed: feed.url('/desktop/latest.json'), updateKey: key.publicKey });
  // A harness that dies answers nothing: its end is the reply then.
  const reply = await Promise.race([sim.call('update_now'), sim.exited.then((code) => ({ exited: code }))]);
  assert.deepEqual(reply, { re: 1, ok: false, error: 'nested deeper than 64 levels' });
  assert.equal(feed.count('/pkg'), 0);
  assert.equal(sim.proc.exitCode, null);
  assert.equal((await sim.call('remote_get_state')).ok, true);
  assert.equal(await sim.quit(), 0);
});

// A port no one listens on now, for the harness's presence bridge: the suite's other files may
// hold the bridge's own port meanwhile.
const freePort = () => new Promise((resolve) => {
  const server = createServer();
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

const health = (port) => new Promise((resolve, reject) => {
  const request = get({ host: '127.0.0.1', port, path: '/presence/health', headers: { Host: `127.0.0.1:${port}` } }, (res) => {
    res.resume();
    res.on('end', () => resolve(res.statusCode));
  });
  request.setTimeout(5000, () => request.destroy(new Error('no answer from the bridge')));
  request.on('error', reject);
});

const PRESENCE_EVENT = "window.dispatchEvent(new CustomEvent('zm-desktop-presence',{detail:";

// A stream viewer on the chunked GET, counting the bytes it has had and whether it was closed.
function watchStream(info) {
  const viewer = connect(info.port, '127.0.0.1');
  const watched = { received: 0, closed: false, viewer };
  viewer.on('data', (d) => { watched.received += d.length; });
  viewer.on('error', () => {});
  viewer.on('close', () => { watched.closed = true; });
  viewer.write(`GET /stream?token=${info.token} HTTP/1.1\r\nHost: 127.0.0.1:${info.port}\r\n\r\n`);
  return watched;
}

function fileChunk(sim, id, data) {
  const head = Buffer.alloc(2);
  head.writeUInt16LE(Buffer.byteLength(id));
  return sim.call('remote_screen_file_chunk', { bytes: Buffer.concat([head, Buffer.from(id), Buffer.from(data)]).toString('base64') });
}

test('an installer that never runs stops nothing: the curtain, the stream, the sessions and the page stay as they were', async (t) => {
  const key = new SigningKey();
  const feed = await startFeed({});
  t.after(async () => { await feed.close(); key.remove(); });
  feed.answers['/desktop/latest.json'] = { body: manifest('1.11.0', feed.url('/pkg'), key.sign(PACKAGE, 'version:1.11.0')) };
  feed.answers['/pkg'] = { body: PACKAGE };
  const port = await freePort();
  const sim = new Sim({ desktop: { bridge_port: port }, updateFeed: feed.url('/desktop/latest.json'), updateKey: key.publicKey });

  // At work: a game shared, PC Remote's LAN server on, and a cloud session with the privacy
  // curtain up, a stream viewer and a file on its way.
  sim.send({ op: 'windows', windows: [{ hwnd: 2, pid: 12, exe: 'cs2.exe', title: 'Counter-Strike 2' }] });
  sim.send({ op: 'foreground', hwnd: 2 });
  sim.send({ op: 'screen', monitors: [{ rect: [0, 0, 320, 180], primary: true }] });
  const shared = (await sim.call('presence_set_config', { args: { enabled: true } })).value.current;
  assert.equal(shared.appId, 'cs2.exe');
  assert.equal((await sim.call('remote_set_enabled', { args: { enabled: true } })).ok, true);
  assert.equal((await sim.call('remote_set_screen', { args: { screenEnabled: true } })).ok, true);
  const { lan } = (await sim.call('remote_set_lan', { args: { lanEnabled: true } })).value;
  assert.equal(lan.running, true);
  assert.equal((await sim.call('remote_session_state', { args: { active: true } })).value.cloudActive, true);
  assert.equal((await sim.call('remote_screen_curtain', { args: { enabled: true } })).value, true);
  const info = (await sim.call('remote_screen_stream_start', { args: { monitorIndex: 0, maxWidth: 320, quality: 'sharp', fps: 10 } })).value;
  const stream = watchStream(info);
  t.after(() => stream.viewer.destroy());
  await until('frames', () => stream.received > 320 * 180 * 4);
  assert.equal((await sim.call('remote_screen_file_start', { args: { id: 'f-1', name: 'report.pdf', size: 10 } })).value, 'report.pdf');
  assert.equal((await fileChunk(sim, 'f-1', 'half')).value, 4);
  assert.equal(await health(port), 200);
  const curtainWindow = (lines) => lines.filter((l) => l.ev === 'curtain_window').map((l) => l.action);
  assert.deepEqual(curtainWindow(sim.lines), ['created', 'shown']);

  const cases = [
    { name: 'refused by the check', op: { check_error: 'Permission denied' }, error: 'Permission denied', tried: 0 },
    { name: 'refused at its start', op: { check_error: '', error: 'Exec format error' }, error: 'Exec format error', tried: 1 },
  ];
  let written = 4;
  for (const c of cases) {
    await step(sim, { op: 'installer', ...c.op });
    const mark = sim.lines.length;
    assert.equal((await sim.call('update_now')).error, `the installer could not be started: ${c.error}`, c.name);
    // Frames still coming also gives any ending time to show.
    const before = stream.received;
    const flowing = await until('frames', () => stream.received > before, 3000).then(() => true, () => false);
    await step(sim);
    const lines = sim.lines.slice(mark);
    assert.equal(lines.filter((l) => l.ev === 'installer').length, c.tried, c.name);
    assert.equal(lines.some((l) => l.ev === 'exit'), false, c.name);
    // The curtain window is still over the screen, and the page, told nothing, still shows it up;
    // nor does it hear of any other ending.
    assert.deepEqual(curtainWindow(lines), [], c.name);
    assert.deepEqual(mainEvents(lines), [], c.name);
    assert.equal(flowing && !stream.closed, true, `${c.name}: the stream goes on`);
    written += 1;
    assert.equal((await fileChunk(sim, 'f-1', 'x')).value, written, c.name);
    const status = (await sim.call('remote_session_state', { args: {} })).value;
    assert.equal(status.cloudActive, true, c.name);
    const state = (await sim.call('remote_get_state')).value;
    assert.equal(state.lan.token, lan.token, c.name);
    assert.equal(await health(port), 200, c.name);
  }

  // The curtain was up all along: taking it down now removes its window.
  assert.equal((await sim.call('remote_screen_curtain', { args: { enabled: false } })).value, false);
  await sim.waitFor((l) => l.ev === 'curtain_window' && l.action === 'destroyed');
  // And presence goes on looking: the game gone, the page hears it.
  const mark = sim.lines.length;
  sim.send({ op: 'windows', windows: [] });
  sim.send({ op: 'advance', ms: 1800 });
  await sim.waitFor((l) => sim.lines.indexOf(l) >= mark && l.ev === 'eval' && l.script === `${PRESENCE_EVENT}null}))`);
  assert.equal(await sim.quit(), 0);
});
