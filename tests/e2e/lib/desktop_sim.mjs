// Helpers for driving the desktop shell through the harness: one operation, the lines it caused.
import { Sim } from './sim.mjs';

let syncId = 0;

// Sends the operations, then waits until the harness has run them; resolves with the lines
// they caused, in order.
export async function step(sim, ...ops) {
  const mark = sim.lines.length;
  for (const op of ops) sim.send(op);
  const id = `sync-${++syncId}`;
  sim.send({ op: 'sync', id });
  const done = await sim.waitFor((line) => line.ev === 'sync' && line.id === id);
  return sim.lines.slice(mark, sim.lines.indexOf(done));
}

// Sends the operations and resolves, once each call has its reply and the harness has run
// everything sent, with the lines they caused (a call's reply may come from another thread,
// after the sync).
export async function run(sim, ...ops) {
  const mark = sim.lines.length;
  for (const op of ops) sim.send(op);
  for (const op of ops) if (op.op === 'call') await sim.waitFor((l) => l.re === op.id);
  await step(sim);
  return sim.lines.slice(mark);
}

// Starts the program and resolves with it and the lines its set-up wrote.
export async function launch(options = {}) {
  const sim = new Sim(options);
  const setupLines = await step(sim);
  return { sim, setupLines };
}

// The window operations on "main" among the lines, as short words ("show", "web_view_active:true").
export const mainOps = (lines) =>
  lines
    .filter((l) => l.ev === 'window' && l.window === 'main')
    .map((l) => ('value' in l && l.op !== 'create' ? `${l.op}:${l.value}` : l.op));

// The DOM events dispatched in the main window: [name, detail].
export function mainEvents(lines) {
  const out = [];
  for (const l of lines) {
    if (l.ev !== 'eval' || l.window !== 'main') continue;
    const m = l.script.match(/^window\.dispatchEvent\(new CustomEvent\('([^']+)',\{detail:(.*)\}\)\)$/s);
    if (m) out.push([m[1], JSON.parse(m[2])]);
  }
  return out;
}

export const opened = (lines) => lines.filter((l) => l.ev === 'open_url').map((l) => l.url);
