// Everything screen sharing runs at once, then one of the roads that end it: screen access off,
// the cloud session's end, the tray's "Stop PC Remote" and its "Quit Zolmar". The core runs in
// `zolmar-sim --platform linux --curtain test` on Xvfb (the key state read back with
// XQueryKeymap, the curtain window looked up on the display), a user PulseAudio server with a
// null sink, and a home whose XDG Downloads folder the transfer writes into.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, openSync, readdirSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Desktop, waitFor } from './lib/desktop.mjs';
import { Sim, value, error, keyDown } from './lib/sim.mjs';

const VK_A = 0x41;
const CURTAIN_TITLE = 'Zolmar Privacy Curtain';

const desktop = new Desktop();
let home;
let incoming;

const simEnv = () => ({ ...desktop.env(home), ...desktop.pulseEnv() });
const newSim = () => new Sim({ args: ['--platform', 'linux', '--curtain', 'test'], env: simEnv() });

async function switchOn(sim) {
  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  await value(sim.call('remote_set_screen', { args: { screenEnabled: true } }));
}


const curtainWindows = () => execFileSync('xwininfo', ['-root', '-children'], { env: desktop.env(), encoding: 'utf8' })
  .split('\n').filter((l) => l.includes(`"${CURTAIN_TITLE}"`));
const curtainEvents = (sim) => sim.lines.filter((l) => l.ev === 'eval' && l.script.includes('zm-remote-curtain'));

const partFiles = () => readdirSync(incoming).filter((name) => name.startsWith('.part-'));

function chunkBody(id, data) {
  const head = Buffer.alloc(2);
  head.writeUInt16LE(Buffer.byteLength(id));
  return Buffer.concat([head, Buffer.from(id), Buffer.from(data)]).toString('base64');
}
const fileChunk = (sim, id, data) => sim.call('remote_screen_file_chunk', { bytes: chunkBody(id, data) });
const audioChunk = async (sim) => Buffer.from((await sim.call('remote_screen_audio_chunk')).bytes, 'base64');

const portRefused = (port) => new Promise((resolve) => {
  const again = connect(port, '127.0.0.1');
  again.on('connect', () => { again.destroy(); resolve(false); });
  again.on('error', (e) => resolve(e.code === 'ECONNREFUSED'));
});

// A stream viewer receiving frames, a transfer with its first bytes written, audio flowing, the
// viewer's A held down and the curtain up.
async function startEverything(sim) {
  const info = await value(sim.call('remote_screen_stream_start', { args: { monitorIndex: 0, maxWidth: 320, quality: 'sharp', fps: 5 } }));
  const viewer = connect(info.port, '127.0.0.1');
  let received = 0;
  viewer.on('data', (d) => { received += d.length; });
  viewer.on('error', () => {});
  const closed = new Promise((resolve) => viewer.on('close', resolve));
  viewer.write(`GET /stream?token=${info.token} HTTP/1.1\r\nHost: 127.0.0.1:${info.port}\r\n\r\n`);
  await waitFor('frames', () => received > 100);

  assert.equal(await value(sim.call('remote_screen_file_start', { args: { id: 'open-1', name: 'report.pdf', size: 10 } })), 'report.pdf');
  assert.equal(await value(fileChunk(sim, 'open-1', 'half')), 4);
  assert.deepEqual(partFiles(), ['.part-open-1']);

  // The null sink renders steadily only while something plays (see screen_media.test.mjs).
  const silence = desktop.track(spawn('pacat', ['--playback', '--latency-msec=20'],
    { env: simEnv(), stdio: [openSync('/dev/zero', 'r'), 'ignore', 'ignore'] }));
  await value(sim.call('remote_screen_audio_start'));
  await waitFor('audio chunks', async () => (await audioChunk(sim)).length > 0, { timeoutMs: 8000, everyMs: 50 });

  await value(sim.call('remote_screen_input', { args: { packet: { t: 'key', code: 'KeyA', down: true } } }));
  await waitFor('the key to be down', () => keyDown(sim, VK_A));

  assert.equal(await value(sim.call('remote_screen_curtain', { args: { enabled: true } })), true);
  await waitFor('the curtain window', () => curtainWindows().length === 1);
  return { port: info.port, closed, silence };
}

