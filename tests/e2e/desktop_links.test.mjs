// Requests from outside the main window, through the harness: deep links, later launches,
// toast clicks, the browser sign-in, and the toasts that link back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SITE } from './lib/sim.mjs';
import { launch, mainEvents, mainOps, opened, step } from './lib/desktop_sim.mjs';

const front = (lines) => mainOps(lines).includes('show');
const navigations = (lines) => mainOps(lines).filter((o) => o.startsWith('navigate:')).map((o) => o.slice(9));

test('deep-link events: open, act, and links that do not qualify', async () => {
  const { sim } = await launch();
  const cases = [
    // urls, brought to front, events
    [['zolmar://open?to=/f/123'], true, [['zm-desktop-open', '/f/123']]],
    [['zolmar://open?to=/f', 'zolmar://open?to=/m'], true, [['zm-desktop-open', '/f'], ['zm-desktop-open', '/m']]],
    [['zolmar://open?to=/f', 'no link at all'], false, []],
    [['zolmar://act?a=done&t=abc&to=/m'], false, [['zm-desktop-act', { action: 'done', to: '/m', token: 'abc' }]]],
    [['zolmar://act?a=answer&t=abc&to=/m'], true, [['zm-desktop-open', '/m']]],
    [['zolmar://act?a=done&to=/m'], true, [['zm-desktop-open', '/m']]],
    [['zolmar://act?a=help&t=%E2%80%A8%00%FF&to=/m'], false, [['zm-desktop-act', { action: 'help', to: '/m', token: '\u2028\u0000\ufffd' }]]],
    [['zolmar://open?to=/f/%00'], true, []],
    [['zolmar://'], true, []],
  ];
  for (const [urls, toFront, events] of cases) {
    const lines = await step(sim, { op: 'window', event: 'hide' }, { op: 'deep_link', urls });
    assert.equal(front(lines), toFront, urls.join(' '));
    assert.deepEqual(mainEvents(lines), events, urls.join(' '));
  }

  // Every action word but "answer" reaches the page; anything else opens the route instead.
  const words = ['done', 'later', 'back', 'more', 'keep', 'putout', 'longer', 'letgo', 'relight', 'fine', 'help',
    'yes', 'no', 'decline', 'answer', 'accept', 'cdone', 'csnooze'];
  for (const action of [...words, 'snooze', 'Done', 'done ', '']) {
    const url = `zolmar://act?a=${encodeURIComponent(action)}&t=k&to=/m`;
    const lines = await step(sim, { op: 'window', event: 'hide' }, { op: 'deep_link', urls: [url] });
    const acted = words.includes(action) && action !== 'answer';
    const events = acted ? [['zm-desktop-act', { action, to: '/m', token: 'k' }]] : [['zm-desktop-open', '/m']];
    assert.deepEqual(mainEvents(lines), events, url);
    assert.equal(front(lines), !acted, url);
  }
  assert.equal(await sim.quit(), 0);
});

test('a later launch hands its link over, or brings the window to front', async () => {
  const { sim } = await launch({ argv: ['zolmar-desktop', '--hidden'] });
  const cases = [
    [['zolmar-desktop'], ['show', 'unminimize', 'focus'], []],
    [[], ['show', 'unminimize', 'focus'], []],
    [['zolmar-desktop', '--hidden'], ['show', 'unminimize', 'focus'], []],
    [['zolmar-desktop', 'zolmar://open?to=/m'], ['show', 'unminimize', 'focus'], [['zm-desktop-open', '/m']]],
    // The prefix test is exact: the link is handled and the window brought to front as well.
    [['zolmar-desktop', 'ZOLMAR://open?to=/m'], ['show', 'unminimize', 'focus', 'show', 'unminimize', 'focus'], [['zm-desktop-open', '/m']]],
    // Only a launch with one link hands it over; a link among more arguments does nothing.
    [['zolmar-desktop', 'zolmar://open?to=/m', '--x'], [], []],
    [['zolmar-desktop', 'zolmar://act?a=done&t=k&to=/f'], [], [['zm-desktop-act', { action: 'done', to: '/f', token: 'k' }]]],
  ];
  for (const [argv, ops, events] of cases) {
    const lines = await step(sim, { op: 'window', event: 'hide' }, { op: 'second_launch', argv });
    assert.deepEqual(mainOps(lines).filter((o) => !o.startsWith('web_view_active')), ops, JSON.stringify(argv));
    assert.deepEqual(mainEvents(lines), events, JSON.stringify(argv));
  }
  assert.equal(await sim.quit(), 0);
});

