// Real desktop components for the shell tests: an Xvfb display with openbox, a private session
// bus, a notification server, a loopback HTTPS server, and the real program. Everything a test
// starts is ended by its `stop()`; every wait has a deadline.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, chmodSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const repo = join(import.meta.dirname, '..', '..', '..');
// The shell tests run the build configured for them: service origin https://127.0.0.1 and the
// suite's certificate trusted (scripts/test.sh makes it).
export const E2E_BUILD = process.env.ZOLMAR_E2E_BUILD_DIR ?? join(repo, 'build', 'e2e');
export const PROGRAM = join(E2E_BUILD, 'bin', 'zolmar-desktop');
// The program from the sanitizer build (scripts/test.sh builds it before the suite runs).
export const ASAN_PROGRAM = join(process.env.ZOLMAR_ASAN_BUILD_DIR ?? join(repo, 'build-asan'), 'bin', 'zolmar-desktop');
export const IDENTIFIER = 'vosk.zolmar.desktop';
// Where every test file leaves the screenshots it keeps.
export const ARTIFACTS = join(E2E_BUILD, 'e2e-artifacts');

// `seen` describes what there was instead, for the message of a wait that timed out.
// The processes (not this one) whose environment names a path inside `folder`.
function processesWithin(folder) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    const pid = Number(entry);
    if (!Number.isInteger(pid) || pid === process.pid) continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').some((v) => v.includes(`=${folder}/`))) pids.push(pid);
    } catch { /* ended, or not ours to read */ }
  }
  return pids;
}

