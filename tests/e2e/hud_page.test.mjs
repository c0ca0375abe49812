// The support HUD page in headless Chromium, with `window.__zm.invoke` replaced by a recorder:
// its texts and looks in each state, pushes that merge, the actions its buttons send, and what
// it refuses: keyboard presses, clicks made by script, markup in the helper's name.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium } from './lib/chromium.mjs';
import { ARTIFACTS } from './lib/desktop.mjs';
import { assertOwnPolicy } from './lib/page_csp.mjs';

const repo = join(import.meta.dirname, '..', '..');
const PAGE = readFileSync(join(repo, 'pages', 'dist', 'hud.html'), 'utf8');
const PAGE_URL = 'http://hud.test/hud.html';

const INACTIVE = {
  active: false, helperName: '', armed: false, clipAllowed: false, localPause: false, selectedMonitor: 0,
  monitors: [], supportsText: false, supportsScreenSwitch: false,
};
const MONITOR = { index: 0, name: 'Display 1 (Primary)', x: 0, y: 0, width: 1920, height: 1080, primary: true };
const hud = (fields = {}) => ({
  ...INACTIVE, active: true, helperName: 'Dana', monitors: [MONITOR], supportsText: true, supportsScreenSwitch: true,
  ...fields,
});

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser?.close());

// The page as the HUD window loads it. `replies` maps a command (or "support_hud_action:<action>")
// to what the stub answers; a missing entry answers null, the entry `reject` rejects.
async function openPage(t, replies = {}) {
  const context = await browser.newContext({ viewport: { width: 404, height: 118 } });
  t.after(() => context.close());
  const page = await context.newPage();
  await page.addInitScript((answers) => {
    window.__calls = [];
    window.__replies = answers;
    window.__zm = {
      invoke: (command, args) => {
        window.__calls.push(args === undefined ? [command] : [command, args]);
        const key = command === 'support_hud_action' ? `${command}:${args.action}` : command;
        const answer = window.__replies[key] ?? window.__replies[command] ?? null;
        return answer === 'reject' ? Promise.reject('bad_action') : Promise.resolve(answer);
      },
    };
  }, replies);
  await page.route('http://hud.test/**', (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: PAGE }));
  await page.goto(PAGE_URL);
  await page.waitForFunction(() => window.__calls.length > 0);
  return page;
}

const calls = (page) => page.evaluate(() => window.__calls.splice(0));
const push = (page, state) => page.evaluate((s) => window.__setHudState(s), state);
const setReplies = (page, replies) => page.evaluate((r) => { window.__replies = r; }, replies);

// Everything the HUD shows, as text and classes.
const view = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  return {
    name: $('name').textContent,
    badge: $('badge').textContent,
    panel: [...$('panel').classList].filter((c) => c !== 'panel').sort().join(' '),
    arm: $('arm').textContent,
    paste: $('paste').textContent,
    pasteOn: $('paste').classList.contains('on'),
    pressed: $('paste').getAttribute('aria-pressed'),
  };
});

// Waits until the stub has seen `count` calls, then takes them.
async function callsAfter(page, count = 1) {
  await page.waitForFunction((n) => window.__calls.length >= n, count);
  return calls(page);
}

test('the page carries its own policy: its inline script and style only, no network', () => {
  assertOwnPolicy(PAGE);
  assert.match(PAGE, /<meta charset="utf-8">/);
  assert.doesNotMatch(PAGE, /@[A-Za-z_]+@/, 'the asset table fills @NAME@ markers in pages');
});

test('before any state the page shows its first texts, then the session it asks for at load', async (t) => {
  const page = await openPage(t, { support_hud_state: hud({ helperName: 'Dana' }) });
  assert.deepEqual(await calls(page), [['support_hud_state']]);
  assert.equal(await page.title(), 'Zolmar Support HUD');
  await page.waitForFunction(() => document.getElementById('name').textContent === 'Dana is viewing');
  assert.deepEqual(await view(page), {
    name: 'Dana is viewing', badge: 'View only', panel: '', arm: 'Allow control', paste: 'Paste: Off', pasteOn: false,
    pressed: 'false',
  });
  const hint = await page.evaluate(() => document.querySelector('.hint').textContent);
  assert.equal(hint, 'Move mouse to pause' + 'Kill switch: Ctrl+Alt+Backspace');
  assert.equal(await page.evaluate(() => document.querySelector('kbd').textContent), 'Ctrl+Alt+Backspace');
  assert.equal(await page.getAttribute('#paste', 'title'), 'Allow friend to paste text to your clipboard');
  assert.equal(await page.textContent('#stop'), 'Stop');
});

