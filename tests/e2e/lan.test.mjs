// The PC Remote LAN server through the harness, with real clients over loopback: the exact HTTP
// bytes, the pairing details and their QR code, pairing and its limits, pushes, stops and a soak.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { value } from './lib/sim.mjs';
import { advance, flood, lanOn, lanState, Phone, rawHttp } from './lib/lan.mjs';

const repo = join(import.meta.dirname, '..', '..');
const PAGE = readFileSync(join(repo, 'pages', 'phone.html'));

function answer(status, type, body) {
  const bytes = Buffer.from(body);
  return Buffer.concat([Buffer.from(`HTTP/1.1 ${status}\r\nContent-Type: ${type}\r\nContent-Length: ${bytes.length}\r\n` +
    'Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\nConnection: close\r\n\r\n'), bytes]);
}
const PAGE_ANSWER = answer('200 OK', 'text/html; charset=utf-8', PAGE);
const NOT_FOUND = answer('404 Not Found', 'text/plain; charset=utf-8', 'Not found');

const MOUSEEVENTF_LEFTDOWN = 0x0002;
const MOUSEEVENTF_LEFTUP = 0x0004;
const wrongPin = (pin) => (pin === '000000' ? '000001' : '000000');
const remoteStates = (sim) => sim.lines.filter((l) => l.ev === 'eval' && l.script.includes("CustomEvent('zm-remote-state'"));
const threadsOf = (sim) => readdirSync(`/proc/${sim.proc.pid}/task`).length;

async function eventually(check, what, ms = 3000) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) assert.fail(`not within ${ms} ms: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

test('HTTP answers are exact to the byte', async () => {
  const { sim, lan } = await lanOn();
  try {
    const cases = [
      ['GET /health HTTP/1.1\r\nHost: pc\r\n\r\n', answer('200 OK', 'application/json', '{"ok":true}')],
      ['GET / HTTP/1.1\r\n\r\n', PAGE_ANSWER],
      ['get /index.html?x=1 HTTP/1.1\r\n\r\n', PAGE_ANSWER],
      ['POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n', NOT_FOUND],
      ['GET /ws HTTP/1.1\r\nHost: pc\r\n\r\n', NOT_FOUND],
      ['GET /phone.html HTTP/1.1\r\n\r\n', NOT_FOUND],
    ];
    for (const [request, expected] of cases) {
      const got = await rawHttp(lan.port, request);
      assert.ok(got.equals(expected), `${JSON.stringify(request)} answered ${JSON.stringify(got.subarray(0, 200).toString())}`);
    }
  } finally {
    await sim.quit();
  }
});

test('the pairing details: PIN and token formats, a LAN address, a QR code of the link, another port when the fixed one is taken', async () => {
  // The harness in a network of its own, where nothing can reach it, with one private address
  // that every route leaves from (on loopback: kernels without dummy interfaces have that too).
  const lanNet = 'ip link set lo up && ip addr add 10.77.0.2/24 dev lo && ip route add default dev lo src 10.77.0.2 && ' +
    'exec "$0" "$@"';
  const { sim, lan } = await lanOn({ wrap: ['unshare', process.getuid() === 0 ? '-n' : '-rn', 'sh', '-c', lanNet] });
  const dir = mkdtempSync(join(tmpdir(), 'zolmar-qr-'));
  try {
    assert.match(lan.pin, /^\d{6}$/);
    assert.match(lan.token, /^[0-9a-f]{48}$/);
    assert.deepEqual(lan.urls, [`http://10.77.0.2:${lan.port}/?t=${lan.token}`]);
    assert.equal(lan.primaryUrl, lan.urls[0]);
    writeFileSync(join(dir, 'qr.svg'), lan.qrSvg);
    execFileSync('rsvg-convert', ['-o', join(dir, 'qr.png'), join(dir, 'qr.svg')]);
    const decoded = execFileSync('zbarimg', ['--raw', '-q', join(dir, 'qr.png')], { encoding: 'utf8', stdio: 'pipe' }).trim();
    assert.equal(decoded, lan.primaryUrl);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await sim.quit();
  }

  // Taken here, or by another test's server: either way this one listens elsewhere.
  const holder = net.createServer();
  await new Promise((resolve) => { holder.once('error', resolve); holder.listen(57420, '0.0.0.0', resolve); });
  const moved = await lanOn();
  try {
    assert.notEqual(moved.lan.port, 57420);
    assert.deepEqual(moved.lan.urls, [`http://127.0.0.1:${moved.lan.port}/?t=${moved.lan.token}`]);
    assert.equal((await rawHttp(moved.lan.port, 'GET /health HTTP/1.1\r\n\r\n')).toString().split('\r\n\r\n')[1], '{"ok":true}');
  } finally {
    await moved.sim.quit();
    holder.close();
  }
});

