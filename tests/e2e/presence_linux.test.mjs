// Presence on a real Linux desktop: windows from X (Xvfb with openbox), programs from /proc,
// icons from _NET_WM_ICON and a media player on a private session bus (python3-dbusmock), read
// through `zolmar-sim --platform linux`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { copyFileSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, waitFor } from './lib/desktop.mjs';
import { Sim, SIM, value } from './lib/sim.mjs';

const PROBE = join(SIM, '..', 'zolmar-x-probe');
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

// A player on the session bus, as MPRIS players publish themselves.
async function startPlayer(name, status, title, artist) {
  const dest = `org.mpris.MediaPlayer2.${name}`;
  desktop.track(spawn('/usr/bin/python3', ['-m', 'dbusmock', '--session', dest, '/org/mpris/MediaPlayer2',
    'org.mpris.MediaPlayer2.Player'], { env: desktop.env(), stdio: 'ignore' }));
  const call = (...args) => run('gdbus', ['call', '--session', '--dest', dest, '--object-path', '/org/mpris/MediaPlayer2',
    '--method', ...args]);
  await waitFor('the player', () => {
    try {
      return call('org.freedesktop.DBus.Mock.AddProperties', 'org.mpris.MediaPlayer2.Player',
        `{'PlaybackStatus': <'${status}'>, 'Metadata': <{'xesam:title': <'${title}'>, 'xesam:artist': <['${artist}']>}>}`);
    } catch {
      return false;
    }
  });
}

test('programs on the X desktop and a playing player are detected and classified', async () => {
  const folder = desktop.newHome('programs');
  const game = await showWindow(folder, 'cs2.exe', 'Counter-Strike 2');
  await showWindow(folder, 'firefox', 'Start page — Mozilla Firefox');
  await showWindow(folder, 'code.exe', 'main.cpp - zolmar - Visual Studio Code');
  // A 2x2 icon on the game's window, as its toolkit would set it.
  run('xprop', ['-id', String(game), '-f', '_NET_WM_ICON', '32c', '-set', '_NET_WM_ICON',
    '2, 2, 0xffff0000, 0xff00ff00, 0xff0000ff, 0x80ffffff']);
  await startPlayer('spotify', 'Playing', 'Song', 'Band');

  const sim = new Sim({ args: ['--platform', 'linux'], env: desktop.env() });
  await value(sim.call('presence_set_config', { args: { enabled: true, allowedApps: ['firefox.exe'] } }));
  const snapshot = await value(sim.call('presence_discover'));
  const byExe = Object.fromEntries(snapshot.detectedApps.map((app) => [app.exe, app]));

  assert.equal(byExe['cs2.exe']?.kind, 'game');
  assert.match(byExe['cs2.exe'].icon ?? '', /^data:image\/png;base64,[A-Za-z0-9+/]+=*$/);
  assert.equal(byExe['code.exe']?.kind, 'code');
  assert.ok(byExe['firefox.exe'], JSON.stringify(snapshot.detectedApps.map((a) => a.exe)));
  const media = byExe['spotify.exe'];
  assert.ok(media, JSON.stringify(snapshot.detectedApps));
  assert.equal(media.name, 'Spotify');
  assert.equal(media.kind, 'media');
  assert.equal(media.detail, 'Song \u2014 Band');
  assert.equal(await sim.quit(), 0);
});
