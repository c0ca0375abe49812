// The pop-up page in headless Chromium, with `window.__zm.invoke` replaced by a recorder and the
// page's clock driven by the test: cards from payloads, icons and buttons, lifetimes, hover,
// clicks, text that stays text, and the window height the page asks for.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium } from './lib/chromium.mjs';
import { ARTIFACTS } from './lib/desktop.mjs';
import { assertOwnPolicy } from './lib/page_csp.mjs';

const repo = join(import.meta.dirname, '..', '..');
const PAGE = readFileSync(join(repo, 'pages', 'popup.html'), 'utf8');
const PAGE_URL = 'http://popup.test/index.html';
const PREFS = { desktopStyle: 'animated', corner: 'bottom-right', reduced: false };

const item = (id, fields = {}) => ({ id, title: `Title ${id}`, body: '', kind: '', tag: null, quiet: false, sticky: false, buttons: [], ...fields });

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser?.close());

// The page as the pop-up window loads it; its clock stands still except when a test moves it.
async function openPage(t, readyItems = []) {
  const context = await browser.newContext({ viewport: { width: 372, height: 540 } });
  t.after(() => context.close());
  const page = await context.newPage();
  await page.clock.install({ time: 0 });
  await page.addInitScript((ready) => {
    window.__calls = [];
    window.__zm = {
      invoke: (command, args) => {
        window.__calls.push([command, args]);
        return Promise.resolve(command === 'popup_ready' ? ready : null);
      },
    };
  }, { prefs: PREFS, items: readyItems });
  await page.route('http://popup.test/**', (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: PAGE }));
  await page.goto(PAGE_URL);
  await page.clock.pauseAt(1000);
  await page.clock.runFor(100);
  return page;
}

const push = (page, payload) => page.evaluate((p) => window.__setPopupPayload(p), payload);
const calls = (page) => page.evaluate(() => window.__calls.splice(0));
// The same without the height requests, which follow every change of the stack.
const actions = async (page) => (await calls(page)).filter(([c]) => c !== 'popup_resize');
const names = (list) => list.map(([command]) => command);

// What each card on screen shows, top to bottom.
const cardsOf = (page) => page.$$eval('.card', (cards) => cards.map((c) => ({
  id: c.dataset.id,
  icon: c.querySelector('.icon').textContent,
  title: c.querySelector('.title').textContent,
  body: c.querySelector('.body')?.textContent ?? null,
  buttons: [...c.querySelectorAll('.action')].map((b) => `${b.textContent}${b.classList.contains('primary') ? '*' : ''}`),
  bar: !!c.querySelector('.bar'),
  role: c.getAttribute('role'),
  leaving: c.classList.contains('leaving'),
})));

