// Notifications through the harness: what `notify` keeps of a request, toasts or cards, the queue
// of three, clearing by tag, the preferences and their file, and the pop-up page's commands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, mainEvents, mainOps, step } from './lib/desktop_sim.mjs';

let nextId = 1;
const call = (cmd, args = {}, window = 'main') => ({ op: 'call', id: `c${nextId++}`, window, origin: 'local', cmd, args });
const replyOf = (lines) => lines.find((l) => 're' in l);
const stateOf = (lines) => lines.find((l) => l.ev === 'popup_state');
const popupOps = (lines) =>
  lines.filter((l) => l.ev === 'window' && l.window === 'popup-note').map((l) => ('value' in l && l.op !== 'create' ? `${l.op}:${JSON.stringify(l.value)}` : l.op));
const popupEvals = (lines) => lines.filter((l) => l.ev === 'eval' && l.window === 'popup-note').map((l) => l.script);

// Sends a notification and answers the reply and the queue afterwards.
async function notify(sim, args) {
  const lines = await step(sim, call('notify', { title: 'T', body: 'B', ...args }), { op: 'popup_state' });
  return { reply: replyOf(lines), items: stateOf(lines).items, lines };
}

// A fresh program whose queue holds exactly the one card the request makes.
async function oneCard(args) {
  const { sim } = await launch();
  const { reply, items } = await notify(sim, args);
  await sim.quit();
  assert.deepEqual(reply, { re: reply.re, ok: true, value: null }, JSON.stringify(args));
  assert.equal(items.length, 1);
  return items[0];
}

test('notify keeps what is valid of a request and cuts or drops the rest', async () => {
  const a = (n) => 'a'.repeat(n);
  const token600 = 'x'.repeat(600);
  const cases = [
    // request, the card's fields that follow from it
    [{ title: a(130), body: a(401) }, { title: a(120), body: a(400) }],
    // 119 letters and an emoji are 120 characters: the emoji is kept whole.
    [{ title: `${a(119)}\u{1F600}zz` }, { title: `${a(119)}\u{1F600}` }],
    [{ title: '', body: '' }, { title: '', body: '' }],
    [{ kind: 'ring' }, { kind: 'ring', sticky: true }],
    [{ kind: 'okay' }, { kind: 'okay', sticky: false }],
    [{ kind: 'Ring' }, { kind: '', sticky: false }],
    [{ kind: 'ask', quiet: true }, { kind: 'ask', quiet: true, sticky: true }],
    [{ url: '/f/12?tab=a&b=c' }, { route: '/f/12?tab=a&b=c' }],
    [{ url: '//evil.example/f' }, { route: '/' }],
    [{ url: '/settings' }, { route: '/' }],
    [{ url: null }, { route: '/' }],
    [{ tag: 'chat:1.a_b-c' }, { tag: 'chat:1.a_b-c' }],
    [{ tag: a(65) }, { tag: null }],
    [{ tag: 'has space' }, { tag: null }],
    [{ act: token600 }, { token: token600 }],
    [{ act: `${token600}x` }, { token: '' }],
    [{ cbId: 'cb:1_a-B' }, { cbId: 'cb:1_a-B' }],
    [{ cbId: 'bad id' }, { cbId: null }],
    [{ cbId: a(65) }, { cbId: null }],
    // Table words need a token, except "answer"; with buttons and not quiet the card stays.
    [
      { buttons: [{ action: 'done', title: 'Done' }, { action: 'answer', title: 'Answer' }] },
      { buttons: [{ action: 'answer', title: 'Answer' }], sticky: true },
    ],
    [
      { act: 't', buttons: [{ action: 'done', title: 'Done' }, { action: 'answer', title: 'A' }] },
      { buttons: [{ action: 'done', title: 'Done' }, { action: 'answer', title: 'A' }] },
    ],
    [{ act: 't', quiet: true, buttons: [{ action: 'done', title: 'D' }] }, { quiet: true, sticky: false }],
    // "actions" wins even when empty.
    [{ act: 't', actions: [], buttons: [{ action: 'done', title: 'D' }] }, { buttons: [], sticky: false }],
    [
      {
        act: 't',
        buttons: ['yes', 'nope', 'no', 'later', 'more', 'keep'].map((action) => ({ action, title: action })),
      },
      { buttons: ['yes', 'no', 'later'].map((action) => ({ action, title: action })) },
    ],
    [{ buttons: [{ action: 'rps:rock', title: 'Rock' }, { action: 'rps:lizard', title: 'L' }] }, { buttons: [{ action: 'rps:rock', title: 'Rock' }] }],
    [{ buttons: [{ action: 'cb:x', title: 'X' }] }, { buttons: [] }],
    [{ cbId: 'k1', buttons: [{ action: 'cb:', title: 'Empty' }, { action: 'cbx', title: 'No' }] }, { buttons: [{ action: 'cb:', title: 'Empty' }] }],
    [{ buttons: [{ action: 'answer', title: `${a(39)}\u00e9\u00e9`, extra: 1 }] }, { buttons: [{ action: 'answer', title: `${a(39)}\u00e9` }] }],
  ];
  const { sim } = await launch();
  for (const [request, expected] of cases) {
    const { reply, items } = await notify(sim, request);
    assert.equal(reply.ok, true, JSON.stringify(request));
    const card = items.at(-1);
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(card[key], value, `${key} of ${JSON.stringify(request)}`);
  }
  assert.equal(await sim.quit(), 0);
});