// What every road must leave behind: no stream, no temporary file, the key up, the curtain gone
// without an event (the page ended it, not the user).
async function assertStopped(sim, run, keyProbe) {
  await run.closed;
  await waitFor('the stream port to close', () => portRefused(run.port), { timeoutMs: 3000 });
  assert.deepEqual(partFiles(), []);
  await waitFor('the key to be up', async () => !(await keyDown(keyProbe, VK_A)));
  await waitFor('the curtain window to go', () => curtainWindows().length === 0, { timeoutMs: 3000 });
  assert.deepEqual(curtainEvents(sim), []);
}

// With screen access on again, nothing of the old run is left: audio stays silent (no capture
// feeds the ring), the transfer is unknown, the curtain can be raised anew.
async function assertNothingLeft(sim) {
  await sleep(150);
  assert.equal((await audioChunk(sim)).length, 0);
  assert.equal(await error(fileChunk(sim, 'open-1', 'rest!!')), 'transfer_not_found');
  assert.equal(await value(sim.call('remote_screen_curtain', { args: { enabled: true } })), true);
  await waitFor('a new curtain window', () => curtainWindows().length === 1);
  assert.equal(await value(sim.call('remote_screen_curtain', { args: { enabled: false } })), false);
  await waitFor('it to go', () => curtainWindows().length === 0);
}

before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  await desktop.startPulse();
  home = desktop.newHome('user');
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  incoming = join(home, 'Downloads', 'Zolmar Remote');
});

after(async () => {
  await desktop.stop();
});

const roads = [
  {
    name: 'screen access switched off',
    off: (sim) => value(sim.call('remote_set_screen', { args: { screenEnabled: false } })),
    on: (sim) => value(sim.call('remote_set_screen', { args: { screenEnabled: true } })),
  },
  {
    // Screen access stays on throughout: an empty audio chunk afterwards means the capture stopped.
    name: 'the cloud session ends',
    before: (sim) => value(sim.call('remote_session_state', { args: { active: true } })),
    off: (sim) => value(sim.call('remote_session_state', { args: { active: false } })),
    on: async () => {},
  },
  {
    name: "the tray's Stop PC Remote",
    // The state event follows the stop, so everything has ended by the time it is seen.
    off: (sim) => {
      const from = sim.lines.length;
      sim.send({ op: 'tray', item: 'stop_remote' });
      return sim.waitFor((l) => sim.lines.indexOf(l) >= from && l.ev === 'eval' && l.script.includes("'zm-remote-state'"));
    },
    on: switchOn,
  },
];

for (const road of roads) {
  test(`${road.name} ends the stream, the transfer, audio, the held key and the curtain`, async () => {
    const sim = newSim();
    let run;
    try {
      await switchOn(sim);
      await road.before?.(sim);
      run = await startEverything(sim);
      await road.off(sim);
      await assertStopped(sim, run, sim);
      await road.on(sim);
      await assertNothingLeft(sim);
    } finally {
      await sim.quit();
      run?.silence.kill();
    }
  });
}

test('quitting from the tray ends everything before the program exits', async () => {
  const sim = newSim();
  const probe = newSim();
  let run;
  try {
    await switchOn(sim);
    run = await startEverything(sim);
    sim.send({ op: 'tray', item: 'quit' });
    assert.equal(await sim.exited, 0);
    // The key is read by another client: an X server does not let go of a key whose presser left.
    await assertStopped(sim, run, probe);
  } finally {
    await sim.quit();
    await probe.quit();
    run?.silence.kill();
  }
});
