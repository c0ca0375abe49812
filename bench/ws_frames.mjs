// Watches a frame stream over WebSocket and prints one line: the seconds counted, the whole
// pictures (first byte 0) and all messages received in them. The first second is not counted, so
// the figure is the steady rate, not the start.
//
//   node bench/ws_frames.mjs URL SECONDS
import { createRequire } from 'node:module';

const require = createRequire(new URL('../tests/e2e/package.json', import.meta.url));
const WebSocket = require('ws');

const [url, secondsText] = process.argv.slice(2);
const seconds = Number(secondsText);
const WARM_UP_MS = 1000;

const socket = new WebSocket(url, { perMessageDeflate: false, maxPayload: 64 * 1024 * 1024 });
let counting = false;
let images = 0;
let messages = 0;
let started = 0;

socket.on('message', (data, isBinary) => {
  if (!counting || !isBinary) return;
  messages += 1;
  if (data[0] === 0) images += 1;
});
socket.on('open', () => {
  setTimeout(() => {
    counting = true;
    started = performance.now();
    setTimeout(() => {
      counting = false;
      const elapsed = (performance.now() - started) / 1000;
      console.log(`${elapsed.toFixed(3)} ${images} ${messages}`);
      socket.terminate();
    }, seconds * 1000);
  }, WARM_UP_MS);
});
socket.on('error', (error) => {
  console.log(`error ${error.message}`);
  process.exit(1);
});
// Bounded whatever the server does.
setTimeout(() => { console.log('error timed out'); process.exit(1); }, WARM_UP_MS + seconds * 1000 + 10000).unref();
