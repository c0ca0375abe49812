// The phone page in headless Chromium, served by the harness's LAN server and talking to it over
// loopback: pairing, the touchpad, the modifier lock, the volume fader, text from the PC that stays
// text, and nothing loaded from anywhere else. Saves a screenshot of each tab.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { launchChromium } from './lib/chromium.mjs';
import { ARTIFACTS } from './lib/desktop.mjs';
import { value } from './lib/sim.mjs';
import { flood, lanOn, lanState } from './lib/lan.mjs';

const TABS = ['Pad', 'Keys', 'Media', 'Decks', 'Apps', 'Power'];
const PIN_HINT = 'Enter the 6-digit PIN shown in Zolmar Desktop, or scan the QR code.';
const REFUSED_HINT = 'This PC refused the connection from this page. Open the link or scan the QR code shown in Zolmar Desktop.';
const MOVE_ABSOLUTE = 0xc001, LEFT_DOWN = 0x0002, LEFT_UP = 0x0004, RIGHT_DOWN = 0x0008, RIGHT_UP = 0x0010, WHEEL = 0x0800;
const VK_CONTROL = 0x11, VK_RETURN = 0x0d, KEYUP = 2, KEYEVENTF_UNICODE = 4;

// The PC's names as a phone's resolver would give them, and a name that someone else points at the
// PC (rebinding): all of them lead to loopback here.
const HOST_NAME = 'den-pc';
const REBOUND = 'rebind.example';
let browser;
before(async () => {
  browser = await launchChromium([`--host-resolver-rules=MAP ${HOST_NAME} 127.0.0.1, MAP ${HOST_NAME}.local 127.0.0.1, MAP ${REBOUND} 127.0.0.1`]);
});
after(() => browser?.close());

// A phone's browser on the page at `path` of `host`; every address it asks for is kept in `asked`.
// `init` runs in the page before the page's own script; `socket`, when given, stands in for the PC
// behind the page's WebSocket (a route of the browser's own).
async function openPhone(t, sim, lan, path, { host = '127.0.0.1', viewport = { width: 390, height: 844 }, init, socket } = {}) {
  const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true });
  t.after(() => context.close());
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  if (socket) await page.routeWebSocket(/\/ws$/, socket);
  page.setDefaultTimeout(5000);
  await page.clock.install();
  const asked = [];
  page.on('request', (r) => asked.push(r.url()));
  page.on('websocket', (ws) => asked.push(ws.url()));
  t.after(() => {
    const own = [`http://${host}:${lan.port}/`, `ws://${host}:${lan.port}/`];
    assert.deepEqual(asked.filter((url) => !own.some((o) => url.startsWith(o))), [], 'nothing from another origin');
  });
  await page.goto(`http://${host}:${lan.port}${path}`);
  return page;
}

async function paired(t, setup = () => {}, options = {}) {
  const { sim, lan } = await lanOn();
  t.after(() => sim.quit());
  sim.send({ op: 'machine', hostname: HOST_NAME });
  await setup(sim);
  const page = await openPhone(t, sim, lan, `/?t=${lan.token}`, options);
  await page.locator('#status', { hasText: 'Connected' }).waitFor();
  return { sim, lan, page };
}

// From here on the page's clock moves only when the test moves it, so that gaps between taps are
// what the test says however slow the machine is.
async function holdClock(page) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
}