test('notify: argument errors, and a card with every field', async () => {
  const { sim } = await launch();
  const rejected = [
    [{ body: 'B' }, 'invalid args `title` for command `notify`: command notify missing required key title'],
    [{}, 'invalid args `title` for command `notify`: command notify missing required key title'],
    [{ title: 'T', body: 'B', buttons: [{ title: 'x' }] }, 'invalid args `buttons` for command `notify`: missing field `action`'],
    [{ title: 'T', body: 'B', actions: [{ action: 'done', title: 3 }] }, 'invalid args `actions` for command `notify`: invalid type: integer `3`, expected a string'],
    [{ title: 'T', body: 'B', quiet: 'yes' }, 'invalid args `quiet` for command `notify`: invalid type: string "yes", expected a boolean'],
  ];
  for (const [args, error] of rejected) {
    const lines = await step(sim, call('notify', args), { op: 'popup_state' });
    assert.deepEqual(replyOf(lines).error, error, JSON.stringify(args));
    assert.deepEqual(stateOf(lines).items, []);
  }
  const { items } = await notify(sim, {
    title: 'Call', body: 'Ana is calling', url: '/m/3', kind: 'ring', tag: 'call-3', act: 'tok',
    buttons: [{ action: 'answer', title: 'Answer' }, { action: 'decline', title: 'Decline' }], cbId: 'c1', quiet: false,
  });
  assert.deepEqual(items, [{
    id: 'p1', title: 'Call', body: 'Ana is calling', route: '/m/3', kind: 'ring', token: 'tok',
    buttons: [{ action: 'answer', title: 'Answer' }, { action: 'decline', title: 'Decline' }],
    tag: 'call-3', cbId: 'c1', quiet: false, sticky: true,
  }]);
  assert.equal(await sim.quit(), 0);
});

test('native style goes to a toast, animated to a card in the pop-up window', async () => {
  const { sim } = await launch();
  let lines = await step(sim, call('notify', { title: 'Hi', body: 'There', style: ' native ', tag: 't1', act: 'k', buttons: [
    { action: 'done', title: 'Done' }, { action: 'rps:rock', title: 'Rock' }] }), { op: 'popup_state' });
  assert.deepEqual(lines.filter((l) => l.ev === 'toast'), [{
    ev: 'toast',
    document: '<toast launch="zolmar://open?to=%2F" activationType="protocol" scenario="reminder"><visual><binding template="ToastGeneric">' +
      '<text>Hi</text><text>There</text></binding></visual><actions><action content="Done" arguments="zolmar://act?a=done&amp;t=k&amp;to=%2F" ' +
      'activationType="protocol"/></actions></toast>',
    tag: 't1',
  }]);
  assert.deepEqual(stateOf(lines).items, []);
  assert.deepEqual(popupOps(lines), []);

  lines = await step(sim, call('notify', { title: 'Card', body: '' }), { op: 'popup_state' });
  assert.equal(lines.some((l) => l.ev === 'toast'), false);
  assert.deepEqual(stateOf(lines).items.map((i) => i.id), ['p1']);
  const create = lines.find((l) => l.ev === 'window' && l.window === 'popup-note' && l.op === 'create');
  assert.deepEqual(create.value, {
    url: 'index.html', local: true, title: 'Zolmar Notification', visible: false, dark_theme: true,
    inner_size: [372, 148], background: [0, 0, 0, 0], position: [1534, 878],
    flags: ['fixed_size', 'no_decorations', 'transparent', 'always_on_top', 'skip_taskbar', 'no_focus'],
  });
  // Built, placed, and shown without taking the focus; the page asks for the queue itself.
  assert.deepEqual(popupOps(lines), ['create', 'size:[372,148]', 'position:[1534,878]', 'size:[372,148]', 'position:[1534,878]', 'show_no_focus']);
  assert.deepEqual(popupEvals(lines), []);
  assert.deepEqual(mainOps(lines), []);

  // A stored "native" style sends later notes to toasts; a per-call style wins for that call.
  await step(sim, call('set_popup_prefs', { prefs: { desktopStyle: 'native' } }));
  lines = await step(sim, call('notify', { title: 'A', body: '' }), call('notify', { title: 'B', body: '', style: 'animated' }), { op: 'popup_state' });
  assert.deepEqual(lines.filter((l) => l.ev === 'toast').length, 1);
  assert.deepEqual(stateOf(lines).items.map((i) => i.title), ['Card', 'B']);
  assert.equal(await sim.quit(), 0);
});