test('a page whose state call is refused keeps its first texts', async (t) => {
  const page = await openPage(t, { support_hud_state: 'reject' });
  await calls(page);
  assert.deepEqual(await view(page), {
    name: 'Remote support', badge: 'View only', panel: '', arm: 'Allow control', paste: 'Paste: Off', pasteOn: false,
    pressed: 'false',
  });
});

test('each state shows its texts and looks, and a screenshot of each is kept', async (t) => {
  const page = await openPage(t);
  mkdirSync(ARTIFACTS, { recursive: true });
  const states = [
    ['view-only', hud(), { name: 'Dana is viewing', badge: 'View only', panel: '', arm: 'Allow control', paste: 'Paste: Off', pasteOn: false, pressed: 'false' }],
    ['armed', hud({ armed: true }), { name: 'Dana is viewing', badge: 'Control ON', panel: 'armed', arm: 'Pause control', paste: 'Paste: Off', pasteOn: false, pressed: 'false' }],
    ['armed-paste-on', hud({ armed: true, clipAllowed: true }), { name: 'Dana is viewing', badge: 'Control ON', panel: 'armed', arm: 'Pause control', paste: 'Paste: On', pasteOn: true, pressed: 'true' }],
    // A pause keeps the arm button's text but not the armed look.
    ['local-pause', hud({ armed: true, localPause: true }), { name: 'Dana is viewing', badge: 'Local mouse', panel: 'local', arm: 'Pause control', paste: 'Paste: Off', pasteOn: false, pressed: 'false' }],
    ['local-pause-disarmed', hud({ armed: false, localPause: true }), { name: 'Dana is viewing', badge: 'Local mouse', panel: 'local', arm: 'Allow control', paste: 'Paste: Off', pasteOn: false, pressed: 'false' }],
  ];
  for (const [name, state, expected] of states) {
    await push(page, state);
    assert.deepEqual(await view(page), expected, name);
    const shot = await page.screenshot({ path: join(ARTIFACTS, `hud-${name}.png`) });
    assert.ok(shot.length > 1000, `screenshot ${name}`);
  }
  // The looks the states name: the armed border and dot, the local dot.
  await push(page, hud({ armed: true, localPause: false }));
  const armed = await page.evaluate(() => ({
    border: getComputedStyle(document.getElementById('panel')).borderTopColor,
    dot: getComputedStyle(document.querySelector('.dot')).backgroundColor,
  }));
  assert.deepEqual(armed, { border: 'rgba(255, 152, 56, 0.9)', dot: 'rgb(255, 148, 54)' });
  await push(page, { localPause: true });
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.dot')).backgroundColor), 'rgb(255, 209, 102)');
  await push(page, INACTIVE);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.dot')).backgroundColor), 'rgb(154, 160, 166)');
});

test('pushes merge into the state, and anything but an object changes nothing', async (t) => {
  const page = await openPage(t);
  await push(page, hud({ helperName: 'Ola', armed: true, clipAllowed: true }));
  const before = await view(page);
  // A lone flag keeps the name and the other flags.
  await push(page, { localPause: true });
  assert.deepEqual(await view(page), { ...before, badge: 'Local mouse', panel: 'local' });
  await push(page, { localPause: false });
  assert.deepEqual(await view(page), before);
  for (const value of [null, 'text', 42, true, ['armed'], undefined]) {
    await page.evaluate((v) => window.__setHudState(v), value);
    assert.deepEqual(await view(page), before, JSON.stringify(value));
  }
  // Members the page does not show are taken in and change nothing on screen.
  await push(page, { selectedMonitor: 3, supportsText: false, monitors: [] });
  assert.deepEqual(await view(page), before);
});

test('an empty or missing name shows Friend; a long one is cut on screen, not wrapped', async (t) => {
  const page = await openPage(t);
  await push(page, hud({ helperName: '' }));
  assert.equal((await view(page)).name, 'Friend is viewing');
  await push(page, { helperName: 7 });
  assert.equal((await view(page)).name, 'Friend is viewing');
  await push(page, { helperName: 'W'.repeat(48) });
  const box = await page.evaluate(() => {
    const name = document.getElementById('name');
    return { text: name.textContent, wraps: name.getClientRects().length, clipped: name.scrollWidth > name.clientWidth };
  });
  assert.equal(box.text, `${'W'.repeat(48)} is viewing`);
  assert.equal(box.wraps, 1);
  assert.ok(box.clipped, 'a name wider than the bar is cut with an ellipsis');
  assert.equal(await page.evaluate(() => document.scrollingElement.scrollHeight <= innerHeight), true, 'nothing scrolls');
});