test('pairing by token: the seven welcome frames, exactly as sent', async () => {
  const { sim, lan } = await lanOn();
  try {
    sim.send({ op: 'machine', hostname: 'den-pc' });
    sim.send({ op: 'sink', level: 0.25, mute: false });
    await value(sim.call('remote_set_settings', { args: { inputDevice: 'virtual' } }));
    const decks = (await value(sim.call('remote_get_state', { args: {} }))).decks;
    const phone = new Phone(lan.port);
    const welcome = await phone.pair(lan.token);
    assert.deepEqual(welcome.filter((_, i) => i !== 3), [
      '{"pc_name":"den-pc","t":"auth_ok"}',
      '{"mute":false,"pc_name":"den-pc","t":"status_update","volume":0.25}',
      '{"macros":[],"t":"macros_update"}',
      '{"shortcuts":[],"t":"shortcuts_update"}',
      '{"input_device":"virtual","t":"settings_update","virtual_device_tag":"0x5A4D5243"}',
      '{"active":false,"duration":0,"remaining":0.0,"t":"shutdown_timer_update"}',
    ]);
    assert.ok(welcome[3].startsWith('{"decks":['));
    assert.deepEqual(JSON.parse(welcome[3]), { decks, t: 'decks_update' });
    assert.equal(await phone.next(150), null, 'nothing more');
    assert.equal((await lanState(sim)).clientCount, 1);
    await phone.close();
  } finally {
    await sim.quit();
  }
});

test('before pairing only "auth" counts; a PIN with blanks pairs; the lock-out follows the simulated clock', async () => {
  const { sim, lan } = await lanOn();
  try {
    const phone = new Phone(lan.port);
    assert.equal(await phone.opened, true);
    for (const message of [{ t: 'mouse_move', dx: 5, dy: 5, req_id: 1 }, { cmd: 'keyboard_key', key: 'a' }, { t: 7, cmd: 'auth', token: lan.token }]) {
      phone.send(message);
      assert.equal(await phone.next(), '{"message":"Authentication required.","t":"auth_err"}', JSON.stringify(message));
    }
    const wrong = wrongPin(lan.pin);
    for (const left of [4, 3, 2, 1]) {
      phone.send({ t: 'auth', pin: wrong });
      assert.equal(await phone.next(), `{"attempts_left":${left},"locked":false,"message":"Invalid PIN or token (${left} attempts left).","retry_after":0,"t":"auth_err"}`);
    }
    phone.send({ t: 'auth', pin: wrong });
    assert.equal(await phone.next(), '{"attempts_left":0,"locked":true,"message":"Too many failed attempts. Locked for 60s.","retry_after":60,"t":"auth_err"}');
    await advance(sim, 59000);
    phone.send({ t: 'auth', pin: lan.pin });
    assert.equal(await phone.next(), '{"locked":true,"message":"Too many failed attempts. Wait 1s.","retry_after":1,"t":"auth_err"}');
    await advance(sim, 1000);
    phone.send({ t: 'AUTH', pin: `  ${lan.pin}\t` });
    assert.equal(JSON.parse(await phone.next()).t, 'auth_ok');
    assert.ok(!sim.lines.some((l) => l.ev === 'input'), 'nothing was injected before pairing');
    await phone.close();
  } finally {
    await sim.quit();
  }
});

