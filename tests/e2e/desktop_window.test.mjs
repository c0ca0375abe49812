// The main window's policies and the ways out, through the harness: navigation and new windows,
// outside links, the focus hint and background state, close to tray, the tray, and quit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SITE, SITE_HOST } from './lib/sim.mjs';
import { launch, mainEvents, mainOps, opened, step } from './lib/desktop_sim.mjs';

test('navigation: what stays in the window and what opens outside', async () => {
  const { sim } = await launch();
  const cases = [
    // url, stays, opened outside
    [`${SITE}/f/1?x=1#top`, true, []],
    [`https://${SITE_HOST}:443/m`, true, []],
    [`https://${SITE_HOST}:8443/m`, false, [`https://${SITE_HOST}:8443/m`]],
    [`http://${SITE_HOST}/m`, false, [`http://${SITE_HOST}/m`]],
    ['https://example.com/page', false, ['https://example.com/page']],
    ['about:blank', true, []],
    ['about:srcdoc', false, []],
    [`blob:${SITE}/5c4a0a1e-7d2b-4d8e-9a43-2f1e0b7c9d10`, true, []],
    ['blob:https://example.com/5c4a0a1e', false, []],
    ['file:///etc/passwd', false, []],
    ['mailto:help@example.com', false, ['mailto:help@example.com']],
    ['javascript:alert(1)', false, []],
    ['ms-settings:privacy', false, []],
  ];
  for (const [url, stays, outside] of cases) {
    const lines = await step(sim, { op: 'navigate', url });
    assert.equal(lines.find((l) => l.ev === 'navigation').allowed, stays, url);
    assert.deepEqual(opened(lines), outside, url);
  }
  assert.equal(await sim.quit(), 0);
});

test('the same outside link opens at most once in 10 s', async () => {
  const { sim } = await launch();
  const a = 'https://example.com/a';
  const b = 'https://example.com/b';
  const click = async (url) => opened(await step(sim, { op: 'navigate', url }));
  assert.deepEqual(await click(a), [a]);
  assert.deepEqual(await click(a), []);
  await step(sim, { op: 'advance', ms: 9_999 });
  assert.deepEqual(await click(a), []);
  await step(sim, { op: 'advance', ms: 1 });
  assert.deepEqual(await click(a), [a]);
  // Another URL in between replaces the one remembered.
  assert.deepEqual(await click(b), [b]);
  assert.deepEqual(await click(a), [a]);
  assert.equal(await sim.quit(), 0);
});

test('a page never gets a new window; outside links from it open in the browser', async () => {
  const { sim } = await launch();
  const cases = [
    [`${SITE}/__/auth/handler`, []],
    [`${SITE}/f/1`, [`${SITE}/f/1`]],
    ['https://example.com/x', ['https://example.com/x']],
    ['mailto:a@example.com', ['mailto:a@example.com']],
    ['file:///tmp/x', []],
  ];
  for (const [url, outside] of cases) {
    const lines = await step(sim, { op: 'new_window', url });
    assert.deepEqual(opened(lines), outside, url);
    assert.deepEqual(lines.find((l) => l.ev === 'new_window').windows, ['main'], url);
    assert.deepEqual(mainOps(lines), [], url);
  }
  assert.equal(await sim.quit(), 0);
});

test('the focus hint after each finished load, and the background state of the web view', async () => {
  const { sim } = await launch();
  const focusHint = (b) => `window.__zmFront=${b};window.dispatchEvent(new CustomEvent('zm-desktop-focus',{detail:${b}}))`;
  const evals = (lines) => lines.filter((l) => l.ev === 'eval').map((l) => l.script);

  let lines = await step(sim, { op: 'page_load', url: `${SITE}/` });
  assert.deepEqual(evals(lines), [focusHint(true)]);
  assert.deepEqual(mainOps(lines), ['web_view_active:true']);
  // A forced evaluation applies the state again even when it did not change.
  lines = await step(sim, { op: 'page_load', url: `${SITE}/f` });
  assert.deepEqual(mainOps(lines), ['web_view_active:true']);

  lines = await step(sim, { op: 'window', event: 'blur' });
  assert.deepEqual(evals(lines), [focusHint(false)]);
  assert.deepEqual(mainOps(lines), []);

  const cases = [
    // operation, web view changes it causes
    [{ op: 'window', event: 'minimize' }, ['web_view_active:false']],
    [{ op: 'window', event: 'resize' }, []],
    [{ op: 'session', remote: true }, ['web_view_active:true']],
    [{ op: 'session', remote: false }, ['web_view_active:false']],
    [{ op: 'window', event: 'restore' }, ['web_view_active:true']],
    [{ op: 'window', event: 'hide' }, []], // noticed at the next evaluation
    [{ op: 'window', event: 'focus' }, ['web_view_active:false']],
    [{ op: 'session', support: true }, ['web_view_active:true']],
    [{ op: 'window', event: 'resize' }, []],
    [{ op: 'session', support: false }, ['web_view_active:false']],
    [{ op: 'tray', item: 'open' }, ['show', 'unminimize', 'focus', 'web_view_active:true']],
  ];
  for (const [op, ops] of cases) {
    lines = await step(sim, op);
    assert.deepEqual(mainOps(lines), ops, JSON.stringify(op));
  }
  assert.equal(await sim.quit(), 0);
});