test('markup in the helper name stays text and never runs', async (t) => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const page = await openPage(t, { support_hud_state: hud({ helperName: evil }) });
  await page.waitForFunction((n) => document.getElementById('name').textContent === `${n} is viewing`, evil);
  await push(page, hud({ helperName: `${evil}<script>window.__pwned=2</script>` }));
  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.evaluate(() => document.querySelectorAll('img, #name *').length), 0);
});

test('the buttons send their actions and show the replies, the stop reply excepted', async (t) => {
  const page = await openPage(t);
  await calls(page);
  await setReplies(page, {
    'support_hud_action:arm': hud({ armed: true }),
    'support_hud_action:pause': hud({ armed: false }),
    'support_hud_action:toggle_clip': hud({ armed: false, clipAllowed: true }),
    'support_hud_action:stop': INACTIVE,
  });
  await push(page, hud());

  await page.click('#arm');
  assert.deepEqual(await callsAfter(page), [['support_hud_action', { action: 'arm' }]]);
  await page.waitForFunction(() => document.getElementById('badge').textContent === 'Control ON');

  // Armed now: the same button pauses.
  await page.click('#arm');
  assert.deepEqual(await callsAfter(page), [['support_hud_action', { action: 'pause' }]]);
  await page.waitForFunction(() => document.getElementById('badge').textContent === 'View only');

  await page.click('#paste');
  assert.deepEqual(await callsAfter(page), [['support_hud_action', { action: 'toggle_clip' }]]);
  await page.waitForFunction(() => document.getElementById('paste').textContent === 'Paste: On');

  const shown = await view(page);
  await page.click('#stop');
  assert.deepEqual(await callsAfter(page), [['support_hud_action', { action: 'stop' }]]);
  await page.waitForTimeout(50);
  assert.deepEqual(await view(page), shown, 'the inactive reply to stop is not shown');
});

test('a refused action changes nothing', async (t) => {
  const page = await openPage(t, { support_hud_action: 'reject' });
  await push(page, hud({ armed: true }));
  await calls(page);
  const shown = await view(page);
  await page.click('#arm');
  assert.deepEqual(await callsAfter(page), [['support_hud_action', { action: 'pause' }]]);
  await page.waitForTimeout(50);
  assert.deepEqual(await view(page), shown);
});

test('keyboard presses and clicks made by script call nothing', async (t) => {
  const page = await openPage(t, { support_hud_action: hud({ armed: true, clipAllowed: true }) });
  await push(page, hud());
  await calls(page);
  for (const id of ['#arm', '#paste', '#stop']) {
    await page.focus(id);
    assert.equal(await page.evaluate(() => document.activeElement.id), id.slice(1));
    await page.keyboard.press('Space');
    await page.keyboard.press('Enter');
    await page.evaluate((sel) => document.querySelector(sel).click(), id);
    await page.evaluate((sel) => document.querySelector(sel).dispatchEvent(
      new MouseEvent('click', { bubbles: true, detail: 1, button: 0 })), id);
  }
  await page.waitForTimeout(100);
  assert.deepEqual(await calls(page), []);
  assert.deepEqual(await view(page), {
    name: 'Dana is viewing', badge: 'View only', panel: '', arm: 'Allow control', paste: 'Paste: Off', pasteOn: false,
    pressed: 'false',
  });
});

test('the primary button on the top bar starts a drag; other buttons and other places do not', async (t) => {
  const page = await openPage(t);
  await calls(page);
  const bar = await page.locator('#top').boundingBox();
  const x = bar.x + bar.width / 2;
  const y = bar.y + bar.height / 2;
  for (const button of ['right', 'middle']) {
    await page.mouse.move(x, y);
    await page.mouse.down({ button });
    await page.mouse.up({ button });
  }
  const hint = await page.locator('.hint').boundingBox();
  await page.mouse.move(hint.x + 5, hint.y + hint.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  await page.waitForTimeout(50);
  assert.deepEqual(await calls(page), []);

  await page.mouse.move(x, y);
  await page.mouse.down();
  assert.deepEqual(await callsAfter(page), [['plugin:window|start_dragging']]);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('top')).cursor), 'grabbing');
  await page.mouse.up();
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('top')).cursor), 'grab');
});

test('no text in the page can be selected', async (t) => {
  const page = await openPage(t);
  const selectable = await page.evaluate(() => getComputedStyle(document.body).userSelect);
  assert.equal(selectable, 'none');
});
