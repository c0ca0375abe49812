// Files sent by the viewer land in a real XDG Downloads folder, and what a user PulseAudio
// server plays through its null sink comes back as audio chunks. The core runs on the Linux
// services through `zolmar-sim --platform linux`; nothing here reaches the machine's own sound
// or the user's own folders.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, openSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Desktop, waitFor } from './lib/desktop.mjs';
import { Sim, value, error } from './lib/sim.mjs';

const desktop = new Desktop();
let home;
let incoming;

// The harness on the Linux services, with PC Remote and its screen access switched on.
async function sharingSim() {
  const sim = new Sim({ args: ['--platform', 'linux'], env: { ...desktop.env(home), ...desktop.pulseEnv() } });
  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  await value(sim.call('remote_set_screen', { args: { screenEnabled: true } }));
  return sim;
}

// A chunk body: the id's length (16-bit little-endian), the id, the data.
function chunkBody(id, data) {
  const head = Buffer.alloc(2);
  head.writeUInt16LE(Buffer.byteLength(id));
  return Buffer.concat([head, Buffer.from(id), Buffer.from(data)]).toString('base64');
}
const chunk = (sim, id, data) => sim.call('remote_screen_file_chunk', { bytes: chunkBody(id, data) });
const start = (sim, id, name, size) => sim.call('remote_screen_file_start', { args: { id, name, size } });
const finish = (sim, id) => sim.call('remote_screen_file_finish', { args: { id } });
// The reply line exactly as the harness wrote it.
const replyText = (sim, line) => sim.texts[sim.lines.indexOf(line)];

const saved = () => readdirSync(incoming).sort();

before(async () => {
  await desktop.startPulse();
  home = desktop.newHome('user');
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Incoming files"\n');
  incoming = join(home, 'Incoming files', 'Zolmar Remote');
});

after(async () => {
  await desktop.stop();
});

test('a file lands in the XDG Downloads folder under a safe name, its temporary file private to the user', async () => {
  const sim = await sharingSim();
  try {
    assert.equal(await value(start(sim, 't-1', '..\\..\\Windows\\evil.exe', 11)), 'evil.exe');
    assert.equal(statSync(join(incoming, '.part-t-1')).mode & 0o777, 0o600);
    assert.equal(await value(chunk(sim, 't-1', 'hello ')), 6);
    assert.equal(await value(chunk(sim, 't-1', 'world')), 11);
    const reply = await finish(sim, 't-1');
    assert.match(replyText(sim, reply), /"value":\{"savedName":"evil.exe","savedDir":"Downloads\/Zolmar Remote","size":11\}/);
    assert.equal(readFileSync(join(incoming, 'evil.exe'), 'utf8'), 'hello world');

    // 120 CJK characters are 360 bytes: the name is cut at a character to fit.
    const cjk = '文'.repeat(120);
    assert.equal(await value(start(sim, 'cjk', `${cjk}.txt`, 2)), `${'文'.repeat(83)}.txt`);
    await value(chunk(sim, 'cjk', 'ok'));
    assert.equal((await value(finish(sim, 'cjk'))).savedName, `${'文'.repeat(83)}.txt`);
    assert.equal(readFileSync(join(incoming, `${'文'.repeat(83)}.txt`), 'utf8'), 'ok');

    // A short transfer is refused at its finish and leaves nothing behind.
    await value(start(sim, 'short', 'short.bin', 10));
    assert.equal(await error(chunk(sim, 'short', '12345678901')), 'size_exceeded');
    await value(chunk(sim, 'short', '123'));
    assert.equal(await error(finish(sim, 'short')), 'incomplete_transfer');
    assert.deepEqual(saved().filter((name) => name.startsWith('.part-')), []);
  } finally {
    await sim.quit();
  }
});