test('closing hides to the tray, saves the window state, and tells the user once ever', async (t) => {
  const notice =
    '<toast launch="zolmar://open?to=%2F" activationType="protocol"><visual><binding template="ToastGeneric">' +
    '<text>Zolmar is still here</text><text>It keeps running by the clock, so your notifications still come. ' +
    'Open it or quit it from its icon there.</text></binding></visual></toast>';
  const dir = mkdtempSync(join(tmpdir(), 'zolmar-close-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  let { sim } = await launch({ dataDir: dir });
  let lines = await step(sim, { op: 'window', event: 'close' });
  assert.deepEqual(
    lines.filter((l) => l.ev !== 'window' || l.op === 'hide'),
    [
      { ev: 'window_state_save', flags: 7 },
      { ev: 'window', window: 'main', op: 'hide' },
      { ev: 'toast', document: notice },
      { ev: 'close', window: 'main', prevented: true },
    ],
  );
  assert.equal(readFileSync(join(dir, 'tray-told'), 'utf8'), '1');
  assert.equal(mainOps(lines).at(-1), 'web_view_active:false');

  lines = await step(sim, { op: 'tray', item: 'open' }, { op: 'window', event: 'close' });
  assert.equal(lines.filter((l) => l.ev === 'toast').length, 0);
  assert.deepEqual(lines.at(-1), { ev: 'close', window: 'main', prevented: true });
  await sim.quit();

  // Also across starts, and also when the first toast failed.
  ({ sim } = await launch({ dataDir: dir }));
  lines = await step(sim, { op: 'window', event: 'close' });
  assert.equal(lines.filter((l) => l.ev === 'toast').length, 0);
  await sim.quit();

  ({ sim } = await launch({ desktop: { toast_error: 'notification server gone' } }));
  lines = await step(sim, { op: 'window', event: 'close' }, { op: 'fail', facility: 'notifier', error: '' });
  assert.equal(lines.find((l) => l.ev === 'toast').error, 'notification server gone');
  lines = await step(sim, { op: 'tray', item: 'open' }, { op: 'window', event: 'close' });
  assert.equal(lines.filter((l) => l.ev === 'toast').length, 0);
  await sim.quit();
});

test('tray entries and icon clicks', async () => {
  const { sim } = await launch({ argv: ['zolmar-desktop', '--hidden'] });
  const front = ['show', 'unminimize', 'focus'];
  const cases = [
    [{ op: 'tray_icon', kind: 'click', button: 'right', released: true }, []],
    [{ op: 'tray_icon', kind: 'click', button: 'left', released: false }, []],
    [{ op: 'tray_icon', kind: 'double_click', button: 'left' }, []],
    [{ op: 'tray_icon', kind: 'enter' }, []],
    [{ op: 'tray_icon', kind: 'click', button: 'left', released: true }, front],
    [{ op: 'tray', item: 'open' }, front],
    [{ op: 'tray', item: 'no_such_item' }, []],
  ];
  for (const [op, ops] of cases) {
    const lines = await step(sim, op);
    assert.deepEqual(mainOps(lines).filter((o) => !o.startsWith('web_view_active')), ops, JSON.stringify(op));
  }

  // The mark follows the state the facility reports after the toggle.
  const toggle = async () =>
    (await step(sim, { op: 'tray', item: 'autostart' })).filter((l) => l.ev === 'autostart' || l.ev === 'tray_item');
  assert.deepEqual(await toggle(), [
    { ev: 'autostart', enable: false, ok: true },
    { ev: 'tray_item', id: 'autostart', checked: false },
  ]);
  assert.deepEqual(await toggle(), [
    { ev: 'autostart', enable: true, ok: true },
    { ev: 'tray_item', id: 'autostart', checked: true },
  ]);
  // The switch fails: the mark keeps showing the state as it really is.
  await step(sim, { op: 'fail', facility: 'autostart_switch', error: 'read-only' });
  assert.deepEqual(await toggle(), [
    { ev: 'autostart', enable: false, ok: false },
    { ev: 'tray_item', id: 'autostart', checked: true },
  ]);
  await step(sim, { op: 'fail', facility: 'autostart_switch', error: '' });
  // State unreadable: switch on, and show the wanted state.
  await step(sim, { op: 'fail', facility: 'autostart', error: 'unreadable' });
  assert.deepEqual(await toggle(), [
    { ev: 'autostart', enable: true, ok: false },
    { ev: 'tray_item', id: 'autostart', checked: true },
  ]);
  assert.equal(await sim.quit(), 0);
});

// A data folder in which PC Remote was left switched on (screen access too, no LAN).
function remoteLeftOn(t) {
  const dir = mkdtempSync(join(tmpdir(), 'zolmar-remote-on-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'pc-remote.json'), '{"enabled":true,"screenEnabled":true}');
  return dir;
}

test('"Stop PC Remote" is enabled at once when PC Remote was left on, and switches it off', async (t) => {
  const dir = remoteLeftOn(t);
  const { sim, setupLines } = await launch({ dataDir: dir });
  const tray = setupLines.find((l) => l.ev === 'tray');
  assert.equal(tray.menu.find((e) => e.id === 'stop_remote').enabled, true);

  const lines = await step(sim, { op: 'tray', item: 'stop_remote' });
  const events = mainEvents(lines);
  assert.deepEqual(events.map(([name]) => name), ['zm-remote-state']);
  assert.equal(events[0][1].enabled, false);
  assert.deepEqual(lines.filter((l) => l.ev === 'tray_item'), [{ ev: 'tray_item', id: 'stop_remote', enabled: false }]);
  // Switched off in the stored settings, unlike a quit.
  const stored = JSON.parse(readFileSync(join(dir, 'pc-remote.json'), 'utf8'));
  assert.deepEqual([stored.enabled, stored.screenEnabled, stored.lanEnabled], [false, false, false]);
  assert.equal(await sim.quit(), 0);
});

test('quit saves the window state, changes no setting file and exits with code 0', async (t) => {
  const dir = remoteLeftOn(t);
  writeFileSync(join(dir, 'presence.json'), '{"enabled":true}');
  writeFileSync(join(dir, 'popup-prefs.json'), '{"corner":"tl"}');
  const { sim } = await launch({ dataDir: dir });
  const snapshot = () => Object.fromEntries(readdirSync(dir).filter((f) => f !== 'local').map((f) => [f, readFileSync(join(dir, f), 'hex')]));
  const before = snapshot();

  const mark = sim.lines.length;
  sim.send({ op: 'tray', item: 'quit' });
  assert.equal(await sim.exited, 0);
  await sim.waitFor((l) => l.ev === 'exit');
  // The support session's end re-evaluates the main view first, then PC Remote stops (its tray
  // item is re-evaluated; it stays switched on), then the saves.
  assert.deepEqual(sim.lines.slice(mark), [
    { ev: 'window', window: 'main', op: 'web_view_active', value: true },
    { ev: 'tray_item', id: 'stop_remote', enabled: true },
    { ev: 'window_state_save', flags: 7 },
    { ev: 'exit', code: 0 },
  ]);
  assert.deepEqual(snapshot(), before);
  await sim.quit();
});

test('losing the last window ends the program only after an explicit exit began', async () => {
  const { sim } = await launch();
  let lines = await step(sim, { op: 'run_event', exit_code: null }, { op: 'run_event', exit_code: 0 });
  assert.deepEqual(
    lines.filter((l) => l.ev === 'run_event'),
    [
      { ev: 'run_event', exit_code: null, prevented: true },
      { ev: 'run_event', exit_code: 0, prevented: false },
    ],
  );
  assert.deepEqual(mainEvents(lines), []);
  assert.equal(await sim.quit(), 0);
});
