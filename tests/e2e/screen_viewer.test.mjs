// The viewer's side of screen sharing on real components: Xvfb with openbox, the suite's X probe
// client (what reaches a window), xclip (another clipboard client) and xdotool (the local user's
// pointer and keys). The core runs in `zolmar-sim --platform linux`; its monitors and secure
// desktop stay simulated (one 1920x1080 monitor, as the display), its clock moves by `advance`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync, execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { Desktop, waitFor } from './lib/desktop.mjs';
import { startProbe, checkRemoteKeys } from './lib/x_probe.mjs';
import { Sim, value, error, keyDown } from './lib/sim.mjs';

const VK_A = 0x41, VK_BACK = 0x08, VK_LCONTROL = 0xA2;
const CURTAIN_TITLE = 'Zolmar Privacy Curtain';

const desktop = new Desktop();

const run = (cmd, args, input) =>
  execFileSync(cmd, args, { env: desktop.env(), encoding: 'utf8', timeout: 5000, input, maxBuffer: 1 << 24, stdio: [input === undefined ? 'ignore' : 'pipe', 'pipe', 'ignore'] });
const xclipRead = () => run('xclip', ['-selection', 'clipboard', '-o']);

// Another client takes the clipboard with the text; xclip serves it from a process of its own
// until someone else takes the selection. That process keeps the output streams it was given, so
// they go nowhere (a pipe would hold the call until its time-out), and it takes the selection after
// the call has returned: the text read back tells when it has.
async function xclipTake(text) {
  const r = spawnSync('xclip', ['-selection', 'clipboard', '-i'],
    { env: desktop.env(), input: text, timeout: 5000, stdio: ['pipe', 'ignore', 'ignore'] });
  assert.equal(r.status, 0);
  await waitFor('xclip to serve the text', () => {
    try {
      return xclipRead() === text;
    } catch {
      return false;  // nobody owns the clipboard yet
    }
  }, { everyMs: 10 });
}

const pointer = () => {
  const m = run('xdotool', ['getmouselocation']).match(/^x:(-?\d+) y:(-?\d+) /);
  return [Number(m[1]), Number(m[2])];
};

const keysyms = (probe) => probe.events.filter((e) => e.ev === 'key').map((e) => e.keysym);
const buttons = (probe) => probe.events.filter((e) => e.ev === 'button').map((e) => [e.button, e.down]);

// `timeoutMs`: how long the harness may run, for a test that starts it many times over.
async function sharingSim(args = [], { timeoutMs } = {}) {
  const sim = new Sim({ args: ['--platform', 'linux', ...args], env: desktop.env(), timeoutMs });
  await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
  await value(sim.call('remote_set_screen', { args: { screenEnabled: true } }));
  return sim;
}
const input = (sim, packet) => sim.call('remote_screen_input', { args: { packet } });

// The curtain windows on the display: their geometry and override-redirect state. A window
// destroyed between the listing and its own query is gone, not an error.
function curtainWindows() {
  const tree = run('xwininfo', ['-root', '-children']);
  return tree.split('\n').filter((l) => l.includes(`"${CURTAIN_TITLE}"`)).flatMap((l) => {
    const id = l.trim().split(' ')[0];
    let info;
    try {
      info = run('xwininfo', ['-id', id]);
    } catch {
      return [];
    }
    const field = (name) => info.match(new RegExp(`${name}:\\s+(.*)`))[1].trim();
    return [{
      mapped: field('Map State') === 'IsViewable',
      overrideRedirect: field('Override Redirect State') === 'yes',
      rect: [field('Absolute upper-left X'), field('Absolute upper-left Y'), field('Width'), field('Height')].map(Number),
    }];
  });
}
const curtainEvent = (sim) => sim.waitFor((l) => l.ev === 'eval' && l.script.includes('zm-remote-curtain'));

before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
});

after(async () => {
  await desktop.stop();
});

