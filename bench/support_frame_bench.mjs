// Support frames into the main window's page, the way a helper's viewer pulls them: the real
// program (the end-to-end build) under Xvfb, a support session running, and the page calling
// `support_screen_frame` for whole 1280x720 frames (a 1920x1080 screen scaled down, force on).
// Side by side in interleaved rounds:
//   - "page API": `window.__zm.invoke`, whose byte replies come through shared memory;
//   - "loopback HTTPS": a download of the same number of bytes from a server on 127.0.0.1.
// Prints frames per second and CPU milliseconds per frame (the program and the web engine's
// processes together) as min / median / max over the rounds. Target: at least 15 frames per
// second through the page API.
//
//   node bench/support_frame_bench.mjs   (after scripts/test.sh, or with ZOLMAR_E2E_BUILD_DIR naming an e2e/ folder)
import { readFileSync, readdirSync } from 'node:fs';
import { Desktop } from '../tests/e2e/lib/desktop.mjs';

const ROUNDS = 6;
const FRAMES = 30;
const FRAME_BYTES = 16 + 1280 * 720 * 4;
const PAGE_API = 'page API';

const PAGE = `<!doctype html><meta charset="utf-8"><title>bench</title><body><script>
const z = window.__zm;
const args = { monitorIndex: 0, maxWidth: 1280, quality: 'fast', force: true };
const paths = {
  'page API': () => z.invoke('support_screen_frame', args),
  'loopback HTTPS': async () => (await fetch('/frame.bin', { cache: 'no-store' })).arrayBuffer(),
};
const mark = (path, phase) => fetch('/mark?' + new URLSearchParams({ path, phase }), { cache: 'no-store' });
(async () => {
  try {
    await z.invoke('support_start', { helperName: 'Bench' });
    let good = true;
    const take = async (name, count) => {
      for (let i = 0; i < count; i++) {
        const b = await paths[name]();
        good = good && b instanceof ArrayBuffer && b.byteLength === ${FRAME_BYTES} && new Uint8Array(b)[0] === (name === 'loopback HTTPS' ? 7 : 0);
      }
    };
    for (const name of Object.keys(paths)) await take(name, 3);
    for (let round = 0; round < ${ROUNDS}; round++) {
      const names = Object.keys(paths);
      if (round % 2) names.reverse();
      for (const name of names) {
        await mark(name, 'start');
        await take(name, ${FRAMES});
        await mark(name, 'end');
      }
    }
    await fetch('/report', { method: 'POST', body: JSON.stringify({ what: 'done', value: good }) });
  } catch (error) {
    await fetch('/report', { method: 'POST', body: JSON.stringify({ what: 'done', value: String(error) }) });
  }
})();
</script>`;

// CPU milliseconds of a process and of every process it started, from /proc.
function cpuMs(pid) {
  const tick = 1000 / 100;  // USER_HZ
  const own = (p) => {
    try {
      const text = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      return (Number(fields[11]) + Number(fields[12])) * tick;
    } catch {
      return 0;
    }
  };
  const children = (p) => {
    const out = [];
    try {
      for (const task of readdirSync(`/proc/${p}/task`)) {
        out.push(...readFileSync(`/proc/${p}/task/${task}/children`, 'utf8').split(' ').filter(Boolean));
      }
    } catch {}
    return out;
  };
  let total = 0;
  const seen = new Set();
  const walk = (p) => {
    if (seen.has(p)) return;
    seen.add(p);
    total += own(p);
    children(p).forEach(walk);
  };
  walk(String(pid));
  return total;
}

const desktop = new Desktop();
const started = {};
const samples = {};
let app;
const frame = Buffer.alloc(FRAME_BYTES, 7);
try {
  await desktop.startDisplay();
  await desktop.startBus();
  await desktop.startNotificationServer();
  await desktop.startSite({
    '/': PAGE,
    '/frame.bin': { body: frame, headers: { 'content-type': 'application/octet-stream' } },
    '/mark': { body: '', headers: { 'content-type': 'text/plain' } },
  });
  // Each mark samples the clock and the CPU as its request arrives.
  desktop.site.prependListener('request', (req) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    if (url.pathname !== '/mark') return;
    const path = url.searchParams.get('path');
    const now = { wall: performance.now(), cpu: cpuMs(app.pid) };
    if (url.searchParams.get('phase') === 'start') {
      started[path] = now;
      return;
    }
    const seconds = (now.wall - started[path].wall) / 1000;
    (samples[path] ??= []).push({ fps: FRAMES / seconds, cpu: (now.cpu - started[path].cpu) / FRAMES });
  });
  app = desktop.launch(desktop.newHome('bench'), [], undefined, { env: { MESA_SHADER_CACHE_DISABLE: 'true' } });
  const done = (await desktop.report('done', 600000)).value;
  if (done !== true) throw new Error(`the page failed: ${done}`);
  // Of sorted values; with an even count, the mean of the two middle ones.
  const middle = (v) => (v.length ? (v[(v.length - 1) >> 1] + v[v.length >> 1]) / 2 : 0);
  const spread = (list, key) => {
    const v = list.map((s) => s[key]).sort((a, b) => a - b);
    return [v[0], middle(v), v[v.length - 1]].map((x) => x.toFixed(1).padStart(6)).join(' / ');
  };
  console.log(`${ROUNDS} rounds of ${FRAMES} frames of ${FRAME_BYTES} bytes; min / median / max`);
  console.log(`${'path'.padEnd(15)} | ${'frames per second'.padEnd(24)} | CPU ms per frame`);
  for (const [path, list] of Object.entries(samples)) {
    console.log(`${path.padEnd(15)} | ${spread(list, 'fps')} | ${spread(list, 'cpu')}`);
  }
  // Judged on the median round, as the other benchmarks judge theirs.
  const rates = (samples[PAGE_API] ?? []).map((s) => s.fps).sort((a, b) => a - b);
  const median = middle(rates);
  const met = rates.length > 0 && median >= 15;
  console.log(`target: ${PAGE_API} frames per second at least 15.00: median ${median.toFixed(2)} of ${rates.length} rounds: ${met ? 'met' : 'MISSED'}`);
  if (!met) process.exitCode = 1;
} finally {
  await desktop.stop();
}