test('the queue holds three cards: tags replace, the oldest ordinary card goes first', async () => {
  const { sim } = await launch();
  const titles = async () => stateOf(await step(sim, { op: 'popup_state' })).items.map((i) => `${i.id}:${i.title}`);
  await notify(sim, { title: 'ring1', kind: 'ring' });
  await notify(sim, { title: 'plain2' });
  await notify(sim, { title: 'ask3', kind: 'ask' });
  await notify(sim, { title: 'plain4' });
  assert.deepEqual(await titles(), ['p1:ring1', 'p3:ask3', 'p4:plain4']);
  await notify(sim, { title: 'flare5', kind: 'flare' });
  assert.deepEqual(await titles(), ['p1:ring1', 'p3:ask3', 'p5:flare5']);
  // All urgent: the oldest goes.
  await notify(sim, { title: 'ring6', kind: 'ring' });
  assert.deepEqual(await titles(), ['p3:ask3', 'p5:flare5', 'p6:ring6']);
  // A tag already queued is replaced (a new id), and replacing frees a place.
  await notify(sim, { title: 'chat7', tag: 'chat' });
  assert.deepEqual(await titles(), ['p5:flare5', 'p6:ring6', 'p7:chat7']);
  await notify(sim, { title: 'chat8', tag: 'chat' });
  assert.deepEqual(await titles(), ['p5:flare5', 'p6:ring6', 'p8:chat8']);
  assert.equal(await sim.quit(), 0);
});

test('clear_notes removes cards by tag or tag prefix and toasts by exact tag', async () => {
  const { sim } = await launch();
  for (const tag of ['chat', 'chat-7', 'chatter']) await notify(sim, { title: tag, tag });
  // ":" is not a valid tag here, and no valid tag touches nothing.
  let lines = await step(sim, call('clear_notes', { tags: ['a:b', ''] }), { op: 'popup_state' });
  assert.equal(replyOf(lines).ok, true);
  assert.equal(lines.some((l) => l.ev === 'toast_remove'), false);
  assert.equal(stateOf(lines).items.length, 3);

  lines = await step(sim, call('clear_notes', { tags: ['chat', 'x:y'] }), { op: 'popup_state' });
  assert.deepEqual(replyOf(lines).value, null);
  assert.deepEqual(stateOf(lines).items.map((i) => i.tag), ['chatter']);
  assert.deepEqual(lines.filter((l) => l.ev === 'toast_remove'), [{ ev: 'toast_remove', tags: ['chat'], group: 'zolmar' }]);

  // Toasts carrying a tag are removed the same way; a failing notifier's text is the reply.
  await step(sim, call('notify', { title: 'n', body: '', style: 'native', tag: 'n1' }));
  await step(sim, { op: 'fail', facility: 'notifier', error: 'no notification server' });
  lines = await step(sim, call('clear_notes', { tags: ['n1'] }));
  assert.equal(replyOf(lines).error, 'no notification server');
  assert.equal(await sim.quit(), 0);
});