test('the viewer points, clicks, scrolls and types on the real display, and releaseAll lets go', async () => {
  const probe = await startProbe(desktop, 'Viewer probe');
  const sim = await sharingSim();
  try {
    for (const [x, y, expected] of [[0.5, 0.5, [960, 540]], [1, 1, [1919, 1079]], [-3, 2, [0, 1079]]]) {
      await value(input(sim, { t: 'move', x, y }));
      assert.deepEqual(pointer(), expected, `move to ${x},${y}`);
    }

    // Over the probe window: one wheel notch down, then two buttons held and let go in order.
    const geometry = run('xdotool', ['getwindowgeometry', String(probe.ready.window)]);
    const [left, top] = geometry.match(/Position: (\d+),(\d+)/).slice(1).map(Number);
    const over = { x: (left + 100) / 1919, y: (top + 100) / 1079 };
    await value(input(sim, { t: 'wheel', ...over, dx: 0, dy: 120 }));
    await waitFor('one scroll click', () => buttons(probe).length === 2);
    assert.deepEqual(buttons(probe), [[5, true], [5, false]]);
    await value(input(sim, { t: 'down', ...over, b: 0 }));
    await value(input(sim, { t: 'down', ...over, b: 2 }));
    await value(input(sim, { t: 'key', code: 'KeyA', down: true }));
    await waitFor('the key to be down', () => keyDown(sim, VK_A));
    await value(input(sim, { t: 'releaseAll' }));
    await waitFor('the buttons to be released', () => buttons(probe).length === 6);
    assert.deepEqual(buttons(probe).slice(2), [[1, true], [3, true], [1, false], [3, false]]);
    await waitFor('the key to be up', async () => !(await keyDown(sim, VK_A)));
    assert.deepEqual(pointer(), [960, 540], 'buttons are let go at the centre of the monitor');

    // The lowest wheel amount is a clean maximum turn the other way (ten clicks up).
    await value(input(sim, { t: 'wheel', ...over, dx: 0, dy: -2147483648 }));
    await waitFor('ten clicks up', () => buttons(probe).filter(([b, down]) => b === 4 && down).length === 10);

    // Ctrl+Alt+Backspace never arrives, whether the packet says Ctrl and Alt are held or not.
    await value(input(sim, { t: 'key', code: 'ControlLeft', down: true }));
    await value(input(sim, { t: 'key', code: 'AltLeft', down: true }));
    await value(input(sim, { t: 'key', code: 'Backspace', down: true, ctrl: true, alt: true }));
    await value(input(sim, { t: 'key', code: 'Backspace', down: true }));
    await value(input(sim, { t: 'releaseAll' }));
    await value(input(sim, { t: 'shortcut', action: 'esc' }));
    await waitFor('the marker key', () => keysyms(probe).includes('Escape'));
    assert.ok(!keysyms(probe).includes('BackSpace'), keysyms(probe).join(' '));

    assert.equal(await error(input(sim, { t: 'shortcut', action: 'ctrl_alt_del' })),
      'Windows blocks Ctrl+Alt+Del (Secure Attention Sequence) from remote input. Use Task Mgr (Ctrl+Shift+Esc) or Lock instead.');
    assert.equal(await error(input(sim, { t: 'shortcut', action: 'lock' })), 'unknown_shortcut');
  } finally {
    await sim.quit();
    probe.child.kill();
  }
});