const batches = (sim) => sim.lines.filter((l) => l.ev === 'input').map((l) => l.records);
async function batchesAfter(sim, count, wanted) {
  const deadline = Date.now() + 10000;
  while (batches(sim).length < count + wanted && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  return batches(sim).slice(count);
}
// Runs a touch action that sends the desktop a step, and waits until the desktop has taken it. A
// run of steps that waits on a slow desktop is taken as one injection of their sum; taken one at a
// time, each shows where it leaves the pointer.
async function oneStep(sim, action) {
  const count = batches(sim).length;
  await action();
  const deadline = Date.now() + 10000;
  while (batches(sim).length === count && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
}
let nextAsk = 1;
async function pointerAt(sim) {
  const id = `pointer-${nextAsk++}`;
  sim.send({ op: 'platform', id, service: 'desktop', action: 'pointer' });
  return (await value(sim.waitFor((l) => l.re === id))).position;
}

// Fingers on the screen through the browser's own touch input.
async function fingers(page, target = '#pad') {
  const cdp = await page.context().newCDPSession(page);
  const box = await page.locator(target).boundingBox();
  const at = (points) => points.map(([x, y], id) => ({ x: box.x + box.width / 2 + x, y: box.y + box.height / 2 + y, id }));
  return {
    down: (...points) => cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(points) }),
    move: (...points) => cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(points) }),
    up: () => cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] }),
  };
}

test('pairs through the link and shows "Connected" and the PC name', async (t) => {
  const { page } = await paired(t);
  assert.equal(await page.textContent('#pcName'), HOST_NAME);
  assert.equal(await page.isHidden('#pinSheet'), true);
  assert.equal(await page.title(), 'Zolmar PC Remote');
});

test('a wrong token shows the PIN sheet with the server\'s message, and the PIN then pairs', async (t) => {
  const { sim, lan } = await lanOn();
  t.after(() => sim.quit());
  const page = await openPhone(t, sim, lan, '/?t=0123');
  await page.locator('#pinHint', { hasText: 'Invalid PIN or token (4 attempts left).' }).waitFor();
  assert.equal(await page.isVisible('#pinSheet'), true);
  await page.fill('#pinInput', lan.pin);
  await page.click('#unlock');
  await page.locator('#status', { hasText: 'Connected' }).waitFor();
  assert.equal(await page.isHidden('#pinSheet'), true);
});

test('a phone that types the PC\'s name pairs; a page on a name only pointed at the PC is refused and says so', async (t) => {
  const { sim, lan } = await lanOn();
  t.after(() => sim.quit());
  sim.send({ op: 'machine', hostname: HOST_NAME });
  for (const host of [HOST_NAME, `${HOST_NAME}.local`]) {
    const page = await openPhone(t, sim, lan, `/?t=${lan.token}`, { host });
    await page.locator('#status', { hasText: 'Connected' }).waitFor();
    assert.equal(await page.textContent('#pcName'), HOST_NAME);
  }
  // The same server and page, reached through a name that is not the PC's.
  const page = await openPhone(t, sim, lan, `/?t=${lan.token}`, { host: REBOUND });
  await page.locator('#status', { hasText: 'Refused' }).waitFor();
  assert.equal(await page.textContent('#pinHint'), REFUSED_HINT);
  assert.equal(await page.isVisible('#pinSheet'), true);
  assert.equal((await lanState(sim)).clientCount, 2);
});

test('a PC that is gone shows "Offline", not a refusal', async (t) => {
  const { sim, lan } = await lanOn();
  t.after(() => sim.quit());
  // Every status the page shows, so a refusal flashed between two reconnects counts.
  const page = await openPhone(t, sim, lan, `/?t=${lan.token}`, { init: recordStatuses });
  await page.locator('#status', { hasText: 'Connected' }).waitFor();
  await value(sim.call('remote_set_lan', { args: { lanEnabled: false } }));
  // Two reconnects that found nobody, each one's health check settled before the next begins.
  await page.waitForFunction(() => {
    const shown = window.shownStatuses.join(' ');
    return shown.includes('Refused') || /Offline.*Connecting.*Offline.*Connecting.*Offline/.test(shown);
  }, null, { timeout: 15000 });
  const shown = await page.evaluate(() => window.shownStatuses);
  assert.ok(!shown.includes('Refused'), `statuses shown: ${shown.join(', ')}`);
  assert.notEqual(await page.textContent('#pinHint'), REFUSED_HINT);
});

