// Every page call is checked against the command authority before any handler runs.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { Sim, SITE, SITE_HOST } from './lib/sim.mjs';

const sim = new Sim();
after(async () => assert.equal(await sim.quit(), 0));

const REFUSED = 'refused';
const PASSES = 'passes';
const refusal = (cmd) => `Command ${cmd} not allowed by ACL`;
// A call that passes reaches the command layer: its handler's reply, or "Command X not found"
// while the handler is not connected; either way never the refusal.
const verdict = (cmd, reply) => (reply.ok === false && reply.error === refusal(cmd) ? REFUSED : PASSES);

const CASES = [
  // window, origin, command, expected
  ['popup-note', 'local', 'remote_get_state', REFUSED],
  ['main', 'https://evil.example/x', 'remote_get_state', REFUSED],
  ['main', `http://${SITE_HOST}/`, 'remote_get_state', REFUSED],
  ['main', `https://${SITE_HOST}:8443/`, 'remote_get_state', REFUSED],
  ['main', 'about:blank', 'remote_get_state', REFUSED],
  ['main', `blob:${SITE}/5c4a0a1e-7d2b-4d8e-9a43-2f1e0b7c9d10`, 'remote_get_state', REFUSED],
  ['main', `https://${SITE_HOST}.evil.example/`, 'remote_get_state', REFUSED],
  ['main', `${SITE}/any/path?q=1#f`, 'remote_get_state', PASSES],
  ['main', `https://${SITE_HOST}:443/`, 'remote_get_state', PASSES],
  ['main', SITE, 'notify', PASSES],
  ['main', 'local', 'remote_get_state', PASSES],
  ['Main', 'local', 'remote_get_state', REFUSED],
  ['main2', 'local', 'remote_get_state', REFUSED],
  ['main', 'local', 'remote_get_stat', REFUSED],
  ['main', 'local', 'Remote_get_state', REFUSED],
  ['main', 'local', 'plugin:window|close', REFUSED],
  ['main', 'local', 'popup_hide', REFUSED],
  ['popup-note', 'local', 'popup_hide', PASSES],
  ['popup-note', `${SITE}/`, 'popup_hide', REFUSED],
  ['support-hud', 'local', 'support_hud_state', PASSES],
  ['support-hud', 'local', 'support_start', REFUSED],
  ['support-hud', 'local', 'notify', REFUSED],
  ['main', 'local', 'plugin:window|start_dragging', REFUSED],
];

test('the authority decides each call by window label, page origin and exact name', async () => {
  for (const [window, origin, cmd, expected] of CASES) {
    const reply = await sim.call(cmd, { window, origin });
    assert.equal(verdict(cmd, reply), expected, `${cmd} from ${window} at ${origin}: ${JSON.stringify(reply)}`);
  }
});

test('the support HUD may drag its own window', async () => {
  const reply = await sim.call('plugin:window|start_dragging', { window: 'support-hud' });
  assert.deepEqual(reply, { re: reply.re, ok: true, value: null });
});

test('a refused call is refused whatever its payload, bytes included', async () => {
  const reply = await sim.call('remote_set_enabled', { window: 'popup-note', bytes: 'AAEC' });
  assert.deepEqual([reply.ok, reply.error], [false, refusal('remote_set_enabled')]);
});