test('thirty wrong PINs in a day from any addresses stop PIN pairing until the oldest is a day old; the PIN shown stays and the link still pairs', async () => {
  const { sim, lan } = await lanOn();
  try {
    const before = remoteStates(sim).length;
    const wrong = wrongPin(lan.pin);
    // Three from each of ten addresses, a minute apart: no address is ever locked out, and no
    // burst is ever seen.
    for (let host = 1; host <= 10; host++) {
      const phone = new Phone(lan.port, { localAddress: `127.0.1.${host}` });
      assert.equal(await phone.opened, true);
      for (let i = 0; i < 3; i++) {
        phone.send({ t: 'auth', pin: wrong });
        assert.equal((await phone.nextJson())?.attempts_left, 4 - i);
      }
      await phone.close();
      await advance(sim, 60_000);
    }
    const late = new Phone(lan.port, { localAddress: '127.0.2.1' });
    assert.equal(await late.opened, true);
    late.send({ t: 'auth', pin: lan.pin });
    assert.deepEqual(await late.nextJson(), { locked: true, message: 'PIN pairing is paused after too many failed attempts. Wait 23 h 50 min or pair with the link.', retry_after: 85800, t: 'auth_err' });
    assert.equal((await lanState(sim)).pin, lan.pin, 'the PIN shown stays');
    assert.equal(remoteStates(sim).length, before, 'nothing changed for the main window');
    assert.equal(JSON.parse((await late.pair(lan.token))[0]).t, 'auth_ok');
    await late.close();
    // A day after the first wrong PINs, the PIN is compared again.
    await advance(sim, 85_800_000);
    const next = new Phone(lan.port, { localAddress: '127.0.2.2' });
    assert.equal(await next.opened, true);
    next.send({ t: 'auth', pin: lan.pin });
    assert.equal((await next.nextJson())?.t, 'auth_ok');
    await next.close();
  } finally {
    await sim.quit();
  }
});

test('a page of another origin is refused with 403; connections are capped per address, and a full server makes room for a phone that pairs', async () => {
  const { sim, lan } = await lanOn();
  const phones = [];
  try {
    const foreign = new Phone(lan.port, { origin: 'http://evil.example' });
    assert.equal(await foreign.opened, false);
    assert.equal(foreign.status, 403);
    const own = new Phone(lan.port, { origin: `http://127.0.0.1:${lan.port}` });
    assert.equal(await own.opened, true);
    await own.close();

    const open = (localAddress) => { const p = new Phone(lan.port, { localAddress }); phones.push(p); return p.opened; };
    assert.deepEqual(await Promise.all(Array.from({ length: 8 }, () => open('127.0.0.1'))), Array(8).fill(true));
    assert.equal(await open('127.0.0.1'), false, 'a ninth from the same address');
    for (let host = 2; host <= 4; host++) {
      assert.deepEqual(await Promise.all(Array.from({ length: 8 }, () => open(`127.0.0.${host}`))), Array(8).fill(true));
    }
    // 32 connections that have not paired: the oldest gives way to a phone on a fifth address.
    const phone = new Phone(lan.port, { localAddress: '127.0.0.9' });
    phones.push(phone);
    assert.equal(JSON.parse((await phone.pair(lan.token))[0]).t, 'auth_ok');
    assert.equal(await phones[0].closed, 1006, 'the oldest was dropped at once, without a closing handshake');
    assert.equal((await lanState(sim)).clientCount, 1);
  } finally {
    await Promise.all(phones.map((p) => p.close()));
    await sim.quit();
  }
});