test('set_popup_prefs normalises, saves the exact file, and a repeated key in it gives the defaults', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'zolmar-popup-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const file = join(dir, 'popup-prefs.json');
  let { sim } = await launch({ dataDir: dir });
  const cases = [
    // prefs, top-level reduced, the result
    [{ desktopStyle: '  native ' }, undefined, { desktopStyle: 'native', corner: 'bottom-right', reduced: false }],
    [{ corner: 'middle', desktopStyle: 'Animated' }, undefined, { desktopStyle: 'native', corner: 'bottom-right', reduced: false }],
    [{ corner: 'top-left', reduced: false }, true, { desktopStyle: 'native', corner: 'top-left', reduced: true }],
    [{ reduced: null }, undefined, { desktopStyle: 'native', corner: 'top-left', reduced: true }],
    [{ desktopStyle: 'animated', reduced: false }, null, { desktopStyle: 'animated', corner: 'top-left', reduced: false }],
  ];
  for (const [prefs, reduced, expected] of cases) {
    const args = reduced === undefined ? { prefs } : { prefs, reduced };
    const reply = replyOf(await step(sim, call('set_popup_prefs', args)));
    assert.deepEqual(reply.value, expected, JSON.stringify(args));
    const text = sim.texts.find((l) => l.startsWith(`{"re":"${reply.re}"`));
    assert.ok(text.includes(JSON.stringify(expected)), 'the reply keeps the declared key order');
    assert.equal(readFileSync(file, 'utf8'), JSON.stringify(expected));
  }
  for (const [args, error] of [
    [{ prefs: { corner: 3 } }, 'invalid args `prefs` for command `set_popup_prefs`: invalid type: integer `3`, expected a string'],
    [{ prefs: [] }, 'invalid args `prefs` for command `set_popup_prefs`: invalid type: sequence, expected struct PopupPrefsIn'],
    [{}, 'invalid args `prefs` for command `set_popup_prefs`: command set_popup_prefs missing required key prefs'],
  ]) assert.equal(replyOf(await step(sim, call('set_popup_prefs', args))).error, error);
  // A per-call corner holds in memory for later cards but is never saved.
  await step(sim, call('notify', { title: 'x', body: '', corner: 'bottom-left', reduced: true }));
  assert.deepEqual(stateOf(await step(sim, { op: 'popup_state' })).prefs, { desktopStyle: 'animated', corner: 'bottom-left', reduced: true });
  assert.equal(readFileSync(file, 'utf8'), '{"desktopStyle":"animated","corner":"top-left","reduced":false}');
  assert.equal(await sim.quit(), 0);

  // The next start reads the file back; a bad file leaves the defaults.
  const startsWith = async (text) => {
    writeFileSync(file, text);
    ({ sim } = await launch({ dataDir: dir }));
    const { prefs } = stateOf(await step(sim, { op: 'popup_state' }));
    assert.equal(await sim.quit(), 0);
    return prefs;
  };
  const defaults = { desktopStyle: 'animated', corner: 'bottom-right', reduced: false };
  assert.deepEqual(await startsWith('{"desktopStyle":"native","corner":"top-left","reduced":true}'), { desktopStyle: 'native', corner: 'top-left', reduced: true });
  assert.deepEqual(await startsWith('{"corner":"top-right"}'), { ...defaults, corner: 'top-right' });
  assert.deepEqual(await startsWith('{"desktopStyle":"Native"}'), defaults);
  assert.deepEqual(await startsWith('{"corner":"top-right","corner":"top-left"}'), defaults);
  assert.deepEqual(await startsWith('{"reduced":"yes"}'), defaults);
});

