// Real clients of the PC Remote LAN server: a phone on the WebSocket (node `ws`) and raw HTTP.
import assert from 'node:assert/strict';
import net from 'node:net';
import WebSocket from 'ws';
import { Sim, value } from './sim.mjs';

// A simulation with PC Remote and its LAN access switched on; `lan` is what the main window shows.
export async function lanOn(options) {
  const sim = new Sim(options);
  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  const state = await value(sim.call('remote_set_lan', { args: { lanEnabled: true } }));
  assert.equal(state.lan?.running, true);
  return { sim, lan: state.lan };
}

// Moves the simulated clocks and resolves once the harness has done so, before any phone's next
// message can be read against the old time.
let nextSync = 1;
export function advance(sim, ms) {
  const id = `lan-${nextSync++}`;
  sim.send({ op: 'advance', ms });
  sim.send({ op: 'sync', id });
  return sim.waitFor((l) => l.ev === 'sync' && l.id === id);
}

export const lanState = async (sim) => (await value(sim.call('remote_get_state', { args: {} }))).lan;

// The whole answer to one request written as given, up to the server's close.
export function rawHttp(port, request, { timeoutMs = 3000, localAddress } = {}) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const socket = net.connect({ host: '127.0.0.1', port, localAddress }, () => socket.end(request));
    socket.setTimeout(timeoutMs, () => socket.destroy(new Error(`no close within ${timeoutMs} ms`)));
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('close', () => resolve(Buffer.concat(chunks)));
  });
}

// One phone: every text frame it gets, in order, and how its connection ended.
export class Phone {
  constructor(port, { origin, localAddress } = {}) {
    this.texts = [];
    this.waiters = [];
    this.ws = new WebSocket(`ws://127.0.0.1:${port}/ws`, { origin, localAddress, perMessageDeflate: false });
    this.opened = new Promise((resolve) => {
      this.ws.once('open', () => resolve(true));
      this.ws.once('unexpected-response', (req, res) => {
        this.status = res.statusCode;
        req.destroy();
        resolve(false);
      });
      this.ws.once('error', () => resolve(false));
    });
    this.closed = new Promise((resolve) => this.ws.once('close', (code) => resolve(code)));
    this.ws.on('error', () => {});
    this.ws.on('message', (data, binary) => {
      if (binary) return;
      this.texts.push(data.toString());
      this.wake();
    });
    this.ws.once('close', () => { this.ended = true; this.wake(); });
  }

  wake() {
    const waiters = this.waiters;
    this.waiters = [];
    waiters.forEach((w) => w());
  }

  send(message) { this.ws.send(JSON.stringify(message)); }

  // The next text frame not yet taken, or null when none comes within `ms`.
  async next(ms = 2000) {
    const deadline = Date.now() + ms;
    while (!this.texts.length && !this.ended && Date.now() < deadline) {
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, deadline - Date.now());
        this.waiters.push(() => { clearTimeout(timer); resolve(); });
      });
    }
    return this.texts.length ? this.texts.shift() : null;
  }

  async nextJson(ms) {
    const text = await this.next(ms);
    return text === null ? null : JSON.parse(text);
  }

  // Pairs with the token and returns the welcome frames as sent.
  async pair(token) {
    assert.equal(await this.opened, true, 'the session opens');
    this.send({ t: 'auth', token });
    const welcome = [];
    for (let i = 0; i < 7; i++) welcome.push(await this.next());
    return welcome;
  }

  // Drops the connection at once, as a phone that vanishes.
  close() {
    this.ws.terminate();
    return this.closed;
  }

  // Ends the session with a Close frame, as the page does when it is closed.
  leave() {
    this.ws.close(1000);
    return this.closed;
  }
}

// Strangers on `addresses` loopback addresses (127.6.x.y), opening `perSecond` connections a second
// from each address in turn: each asks for a session, says nothing more and goes when the server
// lets it go.
export function flood(port, { addresses, perSecond }) {
  const request = `GET /ws HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n';
  const sockets = new Set();
  const started = Date.now();
  let opened = 0;
  const timer = setInterval(() => {
    const i = opened++ % addresses;
    const localAddress = `127.6.${Math.floor(i / 250)}.${(i % 250) + 1}`;
    const socket = net.connect({ host: '127.0.0.1', port, localAddress }, () => socket.write(request));
    sockets.add(socket);
    socket.on('error', () => {});
    socket.on('data', () => {});
    socket.on('close', () => sockets.delete(socket));
  }, 1000 / perSecond);
  return {
    perSecond: () => opened / ((Date.now() - started) / 1000),
    stop() {
      clearInterval(timer);
      sockets.forEach((s) => s.destroy());
    },
  };
}
