// Presence's browser bridge over real HTTP on 127.0.0.1, driven with curl and raw sockets, on
// the simulated desktop. The suite runs in a network namespace of its own, so the bridge's own
// port is free for it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { connect } from 'node:net';
import { Sim, SITE } from './lib/sim.mjs';

const PORT = 47831;

// curl's whole response, head and body, exactly as received.
const curl = (args, input) => new Promise((resolve, reject) => {
  const child = execFile('curl', ['-sS', '-i', '--max-time', '10', '-H', 'Expect:', ...args],
    { encoding: 'latin1', maxBuffer: 1 << 20 }, (err, stdout, stderr) => (err ? reject(new Error(stderr || err.message)) : resolve(stdout)));
  if (input !== undefined) child.stdin.end(input);
});

// One raw request; resolves with every byte received until the server closes.
const raw = (port, request) => new Promise((resolve, reject) => {
  const socket = connect(port, '127.0.0.1');
  const chunks = [];
  socket.setTimeout(10000, () => socket.destroy(new Error('no close from the bridge')));
  socket.on('data', (d) => chunks.push(d));
  socket.on('error', reject);
  socket.on('close', () => resolve(Buffer.concat(chunks).toString('latin1')));
  socket.write(request);
});

const head = (status, type, length, origin) => `HTTP/1.1 ${status}\r\nContent-Type: ${type}\r\n`
  + `Content-Length: ${length}\r\nAccess-Control-Allow-Origin: ${origin}\r\n`
  + 'Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type\r\n'
  + 'Access-Control-Allow-Private-Network: true\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n';
const reply = (status, body, origin = SITE) => head(status, 'application/json', body.length, origin) + body;
const refusal = (status, error, origin = SITE) => reply(status, `{"ok":false,"error":"${error}"}`, origin);

const bridgeState = async (sim) => {
  const seen = sim.lines.length;
  sim.send({ op: 'bridge' });
  await sim.waitFor((l) => l.ev === 'bridge' && sim.lines.indexOf(l) >= seen);
  return sim.lines.filter((l) => l.ev === 'bridge').at(-1);
};

const startBridge = async (desktop = { bridge_port: PORT }) => {
  const sim = new Sim({ desktop });
  const { port } = await bridgeState(sim);
  return { sim, port, url: (path) => `http://127.0.0.1:${port}${path}` };
};

test('health answers byte for byte on the bridge port, with the origin the table allows', async () => {
  const { sim, port, url } = await startBridge();
  assert.equal(port, PORT);
  const health = `{"app":"zolmar-desktop","enabled":false,"ok":true,"port":${PORT},"version":"1.10.1"}`;
  const origins = [
    [[], reply('200 OK', health)],
    [['-H', 'Origin: chrome-extension://abcdefgh'], reply('200 OK', health, 'chrome-extension://abcdefgh')],
    [['-H', 'Origin: http://localhost:8080'], reply('200 OK', health, 'http://localhost:8080')],
    [['-H', `Origin: ${SITE}`], reply('200 OK', health, SITE)],
    [['-H', 'Origin: http://localhost'], refusal('403 Forbidden', 'origin_forbidden')],
    [['-H', 'Origin: http://127.0.0.1:80x'], refusal('403 Forbidden', 'origin_forbidden')],
    [['-H', 'Origin: https://evil.example'], refusal('403 Forbidden', 'origin_forbidden')],
  ];
  for (const [args, expected] of origins)
    assert.equal(await curl([...args, url('/presence/health?from=test')]), expected, args.join(' '));
  assert.equal(await curl(['-X', 'OPTIONS', '-H', 'Origin: chrome-extension://abc', url('/presence/browser')]),
    head('204 No Content', 'text/plain', 0, 'chrome-extension://abc'));
  assert.equal(await curl(['-X', 'get', url('/presence/health')]), refusal('404 Not Found', 'not_found'));
  assert.equal(await sim.quit(), 0);
});

test('a name that only resolves to the loopback address is refused', async () => {
  const { sim, url } = await startBridge();
  for (const host of [`rebound.evil.example:${PORT}`, '127.0.0.1:80', 'localhost'])
    assert.equal(await curl(['-H', `Host: ${host}`, url('/presence/health')]), refusal('403 Forbidden', 'host_forbidden'), host);
  assert.equal((await curl(['-H', `Host: localhost:${PORT}`, url('/presence/health')])).split('\r\n')[0], 'HTTP/1.1 200 OK');
  assert.equal((await bridgeState(sim)).contact, false);
  assert.equal(await sim.quit(), 0);
});