test('a click on a toast or one of its buttons acts as its link', async () => {
  const { sim } = await launch();
  let lines = await step(sim, { op: 'toast_activate', link: 'zolmar://act?a=later&t=tok+1&to=%2Fm' });
  assert.deepEqual(mainEvents(lines), [['zm-desktop-act', { action: 'later', to: '/m', token: 'tok 1' }]]);
  lines = await step(sim, { op: 'toast_activate', link: 'zolmar://open?to=%2Ff%2F9' });
  assert.deepEqual(mainEvents(lines), [['zm-desktop-open', '/f/9']]);
  assert.equal(await sim.quit(), 0);
});

test('browser sign-in: the state is accepted once, in time, with a well-formed code', async () => {
  const { sim } = await launch();
  const signIn = async () => {
    const lines = await step(sim, { op: 'call', id: 'sign-in', cmd: 'browser_sign_in', origin: `${SITE}/` });
    assert.deepEqual(lines.find((l) => l.re === 'sign-in'), { re: 'sign-in', ok: true, value: null });
    const [url] = opened(lines);
    const m = url.match(/^(.*)\/\?desktop-signin=([0-9a-f]{32})$/);
    assert.equal(m[1], SITE);
    return m[2];
  };
  const code = 'Ab-_0123456789abcdef'; // 20 characters, the shortest accepted
  const back = async (state, c = code) => {
    const lines = await step(sim, { op: 'window', event: 'hide' }, { op: 'deep_link', urls: [`zolmar://signin?code=${c}&state=${state}`] });
    return { front: front(lines), navigations: navigations(lines) };
  };
  const signedIn = (c = code) => ({ front: true, navigations: [`${SITE}/k/${c}?src=desktop&dv=1.10.1`] });
  const refused = { front: true, navigations: [] };

  let state = await signIn();
  assert.notEqual(await signIn(), state, 'each sign-in draws a new state');
  state = await signIn();
  assert.deepEqual(await back('0'.repeat(32)), refused);
  await step(sim, { op: 'advance', ms: 899_999 });
  assert.deepEqual(await back(state), signedIn());
  assert.deepEqual(await back(state), refused, 'a state is accepted once');

  // Too old.
  state = await signIn();
  await step(sim, { op: 'advance', ms: 900_000 });
  assert.deepEqual(await back(state), refused);

  // A newer sign-in replaces the pending one.
  const first = await signIn();
  const second = await signIn();
  assert.deepEqual(await back(first), refused);
  assert.deepEqual(await back(second), signedIn());

  // The longest code accepted.
  state = await signIn();
  assert.deepEqual(await back(state, 'Z9'.repeat(20)), signedIn('Z9'.repeat(20)));

  // A bad code uses up the state all the same.
  for (const bad of ['a'.repeat(19), 'a.bcdefghijklmnopqrstu', 'a'.repeat(41)]) {
    state = await signIn();
    assert.deepEqual(await back(state, bad), refused, bad);
    assert.deepEqual(await back(state), refused, bad);
  }
  // A link without both keys leaves the sign-in pending.
  state = await signIn();
  let lines = await step(sim, { op: 'deep_link', urls: [`zolmar://signin?state=${state}`] });
  assert.deepEqual(navigations(lines), []);
  assert.deepEqual(await back(state), signedIn());

  // The browser cannot be opened: the error goes to the page, and the state still counts.
  await step(sim, { op: 'fail', facility: 'opener', error: 'no browser' });
  lines = await step(sim, { op: 'call', id: 'failed', cmd: 'browser_sign_in' });
  assert.deepEqual(lines.find((l) => l.re === 'failed'), { re: 'failed', ok: false, error: 'no browser' });
  const failedOpen = lines.find((l) => l.ev === 'open_url');
  assert.equal(failedOpen.error, 'no browser');
  state = failedOpen.url.split('=').at(-1);
  assert.deepEqual(await back(state), signedIn());
  assert.equal(await sim.quit(), 0);
});

