// The real program's updater under Xvfb: the test site (https://127.0.0.1, trusted by the test
// build only) serves the manifest and a script package signed with the e2e build's key; the page
// asks for "update now". A changed package is refused and reported to the page; a good one is
// started with the update switches, and the program ends with code 0.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Desktop, E2E_BUILD, waitFor } from './lib/desktop.mjs';
import { SigningKey, manifest } from './lib/update_feed.mjs';

const PAGE = `<!doctype html><meta charset="utf-8"><title>Zolmar test page</title><script>
const report = (what, value) => fetch('/report', { method: 'POST', body: JSON.stringify({ what, value }) });
window.__zm.invoke('update_now', {}).then((value) => report('update', { value }), (error) => report('update', { error }));
</script>`;

const desktop = new Desktop();
const key = new SigningKey(join(E2E_BUILD, 'updater-key'));
const pages = { '/': PAGE };
let recorded;

before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  await desktop.startSite(pages);
  recorded = join(desktop.root, 'installer-args.txt');
});
after(() => desktop.stop());

function publish(packageText, signedText) {
  pages['/desktop/latest.json'] = manifest('1.11.0', 'https://127.0.0.1/pkg', key.sign(signedText, 'timestamp:1 version:1.11.0'));
  pages['/pkg'] = packageText;
}

test('a changed package is refused and the page gets the reason; nothing is started', { timeout: 90000 }, async () => {
  const script = `#!/bin/sh\nprintf '%s\\n' "$@" > '${recorded}'\n`;
  publish(`${script}# changed on the way\n`, script);
  const app = desktop.launch(desktop.newHome('refused'));
  assert.deepEqual((await desktop.report('update', 60000)).value, { error: 'the package does not match its signature' });
  assert.equal(app.exitCode, null);
  assert.equal(existsSync(recorded), false);
  app.kill('SIGKILL');
  await app.exited;
});

test('a good package is started with the update switches and the program ends with code 0', { timeout: 90000 }, async () => {
  desktop.reports.length = 0;
  const script = `#!/bin/sh\nprintf '%s\\n' "$@" > '${recorded}.tmp' && mv '${recorded}.tmp' '${recorded}'\n`;
  publish(script, script);
  const app = desktop.launch(desktop.newHome('installed'));
  assert.equal(await desktop.exitedWithin(app, 60000), 0, app.output);
  await waitFor('the installer to run', () => existsSync(recorded));
  assert.deepEqual(readFileSync(recorded, 'utf8').split('\n').filter(Boolean), ['/P', '/UPDATE', '/R', '/ARGS']);
});
