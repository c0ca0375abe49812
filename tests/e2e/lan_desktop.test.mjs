// A phone drives the real program: the test build on Xvfb with PC Remote and its LAN access
// switched on by the service page, the phone page in headless Chromium paired through the link
// in the QR code, a drag on its pad moving the X pointer, and the tray's "Stop PC Remote" ending
// the phone's session.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, waitFor } from './lib/desktop.mjs';
import { launchChromium } from './lib/chromium.mjs';

const REPORT = `const report = (what, value) => fetch('/report', { method: 'POST', body: JSON.stringify({ what, value }) });`;
const PAGE = `<!doctype html><meta charset="utf-8"><title>Zolmar test page</title><body><script>
${REPORT}
(async () => {
  try {
    await window.__zm.invoke('remote_set_enabled', { enabled: true });
    const state = await window.__zm.invoke('remote_set_lan', { lanEnabled: true });
    report('lan', state.lan);
  } catch (error) {
    report('lan', { error: String(error) });
  }
})();
</script>`;

const desktop = new Desktop();
let browser;
before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  await desktop.startSite({ '/': PAGE });
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await desktop.stop();
});

const pointer = () => {
  const [, x, y] = execFileSync('xdotool', ['getmouselocation'], { env: desktop.env(), encoding: 'utf8' })
    .match(/^x:(\d+) y:(\d+) /);
  return [Number(x), Number(y)];
};

test('a phone paired through the QR code moves the X pointer until the tray stops PC Remote', { timeout: 90000 }, async (t) => {
  const app = desktop.launch(desktop.newHome('lan'));
  const lan = (await desktop.report('lan', 40000)).value;
  assert.equal(lan.error, undefined, lan.error);
  assert.equal(lan.running, true);

  // What a phone's camera would read.
  const svg = join(desktop.root, 'qr.svg');
  const png = join(desktop.root, 'qr.png');
  writeFileSync(svg, lan.qrSvg);
  execFileSync('rsvg-convert', ['-o', png, svg]);
  const link = execFileSync('zbarimg', ['--raw', '-q', png], { encoding: 'utf8' }).trim();
  assert.equal(link, lan.primaryUrl);

  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  t.after(() => context.close());
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const closed = new Promise((resolve) => page.on('websocket', (ws) => ws.on('close', resolve)));
  await page.goto(link);
  await page.locator('#status', { hasText: 'Connected' }).waitFor();

  execFileSync('xdotool', ['mousemove', '--sync', '960', '540'], { env: desktop.env() });
  const start = pointer();
  const cdp = await context.newCDPSession(page);
  const box = await page.locator('#pad').boundingBox();
  const touch = (type, dx) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: type === 'touchEnd' ? [] : [{ x: box.x + box.width / 2 + dx, y: box.y + box.height / 2, id: 0 }],
  });
  await touch('touchStart', 0);
  for (let dx = 4; dx <= 60; dx += 4) await touch('touchMove', dx);
  await touch('touchEnd', 0);
  const moved = await waitFor('the X pointer to move', () => {
    const now = pointer();
    return now[0] > start[0] + 40 ? now : null;
  });
  assert.ok(Math.abs(moved[1] - start[1]) <= 1, `a horizontal drag keeps the row: ${start} -> ${moved}`);

  const owner = await waitFor('the tray icon', () => desktop.trayOwner(app.pid));
  await waitFor('"Stop PC Remote" enabled',
    () => desktop.trayMenu(owner).find((e) => e.label === 'Stop PC Remote')?.enabled);
  desktop.clickTray(owner, 'Stop PC Remote');
  await closed;
  await page.locator('#status', { hasText: 'Offline' }).waitFor();
  app.kill();
});