test('toast documents, byte for byte', async () => {
  const { sim } = await launch();
  const head = (scenario) =>
    `<toast launch="zolmar://open?to=%2F" activationType="protocol"${scenario ? ' scenario="reminder"' : ''}>` +
    '<visual><binding template="ToastGeneric"><text>T</text><text>B</text></binding></visual>';
  const defaultButton = (label) =>
    `<actions><action content="${label}" arguments="zolmar://open?to=%2F" activationType="protocol"/></actions>`;
  const act = (a, title) =>
    `<action content="${title}" arguments="zolmar://act?a=${a}&amp;t=tk&amp;to=%2F" activationType="protocol"/>`;
  const CALL = '<audio src="ms-winsoundevent:Notification.Looping.Call"/>';
  const REMINDER = '<audio src="ms-winsoundevent:Notification.Reminder"/>';
  const SILENT = '<audio silent="true"/>';
  const done = [{ action: 'done', title: 'Done', token: 'tk' }];
  const three = [
    { action: 'yes', title: 'Yes', token: 'tk' },
    { action: 'no', title: 'No', token: 'tk' },
    { action: 'later', title: 'Later', token: 'tk' },
  ];
  const cases = [
    [{ kind: 'ring' }, head(true) + CALL + defaultButton('Answer') + '</toast>'],
    [{ kind: 'ask', quiet: true }, head(true) + SILENT + defaultButton('Open') + '</toast>'],
    [{ kind: 'flare' }, head(true) + REMINDER + defaultButton('Open') + '</toast>'],
    [{ kind: 'reminder' }, head(false) + '</toast>'],
    [{ kind: 'reminder', quiet: true }, head(false) + SILENT + '</toast>'],
    [{ kind: 'message', buttons: done }, head(true) + '<actions>' + act('done', 'Done') + '</actions></toast>'],
    [{ kind: 'message', buttons: done, quiet: true }, head(false) + SILENT + '<actions>' + act('done', 'Done') + '</actions></toast>'],
    [{ kind: 'message', buttons: three }, head(true) + '<actions>' + act('yes', 'Yes') + act('no', 'No') + '</actions></toast>'],
    [
      {
        title: `Tom & Jerry <3 "x" 'y'`,
        body: 'a>b',
        route: '/m?x=1',
        buttons: [{ action: 'done', title: '<Go & "see">', token: 'a b/\u00e9' }],
      },
      '<toast launch="zolmar://open?to=%2Fm%3Fx%3D1" activationType="protocol" scenario="reminder"><visual><binding template="ToastGeneric">' +
        '<text>Tom &amp; Jerry &lt;3 &quot;x&quot; &apos;y&apos;</text><text>a&gt;b</text></binding></visual>' +
        '<actions><action content="&lt;Go &amp; &quot;see&quot;&gt;" arguments="zolmar://act?a=done&amp;t=a+b%2F%C3%A9&amp;to=%2Fm%3Fx%3D1" activationType="protocol"/></actions></toast>',
    ],
  ];
  for (const [fields, document] of cases) {
    const note = { title: 'T', body: 'B', ...fields };
    const lines = await step(sim, { op: 'show_toast', note });
    assert.deepEqual(lines, [{ ev: 'toast', document }], JSON.stringify(fields));
  }
  const tagged = await step(sim, { op: 'show_toast', note: { title: 'T', body: 'B', tag: 'n-1' } });
  assert.deepEqual(tagged, [{ ev: 'toast', document: head(false) + '</toast>', tag: 'n-1' }]);
  assert.equal(await sim.quit(), 0);
});
