// Every page call is checked against the command authority before any handler runs.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { Sim, SITE, SITE_HOST } from './lib/sim.mjs';

const sim = new Sim();
after(async () => assert.equal(await sim.quit(), 0));

const refused = (cmd) => ({ ok: false, error: `Command ${cmd} not allowed by ACL` });
// While a command's handler is not connected, a call that passes the check is "not found".
const passes = (cmd) => ({ ok: false, error: `Command ${cmd} not found` });
const outcome = ({ ok, error }) => ({ ok, error });

const CASES = [
  // window, origin, command, expected
  ['popup-note', 'local', 'remote_get_state', refused('remote_get_state')],
  ['main', 'https://evil.example/x', 'remote_get_state', refused('remote_get_state')],
  ['main', `http://${SITE_HOST}/`, 'remote_get_state', refused('remote_get_state')],
  ['main', `https://${SITE_HOST}:8443/`, 'remote_get_state', refused('remote_get_state')],
  ['main', 'about:blank', 'remote_get_state', refused('remote_get_state')],
  ['main', `blob:${SITE}/5c4a0a1e-7d2b-4d8e-9a43-2f1e0b7c9d10`, 'remote_get_state', refused('remote_get_state')],
  ['main', `https://${SITE_HOST}.evil.example/`, 'remote_get_state', refused('remote_get_state')],
  ['main', `${SITE}/any/path?q=1#f`, 'remote_get_state', passes('remote_get_state')],
  ['main', `https://${SITE_HOST}:443/`, 'remote_get_state', passes('remote_get_state')],
  ['main', SITE, 'notify', passes('notify')],
  ['main', 'local', 'remote_get_state', passes('remote_get_state')],
  ['Main', 'local', 'remote_get_state', refused('remote_get_state')],
  ['main2', 'local', 'remote_get_state', refused('remote_get_state')],
  ['main', 'local', 'remote_get_stat', refused('remote_get_stat')],
  ['main', 'local', 'Remote_get_state', refused('Remote_get_state')],
  ['main', 'local', 'plugin:window|close', refused('plugin:window|close')],
  ['main', 'local', 'popup_hide', refused('popup_hide')],
  ['popup-note', 'local', 'popup_hide', passes('popup_hide')],
  ['popup-note', `${SITE}/`, 'popup_hide', refused('popup_hide')],
  ['support-hud', 'local', 'support_hud_state', passes('support_hud_state')],
  ['support-hud', 'local', 'support_start', refused('support_start')],
  ['support-hud', 'local', 'notify', refused('notify')],
  ['main', 'local', 'plugin:window|start_dragging', refused('plugin:window|start_dragging')],
];

test('the authority decides each call by window label, page origin and exact name', async () => {
  for (const [window, origin, cmd, expected] of CASES) {
    const reply = await sim.call(cmd, { window, origin });
    assert.deepEqual(outcome(reply), expected, `${cmd} from ${window} at ${origin}`);
  }
});

test('the support HUD may drag its own window', async () => {
  const reply = await sim.call('plugin:window|start_dragging', { window: 'support-hud' });
  assert.deepEqual(reply, { re: reply.re, ok: true, value: null });
});

test('a refused call is refused whatever its payload, bytes included', async () => {
  const reply = await sim.call('remote_set_enabled', { window: 'popup-note', bytes: 'AAEC' });
  assert.deepEqual(outcome(reply), refused('remote_set_enabled'));
});