export async function waitFor(what, probe, { timeoutMs = 15000, everyMs = 100, seen } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${seen ? `; there was ${JSON.stringify(seen())}` : ''}`);
    }
    await sleep(everyMs);
  }
}

function run(cmd, args, env) {
  try {
    return execFileSync(cmd, args, { env, encoding: 'utf8', timeout: 5000, stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return '';
  }
}

// Children started by one test file; stopped in reverse order.
export class Desktop {
  constructor() {
    this.children = [];
    this.root = mkdtempSync(join(tmpdir(), 'zolmar-e2e-'));
  }

  track(child) {
    this.children.push(child);
    child.on('error', () => {});
    return child;
  }

  // Xvfb on a display it picks itself (so parallel test files never collide), then openbox on it.
  // `panel` keeps that many pixels at the bottom of the screen out of the work area, as a panel
  // does.
  async startDisplay({ panel = 0 } = {}) {
    const xvfb = this.track(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] }));
    let text = '';
    xvfb.stdio[3].on('data', (d) => { text += d; });
    const display = await waitFor('Xvfb', () => (text.includes('\n') ? text.trim() : null));
    this.display = `:${display}`;
    const args = [];
    if (panel) {
      const config = join(this.root, 'openbox-rc.xml');
      writeFileSync(config, readFileSync('/etc/xdg/openbox/rc.xml', 'utf8').replace(/<margins>[\s\S]*?<\/margins>/,
        `<margins><top>0</top><bottom>${panel}</bottom><left>0</left><right>0</right></margins>`));
      args.push('--config-file', config);
    }
    // A window manager that exits while the machine is loaded is started again, and what it said
    // is kept, so a display that never gets one fails with the reason rather than a bare time-out.
    let said = '';
    let starts = 0;
    let openbox = null;
    const startOpenbox = () => {
      starts += 1;
      openbox = this.track(spawn('openbox', args, { env: { ...process.env, DISPLAY: this.display }, stdio: ['ignore', 'ignore', 'pipe'] }));
      openbox.stderr.on('data', (d) => { said = (said + d).slice(-2000); });
    };
    startOpenbox();
    try {
      await waitFor('openbox', () => {
        if (openbox.exitCode !== null || openbox.signalCode !== null) {
          if (starts >= 3) throw new Error(`openbox exited ${starts} times (last: ${openbox.exitCode ?? openbox.signalCode})`);
          startOpenbox();
          return null;
        }
        return run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], this.env()).includes('window id');
      }, { timeoutMs: 30000 });
    } catch (error) {
      throw new Error(`${error.message}; openbox said: ${said.trim() || '(nothing)'}`);
    }
  }

  // A private session bus, as dbus-run-session would give.
  async startBus() {
    const bus = this.track(spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] }));
    let text = '';
    this.busAddress = await waitFor('the session bus', () => {
      const chunk = bus.stdout.read();
      if (chunk) text += chunk.toString();
      return text.includes('\n') ? text.trim() : null;
    });
  }

  // python3-dbusmock's notification server; its calls are logged to a file of the given name
  // (`notifyCalls()` reads the last server's). Resolves with its process.
  async startNotificationServer(log = 'notify.log') {
    this.notifyLog = join(this.root, log);
    const server = this.track(spawn('/usr/bin/python3', ['-m', 'dbusmock', '--session', '-t', 'notification_daemon', '-l', this.notifyLog], {
      env: this.env(), stdio: 'ignore',
    }));
    await waitFor('the notification server', () =>
      run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications', '--object-path',
        '/org/freedesktop/Notifications', '--method', 'org.freedesktop.Notifications.GetServerInformation'], this.env()));
    return server;
  }

  notifyCalls() {
    return existsSync(this.notifyLog) ? readFileSync(this.notifyLog, 'utf8') : '';
  }

  // Emits a signal from the mock notification server, as the server does when the user acts.
  emitNotificationSignal(name, signature, args) {
    return run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications', '--object-path',
      '/org/freedesktop/Notifications', '--method', 'org.freedesktop.DBus.Mock.EmitSignal',
      'org.freedesktop.Notifications', name, signature, args], this.env());
  }

  // A user's home of its own: HOME, the XDG folders and a private runtime folder.
  newHome(name) {
    const home = join(this.root, name);
    mkdirSync(join(home, 'run'), { recursive: true });
    chmodSync(join(home, 'run'), 0o700);
    return home;
  }

  // A user PulseAudio server of its own with one null sink (48 kHz stereo, the default sink),
  // reached only through its socket; `pulseEnv()` points clients at it.
  async startPulse() {
    const home = this.newHome('pulse');
    this.pulseSocket = join(home, 'pulse.sock');
    this.track(spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1',
      '-L', 'module-null-sink rate=48000 channels=2', '-L', `module-native-protocol-unix socket=${this.pulseSocket}`], {
      env: { ...this.env(), HOME: home, XDG_RUNTIME_DIR: join(home, 'run') }, stdio: 'ignore',
    }));
    await waitFor('PulseAudio',
      () => run('pactl', ['get-sink-volume', '@DEFAULT_SINK@'], { ...this.env(), ...this.pulseEnv() }).includes('Volume'));
  }

  pulseEnv() {
    return { PULSE_SERVER: `unix:${this.pulseSocket}` };
  }

  // A desktop entry in the home that handles the MIME types (URL schemes) by appending its
  // argument to "opened.txt", made the user's default for them.
  installUrlHandler(home, mimes) {
    const apps = join(home, '.local', 'share', 'applications');
    mkdirSync(apps, { recursive: true });
    mkdirSync(join(home, '.config'), { recursive: true });
    const script = join(home, 'open-url.sh');
    writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${join(home, 'opened.txt')}"\n`, { mode: 0o755 });
    writeFileSync(join(apps, 'test-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\nMimeType=${mimes.join(';')};\n`);
    writeFileSync(join(home, '.config', 'mimeapps.list'),
      `[Default Applications]\n${mimes.map((m) => `${m}=test-browser.desktop\n`).join('')}`);
  }

  openedUrls(home) {
    const file = join(home, 'opened.txt');
    return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
  }

  env(home) {
    const env = { ...process.env, NO_AT_BRIDGE: '1', GDK_BACKEND: 'x11' };
    if (this.display) env.DISPLAY = this.display;
    if (this.busAddress) env.DBUS_SESSION_BUS_ADDRESS = this.busAddress;
    if (home) {
      Object.assign(env, {
        HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local', 'share'),
        XDG_CACHE_HOME: join(home, '.cache'), XDG_RUNTIME_DIR: join(home, 'run'),
      });
    }
    if (this.tls) Object.assign(env, { ZOLMAR_TEST_TRUST_CERT: this.tls.certFile, ZOLMAR_TEST_TRUST_HOSTS: '127.0.0.1,localhost' });
    return env;
  }

  // Starts the program; resolves with the child once it runs. Its output is kept.
  // `env` adds to the environment or, with undefined values, takes out of it.
  launch(home, args = [], program = PROGRAM, { stdin = 'ignore', env = {} } = {}) {
    if (!existsSync(program)) throw new Error(`${program} is missing: scripts/test.sh builds it`);
    const child = this.track(spawn(program, args, { env: { ...this.env(home), ...env }, stdio: [stdin, 'pipe', 'pipe'] }));
    child.output = '';
    child.stdout_text = '';
    child.stdout.on('data', (d) => { child.output += d; child.stdout_text += d; });
    child.stderr.on('data', (d) => { child.output += d; });
    child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    return child;
  }

  // The child's exit code, or 'timeout' (and the child killed) when it runs longer than allowed.
  async exitedWithin(child, ms) {
    // The deadline's timer is cancelled once the child has ended, or it would hold the test
    // file's process open for the rest of the time.
    const deadline = new AbortController();
    const timedOut = sleep(ms, 'timeout', { signal: deadline.signal }).catch(() => undefined);
    const code = await Promise.race([child.exited, timedOut]);
    deadline.abort();
    if (code === 'timeout') child.kill('SIGKILL');
    return code;
  }

  // Top-level windows of the program (of one process when `pid` is given) whose title contains
  // the text, with their geometry.
  windows(title, { visibleOnly = true, pid } = {}) {
    const ids = run('xdotool', ['search', ...(visibleOnly ? ['--onlyvisible'] : []), ...(pid ? ['--all', '--pid', String(pid)] : []),
      '--name', title], this.env())
      .split('\n').filter(Boolean);
    return ids.map((id) => {
      const info = run('xwininfo', ['-id', id], this.env());
      const field = (name) => Number((info.match(new RegExp(`${name}:\\s+(-?\\d+)`)) ?? [])[1]);
      return {
        id, x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'),
        height: field('Height'), depth: field('Depth'), mapped: info.includes('IsViewable'),
      };
    }).filter((w) => w.width > 1 && w.height > 1);
  }

  // The bus name that exports the tray icon "zolmar" (a StatusNotifierItem with its dbusmenu), of
  // the process `pid` when given (an instance ended just before may still be on the bus).
  trayOwner(pid) {
    const bus = (method, ...args) => run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
      '/org/freedesktop/DBus', '--method', `org.freedesktop.DBus.${method}`, ...args], this.env());
    const names = bus('ListNames').match(/:1\.\d+/g) ?? [];
    return names.find((name) => (!pid || bus('GetConnectionUnixProcessID', name).includes(`uint32 ${pid},`)) &&
      run('gdbus', ['introspect', '--session', '--dest', name, '--object-path',
        '/org/ayatana/NotificationItem/zolmar/Menu'], this.env()).includes('com.canonical.dbusmenu'));
  }

  // The tray menu's entries: dbusmenu id, label, enabled, separator, check state.
  trayMenu(owner) {
    const layout = run('gdbus', ['call', '--session', '--dest', owner, '--object-path',
      '/org/ayatana/NotificationItem/zolmar/Menu', '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1',
      '@as []'], this.env());
    return [...layout.matchAll(/<\((\d+), \{([^}]*)\}, @av \[\]\)>/g)].map(([, id, props]) => ({
      id: Number(id),
      label: (props.match(/'label': <'([^']*)'>/) ?? [])[1] ?? '',
      enabled: !props.includes("'enabled': <false>"),
      separator: props.includes("'type': <'separator'>"),
      checked: props.includes("'toggle-type'") ? props.includes("'toggle-state': <1>") : undefined,
    }));
  }

  // A click on a tray menu entry, as the panel reports it.
  clickTray(owner, label) {
    const entry = this.trayMenu(owner).find((e) => e.label === label);
    if (!entry) throw new Error(`no tray entry ${label}`);
    run('gdbus', ['call', '--session', '--dest', owner, '--object-path', '/org/ayatana/NotificationItem/zolmar/Menu',
      '--method', 'com.canonical.dbusmenu.Event', '--', String(entry.id), 'clicked', '<0>', '0'], this.env());
  }

  // The atoms of a window's _NET_WM_STATE, and the title of the active window.
  windowState(id) {
    return run('xprop', ['-id', id, '_NET_WM_STATE'], this.env()).match(/_NET_WM_STATE_\w+/g) ?? [];
  }

  activeWindowTitle() {
    return run('xdotool', ['getactivewindow', 'getwindowname'], this.env()).trim();
  }

  // The window that has the keyboard focus, as the X server reports it.
  focusedWindow() {
    return run('xdotool', ['getwindowfocus'], this.env()).trim();
  }

  // A left click at a point of the screen, as the user's pointer would make it.
  clickAt(x, y) {
    run('xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '1'], this.env());
  }

  // Activates the window and types a key chord into it (the window manager's bindings apply).
  emitKeyToWindow(id, chord) {
    run('xdotool', ['windowactivate', '--sync', id], this.env());
    run('xdotool', ['key', chord], this.env());
  }

  screenshot(file) {
    execFileSync('import', ['-window', 'root', file], { env: this.env(), timeout: 10000 });
  }

  // Emits the notification server's signal from another client of the bus, as any program
  // could; true once sent.
  spoofNotificationSignal(name, args) {
    try {
      execFileSync('gdbus', ['emit', '--session', '--object-path', '/org/freedesktop/Notifications', '--signal',
        `org.freedesktop.Notifications.${name}`, ...args], { env: this.env(), timeout: 5000, stdio: 'ignore' });
      return true;
    } catch {
      return false;
    }
  }

  // A self-signed certificate for 127.0.0.1 and localhost, and an HTTPS server on port 443 of
  // 127.0.0.1 (the service origin of the test build) that serves `pages` by path (HTML text, or
  // { body, headers } for anything else) and collects what the pages POST to "/report". Every
  // request it receives is noted in `requests` ({ method, host, path, dest: its Sec-Fetch-Dest }).
  // With `listen` false the certificate is trusted but nothing answers until `listenSite()`.
  async startSite(pages, { listen = true } = {}) {
    const certFile = join(this.root, 'cert.pem');
    const keyFile = join(this.root, 'key.pem');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
      '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost', '-keyout', keyFile, '-out', certFile], { stdio: 'ignore', timeout: 20000 });
    this.tls = { certFile };
    this.reports = [];
    this.requests = [];
    this.site = createServer({ cert: readFileSync(certFile), key: readFileSync(keyFile) }, (req, res) => {
      const url = new URL(req.url, 'https://127.0.0.1');
      this.requests.push({ method: req.method, host: req.headers.host, path: url.pathname, dest: req.headers['sec-fetch-dest'] });
      if (req.method === 'POST' && url.pathname === '/report') {
        let body = '';
        req.on('data', (d) => { body += d; });
        req.on('end', () => {
          try { this.reports.push({ host: req.headers.host, ...JSON.parse(body) }); } catch {}
          res.writeHead(204, { 'access-control-allow-origin': '*' }).end();
        });
        return;
      }
      const page = pages[url.pathname];
      if (!page) return res.writeHead(404).end();
      if (typeof page === 'object') {
        return res.writeHead(page.status ?? 200, { 'cache-control': 'no-store', ...page.headers }).end(page.body);
      }
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' }).end(page);
    });
    if (listen) await this.listenSite();
  }

  async listenSite() {
    // Test files run side by side and the test build's service origin has one port: a file
    // that finds it taken waits for the other file to let it go.
    const deadline = Date.now() + 240000;
    for (;;) {
      const error = await new Promise((resolve) => {
        this.site.once('error', resolve);
        this.site.listen(443, '127.0.0.1', () => resolve(null));
      });
      if (!error) break;
      if (error.code !== 'EADDRINUSE' || Date.now() > deadline) throw error;
      await sleep(250);
    }
  }

  report(what, timeoutMs = 20000) {
    return waitFor(`the page's report "${what}"`, () => this.reports.find((r) => r.what === what), { timeoutMs });
  }

  async stop() {
    if (this.site) await new Promise((resolve) => this.site.close(resolve));
    for (const child of this.children.reverse()) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
    // The web engine's processes outlive a program that ended and may still write their caches
    // here; on a loaded machine for many seconds. They carry this folder in their environment.
    for (const pid of processesWithin(this.root)) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
    }
    await sleep(100);
    rmSync(this.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}