test('reports are stored, replaced and cleared; unreadable bodies are refused and change nothing', async () => {
  const { sim, url } = await startBridge();
  const post = (body) => curl(['-H', 'Origin: chrome-extension://ext', '-H', 'Content-Type: application/json',
    '--data-binary', '@-', url('/presence/browser')], body);
  const ok = reply('200 OK', `{"enabled":false,"ok":true,"port":${PORT}}`, 'chrome-extension://ext');

  for (const body of ['{"site":"a","site":"b"}', '{"title":5}', '[]', 'not json', '{"site":"YouTube","title":"\u00ff'])
    assert.equal(await post(body), refusal('400 Bad Request', 'bad_json', 'chrome-extension://ext'), body);
  assert.deepEqual(await bridgeState(sim), { ev: 'bridge', port: PORT, running: true, contact: false, report: null });

  assert.equal(await post(JSON.stringify({ site: ' YouTube\u200B ', kind: ' Watch', title: 'Clip', artist: 'Chan', more: 1 })), ok);
  assert.deepEqual((await bridgeState(sim)).report,
    { site: 'YouTube', kind: 'watch', title: 'Clip', artist: 'Chan', appId: 'youtube', icon: null });
  assert.equal((await bridgeState(sim)).contact, true);

  assert.equal(await post('{"site":"Radio","artist":"Band","kind":"podcast","appId":"radio app"}'), ok);
  assert.deepEqual((await bridgeState(sim)).report,
    { site: 'Radio', kind: 'music', title: '', artist: 'Band', appId: 'radioapp', icon: null });
  assert.equal(await post('{"site":"Radio","title":"x","playing":false}'), ok);
  assert.equal((await bridgeState(sim)).report, null);
  assert.equal(await sim.quit(), 0);
});

test('oversized bodies and heads are refused with the whole reply', async () => {
  const { sim, port, url } = await startBridge();
  const body = '{"site":"Radio","artist":"Band"}';
  const post = (size) => curl(['-H', 'Content-Type: application/json', '--data-binary', '@-', url('/presence/browser')],
    body.padEnd(size, ' '));
  assert.equal((await post(32768)).split('\r\n')[0], 'HTTP/1.1 200 OK');
  assert.equal(await post(32769), refusal('413 Payload Too Large', 'payload_too_large'));
  assert.equal(await post(200000), refusal('413 Payload Too Large', 'payload_too_large'));
  assert.equal(await raw(port, `GET /presence/health HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX: ${'x'.repeat(9000)}`),
    refusal('431 Request Header Fields Too Large', 'headers_too_large'));
  assert.equal(await sim.quit(), 0);
});

test('with its port taken the bridge serves on another, and a slow client does not hold up the next', async () => {
  const first = await startBridge();
  const second = await startBridge();
  // A client that sends a byte now and then, never finishing its head.
  const slow = connect(second.port, '127.0.0.1');
  slow.on('error', () => {});
  const trickle = setInterval(() => slow.write('G'), 300);
  let codes;
  try {
    assert.equal(first.port, PORT);
    assert.notEqual(second.port, PORT);
    assert.notEqual(second.port, 0);
    const health = `{"app":"zolmar-desktop","enabled":false,"ok":true,"port":${second.port},"version":"1.10.1"}`;
    let slowOpen = true;
    const slowClosed = new Promise((resolve) => slow.on('close', () => { slowOpen = false; resolve(); }));
    await new Promise((resolve) => slow.on('connect', resolve));
    const answer = await curl([second.url('/presence/health')]);
    // Answered while the slow client is still held: a bridge serving one client at a time would
    // answer only once it had dropped the slow one, 5 s after accepting it, and that is what a
    // slow machine has to spare for curl.
    const answeredBeside = slowOpen;
    assert.equal(answer, reply('200 OK', health));
    assert.ok(answeredBeside, 'the slow client was dropped before the next was answered');
    await slowClosed;
  } finally {
    // A failure above must not leave the trickle and both programs keeping the run alive.
    clearInterval(trickle);
    slow.destroy();
    codes = [await first.sim.quit(), await second.sim.quit()];
  }
  assert.deepEqual(codes, [0, 0]);
});