// Run in the page before its own script: every status it shows from then on, in order.
function recordStatuses() {
  window.shownStatuses = [];
  document.addEventListener('DOMContentLoaded', () => {
    const status = document.getElementById('status');
    window.shownStatuses.push(status.textContent);
    new MutationObserver(() => window.shownStatuses.push(status.textContent))
      .observe(status, { childList: true, characterData: true, subtree: true });
  });
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('a person who takes 20 s to type the PIN sees the page waiting for it, never offline, and the PIN pairs at once', async (t) => {
  const { sim, lan } = await lanOn({ timeoutMs: 90_000 });
  t.after(() => sim.quit());
  const page = await openPhone(t, sim, lan, '/', { init: recordStatuses });
  await page.locator('#pinSheet').waitFor();
  // One digit every few seconds, as someone reading it off the PC across the room.
  for (const digit of lan.pin) {
    await sleep(3400);
    await page.locator('#pinInput').pressSequentially(digit);
  }
  const shown = await page.evaluate(() => window.shownStatuses);
  assert.ok(!shown.includes('Offline'), `statuses shown while the PIN was typed: ${shown.join(', ')}`);
  assert.equal(await page.textContent('#status'), 'Waiting for PIN');
  const clicked = Date.now();
  await page.click('#unlock');
  await page.locator('#status', { hasText: 'Connected' }).waitFor();
  t.diagnostic(`paired ${Date.now() - clicked} ms after "Unlock Remote"; statuses: ${shown.join(', ')}`);
  assert.equal(await page.isHidden('#pinSheet'), true);
});

// Loopback connections to the PC that the test can cut, as a phone that loses the network does:
// while down, every connection is dropped and every new one turned away at once.
async function relayTo(port, t) {
  const pairs = new Set();
  let up = true;
  const server = net.createServer((phone) => {
    phone.on('error', () => {});
    if (!up) return phone.destroy();
    const pc = net.connect({ host: '127.0.0.1', port });
    pc.on('error', () => {});
    const pair = [phone, pc];
    pairs.add(pair);
    const end = () => { pairs.delete(pair); phone.destroy(); pc.destroy(); };
    phone.on('close', end);
    pc.on('close', end);
    phone.pipe(pc).pipe(phone);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => { pairs.forEach(([a, b]) => { a.destroy(); b.destroy(); }); server.close(); });
  return {
    port: server.address().port,
    down() { up = false; pairs.forEach(([a, b]) => { a.destroy(); b.destroy(); }); },
    up() { up = true; },
  };
}

test('with the PC out of reach the PIN sheet says so, holds the typed PIN and sends it once the PC is back', async (t) => {
  const { sim, lan } = await lanOn();
  t.after(() => sim.quit());
  const relay = await relayTo(lan.port, t);
  const page = await openPhone(t, sim, { ...lan, port: relay.port }, '/');
  await page.locator('#pinSheet').waitFor();
  relay.down();
  await page.locator('#pinHint', { hasText: 'cannot be reached' }).waitFor({ timeout: 15000 });
  assert.equal(await page.textContent('#pinHint'),
    'The PC cannot be reached. Check that it is on, that Zolmar Desktop has LAN access on, and that this phone is on the same network.');
  // Waited for: each new try shows "Connecting" for a moment.
  await page.locator('#status', { hasText: 'Offline' }).waitFor({ timeout: 5000 });
  await page.fill('#pinInput', lan.pin);
  await page.click('#unlock');
  assert.equal(await page.textContent('#pinHint'), 'The PC cannot be reached. Your PIN will be sent as soon as it can be.');
  assert.equal(await page.isVisible('#pinSheet'), true);
  relay.up();
  // Nothing more for the person to do: the next try to connect sends the PIN.
  await page.locator('#status', { hasText: 'Connected' }).waitFor({ timeout: 15000 });
  assert.equal(await page.isHidden('#pinSheet'), true);
  assert.equal((await lanState(sim)).clientCount, 1);
});

test('a phone paired by PIN that loses the network is asked for a PIN afresh: an empty field and the sheet\'s own hint', async (t) => {
  const { sim, lan } = await lanOn();
  t.after(() => sim.quit());
  const relay = await relayTo(lan.port, t);
  const page = await openPhone(t, sim, { ...lan, port: relay.port }, '/?t=0123');
  await page.locator('#pinHint', { hasText: 'Invalid PIN or token (4 attempts left).' }).waitFor();
  await page.fill('#pinInput', lan.pin);
  await page.click('#unlock');
  await page.locator('#status', { hasText: 'Connected' }).waitFor();
  // The PIN typed is spent, and the failure shown before it is old news.
  relay.down();
  await page.locator('#status', { hasText: 'Offline' }).waitFor();
  relay.up();
  await page.locator('#status', { hasText: 'Waiting for PIN' }).waitFor({ timeout: 15000 });
  assert.equal(await page.isVisible('#pinSheet'), true);
  assert.equal(await page.inputValue('#pinInput'), '');
  assert.equal(await page.textContent('#pinHint'), PIN_HINT);
});

test('"Unlock Remote" pressed again while the PIN is on its way does not send it again: each one sent is an attempt', async (t) => {
  const { sim, lan } = await lanOn();
  t.after(() => sim.quit());
  // A PC that takes its time to answer: it answers nothing.
  const pins = [];
  const page = await openPhone(t, sim, lan, '/', {
    socket: (ws) => ws.onMessage((text) => { const m = JSON.parse(text); if (m.t === 'auth') pins.push(m.pin); }),
  });
  await page.locator('#pinSheet').waitFor();
  await page.fill('#pinInput', '000000');
  await page.click('#unlock');
  await page.click('#unlock');
  // Another PIN is sent; by the time it arrives, everything sent before it has.
  await page.fill('#pinInput', '111111');
  await page.click('#unlock');
  const deadline = Date.now() + 5000;
  while (!pins.includes('111111') && Date.now() < deadline) await sleep(20);
  assert.deepEqual(pins, ['000000', '111111']);
});

test('the page opened from the link pairs on its first try while strangers on 250 addresses keep the server full', async (t) => {
  const { sim, lan } = await lanOn({ timeoutMs: 90_000 });
  t.after(() => sim.quit());
  const strangers = flood(lan.port, { addresses: 250, perSecond: 7 });
  t.after(() => strangers.stop());
  // Under way when the phone comes: by now the strangers' connections fill every slot.
  await sleep(6000);
  const asked = Date.now();
  const page = await openPhone(t, sim, lan, `/?t=${lan.token}`, { init: recordStatuses });
  await page.locator('#status', { hasText: 'Connected' }).waitFor({ timeout: 20000 });
  const shown = await page.evaluate(() => window.shownStatuses);
  t.diagnostic(`paired ${Date.now() - asked} ms after the page was asked for, strangers opening ${strangers.perSecond().toFixed(1)} a second; statuses: ${shown.join(', ')}`);
  assert.deepEqual(shown.filter((s) => s !== 'Connecting' && s !== 'Connected'), [], 'never dropped on the way');
});

test('the pad: a drag moves the pointer in whole steps, taps click single and double, tap and slide drags', async (t) => {
  const { sim, page } = await paired(t, (s) => s.send({ op: 'desktop', pointer: [960, 540], virtual_desktop: [0, 0, 1920, 1080] }));
  const touch = await fingers(page);
  await holdClock(page);
  await touch.down([0, 0]);
  const pointer = [];
  for (let x = 1; x <= 12; x++) {
    await oneStep(sim, () => touch.move([x, 0]));
    pointer.push(await pointerAt(sim));
  }
  await touch.up();
  assert.deepEqual(pointer.slice(0, 4), [[961, 540], [963, 540], [964, 540], [966, 540]], 'steps of 1, 2, 1, 2: sens 1.6 carries its remainders');
  assert.deepEqual(pointer.at(-1), [979, 540], '12 px of finger at 1.6');

  let seen = batches(sim).length;
  for (let i = 0; i < 3; i++) {
    await touch.down([40, 40]);
    await touch.up();
    await page.clock.runFor(200);
  }
  const clicks = await batchesAfter(sim, seen, 3);
  assert.deepEqual(clicks.map((b) => b.map((r) => r.flags)), [[LEFT_DOWN, LEFT_UP], [LEFT_DOWN, LEFT_UP, LEFT_DOWN, LEFT_UP], [LEFT_DOWN, LEFT_UP]],
    'single, double, then single again');

  // A tap, and within its double-tap time a touch that slides: a drag from its first move.
  await page.clock.runFor(300);
  seen = batches(sim).length;
  await touch.down([40, 40]);
  await touch.up();
  await batchesAfter(sim, seen, 1);
  await page.clock.runFor(200);
  seen = batches(sim).length;
  await touch.down([40, 40]);
  await touch.move([45, 40]);
  for (let x = 46; x <= 70; x += 4) await touch.move([x, 40]);
  await touch.up();
  const deadline = Date.now() + 10000;
  while (!batches(sim).slice(seen).flat().some((r) => r.flags === LEFT_UP) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  const drag = batches(sim).slice(seen).flat().map((r) => r.flags);
  assert.equal(drag[0], LEFT_DOWN, 'the drag begins at the first move');
  assert.equal(drag.at(-1), LEFT_UP, 'and ends at the lift');
  assert.ok(drag.length > 2 && drag.slice(1, -1).every((f) => f === MOVE_ABSOLUTE), `the pointer moves with the button held: ${drag}`);
  assert.deepEqual(await pointerAt(sim), [979 + 48, 540], 'and ends 30 px of finger at 1.6 further on');
});

test('Ctrl tapped twice locks: every key after it is a combo with Ctrl until tapped again', async (t) => {
  const { sim, page } = await paired(t);
  await page.click('nav button:has-text("Keys")');
  await holdClock(page);
  await page.click('#chips button[data-mod="ctrl"]');
  await page.clock.runFor(200);
  await page.click('#chips button[data-mod="ctrl"]');
  assert.equal(await page.textContent('#modLabel'), 'ctrl held');
  for (let i = 0; i < 2; i++) {
    const seen = batches(sim).length;
    await page.click('.dpad button[data-key="enter"]');
    const [combo] = await batchesAfter(sim, seen, 1);
    assert.deepEqual(combo.map((r) => [r.vk, r.flags & KEYUP]), [[VK_CONTROL, 0], [VK_RETURN, 0], [VK_RETURN, KEYUP], [VK_CONTROL, KEYUP]]);
    assert.equal(await page.textContent('#modLabel'), 'ctrl held');
  }
  await page.clock.runFor(400);
  await page.click('#chips button[data-mod="ctrl"]');
  assert.equal(await page.textContent('#modLabel'), 'none held');
});

test('the fader: the first "+" from the middle asks for 0.292, a drag back down for 0.25', async (t) => {
  const { sim, page } = await paired(t, (s) => s.send({ op: 'sink', level: 0.25, mute: false }));
  await page.click('nav button:has-text("Media")');
  await page.locator('#volPercent', { hasText: '25%' }).waitFor();
  const levels = () => sim.lines.filter((l) => l.ev === 'volume').map((l) => l.level);
  await page.click('#volUp');
  await page.locator('#volPercent', { hasText: '29%' }).waitFor();
  const fader = page.locator('#fader');
  const box = await fader.boundingBox();
  const height = await fader.evaluate((f) => f.clientHeight);
  await page.mouse.move(box.x + 36, box.y + 100);
  await page.mouse.down();
  await page.mouse.move(box.x + 36, box.y + 100 + 0.04 * height);
  await page.mouse.up();
  const deadline = Date.now() + 3000;
  while (!levels().includes(0.25) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  assert.deepEqual([...new Set(levels())], [0.292, 0.25]);
});

test('a window title from the PC shows as text and runs nothing', async (t) => {
  const title = '<img src=x onerror="document.title=\'pwned\'">';
  const { page } = await paired(t, (s) => s.send({ op: 'windows', windows: [{ hwnd: 7, title, pid: 4242, exe: 'evil.exe' }] }));
  await page.click('nav button:has-text("Apps")');
  await page.locator('#appList .name', { hasText: 'src=x' }).waitFor();
  assert.equal(await page.textContent('#appList .name'), title);
  assert.equal(await page.locator('#appList img').count(), 0);
  assert.equal(await page.title(), 'Zolmar PC Remote');
});

// The words of every visible button and label that take more than one line, or do not fit their
// box; and each checkbox that does not sit right before its own words.
function layoutFaults() {
  const faults = [];
  const visible = (node) => node.getClientRects().length > 0 && getComputedStyle(node).visibility !== 'hidden';
  // An open sheet covers the page: only what it shows counts.
  const shown = document.querySelector('.sheet:not([hidden])') ?? document;
  for (const node of shown.querySelectorAll('button, label')) {
    if (!visible(node)) continue;
    const text = node.textContent.trim();
    for (const child of node.childNodes) {
      if (child.nodeType !== Node.TEXT_NODE || !child.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(child);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.bottom)));
      if (lines.size > 1) faults.push(`"${text}" takes ${lines.size} lines`);
    }
    if (node.scrollWidth > node.clientWidth + 1) faults.push(`"${text}" is wider than its box`);
    const box = node.querySelector('input[type=checkbox]');
    if (node.tagName === 'LABEL' && box) {
      const range = document.createRange();
      range.selectNodeContents(node.lastChild);
      const words = range.getBoundingClientRect();
      const check = box.getBoundingClientRect();
      // From the box's middle, since a stretched input draws its box in the middle of its room.
      const gap = words.left - (check.left + check.right) / 2;
      const drift = Math.abs((words.top + words.bottom) / 2 - (check.top + check.bottom) / 2);
      if (gap < 0 || gap > 24 || drift > 4) faults.push(`"${text}": ${Math.round(gap)} px from its checkbox, ${Math.round(drift)} px off its middle`);
    }
  }
  return faults;
}

for (const viewport of [{ width: 360, height: 640 }, { width: 390, height: 844 }]) {
  const size = `${viewport.width}x${viewport.height}`;
  test(`at ${size} each tab and the pointer settings fit their labels on one line; saved as screenshots`, async (t) => {
    const { sim, page } = await paired(t, async (s) => {
      s.send({ op: 'sink', level: 0.36, mute: false });
      s.send({ op: 'windows', windows: [{ hwnd: 1, title: 'Notes - draft.txt', pid: 300, exe: 'notes.exe' }, { hwnd: 2, title: 'Music', pid: 301, exe: 'player.exe' }] });
      s.send({ op: 'machine', hostname: HOST_NAME, memory: { used_mb: 6000, total_mb: 16000, percent: 37 } });
    }, { viewport });
    const exec = (cmd) => value(sim.call('remote_exec', { args: { cmdJson: cmd } }));
    await exec({ cmd: 'macros_save', macro: { name: 'Greeting', steps: [{ type: 'text', text: 'Hello' }, { type: 'combo', keys: ['ctrl', 's'] }] } });
    await exec({ cmd: 'shortcuts_save', shortcut: { name: 'Terminal', target: 'xterm' } });
    await page.locator('#macroList .name', { hasText: 'Greeting' }).waitFor({ state: 'attached' });
    mkdirSync(ARTIFACTS, { recursive: true });
    const save = async (name) => {
      const shot = await page.screenshot();
      assert.equal(shot.subarray(1, 4).toString(), 'PNG');
      writeFileSync(join(ARTIFACTS, `phone-${size}-${name}.png`), shot);
    };
    const faults = [];
    for (const tab of TABS) {
      await page.click(`nav button:has-text("${tab}")`);
      assert.equal(await page.isVisible(`#tab-${tab.toLowerCase()}`), true);
      await page.waitForTimeout(150);
      faults.push(...(await page.evaluate(layoutFaults)).map((f) => `${tab}: ${f}`));
      await save(tab.toLowerCase());
    }
    // The fields' examples name a program this PC has.
    assert.deepEqual(await page.$$eval('#launchField, #shortcutTarget', (fields) => fields.map((f) => f.placeholder)),
      ['App, URL, or path (e.g. firefox)', 'Target (firefox, URL, path)']);
    assert.match(await page.textContent('#diag'), /^den-pc · Uptime \d+h \d+m · RAM 37% \(6000\/16000 MB\)$/);
    await page.click('#gear');
    await page.locator('#settingsSheet').waitFor();
    faults.push(...(await page.evaluate(layoutFaults)).map((f) => `settings: ${f}`));
    await save('settings');
    assert.deepEqual(faults, []);
  });
}

test('power: lock at once, a shut-down only once confirmed, the timer only with a duration', async (t) => {
  const { sim, page } = await paired(t);
  // A restart first drops any pending shutdown of the system's own.
  const power = () => sim.lines.filter((l) => l.ev === 'power' && l.op !== 'cancel_shutdown').map((l) => l.op);
  await page.click('nav button:has-text("Power")');
  await page.click('button[data-power="lock"]');
  await page.click('button[data-power="shutdown"]');
  assert.equal(await page.textContent('#confirmText'), 'Execute "shutdown" on this PC?');
  assert.equal(await page.textContent('#confirmCountdown'), 'Running in 5s...');
  await page.click('#confirmCancel');
  await page.click('#presets button:has-text("Custom")');
  await page.fill('#customHours', '0');
  await page.fill('#customMinutes', '0');
  assert.equal(await page.textContent('#timerStart'), 'Pick a duration');
  await page.click('#timerStart');
  await page.click('button[data-power="restart"]');
  await page.click('#confirmOk');
  const deadline = Date.now() + 3000;
  while (power().length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  assert.deepEqual(power(), ['lock_session', 'restart_now']);
  assert.equal(await page.isHidden('#timerRunning'), true, 'no timer was set');
});

// What the desktop was given to type, with "⌫" for each backspace and "⏎" for Enter.
const typed = (sim) => sim.lines.filter((l) => l.ev === 'input').flatMap((l) => l.records)
  .filter((r) => r.kind === 'key' && !(r.flags & KEYUP))
  .map((r) => (r.flags & KEYEVENTF_UNICODE ? String.fromCharCode(r.scan) : { 8: '⌫', 13: '⏎' }[r.vk] ?? '?'))
  .join('');

test('text: sent whole, or live as backspaces and the rest after what the PC already has', async (t) => {
  const { sim, page } = await paired(t);
  const typedSoon = async (want) => {
    const deadline = Date.now() + 3000;
    while (typed(sim) !== want && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    return typed(sim);
  };
  await page.click('nav button:has-text("Keys")');
  await page.fill('#textField', 'abc');
  await page.click('#textSend');
  assert.equal(await typedSoon('abc'), 'abc');
  assert.equal(await page.inputValue('#textField'), '');

  await page.check('#live');
  await page.fill('#textField', 'hello');
  await page.fill('#textField', 'help!');
  await page.press('#textField', 'Enter');
  assert.equal(await typedSoon('abchello⌫⌫p!⏎'), 'abchello⌫⌫p!⏎');
  assert.equal(await page.inputValue('#textField'), '');
});

test('the macro editor saves the steps as built, and the PC\'s list comes back to the page', async (t) => {
  const { sim, page } = await paired(t);
  await page.click('nav button:has-text("Decks")');
  assert.equal(await page.textContent('#macroList'), 'No custom macros yet.');
  await page.click('#macroNew');
  await page.click('#macroSave');
  assert.equal(await page.textContent('#toast'), 'Name and at least 1 step required.');
  await page.fill('#macroName', '  Save all ');
  await page.fill('#stepCombo', ' ctrl, ,shift , s');
  await page.click('#stepAdd');
  await page.click('#stepKinds button[data-kind="text"]');
  await page.fill('#stepText', '<b>done</b>');
  await page.click('#stepAdd');
  await page.click('#stepKinds button[data-kind="delay"]');
  await page.fill('#stepDelay', '9000');
  await page.click('#stepAdd');
  assert.deepEqual(await page.$$eval('#stepList .name', (rows) => rows.map((r) => r.textContent)), ['ctrl+shift+s', '"<b>done</b>"', '5000ms']);
  await page.click('#macroSave');
  await page.locator('#macroList .sub', { hasText: '3 steps' }).waitFor();
  assert.equal(await page.textContent('#macroList .name'), 'Save all');
  const { macros } = await value(sim.call('remote_get_state', { args: {} }));
  assert.deepEqual(macros.map((m) => [m.name, m.steps]), [['Save all', [
    { type: 'combo', keys: ['ctrl', 'shift', 's'] }, { type: 'text', text: '<b>done</b>' }, { type: 'delay', ms: 5000 }]]]);
});

test('two fingers tap a right click; the strip and browse mode turn the wheel, a flick glides on', async (t) => {
  const { sim, page } = await paired(t);
  await holdClock(page);
  const pad = await fingers(page);
  let seen = batches(sim).length;
  await pad.down([0, 0], [40, 0]);
  await pad.up();
  assert.deepEqual((await batchesAfter(sim, seen, 1)).map((b) => b.map((r) => r.flags)), [[RIGHT_DOWN, RIGHT_UP]]);

  // Natural scrolling at 0.8: a finger moving down turns the wheel the other way, 3.2 steps a pixel.
  const wheel = (from) => batches(sim).slice(from).flat().filter((r) => r.kind === 'mouse' && r.flags === WHEEL).map((r) => r.data);
  const sum = (turns) => turns.reduce((a, b) => a + b, 0);
  const strip = await fingers(page, '#strip');
  seen = batches(sim).length;
  await strip.down([0, 0]);
  for (let y = 1; y <= 5; y++) await oneStep(sim, () => strip.move([0, y]));
  await strip.up();
  assert.equal(sum(wheel(seen)), -16, `5 px turn the wheel 16 the other way: ${wheel(seen)}`);
  assert.equal(batches(sim).slice(seen).flat().filter((r) => r.flags === MOVE_ABSOLUTE).length, 0, 'the strip never moves the pointer');

  await page.click('#modeBrowse');
  assert.equal(await page.textContent('#padTitle'), 'Browse Mode');
  seen = batches(sim).length;
  await pad.down([0, 0]);
  for (let y = 5; y <= 40; y += 5) {
    await page.clock.runFor(10);
    await oneStep(sim, () => pad.move([0, -y]));
  }
  await pad.up();
  const flicked = sum(wheel(seen));
  assert.ok(flicked > 0 && wheel(seen).every((d) => d > 0), `an upward flick scrolls: ${wheel(seen).join()}`);
  await page.clock.runFor(500);
  const deadline = Date.now() + 10000;
  while (sum(wheel(seen)) < flicked + 5 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  assert.ok(sum(wheel(seen)) >= flicked + 5 && wheel(seen).every((d) => d > 0), `the glide turns on after the lift: ${sum(wheel(seen)) - flicked} more`);
  assert.equal(batches(sim).slice(seen).flat().filter((r) => r.flags & (LEFT_DOWN | RIGHT_DOWN)).length, 0, 'no click');
});