test('the page gets the queue through popup_ready and later payloads through __setPopupPayload', async () => {
  const { sim } = await launch();
  await step(sim, { op: 'monitor', work_area: [0, 0, 1920, 1040], scale: 1 });
  await notify(sim, { title: 'First', body: 'one', kind: 'okay', tag: 'a', act: 'k', buttons: [{ action: 'done', title: 'Done' }] });
  let lines = await step(sim, call('popup_ready', {}, 'popup-note'));
  const first = {
    id: 'p1', title: 'First', body: 'one', kind: 'okay', tag: 'a', quiet: false, sticky: true,
    buttons: [{ action: 'done', title: 'Done' }],
  };
  assert.deepEqual(replyOf(lines).value, { prefs: { desktopStyle: 'animated', corner: 'bottom-right', reduced: false }, items: [first] });
  assert.deepEqual(popupOps(lines), ['size:[372,148]', 'position:[1534,878]', 'show_no_focus']);

  // Once the page is ready every card is pushed as a whole payload, written in declared order.
  lines = await step(sim, call('notify', { title: '<img src=x onerror=alert(1)>', body: '\u2028', quiet: true }));
  const second = { id: 'p2', title: '<img src=x onerror=alert(1)>', body: '\u2028', kind: '', tag: null, quiet: true, sticky: false, buttons: [] };
  assert.deepEqual(popupEvals(lines), [
    'window.__setPopupPayload&&window.__setPopupPayload({"prefs":{"desktopStyle":"animated","corner":"bottom-right","reduced":false},' +
      '"items":[{"id":"p1","title":"First","body":"one","kind":"okay","tag":"a","quiet":false,"sticky":true,"buttons":[{"action":"done","title":"Done"}]},' +
      '{"id":"p2","title":"<img src=x onerror=alert(1)>","body":"\\u2028","kind":"","tag":null,"quiet":true,"sticky":false,"buttons":[]}]})',
  ]);
  assert.deepEqual(popupOps(lines), ['size:[372,148]', 'position:[1534,878]', 'show_no_focus']);

  // The page's height request moves the window and is kept between 96 and 540.
  for (const [height, stored, placed] of [[200.5, 200.5, ['size:[372,201]', 'position:[1534,825]']], [20, 96, ['size:[372,96]', 'position:[1534,930]']], [1000, 540, ['size:[372,540]', 'position:[1534,486]']]]) {
    lines = await step(sim, call('popup_resize', { height }, 'popup-note'), { op: 'popup_state' });
    assert.equal(stateOf(lines).requested_height, stored);
    assert.deepEqual(popupOps(lines), placed);
  }
  // A height that is not a number is refused by the command layer; the monitor's scale counts.
  assert.match(replyOf(await step(sim, call('popup_resize', { height: 'big' }, 'popup-note'))).error, /expected f64/);
  await step(sim, { op: 'monitor', work_area: [0, 0, 2880, 1560], scale: 1.5 });
  lines = await step(sim, call('popup_resize', { height: 148 }, 'popup-note'));
  assert.deepEqual(popupOps(lines), ['size:[558,222]', 'position:[2301,1317]']);

  // Clearing and new preferences push the payload again.
  lines = await step(sim, call('set_popup_prefs', { prefs: { corner: 'top-left' } }));
  assert.match(popupEvals(lines)[0], /"corner":"top-left"/);
  lines = await step(sim, call('clear_notes', { tags: ['a'] }));
  assert.deepEqual(popupEvals(lines).map((s) => JSON.parse(s.slice(s.indexOf('(') + 1, -1)).items.map((i) => i.id)), [['p2']]);

  // Dismissing the last card resets the height; the page then hides the window.
  lines = await step(sim, call('popup_hide', {}, 'popup-note'), call('popup_dismiss', { id: 'nope' }, 'popup-note'),
    call('popup_dismiss', { id: 'p2' }, 'popup-note'), call('popup_hide', {}, 'popup-note'), { op: 'popup_state' });
  assert.deepEqual(popupOps(lines), ['hide']);
  assert.equal(stateOf(lines).requested_height, 148);
  assert.deepEqual(stateOf(lines).items, []);
  assert.equal(await sim.quit(), 0);
});