// A phone as the page goes about it, from its own address: it loads the page, checks "/health"
// twice, opens its session and sends the token 150 ms after the session opened. Whether it paired.
async function pairAsThePageDoes(port, token, localAddress) {
  const get = (path) => rawHttp(port, `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`, { localAddress })
    .then((answer) => answer.toString('latin1', 0, 15) === 'HTTP/1.1 200 OK', () => false);
  if (!(await get(`/?t=${token}`))) return false;
  await get('/health');
  await get('/health');
  const phone = new Phone(port, { localAddress });
  try {
    if (!(await phone.opened)) return false;
    await new Promise((resolve) => setTimeout(resolve, 150));
    phone.send({ t: 'auth', token });
    return (await phone.nextJson(5000))?.t === 'auth_ok';
  } finally {
    await phone.close();
  }
}

test('a phone that loads the page and pairs as the page does keeps its place while strangers on many addresses keep the server full, even after leaving sessions unpaired', async (t) => {
  const tallies = [];
  for (const [addresses, perSecond] of [[250, 7], [1000, 25]]) {
    const { sim, lan } = await lanOn({ timeoutMs: 120_000 });
    const strangers = flood(lan.port, { addresses, perSecond });
    try {
      // Under way when the phone comes: by now the strangers' connections fill every slot.
      await new Promise((resolve) => setTimeout(resolve, 6000));
      // A phone that just came, and one whose address already left two sessions unpaired (the page
      // reloaded on the PIN sheet, the Wi-Fi dropped), each left as the server saw it end.
      for (const [localAddress, leftUnpaired] of [['127.0.40.1', 0], ['127.0.40.2', 2]]) {
        for (let i = 0; i < leftUnpaired; i++) {
          const gone = new Phone(lan.port, { localAddress });
          await gone.opened;
          await gone.close();
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        let paired = 0;
        for (let i = 0; i < 10; i++) if (await pairAsThePageDoes(lan.port, lan.token, localAddress)) paired++;
        tallies.push({ addresses, perSecond, leftUnpaired, paired });
        t.diagnostic(`${addresses} addresses at ${perSecond} a second (${strangers.perSecond().toFixed(1)} opened), ` +
          `${leftUnpaired} left unpaired before: paired ${paired} of 10`);
      }
    } finally {
      strangers.stop();
      await sim.quit();
    }
  }
  assert.deepEqual(tallies.filter((r) => r.paired < 9), [], 'floods and phones under which the phone paired fewer than 9 of 10 times');
});

test('a second phone gets every push, and the main window every change with the client count', async () => {
  const { sim, lan } = await lanOn();
  try {
    const first = new Phone(lan.port);
    const second = new Phone(lan.port);
    await first.pair(lan.token);
    await second.pair(lan.token);
    assert.equal((await lanState(sim)).clientCount, 2);
    const states = remoteStates(sim).length;

    const pushes = [
      [{ t: 'macros_save', macro: { name: 'Hi', steps: [{ type: 'text', text: 'hi' }] } }, 'macros_update'],
      [{ t: 'decks_save', deck: { id: 'd', name: 'D', actions: [{ id: 'a', label: 'A', code: 'UD' }] } }, 'decks_update'],
      [{ t: 'shortcuts_save', shortcut: { target: 'xterm' } }, 'shortcuts_update'],
      [{ t: 'settings_set', input_device: 'virtual' }, 'settings_update'],
      [{ t: 'volume_set', level: 0.5 }, 'status_update'],
      [{ t: 'shutdown_timer_set', seconds: 600 }, 'shutdown_timer_update'],
    ];
    for (const [message, type] of pushes) {
      first.send(message);
      const pushed = await second.nextJson();
      assert.equal(pushed?.t, type, JSON.stringify(message));
      assert.equal((await first.nextJson())?.t, type);
    }
    // Every change but the volume's is the main window's too.
    const changes = remoteStates(sim).slice(states).map((l) => JSON.parse(l.script.slice(l.script.indexOf('{detail:') + 8, -3)));
    assert.equal(changes.length, 5);
    assert.deepEqual(changes.map((c) => c.lan.clientCount), [2, 2, 2, 2, 2]);
    assert.equal(changes.at(-1).macros[0].name, 'Hi');
    assert.equal(changes.at(-1).shutdownTimer.active, true);
    await value(sim.call('remote_set_settings', { args: { inputDevice: 'native' } }));
    assert.deepEqual(await second.nextJson(), { input_device: 'native', t: 'settings_update', virtual_device_tag: '0x5A4D5243' });
    await first.close();
    await eventually(async () => (await lanState(sim)).clientCount === 1, 'the count after a phone left');
    await second.close();
  } finally {
    await sim.quit();
  }
});

test('switching LAN access or PC Remote off closes every phone at once and lets go of what it held; a new start has a new token', async () => {
  const { sim, lan } = await lanOn();
  try {
    for (const off of [['remote_set_lan', { lanEnabled: false }], ['remote_set_enabled', { enabled: false }]]) {
      const state = await lanState(sim) ?? (await value(sim.call('remote_set_enabled', { args: { enabled: true } })),
        (await value(sim.call('remote_set_lan', { args: { lanEnabled: true } }))).lan);
      const phone = new Phone(state.port);
      await phone.pair(state.token);
      const inputs = () => sim.lines.filter((l) => l.ev === 'input');
      phone.send({ t: 'mouse_down', button: 'left', req_id: 1 });
      assert.equal(JSON.parse(await phone.next()).ok, true);
      await eventually(() => inputs().at(-1)?.records[0].flags === MOUSEEVENTF_LEFTDOWN, 'the button held');
      const inputsBefore = inputs().length;
      await value(sim.call(off[0], { args: off[1] }));
      // Going away is what the switch says; no deadline of the server's closes a paired phone that
      // way, so the code alone tells that the switch closed it, however slow the machine.
      assert.equal(await phone.closed, 1001, `a Close frame, going away, on ${off[0]}`);
      await eventually(() => inputs().length > inputsBefore, 'the held button let go');
      const up = inputs().at(-1).records[0];
      assert.deepEqual([up.kind, up.flags], ['mouse', MOUSEEVENTF_LEFTUP]);
      assert.equal((await value(sim.call('remote_session_state', { args: {} }))).lanClients, 0);
    }
    await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
    const again = (await value(sim.call('remote_set_lan', { args: { lanEnabled: true } }))).lan;
    assert.notEqual(again.token, lan.token);
    const late = new Phone(again.port);
    assert.equal(await late.opened, true);
    late.send({ t: 'auth', token: lan.token });
    assert.equal((await late.nextJson()).attempts_left, 4, 'the old token fails');
    await late.close();
  } finally {
    await sim.quit();
  }
});

test('200 phones come, pair, send a command and go: no client counted and no thread left behind', async () => {
  const { sim, lan } = await lanOn();
  try {
    // Phones from eight addresses in turn, each leaving with a Close of its own, so that a loaded
    // machine finishing the last sessions late never meets the cap of eight per address.
    const cycle = async (i) => {
      const phone = new Phone(lan.port, { localAddress: `127.0.3.${(i & 7) + 1}` });
      assert.equal((await phone.pair(lan.token)).length, 7);
      phone.send({ t: 'mouse_move', dx: 1, dy: 1, req_id: i });
      assert.equal(JSON.parse(await phone.next()).req_id, i);
      await phone.leave();
    };
    // One cycle first, so that threads the program starts once for good are counted as idle.
    await cycle(-1);
    await eventually(async () => (await value(sim.call('remote_session_state', { args: {} }))).lanClients === 0, 'idle');
    const idleThreads = threadsOf(sim);
    for (let i = 0; i < 200; i++) await cycle(i);
    await eventually(async () => (await value(sim.call('remote_session_state', { args: {} }))).lanClients === 0 && threadsOf(sim) <= idleThreads,
      'no phone counted and no connection thread running', 5000);
  } finally {
    await sim.quit();
  }
});

// The head of the answer to one raw request: up to its blank line, or all that came before the close.
function answerHead(port, request) {
  return new Promise((resolve, reject) => {
    let got = Buffer.alloc(0);
    const socket = net.connect({ host: '127.0.0.1', port }, () => socket.write(request));
    const done = () => { socket.destroy(); const end = got.indexOf('\r\n\r\n'); resolve(got.subarray(0, end < 0 ? got.length : end + 2).toString('latin1')); };
    socket.setTimeout(3000, done);
    socket.on('data', (d) => { got = Buffer.concat([got, d]); if (got.includes('\r\n\r\n')) done(); });
    socket.on('error', reject);
    socket.on('close', done);
  });
}

const upgrade = (target, extra = '', version = '13') => `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n` +
  `Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: ${version}\r\n${extra}\r\n`;

test('no local server names itself: no answer of the LAN, stream or presence server carries a Server header', async () => {
  const { sim, lan } = await lanOn({ desktop: { bridge_port: 0 } });
  try {
    sim.send({ op: 'screen', monitors: [{ rect: [0, 0, 320, 180], primary: true }] });
    await value(sim.call('remote_set_screen', { args: { screenEnabled: true } }));
    const stream = await value(sim.call('remote_screen_stream_start', { args: { monitorIndex: 0, maxWidth: 320, quality: 'sharp', fps: 10 } }));
    sim.send({ op: 'bridge' });
    const bridge = (await sim.waitFor((l) => l.ev === 'bridge')).port;
    const foreign = 'Origin: https://evil.example\r\n';
    const cases = [
      ['LAN page', lan.port, 'GET / HTTP/1.1\r\n\r\n', 200],
      ['LAN health', lan.port, 'GET /health HTTP/1.1\r\n\r\n', 200],
      ['LAN unknown', lan.port, 'GET /nope HTTP/1.1\r\n\r\n', 404],
      ['LAN session', lan.port, upgrade('/ws'), 101],
      ['LAN foreign page', lan.port, upgrade('/ws', foreign), 403],
      // Refused by the WebSocket library itself.
      ['LAN old protocol', lan.port, upgrade('/ws', '', '8'), 426],
      ['LAN no key', lan.port, 'GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n', 400],
      ['stream viewer', stream.port, upgrade(`/stream?token=${stream.token}`), 101],
      ['stream old protocol', stream.port, upgrade(`/stream?token=${stream.token}`, '', '8'), 426],
      ['stream wrong token', stream.port, upgrade('/stream?token=nope'), 401],
      ['stream foreign page', stream.port, upgrade(`/stream?token=${stream.token}`, foreign), 403],
      ['stream chunked', stream.port, `GET /stream?token=${stream.token} HTTP/1.1\r\n\r\n`, 200],
      ['bridge health', bridge, `GET /presence/health HTTP/1.1\r\nHost: 127.0.0.1:${bridge}\r\n\r\n`, 200],
      ['bridge unknown', bridge, `GET /nope HTTP/1.1\r\nHost: 127.0.0.1:${bridge}\r\n\r\n`, 404],
      ['bridge foreign page', bridge, `GET /presence/health HTTP/1.1\r\nHost: 127.0.0.1:${bridge}\r\n${foreign}\r\n`, 403],
    ];
    for (const [name, port, request, status] of cases) {
      const head = await answerHead(port, request);
      assert.match(head, new RegExp(`^HTTP/1\\.1 ${status} `), `${name}: ${head}`);
      assert.doesNotMatch(head, /^server:/im, `${name}: ${head}`);
    }
  } finally {
    await sim.quit();
  }
});
