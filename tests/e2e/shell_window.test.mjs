// The real program under Xvfb: hidden and shown starts, the main window's size, a screenshot,
// the desktop entries of the first start, a second launch that hands over and exits, and the
// sanitizer build's start with the tray.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Desktop, PROGRAM, ASAN_PROGRAM, IDENTIFIER, waitFor } from './lib/desktop.mjs';

const desktop = new Desktop();
before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
});
after(() => desktop.stop());

test('--hidden starts and stays running with the main window hidden', { timeout: 60000 }, async () => {
  const home = desktop.newHome('hidden');
  const app = desktop.launch(home, ['--hidden']);
  // The window exists (unmapped) once set-up has run.
  await waitFor('the hidden main window', () => desktop.windows('Zolmar', { visibleOnly: false, pid: app.pid }).length > 0);
  await sleep(1500);
  assert.equal(app.exitCode, null, app.output);
  assert.deepEqual(desktop.windows('Zolmar', { pid: app.pid }), []);
  app.kill('SIGKILL');
});

test('a normal start maps the 1180 x 820 main window and writes the desktop entries', { timeout: 60000 }, async () => {
  const home = desktop.newHome('shown');
  const app = desktop.launch(home);
  const [main] = await waitFor('the mapped main window', () => {
    const found = desktop.windows('Zolmar', { pid: app.pid });
    return found.length ? found : null;
  });
  assert.equal(main.width, 1180);
  assert.equal(main.height, 820);
  assert.ok(main.mapped);
  const shot = join(desktop.root, 'main-window.png');
  desktop.screenshot(shot);
  assert.ok(readFileSync(shot).length > 1000);

  const autostart = join(home, '.config', 'autostart', `${IDENTIFIER}.desktop`);
  const handler = join(home, '.local', 'share', 'applications', `${IDENTIFIER}.desktop`);
  await waitFor('the desktop entries', () => existsSync(autostart) && existsSync(handler));
  const exec = (file) => readFileSync(file, 'utf8').split('\n').find((line) => line.startsWith('Exec='));
  assert.equal(exec(autostart), `Exec=${PROGRAM} --hidden`);
  assert.equal(exec(handler), `Exec=${PROGRAM} %u`);
  assert.match(readFileSync(handler, 'utf8'), /^MimeType=x-scheme-handler\/zolmar;$/m);
  assert.match(readFileSync(join(home, '.config', 'mimeapps.list'), 'utf8'),
    new RegExp(`^x-scheme-handler/zolmar=${IDENTIFIER}\\.desktop$`, 'm'));

  // A second launch hands its link to the first and exits 0; the first keeps running.
  const second = desktop.launch(home, ['zolmar://open?to=/x']);
  assert.equal(await desktop.exitedWithin(second, 15000), 0, second.output);
  assert.equal(app.exitCode, null);
  assert.equal(desktop.windows('Zolmar', { pid: app.pid }).length, 1);
  app.kill('SIGKILL');
});

test('a saved window state is restored at the next start', { timeout: 60000 }, async () => {
  const home = desktop.newHome('restored');
  mkdirSync(join(home, '.config', IDENTIFIER), { recursive: true });
  writeFileSync(join(home, '.config', IDENTIFIER, '.window-state.json'),
    JSON.stringify({ main: { x: 120, y: 90, width: 900, height: 700, maximized: false } }));
  const app = desktop.launch(home);
  const [main] = await waitFor('the mapped main window', () => {
    const found = desktop.windows('Zolmar', { pid: app.pid });
    return found.length ? found : null;
  });
  assert.deepEqual([main.width, main.height], [900, 700]);
  app.kill('SIGKILL');
});

test('the tray menu shows the entries and acts on them', { timeout: 60000 }, async () => {
  const home = desktop.newHome('tray');
  const app = desktop.launch(home, ['--hidden']);
  const owner = await waitFor('the tray icon', () => desktop.trayOwner(app.pid));
  const menu = desktop.trayMenu(owner);
  assert.deepEqual(menu.map((e) => (e.separator ? '-' : e.label)),
    ['Open Zolmar', 'Stop PC Remote', '-', 'Start at login', '-', 'Quit Zolmar']);
  // The first start switched start at login on, and the check mark says so.
  const autostart = join(home, '.config', 'autostart', `${IDENTIFIER}.desktop`);
  assert.equal(menu.find((e) => e.label === 'Start at login').checked, true);
  assert.ok(existsSync(autostart));

  desktop.clickTray(owner, 'Start at login');
  await waitFor('start at login switched off', () => !existsSync(autostart));
  await waitFor('the check mark cleared', () =>
    desktop.trayMenu(owner).find((e) => e.label === 'Start at login').checked === false);

  assert.deepEqual(desktop.windows('Zolmar', { pid: app.pid }), []);
  desktop.clickTray(owner, 'Open Zolmar');
  await waitFor('the main window shown', () => desktop.windows('Zolmar', { pid: app.pid }).length === 1);

  desktop.clickTray(owner, 'Quit Zolmar');
  assert.equal(await desktop.exitedWithin(app, 15000), 0, app.output);
});

test('the sanitizer build starts hidden with its tray, with or without a session bus, every time', { timeout: 240000 }, async () => {
  // A module that brings its own sanitizer runtime into the engine's web processes stops them.
  const SANITIZER_REPORT = /AddressSanitizer|ASan runtime|LeakSanitizer|runtime error/;
  // Without a session bus the tray library falls back to a status icon at once, which once read
  // past the end of the icon search path.
  for (let run = 1; run <= 4; ++run) {
    const home = desktop.newHome(`asan-no-bus-${run}`);
    const app = desktop.launch(home, ['--hidden'], ASAN_PROGRAM, { env: { DBUS_SESSION_BUS_ADDRESS: undefined } });
    await waitFor('the hidden main window', () => {
      if (app.exitCode !== null || app.signalCode !== null) throw new Error(`run ${run} ended: ${app.output}`);
      return desktop.windows('Zolmar', { visibleOnly: false, pid: app.pid }).length > 0;
    }, { timeoutMs: 45000 });
    await sleep(3000);
    assert.equal(app.exitCode, null, `run ${run}: ${app.output}`);
    assert.doesNotMatch(app.output, SANITIZER_REPORT, `run ${run}`);
    app.kill('SIGKILL');
  }
  // With one, the tray icon is exported and quits the program.
  const app = desktop.launch(desktop.newHome('asan-bus'), ['--hidden'], ASAN_PROGRAM);
  const owner = await waitFor('the tray icon', () => {
    if (app.exitCode !== null || app.signalCode !== null) throw new Error(`ended: ${app.output}`);
    return desktop.trayOwner(app.pid);
  }, { timeoutMs: 45000 });
  desktop.clickTray(owner, 'Quit Zolmar');
  assert.equal(await desktop.exitedWithin(app, 30000), 0, app.output);
  assert.doesNotMatch(app.output, SANITIZER_REPORT);
});
