// The real program under Xvfb when the service cannot be reached: the main window shows a page
// of its own that can be read on the window's dark background (the screenshot is kept), and its
// Retry loads the service once it answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, Desktop, waitFor } from './lib/desktop.mjs';

const SERVICE = `<!doctype html><meta charset="utf-8"><title>Zolmar test page</title><body>Service<script>
fetch('/report', { method: 'POST', body: JSON.stringify({ what: 'loaded', value: location.href }) });
</script>`;

const WINDOW_BACKGROUND = 'srgb(11,7,16)';

const desktop = new Desktop();
before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  // Trusted, but not answering yet.
  await desktop.startSite({ '/': SERVICE }, { listen: false });
});
after(() => desktop.stop());

// What a screenshot of the window's area shows: the colour of its top-left pixel and the share of
// pixels bright enough to read on it.
function look(shot, w) {
  desktop.screenshot(shot);
  const [corner, bright] = execFileSync('convert', [shot, '-crop', `${w.width}x${w.height}+${w.x}+${w.y}`, '+repage',
    '-format', '%[pixel:p{2,2}]\\n', '-write', 'info:', '-colorspace', 'Gray', '-threshold', '70%', '-format',
    '%[fx:mean]', 'info:'], { encoding: 'utf8', timeout: 10000 }).trim().split('\n');
  return { corner, bright: Number(bright) };
}

test('an unreachable service shows a readable page whose Retry loads the service once it answers', { timeout: 120000 }, async () => {
  const home = desktop.newHome('unreachable');
  const app = desktop.launch(home);
  const [main] = await waitFor('the mapped main window', () => {
    const found = desktop.windows('Zolmar', { pid: app.pid });
    return found.length ? found : null;
  });
  mkdirSync(ARTIFACTS, { recursive: true });
  const shot = join(ARTIFACTS, 'load-failure.png');
  // Light text on the window's own dark background: the heading, the address, the reason and
  // the Retry button, a few thousand pixels of the window.
  const seen = await waitFor('the readable failure page', () => {
    const now = look(shot, main);
    return now.bright > 0.001 ? now : null;
  }, { timeoutMs: 30000, everyMs: 500 });
  assert.equal(seen.corner, WINDOW_BACKGROUND);
  assert.ok(seen.bright < 0.1, `mostly background: ${seen.bright}`);

  await desktop.listenSite();
  // The Retry button is the page's only focusable element.
  desktop.emitKeyToWindow(main.id, 'Tab');
  desktop.emitKeyToWindow(main.id, 'Return');
  const loaded = new URL((await desktop.report('loaded')).value);
  assert.equal(`${loaded.origin}${loaded.pathname}`, 'https://127.0.0.1/');
  assert.equal(app.exitCode, null, app.output);
  app.kill('SIGKILL');
});
