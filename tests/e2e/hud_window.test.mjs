// The real program under Xvfb with openbox: the service page starts a support session and the
// HUD window appears centred at the top of the primary monitor, above the other windows, off the
// taskbar, never taking the keyboard focus, not even when clicked; its buttons act on real
// clicks; a quit during a session ends it and leaves the HUD out of the saved window state.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { ARTIFACTS, Desktop, IDENTIFIER, waitFor } from './lib/desktop.mjs';

// The page runs whatever command the test puts at "/cmd" and reports the answer, and reports the
// session's events.
const PAGE = `<!doctype html><meta charset="utf-8"><title>Zolmar test page</title><body><script>
const report = (what, value) => fetch('/report', { method: 'POST', body: JSON.stringify({ what, value }) });
let pushes = 0;
addEventListener('zm-support-hud-state', (e) => report('hud-state-' + (++pushes), e.detail));
addEventListener('zm-support-killed', () => report('killed', true));
let done = 0;
setInterval(async () => {
  const response = await fetch('/cmd', { cache: 'no-store' }).catch(() => null);
  if (!response || !response.ok) return;
  const { id, cmd, args } = await response.json();
  if (id <= done) return;
  done = id;
  window.__zm.invoke(cmd, args).then((value) => report('call-' + id, { value }), (error) => report('call-' + id, { error }));
}, 100);
</script>`;

const pages = { '/': PAGE };
const desktop = new Desktop();
let home, app;
let calls = 0;
before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  await desktop.startNotificationServer();
  await desktop.startSite(pages);
  home = desktop.newHome('hud');
  // The quit ends the program while its web engine may still be writing a shader cache into the
  // home that the suite then removes.
  app = desktop.launch(home, [], undefined, { env: { MESA_SHADER_CACHE_DISABLE: 'true' } });
});
after(() => desktop.stop());

async function call(cmd, args = {}) {
  const id = ++calls;
  pages['/cmd'] = { body: JSON.stringify({ id, cmd, args }), headers: { 'content-type': 'application/json' } };
  return (await desktop.report(`call-${id}`, 30000)).value;
}
const pushes = () => desktop.reports.filter((r) => r.what.startsWith('hud-state-')).map((r) => r.value);
const hud = () => desktop.windows('Zolmar Support')[0];
const MONITOR = { index: 0, name: 'Display 1 (Primary)', x: 0, y: 0, width: 1920, height: 1080, primary: true };
const state = (fields) => ({
  active: true, helperName: 'Dana', armed: false, clipAllowed: false, localPause: false, selectedMonitor: 0,
  monitors: [MONITOR], supportsText: true, supportsScreenSwitch: true, ...fields,
});
const xprop = (id, name) => execFileSync('xprop', ['-id', id, name], { env: desktop.env(), encoding: 'utf8', timeout: 5000 });

test('the HUD opens centred at the top of the monitor, above the others, off the taskbar, without the focus', { timeout: 120000 }, async () => {
  await waitFor('the main window active', () => desktop.activeWindowTitle() === 'Zolmar', { timeoutMs: 60000 });
  const focused = desktop.focusedWindow();
  assert.deepEqual(await call('support_start', { helperName: 'Dana' }), { value: state({}) });
  const w = await waitFor('the HUD on screen', hud, { timeoutMs: 30000 });
  assert.deepEqual([w.x, w.y, w.width, w.height], [758, 16, 404, 118]);
  const flags = desktop.windowState(w.id);
  assert.ok(flags.includes('_NET_WM_STATE_ABOVE') && flags.includes('_NET_WM_STATE_SKIP_TASKBAR'), flags.join());
  assert.match(xprop(w.id, '_NET_WM_WINDOW_TYPE'), /_NET_WM_WINDOW_TYPE_UTILITY/);
  // The window manager is told never to give it the keyboard.
  assert.match(xprop(w.id, 'WM_HINTS'), /Client accepts input or input focus: False/);
  await sleep(300);
  assert.equal(desktop.activeWindowTitle(), 'Zolmar');
  assert.equal(desktop.focusedWindow(), focused);
  assert.deepEqual(pushes(), [state({})]);

  // Its page is drawn: the HUD's area of the screen is not one flat colour.
  mkdirSync(ARTIFACTS, { recursive: true });
  const shot = join(ARTIFACTS, 'hud-window.png');
  const spread = () => {
    desktop.screenshot(shot);
    return Number(execFileSync('convert', [shot, '-crop', `${w.width}x${w.height}+${w.x}+${w.y}`,
      '-format', '%[fx:standard_deviation]', 'info:'], { encoding: 'utf8', timeout: 10000 }));
  };
  await waitFor('the HUD page drawn', () => spread() > 0.05, { timeoutMs: 20000, everyMs: 500 });
});

test('a click on "Allow control" arms the session and the focus stays where it was', { timeout: 60000 }, async () => {
  const w = await waitFor('the HUD', hud);
  const focused = desktop.focusedWindow();
  // The arm button fills the left of the middle row.
  desktop.clickAt(w.x + 80, w.y + 59);
  await waitFor('the armed state pushed', () => pushes().some((s) => s.armed), { timeoutMs: 20000 });
  assert.deepEqual(pushes().at(-1), state({ armed: true }));
  await sleep(300);
  assert.equal(desktop.activeWindowTitle(), 'Zolmar');
  assert.equal(desktop.focusedWindow(), focused);
  // The HUD stays above the main window after the click.
  assert.ok(desktop.windowState(w.id).includes('_NET_WM_STATE_ABOVE'));
});

test('"Stop" on the HUD ends the session: the main window hears it and the HUD is gone', { timeout: 60000 }, async () => {
  const w = await waitFor('the HUD', hud);
  desktop.clickAt(w.x + w.width - 36, w.y + 59);
  assert.equal((await desktop.report('killed')).value, true);
  await waitFor('the HUD destroyed', () => desktop.windows('Zolmar Support', { visibleOnly: false }).length === 0, { timeoutMs: 15000 });
  assert.deepEqual(await call('support_set_monitor', { index: 0 }), { error: 'no_session' });
});

test('a quit during a session ends it and the HUD is never in the saved window state', { timeout: 90000 }, async () => {
  assert.equal((await call('support_start', { helperName: 'Ola' })).value.helperName, 'Ola');
  await waitFor('the HUD on screen', hud, { timeoutMs: 30000 });
  const owner = await waitFor('the tray icon', () => desktop.trayOwner(app.pid), { timeoutMs: 30000 });
  desktop.clickTray(owner, 'Quit Zolmar');
  assert.equal(await desktop.exitedWithin(app, 15000), 0, app.output);
  const file = join(home, '.config', IDENTIFIER, '.window-state.json');
  assert.ok(existsSync(file), 'the window state was saved at quit');
  const saved = JSON.parse(readFileSync(file, 'utf8'));
  assert.ok('main' in saved, JSON.stringify(saved));
  assert.ok(!('support-hud' in saved), JSON.stringify(saved));
  // Only a stop from the HUD tells the page; the quit ends the session quietly.
  assert.equal(desktop.reports.filter((r) => r.what === 'killed').length, 1);
});
