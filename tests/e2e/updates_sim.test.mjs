// The background update task and "update now" through the harness, on the simulated clock,
// against a loopback feed: when the feed is asked, when an update may install, and how the
// program leaves for the installer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Sim } from './lib/sim.mjs';
import { step } from './lib/desktop_sim.mjs';
import { SigningKey, manifest, startFeed, until } from './lib/update_feed.mjs';

const MINUTE = 60_000;
const SIX_HOURS = 21_600_000;
const PACKAGE = '#!/bin/sh\nexit 0\n';

async function clockWaits(sim) {
  const lines = await step(sim, { op: 'clock' });
  return lines.find((l) => l.ev === 'clock').waits_ms;
}

test('the feed is first asked a minute after start, then six hours after each pass ends', async (t) => {
  const key = new SigningKey();
  const feed = await startFeed({ '/desktop/latest.json': { status: 204 } });
  t.after(async () => { await feed.close(); key.remove(); });
  const sim = new Sim({ updateFeed: feed.url('/desktop/latest.json'), updateKey: key.publicKey });
  // The task starts its wait on a pool thread of its own, soon after set-up.
  await until('the first wait', async () => (await clockWaits(sim))[0] === MINUTE);
  await step(sim, { op: 'advance', ms: MINUTE - 1 });
  assert.deepEqual(await clockWaits(sim), [MINUTE]);
  assert.equal(feed.count('/desktop/latest.json'), 0);
  await step(sim, { op: 'advance', ms: 1 });
  await until('the next wait', async () => (await clockWaits(sim))[0] === MINUTE + SIX_HOURS);
  assert.equal(feed.count('/desktop/latest.json'), 1);
  await step(sim, { op: 'advance', ms: SIX_HOURS });
  await until('the third wait', async () => (await clockWaits(sim))[0] === MINUTE + 2 * SIX_HOURS);
  assert.equal(feed.count('/desktop/latest.json'), 2);
  assert.equal(await sim.quit(), 0);
});

test('an update found while the window is shown waits, and installs 3 s after a close to the tray', async (t) => {
  const key = new SigningKey();
  const feed = await startFeed({});
  t.after(async () => { await feed.close(); key.remove(); });
  feed.answers['/desktop/latest.json'] = { body: manifest('1.11.0', feed.url('/pkg'), key.sign(PACKAGE, 'version:1.11.0')) };
  feed.answers['/pkg'] = { body: PACKAGE };
  const sim = new Sim({ argv: ['zolmar-desktop', '--from-test'], updateFeed: feed.url('/desktop/latest.json'), updateKey: key.publicKey });
  assert.equal((await sim.call('remote_set_enabled', { args: { enabled: true } })).ok, true);
  await step(sim, { op: 'remote_press_button', client: 'cloud', button: 'left' });

  await step(sim, { op: 'advance', ms: MINUTE });
  await until('the pass to end', async () => (await clockWaits(sim))[0] === MINUTE + SIX_HOURS);
  assert.equal(feed.count('/pkg'), 1);
  assert.equal(sim.lines.filter((l) => l.ev === 'installer').length, 0);

  await step(sim, { op: 'window', window: 'main', event: 'close' });
  await until('the delay after the close', async () => (await clockWaits(sim)).includes(MINUTE + 3000));
  await step(sim, { op: 'advance', ms: 2999 });
  assert.equal(sim.lines.filter((l) => l.ev === 'installer').length, 0);
  sim.send({ op: 'advance', ms: 1 });
  const installer = await sim.waitFor((l) => l.ev === 'installer');
  assert.deepEqual(installer.argv.slice(1), ['/P', '/UPDATE', '/R', '/ARGS', '--from-test']);
  assert.equal(installer.ok, true);
  assert.equal((await sim.waitFor((l) => l.ev === 'exit')).code, 0);
  // The held button was let go before the installer started, and the marker was left.
  const at = (match) => sim.lines.findIndex(match);
  const release = at((l) => l.ev === 'input' && l.records.some((r) => r.kind === 'mouse' && r.flags === 4));
  assert.ok(release >= 0 && release < at((l) => l.ev === 'installer'));
  assert.equal(readFileSync(join(sim.dataDir, 'updated-hidden'), 'utf8'), '1');
  assert.equal(await sim.quit(), 0);
});

test('"update now" twice at once: the second resolves null at once; a refused package is reported', async (t) => {
  const key = new SigningKey();
  const feed = await startFeed({});
  t.after(async () => { await feed.close(); key.remove(); });
  feed.answers['/desktop/latest.json'] = {
    body: manifest('1.11.0', feed.url('/pkg'), key.sign(PACKAGE, 'version:1.11.0')), stall: true,
  };
  feed.answers['/pkg'] = { body: `${PACKAGE}# changed\n` };
  const sim = new Sim({ updateFeed: feed.url('/desktop/latest.json'), updateKey: key.publicKey });
  await step(sim);
  const first = sim.call('update_now');
  await until('the first check', () => feed.count('/desktop/latest.json') === 1);
  assert.deepEqual(await sim.call('update_now'), { re: 2, ok: true, value: null });
  feed.release();
  assert.deepEqual(await first, { re: 1, ok: false, error: 'the package does not match its signature' });
  assert.equal(sim.lines.filter((l) => l.ev === 'installer').length, 0);
  assert.equal(existsSync(join(sim.dataDir, 'updated-hidden')), false);

  // A good package now: installed at once with the window shown, and no marker.
  feed.answers['/desktop/latest.json'].stall = false;
  feed.answers['/pkg'] = { body: PACKAGE };
  assert.deepEqual(await sim.call('update_now'), { re: 3, ok: true, value: null });
  const installer = await sim.waitFor((l) => l.ev === 'installer');
  assert.deepEqual(installer.argv.slice(1), ['/P', '/UPDATE', '/R', '/ARGS']);
  await sim.waitFor((l) => l.ev === 'exit' && l.code === 0);
  assert.equal(existsSync(join(sim.dataDir, 'updated-hidden')), false);
  assert.equal(await sim.quit(), 0);
});
