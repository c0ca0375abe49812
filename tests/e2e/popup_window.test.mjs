// The real program under Xvfb with openbox and a 40 px panel: the service page calls `notify`,
// and the pop-up window appears in the bottom-right corner of the work area, above the other
// windows, off the taskbar, and never takes the keyboard focus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { ARTIFACTS, Desktop, waitFor } from './lib/desktop.mjs';

const PAGE = `<!doctype html><meta charset="utf-8"><title>Zolmar test page</title><body><script>
const report = (what, value) => fetch('/report', { method: 'POST', body: JSON.stringify({ what, value }) });
addEventListener('zm-desktop-open', (e) => report('open', e.detail));
window.__zm.invoke('notify', { title: 'Hello', body: 'A card from the site', kind: 'ring', url: '/f/9' })
  .then((value) => report('notify', { value }), (error) => report('notify', { error }));
</script>`;

const desktop = new Desktop();
let home, app;
before(async () => {
  await desktop.startDisplay({ panel: 40 });
  await desktop.startBus();
  await desktop.startNotificationServer();
  await desktop.startSite({ '/': PAGE });
  home = desktop.newHome('popup');
  app = desktop.launch(home);
});
after(() => desktop.stop());

const popup = () => desktop.windows('Zolmar Notification')[0];

test('the first card sits in the bottom-right corner of the work area, on top, off the taskbar', { timeout: 90000 }, async () => {
  assert.deepEqual((await desktop.report('notify')).value, { value: null });
  // The page measures its card and the window follows; its bottom edge stays 14 px above the panel.
  const placed = await waitFor('the pop-up window in its corner', () => {
    const w = popup();
    return w && w.x === 1534 && w.width === 372 && w.y + w.height === 1080 - 40 - 14 && w.height !== 148 ? w : null;
  }, { timeoutMs: 30000 });
  assert.ok(placed.height >= 96 && placed.height <= 540, JSON.stringify(placed));
  const state = desktop.windowState(placed.id);
  assert.ok(state.includes('_NET_WM_STATE_ABOVE'), state.join());
  assert.ok(state.includes('_NET_WM_STATE_SKIP_TASKBAR'), state.join());
  // The card is drawn: the window's area of the screen is not one flat colour.
  mkdirSync(ARTIFACTS, { recursive: true });
  const shot = join(ARTIFACTS, 'popup-window.png');
  const spread = () => {
    desktop.screenshot(shot);
    return Number(execFileSync('convert', [shot, '-crop', `${placed.width}x${placed.height}+${placed.x}+${placed.y}`,
      '-format', '%[fx:standard_deviation]', 'info:'], { encoding: 'utf8', timeout: 10000 }));
  };
  await waitFor('the card drawn in the window', () => spread() > 0.05, { timeoutMs: 15000, everyMs: 500 });
  assert.equal(app.exitCode, null, app.output);
});

test('clicking the pop-up leaves the keyboard focus where it was', { timeout: 60000 }, async () => {
  const w = await waitFor('the pop-up window', popup);
  await waitFor('the main window active', () => desktop.activeWindowTitle() === 'Zolmar');
  const focused = desktop.focusedWindow();
  // The stage's transparent margin: no card there, so the page does nothing with the click.
  desktop.clickAt(w.x + 4, w.y + 4);
  await sleep(500);
  assert.equal(desktop.activeWindowTitle(), 'Zolmar');
  assert.equal(desktop.focusedWindow(), focused);

  // A click on the card opens its route in the main window, which keeps the focus, and the
  // window goes once its last card has left.
  desktop.clickAt(w.x + 60, w.y + w.height - 40);
  assert.equal((await desktop.report('open')).value, '/f/9');
  assert.equal(desktop.activeWindowTitle(), 'Zolmar');
  await waitFor('the pop-up window hidden', () => !popup(), { timeoutMs: 15000 });
  assert.equal(app.exitCode, null, app.output);
});