async function centre(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

test('the page carries its own policy: its inline script and style only, no network', () => {
  assertOwnPolicy(PAGE);
  assert.match(PAGE, /<title>Zolmar Notification<\/title>/);
});

test('one, two and three cards with their icons, texts and buttons', async (t) => {
  const page = await openPage(t);
  assert.deepEqual(names(await calls(page)), ['popup_ready', 'popup_hide']);
  const first = item('p1', { title: '', body: 'Body one', kind: 'okay' });
  await push(page, { prefs: PREFS, items: [first] });
  await page.clock.runFor(100);
  assert.deepEqual(await cardsOf(page), [
    { id: 'p1', icon: '\u{1F525}', title: 'Zolmar', body: 'Body one', buttons: [], bar: true, role: 'status', leaving: false },
  ]);

  const second = item('p2', { title: 'Call', kind: 'ring', sticky: true, buttons: [{ action: 'answer', title: 'Answer' }, { action: 'decline', title: '' }] });
  await push(page, { prefs: PREFS, items: [first, second] });
  const third = item('p3', { title: 'Go', kind: 'rps', quiet: true, buttons: [{ action: 'rps:rock', title: 'Rock' }] });
  await push(page, { prefs: PREFS, items: [first, second, third] });
  await page.clock.runFor(100);
  const shown = await cardsOf(page);
  assert.deepEqual(shown.map((c) => [c.id, c.icon, c.title, c.buttons, c.bar, c.role]), [
    ['p1', '\u{1F525}', 'Zolmar', [], true, 'status'],
    ['p2', '\u{1F4DE}', 'Call', ['Answer*', 'decline'], false, 'alert'],
    ['p3', '\u270A', 'Go', ['Rock*'], true, 'status'],
  ]);
  assert.equal(await page.locator('.card.urgent').count(), 1);
  assert.deepEqual(await page.$$eval('.close', (bs) => bs.map((b) => [b.textContent, b.getAttribute('aria-label')])),
    [['\u00D7', 'Dismiss'], ['\u00D7', 'Dismiss'], ['\u00D7', 'Dismiss']]);
  assert.equal(await page.getAttribute('.stack', 'aria-label'), 'Zolmar notifications');

  // The window is asked for the height the stack needs, within 96..540.
  const resizes = (await calls(page)).filter(([c]) => c === 'popup_resize').map(([, a]) => a.height);
  const stack = await page.$eval('.stack', (s) => Math.ceil(s.getBoundingClientRect().height + 24));
  assert.ok(resizes.length >= 1);
  assert.equal(resizes.at(-1), Math.min(540, Math.max(96, stack)));
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.clock.runFor(400);
  const shot = await page.screenshot({ path: join(ARTIFACTS, 'popup-three-cards.png'), omitBackground: true });
  assert.ok(shot.length > 2000);

  // Every icon by kind; a kind that differs only in case gets the default.
  const kinds = { ring: '\u{1F4DE}', ask: '\u{1F49B}', flare: '\u{1F386}', quickreq: '\u26A1', habit: '\u{1F331}',
    reminder: '\u{1F514}', rps: '\u270A', arrival: '\u23F3', okay: '\u{1F525}', '': '\u{1F525}', Ring: '\u{1F525}', toString: '\u{1F525}' };
  await push(page, { prefs: PREFS, items: Object.keys(kinds).map((kind, i) => item(`k${i}`, { kind, sticky: true })) });
  await page.clock.runFor(400);
  assert.deepEqual((await cardsOf(page)).filter((c) => !c.leaving).map((c) => c.icon), Object.values(kinds));
});

test('a top corner puts new cards above, a bottom corner below; kept cards are not redrawn', async (t) => {
  const page = await openPage(t);
  const top = { ...PREFS, corner: 'top-right' };
  await push(page, { prefs: top, items: [item('p1', { sticky: true })] });
  await push(page, { prefs: top, items: [item('p1', { sticky: true }), item('p2', { sticky: true })] });
  assert.deepEqual((await cardsOf(page)).map((c) => c.id), ['p2', 'p1']);
  assert.equal(await page.getAttribute('.stage', 'data-corner'), 'top-right');

  const page2 = await openPage(t);
  await push(page2, { prefs: PREFS, items: [item('p1', { sticky: true })] });
  await page2.evaluate(() => { document.querySelector('.card').dataset.mark = 'original'; });
  await push(page2, { prefs: PREFS, items: [item('p1', { title: 'changed', sticky: true }), item('p2', { sticky: true })] });
  assert.deepEqual((await cardsOf(page2)).map((c) => [c.id, c.title]), [['p1', 'Title p1'], ['p2', 'Title p2']]);
  assert.equal(await page2.getAttribute('.card[data-id="p1"]', 'data-mark'), 'original');
  // A payload without a card makes it leave without telling native.
  await calls(page2);
  await push(page2, { prefs: PREFS, items: [item('p2', { sticky: true })] });
  await page2.clock.runFor(300);
  assert.deepEqual((await cardsOf(page2)).map((c) => c.id), ['p2']);
  assert.equal(names(await calls(page2)).includes('popup_dismiss'), false);
});

test('lifetimes: about 8.5 s, 4.5 s when quiet, and a sticky card stays', async (t) => {
  const page = await openPage(t);
  await push(page, {
    prefs: PREFS,
    items: [item('okay', { kind: 'okay' }), item('quiet', { quiet: true }), item('ring', { kind: 'ring', sticky: true })],
  });
  await calls(page);
  const live = async () => (await cardsOf(page)).filter((c) => !c.leaving).map((c) => c.id);
  await page.clock.runFor(4400);
  assert.deepEqual(await live(), ['okay', 'quiet', 'ring']);
  await page.clock.runFor(200);
  assert.deepEqual(await live(), ['okay', 'ring']);
  await page.clock.runFor(3800);
  assert.deepEqual(await live(), ['okay', 'ring']);
  await page.clock.runFor(200);
  assert.deepEqual(await live(), ['ring']);
  await page.clock.runFor(60_000);
  assert.deepEqual(await live(), ['ring']);
  const dismissed = (await calls(page)).filter(([c]) => c === 'popup_dismiss').map(([, a]) => a);
  assert.deepEqual(dismissed, [{ id: 'quiet' }, { id: 'okay' }]);
  assert.equal((await cardsOf(page)).length, 1, 'a card that left is taken out after its animation');
});

test('hovering holds a card: at 3 s of 8.5 s, left 10 s later, it goes 5.5 s after', async (t) => {
  const page = await openPage(t);
  await page.mouse.move(1, 1);
  await push(page, { prefs: PREFS, items: [item('p1', { body: 'hover me' })] });
  await calls(page);
  await page.clock.runFor(3000);
  await page.mouse.move(...(await centre(page, '.card')));
  await page.clock.runFor(10_000);
  assert.equal(await page.locator('.card:not(.leaving)').count(), 1);
  await page.mouse.move(1, 1);
  await page.clock.runFor(5400);
  assert.equal(await page.locator('.card:not(.leaving)').count(), 1);
  await page.clock.runFor(200);
  assert.equal(await page.locator('.card:not(.leaving)').count(), 0);
  await page.clock.runFor(300);
  assert.deepEqual((await calls(page)).filter(([c]) => c === 'popup_dismiss' || c === 'popup_hide').map(([c]) => c),
    ['popup_dismiss', 'popup_hide']);
});

test('focus inside a card holds it too; a payload that keeps a card does not restart its time', async (t) => {
  const page = await openPage(t);
  await page.mouse.move(1, 1);
  const live = async () => (await cardsOf(page)).filter((c) => !c.leaving).map((c) => c.id);
  const focused = item('p1', { buttons: [{ action: 'done', title: 'Done' }] });
  await push(page, { prefs: PREFS, items: [focused] });
  await page.clock.runFor(3000);
  await page.focus('.card[data-id="p1"] .action');
  await page.clock.runFor(10_000);
  assert.deepEqual(await live(), ['p1']);
  // Focus leaving the card lets the 5.5 s left run.
  await page.evaluate(() => document.activeElement.blur());
  await page.clock.runFor(5400);
  assert.deepEqual(await live(), ['p1']);
  await page.clock.runFor(200);
  assert.deepEqual(await live(), []);

  const kept = item('p2');
  await push(page, { prefs: PREFS, items: [kept] });
  await page.clock.runFor(5000);
  await push(page, { prefs: PREFS, items: [kept] });
  await page.clock.runFor(3400);
  assert.deepEqual(await live(), ['p2']);
  await page.clock.runFor(200);
  assert.deepEqual(await live(), []);
});

test('clicks: a button, the card, and the close button each tell native once', async (t) => {
  const page = await openPage(t);
  const buttons = [{ action: 'done', title: 'Done' }, { action: 'later', title: 'Later' }];
  await push(page, { prefs: PREFS, items: [item('p1', { buttons, sticky: true }), item('p2'), item('p3')] });
  await page.clock.runFor(400);
  await calls(page);

  await page.mouse.click(...(await centre(page, '.card[data-id="p1"] .action:not(.primary)')));
  assert.deepEqual(await actions(page), [['popup_action', { id: 'p1', kind: 'button', action: 'later' }]]);
  assert.deepEqual(await page.$$eval('.card[data-id="p1"] .action', (bs) => bs.map((b) => b.disabled)), [true, true]);
  await page.clock.runFor(300);

  await page.mouse.click(...(await centre(page, '.card[data-id="p2"] .title')));
  assert.deepEqual(await actions(page), [['popup_action', { id: 'p2', kind: 'open', action: null }]]);
  await page.clock.runFor(300);

  await page.mouse.click(...(await centre(page, '.card[data-id="p3"] .close')));
  await page.clock.runFor(300);
  assert.deepEqual(names(await actions(page)), ['popup_dismiss', 'popup_hide']);
  assert.equal(await page.locator('.card').count(), 0);
});

test('service text shows as text, never as markup', async (t) => {
  const page = await openPage(t);
  const hostile = '<img src=x onerror="window.__pwned=1">';
  await push(page, {
    prefs: PREFS,
    items: [item('p1', { title: hostile, body: '<b>bold</b><script>window.__pwned=2</script>', sticky: true,
      buttons: [{ action: 'answer', title: '<i onmouseover="window.__pwned=3">x</i>' }] })],
  });
  await page.clock.runFor(400);
  await page.mouse.move(...(await centre(page, '.action')));
  const [card] = await cardsOf(page);
  assert.equal(card.title, hostile);
  assert.equal(card.body, '<b>bold</b><script>window.__pwned=2</script>');
  assert.deepEqual(card.buttons, ['<i onmouseover="window.__pwned=3">x</i>*']);
  assert.equal(await page.locator('.card img, .card b, .card script, .card i').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('reduced motion: no bars, and a closed card goes at once; empty pages never ask to resize', async (t) => {
  const page = await openPage(t, [item('p1', { title: 'queued before load' })]);
  // The queue that popup_ready answered is drawn.
  assert.deepEqual((await cardsOf(page)).map((c) => c.title), ['queued before load']);
  await push(page, { prefs: { ...PREFS, reduced: true }, items: [item('p1'), item('p2', { quiet: true })] });
  await page.clock.runFor(100);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('reduced')), true);
  assert.equal(await page.locator('.bar:visible').count(), 0);
  await calls(page);
  await page.mouse.click(...(await centre(page, '.card[data-id="p2"] .close')));
  assert.equal(await page.locator('.card[data-id="p2"]').count(), 0);
  // The card below the pointer holds while it is there.
  await page.mouse.move(1, 1);
  // Lifetimes still run with reduced motion.
  await page.clock.runFor(8500);
  assert.equal(await page.locator('.card').count(), 0);
  assert.deepEqual(names(await calls(page)).filter((c) => c !== 'popup_resize'), ['popup_dismiss', 'popup_dismiss', 'popup_hide']);

  // Nothing but junk, then an empty queue: no resize while there is no card; the first card
  // after that is measured again.
  for (const junk of [null, 'x', [], { items: 'no list' }]) await push(page, junk);
  await page.clock.runFor(100);
  assert.deepEqual(names(await calls(page)), ['popup_hide']);
  await push(page, { prefs: PREFS, items: [item('p9', { sticky: true })] });
  await page.clock.runFor(100);
  assert.deepEqual(names(await calls(page)), ['popup_resize']);
});

test('a payload that still holds a leaving card brings a fresh one that stays', async (t) => {
  const page = await openPage(t);
  await push(page, { prefs: PREFS, items: [item('p1', { sticky: true })] });
  await page.clock.runFor(100);
  await page.mouse.click(...(await centre(page, '.close')));
  await push(page, { prefs: PREFS, items: [item('p1', { title: 'fresh', sticky: true })] });
  await page.clock.runFor(1000);
  assert.deepEqual((await cardsOf(page)).map((c) => [c.id, c.title, c.leaving]), [['p1', 'fresh', false]]);
});
