// Start-up and set-up of the desktop shell, through the harness: hidden starts, the first run,
// the main window's address, the tray menu, and a set-up that fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SITE, Sim } from './lib/sim.mjs';
import { launch, mainOps } from './lib/desktop_sim.mjs';

const shown = (setupLines) => mainOps(setupLines).includes('show');

async function withDataDir(body) {
  const dir = mkdtempSync(join(tmpdir(), 'zolmar-start-'));
  try {
    await body(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('"--hidden" anywhere among the arguments, exactly, starts hidden', async () => {
  const cases = [
    [['zolmar-desktop'], true],
    [['zolmar-desktop', '--hidden'], false],
    [['zolmar-desktop', 'x', '--hidden', 'y'], false],
    [['--hidden'], false],
    [['zolmar-desktop', '--Hidden'], true],
    [['zolmar-desktop', '--hidden=1'], true],
    [['zolmar-desktop', ' --hidden'], true],
  ];
  for (const [argv, expectShown] of cases) {
    const { sim, setupLines } = await launch({ argv });
    assert.equal(shown(setupLines), expectShown, JSON.stringify(argv));
    // Shown or not, the window is built hidden and then only shown and focused.
    assert.deepEqual(mainOps(setupLines), expectShown ? ['create', 'show', 'focus'] : ['create']);
    assert.equal(await sim.quit(), 0);
  }
});

test('a start soon after an unattended update is hidden, and the marker is gone after it', async () => {
  const now = 1_750_000_000_000; // whole seconds, so file times are exact
  const cases = [
    [599_900, false],
    [0, false],
    [600_000, true],
    [3_600_000, true],
    [-5_000, true], // a time in the future
  ];
  for (const [ageMs, expectShown] of cases) {
    await withDataDir(async (dir) => {
      const marker = join(dir, 'updated-hidden');
      writeFileSync(marker, '1');
      const mtime = (now - ageMs) / 1000;
      utimesSync(marker, mtime, mtime);
      const { sim, setupLines } = await launch({ dataDir: dir, desktop: { wall_time_ms: now } });
      assert.equal(shown(setupLines), expectShown, `marker ${ageMs} ms old`);
      assert.equal(existsSync(marker), false);
      assert.equal(await sim.quit(), 0);
    });
  }
});

test('the first run switches start at login on once; a failed switch is retried at the next start', async () => {
  await withDataDir(async (dir) => {
    const marker = join(dir, 'autostart-set');
    const autostartLines = (lines) => lines.filter((l) => l.ev === 'autostart');

    let { sim, setupLines } = await launch({ dataDir: dir, desktop: { autostart_error: 'access denied' } });
    assert.deepEqual(autostartLines(setupLines), [{ ev: 'autostart', enable: true, ok: false }]);
    assert.equal(existsSync(marker), false);
    await sim.quit();

    ({ sim, setupLines } = await launch({ dataDir: dir }));
    assert.deepEqual(autostartLines(setupLines), [{ ev: 'autostart', enable: true, ok: true }]);
    assert.equal(readFileSync(marker, 'utf8'), '1');
    await sim.quit();

    // The user's later choice stands: it is never switched on again, hidden starts included.
    ({ sim, setupLines } = await launch({ dataDir: dir, argv: ['zolmar-desktop', '--hidden'] }));
    assert.deepEqual(autostartLines(setupLines), []);
    await sim.quit();
  });
});

test('the main window opens at the service URL of the start link\'s route', async () => {
  const q = 'src=desktop&dv=1.10.1';
  const cases = [
    [['zolmar-desktop'], `${SITE}/?${q}`],
    [['zolmar-desktop', 'zolmar://open?to=/f/1'], `${SITE}/f/1?${q}`],
    [['zolmar-desktop', 'zolmar://open?to=%2Fm%2F2%3Fa%3D1'], `${SITE}/m/2?a=1&${q}`],
    [['zolmar-desktop', 'zolmar://act?a=done&t=x&to=/g/7'], `${SITE}/g/7?${q}`],
    [['zolmar-desktop', 'zolmar://open?to=/settings'], `${SITE}/?${q}`],
    [['zolmar-desktop', 'zolmar://open?to=//evil.example/'], `${SITE}/?${q}`],
    [['zolmar-desktop', 'zolmar://signin?code=abc&state=def'], `${SITE}/?${q}`],
  ];
  for (const [argv, url] of cases) {
    const { sim, setupLines } = await launch({ argv });
    const create = setupLines.find((l) => l.ev === 'window' && l.op === 'create');
    assert.deepEqual(
      create.value,
      {
        url,
        local: false,
        title: 'Zolmar',
        visible: false,
        dark_theme: true,
        inner_size: [1180, 820],
        min_inner_size: [360, 540],
        background: [11, 7, 16, 255],
      },
      argv[1],
    );
    // The start link only chooses the route: no event reaches the page for it.
    assert.equal(setupLines.some((l) => l.ev === 'eval'), false);
    await sim.quit();
  }
});

test('the tray menu, with the start-at-login mark as the facility reports it', async () => {
  const menu = (checked) => [
    { id: 'open', kind: 'item', text: 'Open Zolmar', enabled: true },
    { id: 'stop_remote', kind: 'item', text: 'Stop PC Remote', enabled: false },
    { id: '', kind: 'separator', text: '', enabled: true },
    { id: 'autostart', kind: 'check', text: 'Start at login', enabled: true, checked },
    { id: '', kind: 'separator', text: '', enabled: true },
    { id: 'quit', kind: 'item', text: 'Quit Zolmar', enabled: true },
  ];
  const cases = [
    [{ autostart: true }, true],
    [{ autostart: false }, false],
    [{ autostart: true, autostart_error: 'unreadable' }, false],
  ];
  for (const [desktop, checked] of cases) {
    await withDataDir(async (dir) => {
      writeFileSync(join(dir, 'autostart-set'), '1'); // not the first run
      const { sim, setupLines } = await launch({ dataDir: dir, desktop });
      const tray = setupLines.find((l) => l.ev === 'tray');
      assert.deepEqual(tray, {
        ev: 'tray',
        id: 'zolmar',
        tooltip: 'Zolmar',
        icon: true,
        menu_on_left_click: false,
        menu: menu(checked),
      });
      await sim.quit();
    });
  }
});

test('a set-up that cannot build the tray or the window stops the program', async () => {
  for (const [desktop, message] of [
    [{ tray_error: 'no status notifier' }, 'Failed to setup app: no status notifier'],
    [{ window_error: 'no display' }, 'Failed to setup app: no display'],
  ]) {
    const sim = new Sim({ desktop });
    const fatal = await sim.waitFor((l) => l.ev === 'fatal');
    assert.equal(fatal.message, message);
    assert.equal(await sim.exited, 101);
    await sim.quit();
  }
});
