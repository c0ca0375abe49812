// Presence on a real Linux desktop: windows from X (Xvfb with openbox), programs from /proc,
// icons from _NET_WM_ICON, a media player and the screen locker on a private session bus
// (python3-dbusmock), read through `zolmar-sim --platform linux`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { copyFileSync, chmodSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, waitFor } from './lib/desktop.mjs';
import { Sim, SIM, value } from './lib/sim.mjs';

const PROBE = join(SIM, '..', 'zolmar-x-probe');
const PRESENCE_EVENT = "window.dispatchEvent(new CustomEvent('zm-desktop-presence',{detail:";
// A 2x1 PNG: one opaque red pixel, one transparent.
const COVER_PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAD0lEQVR4nGP4z8AARAwMAAz8Af9c/RSVAAAAAElFTkSuQmCC', 'base64');

const desktop = new Desktop();

before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
});
after(() => desktop.stop());

const run = (cmd, args) => execFileSync(cmd, args, { env: desktop.env(), encoding: 'utf8', timeout: 5000 });

// The X probe copied under a program's name, so that /proc names it so, showing a window.
async function showWindow(folder, exe, title) {
  const path = join(folder, exe);
  copyFileSync(PROBE, path);
  chmodSync(path, 0o755);
  const child = desktop.track(spawn(path, [title], { env: desktop.env(), stdio: ['ignore', 'pipe', 'ignore'] }));
  const lines = createInterface({ input: child.stdout });
  return new Promise((resolve) => lines.on('line', (text) => {
    const line = JSON.parse(text);
    if (line.ev === 'ready') resolve(line.window);
  }));
}

// A mock object on the session bus under a well-known name; resolves once `ready` succeeds on it.
async function startMock(dest, path, iface, ready) {
  desktop.track(spawn('/usr/bin/python3', ['-m', 'dbusmock', '--session', dest, path, iface],
    { env: desktop.env(), stdio: 'ignore' }));
  const call = (...args) => run('gdbus', ['call', '--session', '--dest', dest, '--object-path', path, '--method', ...args]);
  await waitFor(dest, () => {
    try {
      return ready(call) ?? true;
    } catch {
      return false;
    }
  });
  return call;
}

// A player as MPRIS players publish themselves.
const startPlayer = (name, properties) => startMock(`org.mpris.MediaPlayer2.${name}`, '/org/mpris/MediaPlayer2',
  'org.mpris.MediaPlayer2.Player', (call) => call('org.freedesktop.DBus.Mock.AddProperties',
    'org.mpris.MediaPlayer2.Player', properties));

const pngSize = (dataUrl) => {
  const match = /^data:image\/png;base64,([A-Za-z0-9+/]+=*)$/.exec(dataUrl ?? '');
  assert.ok(match, `not a PNG data URL: ${dataUrl}`);
  const png = Buffer.from(match[1], 'base64');
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
};

const presenceEvents = (sim) => sim.lines
  .filter((l) => l.ev === 'eval' && l.window === 'main' && l.script.startsWith(PRESENCE_EVENT))
  .map((l) => JSON.parse(l.script.slice(PRESENCE_EVENT.length, -3)));

test('programs on the X desktop and a playing player are classified; the locked screen withdraws them', async () => {
  const folder = desktop.newHome('programs');
  const cover = join(folder, 'cover art.png');
  writeFileSync(cover, COVER_PNG);
  const game = await showWindow(folder, 'cs2.exe', 'Counter-Strike 2');
  await showWindow(folder, 'firefox', 'Start page — Mozilla Firefox');
  await showWindow(folder, 'code.exe', 'main.cpp - zolmar - Visual Studio Code');
  // A 2x2 icon on the game's window, as its toolkit would set it.
  run('xprop', ['-id', String(game), '-f', '_NET_WM_ICON', '32c', '-set', '_NET_WM_ICON',
    '2, 2, 0xffff0000, 0xff00ff00, 0xff0000ff, 0x80ffffff']);
  await startPlayer('spotify', "{'PlaybackStatus': <'Playing'>, 'Metadata': <{'xesam:title': <'Song'>, "
    + `'xesam:artist': <['Band']>, 'mpris:artUrl': <'file://${encodeURI(cover)}'>}>}`);
  // A second player that is paused is not shown.
  await startPlayer('vlc.instance4242', "{'PlaybackStatus': <'Paused'>, 'Metadata': <{'xesam:title': <'Film'>}>}");

  const sim = new Sim({ args: ['--platform', 'linux'], env: desktop.env() });
  const shared = await value(sim.call('presence_set_config', { args: { enabled: true, allowedApps: ['firefox.exe'] } }));
  const rows = Object.fromEntries(shared.detectedApps.map((app) => [app.exe, app]));
  assert.deepEqual(Object.keys(rows).sort(), ['code.exe', 'cs2.exe', 'firefox.exe', 'spotify.exe'],
    JSON.stringify(shared.detectedApps));

  const media = rows['spotify.exe'];
  assert.deepEqual(pngSize(media.icon), [2, 1]);
  assert.deepEqual({ ...media, icon: undefined }, {
    exe: 'spotify.exe', name: 'Spotify', kind: 'media', icon: undefined, detail: 'Song \u2014 Band', inCatalog: true,
    shared: true, allowed: false, hidden: false, isForeground: false, isMedia: true,
  });
  assert.deepEqual(pngSize(rows['cs2.exe'].icon), [2, 2]);
  assert.deepEqual([rows['cs2.exe'].name, rows['cs2.exe'].kind], ['Counter-Strike 2', 'game']);
  assert.deepEqual([rows['code.exe'].name, rows['code.exe'].kind, rows['code.exe'].detail],
    ['Visual Studio Code', 'app', 'zolmar']);
  assert.deepEqual([rows['firefox.exe'].name, rows['firefox.exe'].allowed], ['Firefox', true]);

  // The game is shared, with what is playing beside it.
  assert.deepEqual([shared.current?.appId, shared.current?.kind, shared.current?.secondary?.appId,
    shared.current?.secondary?.detail], ['cs2.exe', 'game', 'spotify.exe', 'Song \u2014 Band']);
  assert.deepEqual(presenceEvents(sim), [shared.current]);

  // The screen locks: nothing of the desktop is shown, and the game is withdrawn once.
  await startMock('org.freedesktop.ScreenSaver', '/org/freedesktop/ScreenSaver', 'org.freedesktop.ScreenSaver',
    (call) => call('org.freedesktop.DBus.Mock.AddMethod', '', 'GetActive', '', 'b', 'ret = True'));
  const locked = await value(sim.call('presence_discover'));
  assert.deepEqual([locked.preview, locked.current, locked.detectedApps], [null, null, []]);
  assert.deepEqual(presenceEvents(sim).slice(1), [null]);
  assert.equal(await sim.quit(), 0);
});