test('popup_action: table words, callbacks and card clicks reach the main window', async () => {
  const { sim } = await launch();
  await step(sim, call('popup_ready', {}, 'popup-note'));
  const card = async (args) => (await notify(sim, { title: 'T', body: 'B', ...args })).items.at(-1).id;
  const act = (id, kind, action) => step(sim, call('popup_action', action === undefined ? { id, kind } : { id, kind, action }, 'popup-note'), { op: 'popup_state' });

  // A table word backed by a token: "zm-desktop-act", and the main window stays where it is.
  let id = await card({ url: '/g/7', act: 'tok en/\u00e9', buttons: [{ action: 'done', title: 'Done' }] });
  let lines = await act(id, 'button', 'done');
  assert.deepEqual(mainEvents(lines), [['zm-desktop-act', { action: 'done', to: '/g/7', token: 'tok en/\u00e9' }]]);
  assert.deepEqual(mainOps(lines), []);
  assert.deepEqual(stateOf(lines).items, []);

  // A card with a callback id reports every button but "answer", table words included.
  id = await card({ url: '/f/1?x=1', act: 'k', cbId: 'cb-9', buttons: [{ action: 'done', title: 'D' }, { action: 'cb:snooze', title: 'S' }] });
  lines = await act(id, 'button', 'done');
  assert.deepEqual(lines.filter((l) => l.ev === 'eval' && l.window === 'main').map((l) => l.script), [
    'window.dispatchEvent(new CustomEvent(\'zm-desktop-popup-act\',{detail:{"action":"done","cbId":"cb-9","id":"' + id + '","url":"/f/1?x=1"}}))',
  ]);
  assert.deepEqual(mainOps(lines), []);
  id = await card({ buttons: [{ action: 'rps:paper', title: 'Paper' }] });
  lines = await act(id, 'button', 'rps:paper');
  assert.deepEqual(mainEvents(lines), [['zm-desktop-popup-act', { action: 'rps:paper', cbId: null, id, url: '/' }]]);

  // A click on the card opens its route and brings the main window to front; so does "answer".
  id = await card({ url: '/m/5?a=1' });
  lines = await act(id, 'open', null);
  assert.deepEqual(mainEvents(lines), [['zm-desktop-open', '/m/5?a=1']]);
  assert.deepEqual(mainOps(lines).slice(0, 3), ['show', 'unminimize', 'focus']);
  id = await card({ cbId: 'c', buttons: [{ action: 'answer', title: 'Answer' }] });
  lines = await act(id, 'button', 'answer');
  assert.deepEqual(mainEvents(lines), [['zm-desktop-open', '/']]);

  // A button the card lacks is "bad_action", and the card is gone all the same; unknown ids
  // and kinds do nothing.
  id = await card({ act: 'k', buttons: [{ action: 'done', title: 'D' }] });
  lines = await act(id, 'button', 'later');
  assert.equal(replyOf(lines).error, 'bad_action');
  assert.deepEqual(stateOf(lines).items, []);
  for (const action of [undefined, null]) {
    id = await card({ act: 'k', buttons: [{ action: 'done', title: 'D' }] });
    lines = await act(id, 'button', action);
    assert.equal(replyOf(lines).error, 'bad_action');
  }
  id = await card({});
  lines = await act('p999', 'open', null);
  assert.deepEqual([replyOf(lines).value, stateOf(lines).items.length, mainEvents(lines)], [null, 1, []]);
  lines = await act(id, 'hover', null);
  assert.deepEqual([replyOf(lines).value, stateOf(lines).items.length, mainEvents(lines)], [null, 0, []]);
  assert.equal(stateOf(lines).requested_height, 148);
  assert.equal(await sim.quit(), 0);
});

test('the pop-up window serves its page, stays on local pages, and goes at quit before the state is saved', async () => {
  const { sim } = await launch();
  await step(sim, { op: 'monitor', work_area: null });
  await notify(sim, {});
  let lines = await step(sim, { op: 'resource', window: 'popup-note', path: '/index.html' }, { op: 'resource', window: 'popup-note', path: '/' },
    { op: 'resource', window: 'popup-note', path: '/hud.html' });
  const served = lines.filter((l) => l.ev === 'resource');
  for (const page of served.slice(0, 2)) {
    assert.deepEqual([page.status, page.content_type, page.headers], [200, 'text/html; charset=utf-8', { 'Cache-Control': 'no-store' }]);
    assert.equal(Buffer.from(page.body, 'base64').toString('utf8'), readFileSync(join(import.meta.dirname, '..', '..', 'pages', 'popup.html'), 'utf8'));
  }
  assert.equal(served[2].handled, false);
  for (const [url, allowed] of [['zolmar-app://localhost/index.html', true], ['zolmar-app://localhost:81/index.html', false], ['https://localhost/', false]]) {
    lines = await step(sim, { op: 'navigate', window: 'popup-note', url });
    assert.equal(lines.find((l) => l.ev === 'navigation').allowed, allowed, url);
  }
  const mark = sim.lines.length;
  sim.send({ op: 'tray', item: 'quit' });
  assert.equal(await sim.exited, 0);
  await sim.waitFor((l) => l.ev === 'exit');
  const after = sim.lines.slice(mark).map((l) => (l.ev === 'window' ? `${l.window}:${l.op}` : l.ev));
  assert.ok(after.indexOf('popup-note:destroy') >= 0 && after.indexOf('popup-note:destroy') < after.indexOf('window_state_save'), after.join());
  await sim.quit();
});