test('the clipboard: nothing without an owner, a write other clients read, reads cut at 8000 characters', async () => {
  const sim = await sharingSim();
  try {
    assert.equal(await value(sim.call('remote_screen_clipboard_read')), '');
    await value(input(sim, { t: 'clip', text: 'héllo' }));
    assert.equal(xclipRead(), 'héllo');
    // Still the owner: a second write replaces what is served.
    await value(input(sim, { t: 'clip', text: 'second ✓' }));
    assert.equal(xclipRead(), 'second ✓');
    assert.equal(await value(sim.call('remote_screen_clipboard_read')), 'second ✓');

    const long = 'ab€'.repeat(3334).slice(0, 10000);
    await xclipTake(long);
    assert.equal(await value(sim.call('remote_screen_clipboard_read')), long.slice(0, 8000));
    // Too long for one request: the owner sends it in increments, of which only the first 8000
    // characters' worth are read.
    const huge = 'é'.repeat(700_000);
    await xclipTake(huge);
    const read = await value(sim.call('remote_screen_clipboard_read'));
    assert.ok(read === huge.slice(0, 8000), `read ${read.length} characters`);

    // The selection went to xclip; the next write takes it back.
    await value(input(sim, { t: 'clip', text: 'back' }));
    assert.equal(xclipRead(), 'back');
  } finally {
    await sim.quit();
  }
});

test('the clipboard without text reads as empty, and a text is read up to its first NUL', async () => {
  const sim = await sharingSim();
  try {
    // An owner that offers only a picture (and, as xclip does, answers any target with it).
    const png = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');
    spawnSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i'],
      { env: desktop.env(), input: png, timeout: 5000, stdio: ['pipe', 'ignore', 'ignore'] });
    await waitFor('xclip to serve the picture', () => {
      try {
        return run('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o']).includes('image/png');
      } catch {
        return false;
      }
    }, { everyMs: 10 });
    assert.equal(await value(sim.call('remote_screen_clipboard_read')), '');

    await xclipTake('before\0after');
    assert.equal(await value(sim.call('remote_screen_clipboard_read')), 'before');
  } finally {
    await sim.quit();
  }
});

test('Enter from the keypad arrives as KP_Enter, the main Enter as Return', async () => {
  const probe = await startProbe(desktop, 'Enter probe');
  const sim = await sharingSim();
  try {
    for (const code of ['NumpadEnter', 'Enter']) {
      await value(input(sim, { t: 'key', code, down: true }));
      await value(input(sim, { t: 'key', code, down: false }));
    }
    await waitFor('two keys', () => keysyms(probe).length === 2);
    assert.deepEqual(keysyms(probe), ['KP_Enter', 'Return']);
  } finally {
    await sim.quit();
    probe.child.kill();
  }
});

test('each key-down of the viewer is one press, a held key does not repeat; the local keyboard repeats as before', async () => {
  await checkRemoteKeys(desktop, {
    open: async () => {
      // Program start, the probe window and 3 s of watching, on a slow machine.
      const sim = await sharingSim([], { timeoutMs: 60000 });
      return { sim, send: (packet) => value(input(sim, packet)), end: () => value(input(sim, { t: 'releaseAll' })) };
    },
    code: 'Backspace', keysym: 'BackSpace', vk: VK_BACK,
  });
});

test('stopping the stream lets go of a key the viewer holds', async () => {
  const sim = await sharingSim();
  try {
    await value(input(sim, { t: 'key', code: 'ControlLeft', down: true }));
    await waitFor('the key to be down', () => keyDown(sim, VK_LCONTROL));
    await value(sim.call('remote_screen_stream_stop'));
    await waitFor('the key to be up', async () => !(await keyDown(sim, VK_LCONTROL)));
  } finally {
    await sim.quit();
  }
});

test('the curtain is unsupported on X11 unless the test switch shows its window', async () => {
  const sim = await sharingSim();
  try {
    assert.equal(await error(sim.call('remote_screen_curtain', { args: { enabled: true } })), 'curtain_unsupported');
    assert.deepEqual(curtainWindows(), []);
    assert.equal(await value(sim.call('remote_screen_curtain', { args: { enabled: false } })), false);
  } finally {
    await sim.quit();
  }
});