test('two transfers of one name finished together keep both files', async () => {
  const sim = await sharingSim();
  const first = 'A'.repeat(1 << 16);
  const second = 'B'.repeat(1 << 16);
  try {
    assert.equal(await value(start(sim, 'one', 'x.bin', first.length)), 'x.bin');
    assert.equal(await value(start(sim, 'two', 'x.bin', second.length)), 'x.bin');
    await value(chunk(sim, 'one', first));
    await value(chunk(sim, 'two', second));
    const names = (await Promise.all([value(finish(sim, 'one')), value(finish(sim, 'two'))])).map((r) => r.savedName);
    assert.deepEqual(names.sort(), ['x (1).bin', 'x.bin']);
    const contents = names.map((name) => readFileSync(join(incoming, name), 'utf8')).sort();
    assert.deepEqual(contents, [first, second]);
  } finally {
    await sim.quit();
  }
});

// The samples of a chunk body, with its header.
function parseChunk(base64) {
  const body = Buffer.from(base64, 'base64');
  if (body.length === 0) return null;
  const frames = body.readUInt16LE(6);
  const samples = new Float32Array(body.buffer.slice(body.byteOffset + 8, body.byteOffset + body.length));
  return { header: [...body.subarray(0, 8)], rate: body.readUInt32LE(0), channels: body.readUInt16LE(4), frames, samples };
}
const audioChunk = async (sim) => parseChunk((await sim.call('remote_screen_audio_chunk')).bytes);

