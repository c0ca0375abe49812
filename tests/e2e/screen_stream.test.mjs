// Screen sharing on the simulated desktop, seen from a page and from a raw loopback client: the
// monitor list, frame replies, and a chunked stream from the real stream server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { Sim } from './lib/sim.mjs';

const value = async (reply) => {
  const line = await reply;
  assert.equal(line.ok, true, `expected success, got ${line.error}`);
  return line.value;
};
const bytes = async (reply) => {
  const line = await reply;
  assert.equal(line.ok, true, `expected bytes, got ${line.error}`);
  return Buffer.from(line.bytes, 'base64');
};

// Sends one request and collects what arrives until `enough` says so or the server closes.
const exchange = (port, request, enough = () => false) =>
  new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    let received = Buffer.alloc(0);
    const timer = setTimeout(() => { socket.destroy(); resolve(received); }, 5000);
    socket.on('connect', () => socket.write(request));
    socket.on('data', (d) => {
      received = Buffer.concat([received, d]);
      if (enough(received)) { clearTimeout(timer); socket.destroy(); resolve(received); }
    });
    socket.on('end', () => { clearTimeout(timer); resolve(received); });
    socket.on('error', reject);
  });

test('a page lists the monitors and gets frames; with screen access off, the sharing-off header', async () => {
  const sim = new Sim();
  sim.send({ op: 'screen', monitors: [{ rect: [1920, 0, 1280, 1024] }, { rect: [0, 0, 1920, 1080], primary: true }], fill: 0xff102030 });
  const off = await bytes(sim.call('remote_screen_frame', { args: { monitorIndex: 300, maxWidth: 1280, quality: 'sharp', force: true } }));
  assert.deepEqual([...off], [3, 0xff, ...new Array(14).fill(0)]);

  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  await value(sim.call('remote_set_screen', { args: { screenEnabled: true } }));
  const monitors = await sim.call('remote_screen_monitors');
  const text = sim.texts.find((t) => t.includes(`"re":${monitors.re}`));
  assert.ok(text.includes('"value":[{"index":0,"name":"Display 1 (Primary)","x":0,"y":0,"width":1920,"height":1080,"primary":true},'
    + '{"index":1,"name":"Display 2","x":1920,"y":0,"width":1280,"height":1024,"primary":false}]'), text);

  const frame = await bytes(sim.call('remote_screen_frame', { args: { monitorIndex: 0, maxWidth: 1280, quality: 'smooth', force: true, pixelFormat: 'rgba' } }));
  assert.equal(frame.length, 16 + 1280 * 720 * 4);
  assert.deepEqual([...frame.subarray(0, 12)], [0, 0, 0x00, 0x05, 0xd0, 0x02, 0x80, 0x07, 0x38, 0x04, 2, 0]);
  assert.deepEqual([...frame.subarray(16, 20)], [0x10, 0x20, 0x30, 0xff]);
  await sim.quit();
});

test('a started stream serves a chunked viewer and refuses a wrong token', async () => {
  const sim = new Sim();
  sim.send({ op: 'screen', monitors: [{ rect: [0, 0, 320, 180], primary: true }] });
  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  await value(sim.call('remote_set_screen', { args: { screenEnabled: true } }));
  const info = await value(sim.call('remote_screen_stream_start', { args: { monitorIndex: 0, maxWidth: 320, quality: 'sharp', fps: 10 } }));
  assert.equal(info.headerBytes, 24);
  assert.match(info.token, /^[0-9a-f]{64}$/);

  const refused = await exchange(info.port, 'GET /stream?token=nope HTTP/1.1\r\n\r\n');
  assert.match(refused.toString(), /^HTTP\/1\.1 401 Unauthorized\r\n[\s\S]*\r\n\r\nunauthorized$/);

  const message = 24 + 320 * 180 * 4;
  const stream = await exchange(info.port, `GET /stream?token=${info.token} HTTP/1.1\r\nOrigin: http://127.0.0.1:5173\r\n\r\n`,
    (got) => got.length >= got.indexOf('\r\n\r\n') + 4 + 7 + 4 + message + 2);
  const head = stream.subarray(0, stream.indexOf('\r\n\r\n') + 4).toString();
  assert.match(head, /^HTTP\/1\.1 200 OK\r\n/);
  assert.match(head, /Transfer-Encoding: chunked\r\n/);
  assert.match(head, /Access-Control-Allow-Origin: http:\/\/127\.0\.0\.1:5173\r\n/);
  const body = stream.subarray(head.length);
  const sizeLine = (message + 4).toString(16) + '\r\n';
  assert.equal(body.subarray(0, sizeLine.length).toString(), sizeLine);
  assert.equal(body.readUInt32LE(sizeLine.length), message);
  assert.equal(body[sizeLine.length + 4], 0);  // a whole picture first

  const stopped = bytes(sim.call('remote_screen_frame', { args: { monitorIndex: 0, maxWidth: 320, quality: '', force: false, streamAction: 'STOP' } }));
  assert.deepEqual([...(await stopped)], [0xfa, 0]);
  await sim.quit();
});