test('the curtain window covers the screen and ends on local moves, Ctrl+Alt+Esc and the secure desktop', async () => {
  const sim = await sharingSim(['--curtain', 'test']);
  const raise = async () => {
    run('xdotool', ['mousemove', '500', '500']);
    assert.equal(await value(sim.call('remote_screen_curtain', { args: { enabled: true } })), true);
    await waitFor('the curtain window', () => curtainWindows().length === 1 && curtainWindows()[0].mapped);
    sim.send({ op: 'advance', ms: 250 });
    await sleep(100);
  };
  const ended = async (reason, from) => {
    const line = await sim.waitFor((l) => l.ev === 'eval' && l.script.includes('zm-remote-curtain') && sim.lines.indexOf(l) >= from);
    assert.equal(line.window, 'main');
    assert.equal(line.script, `window.dispatchEvent(new CustomEvent('zm-remote-curtain',{detail:{"active":false,"reason":"${reason}"}}))`);
    await waitFor('the window to go', () => curtainWindows().length === 0);
  };
  try {
    await raise();
    assert.deepEqual(curtainWindows(), [{ mapped: true, overrideRedirect: true, rect: [0, 0, 1920, 1080] }]);
    assert.equal(await value(sim.call('remote_screen_curtain', { args: { enabled: true } })), true);
    assert.equal(curtainWindows().length, 1, 'a second start shows no second window');

    // The viewer's own moves are not the user's.
    await value(input(sim, { t: 'move', x: 0.9, y: 0.9 }));
    await value(input(sim, { t: 'move', x: 0.25, y: 0.5 }));
    await sleep(150);
    assert.deepEqual(pointer(), [480, 540]);
    assert.equal(curtainWindows().length, 1);
    // Once the injection has settled, 18 px is not a move of the user's; 19 px is.
    sim.send({ op: 'advance', ms: 50 });
    await sleep(100);
    run('xdotool', ['mousemove', '498', '522']);
    await sleep(150);
    assert.equal(curtainWindows().length, 1);
    assert.ok(!sim.lines.some((l) => l.ev === 'eval' && l.script.includes('zm-remote-curtain')));
    let from = sim.lines.length;
    run('xdotool', ['mousemove', '517', '522']);
    await ended('local_mouse', from);

    await raise();
    from = sim.lines.length;
    run('xdotool', ['keydown', 'ctrl+alt+Escape']);
    try {
      await ended('ctrl_alt_esc', from);
    } finally {
      run('xdotool', ['keyup', 'ctrl+alt+Escape']);
    }

    await raise();
    from = sim.lines.length;
    sim.send({ op: 'screen', secure: true });
    await ended('desktop_locked', from);
    sim.send({ op: 'screen', secure: false });

    // Taken down by the page: no event.
    await raise();
    from = sim.lines.length;
    assert.equal(await value(sim.call('remote_screen_curtain', { args: { enabled: false } })), false);
    await waitFor('the window to go', () => curtainWindows().length === 0);
    await sleep(100);
    assert.ok(!sim.lines.slice(from).some((l) => l.ev === 'eval' && l.script.includes('zm-remote-curtain')));
  } finally {
    await sim.quit();
  }
});

test('a curtain start that times out leaves it off, and the next start shows it', async () => {
  const sim = new Sim();
  try {
    await value(sim.call('remote_set_enabled', { args: { enabled: true } }));
    await value(sim.call('remote_set_screen', { args: { screenEnabled: true } }));
    sim.send({ op: 'curtain_window', delay_ms: 2300 });
    assert.equal(await error(sim.call('remote_screen_curtain', { args: { enabled: true } })), 'curtain_timeout');
    sim.send({ op: 'curtain_window', delay_ms: 0 });
    assert.equal(await value(sim.call('remote_screen_curtain', { args: { enabled: true } })), true);
    // The late window is destroyed without being shown; the second one stays.
    await sim.waitFor((l) => l.ev === 'curtain_window' && l.action === 'destroyed');
    const actions = sim.lines.filter((l) => l.ev === 'curtain_window').map((l) => l.action);
    assert.deepEqual(actions, ['created', 'shown', 'created', 'destroyed']);
  } finally {
    await sim.quit();
  }
});