// A 1 kHz sine at half of full scale (-6 dBFS), 48 kHz stereo, as 16-bit PCM.
function toneFile(seconds) {
  const frames = 48000 * seconds;
  const data = Buffer.alloc(frames * 4);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(16384 * Math.sin((2 * Math.PI * 1000 * i) / 48000));
    data.writeInt16LE(v, i * 4);
    data.writeInt16LE(v, i * 4 + 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(48000, 24);
  header.writeUInt32LE(48000 * 4, 28);
  header.writeUInt16LE(4, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  const file = join(desktop.root, 'tone.wav');
  writeFileSync(file, Buffer.concat([header, data]));
  return file;
}

// The null sink renders in two-second blocks while nothing plays, where a sound card renders
// steadily: a stream of digital silence keeps it rendering in small blocks as a card does, once
// the block it was rendering is done. Resolves once the capture delivers.
async function playSilence(sim) {
  const player = desktop.track(spawn('pacat', ['--playback', '--latency-msec=20'],
    { env: { ...desktop.env(), ...desktop.pulseEnv() }, stdio: [openSync('/dev/zero', 'r'), 'ignore', 'ignore'] }));
  await value(sim.call('remote_screen_audio_start'));
  await waitFor('the sink to render steadily', async () => (await audioChunk(sim)) !== null, { timeoutMs: 8000, everyMs: 50 });
  return player;
}

// A fresh start of the capture, whose reply is the one read.
async function restart(sim) {
  await value(sim.call('remote_screen_audio_stop'));
  return sim.call('remote_screen_audio_start');
}

// Plays the 1 kHz tone for a second on the default sink while the capture is polled, and tells
// the first channel's peak and pitch, counted at `rate`, over the stretch where it was heard.
async function hearTone(sim, rate, channels) {
  const player = desktop.track(spawn('paplay', [toneFile(1)], { env: { ...desktop.env(), ...desktop.pulseEnv() }, stdio: 'ignore' }));
  const heard = [];
  // Polled until half a second after the player is through (it waits for its sound to be played
  // out), however long it took to start.
  let doneAt = null;
  player.on('exit', () => { doneAt = Date.now(); });
  const giveUp = Date.now() + 15000;
  while (Date.now() < (doneAt === null ? giveUp : Math.min(giveUp, doneAt + 500))) {
    const c = await audioChunk(sim);
    for (let i = 0; c && i < c.samples.length; i += channels) heard.push(c.samples[i]);
    await sleep(50);
  }
  player.kill();
  const first = heard.findIndex((v) => Math.abs(v) > 0.25);
  const last = heard.findLastIndex((v) => Math.abs(v) > 0.25);
  assert.ok(first >= 0 && last - first > rate * 0.5, `tone heard for ${(last - first) / rate} s`);
  const tone = heard.slice(first, last);
  let rising = 0;
  for (let i = 1; i < tone.length; i++) if (tone[i - 1] < 0 && tone[i] >= 0) rising++;
  return { peak: tone.reduce((m, v) => Math.max(m, Math.abs(v)), 0), hertz: rising / (tone.length / rate) };
}

test('system audio: the start reply, the ring bound after two quiet seconds, a played tone, the stop', async () => {
  const sim = await sharingSim();
  let silence;
  try {
    silence = await playSilence(sim);
    const started = await restart(sim);
    assert.match(replyText(sim, started), /"value":\{"sampleRate":48000,"channels":2\}/);

    // Nothing polled for two seconds: the ring holds its bound of 0.4 s, four whole chunks.
    await sleep(2000);
    const drainFrom = Date.now();
    const full = [0x80, 0xbb, 0x00, 0x00, 0x02, 0x00, 0xc0, 0x12];  // 48000 Hz, 2 channels, 4800 frames
    for (let i = 0; i < 4; i++) assert.deepEqual((await audioChunk(sim)).header, full, `chunk ${i}`);
    // Only what played while draining follows, however long the draining took; a ring that kept
    // the two seconds would still hold 1.6 s more.
    let following = 0;
    for (let i = 0; i < 40; i++) {
      const c = await audioChunk(sim);
      following += c?.frames ?? 0;
      if (c === null || c.frames < 4800) break;
    }
    const drained = (Date.now() - drainFrom) / 1000;
    assert.ok(following <= 48000 * (drained + 0.15), `${following} frames followed in ${drained} s of draining`);

    // A tone played on the default sink comes back at its level and pitch.
    const { peak, hertz } = await hearTone(sim, 48000, 2);
    assert.ok(peak > 0.45 && peak < 0.55, `peak ${peak}`);
    assert.ok(Math.abs(hertz - 1000) < 20, `${hertz} Hz`);

    await value(sim.call('remote_screen_audio_stop'));
    assert.equal((await sim.call('remote_screen_audio_chunk')).bytes, '');
  } finally {
    await sim.quit();
    silence?.kill();
  }
});

test('system audio comes in the default sink\'s own rate and channel count: a 44.1 kHz mono sink', async () => {
  const pactl = (...args) => execFileSync('pactl', args, { env: { ...desktop.env(), ...desktop.pulseEnv() }, encoding: 'utf8', timeout: 5000 });
  const before = pactl('get-default-sink').trim();
  const module = pactl('load-module', 'module-null-sink', 'sink_name=mono_test', 'rate=44100', 'channels=1').trim();
  pactl('set-default-sink', 'mono_test');
  const sim = await sharingSim();
  let silence;
  try {
    silence = await playSilence(sim);
    const started = await restart(sim);
    assert.match(replyText(sim, started), /"value":\{"sampleRate":44100,"channels":1\}/);
    await sleep(200);
    const c = await audioChunk(sim);
    assert.deepEqual([c.rate, c.channels, c.samples.length], [44100, 1, c.frames]);

    // A tone played on the sink comes back at its pitch counted in the reported rate.
    const { hertz } = await hearTone(sim, 44100, 1);
    assert.ok(Math.abs(hertz - 1000) < 20, `${hertz} Hz`);
  } finally {
    await sim.quit();
    silence?.kill();
    pactl('set-default-sink', before);
    pactl('unload-module', module);
  }
});

test('fifty fast stop and start pairs leave one capture feeding the ring', async () => {
  const sim = await sharingSim();
  let silence;
  try {
    silence = await playSilence(sim);
    for (let i = 0; i < 50; i++) {
      await value(sim.call('remote_screen_audio_stop'));
      await value(sim.call('remote_screen_audio_start'));
    }
    const begun = Date.now();
    let frames = 0;
    while (Date.now() - begun < 1000) {
      frames += (await audioChunk(sim))?.frames ?? 0;
      await sleep(20);
    }
    const seconds = (Date.now() - begun) / 1000;
    // One capture delivers about the time that passed; two would deliver about twice that.
    assert.ok(frames <= 48000 * (seconds + 0.15), `${frames} frames in ${seconds} s`);
    assert.ok(frames >= 48000 * 0.5, `${frames} frames in ${seconds} s`);
  } finally {
    await sim.quit();
    silence?.kill();
  }
});
