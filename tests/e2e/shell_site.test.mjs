// The real program at a test service origin (https://127.0.0.1, trusted by the test build only):
// page calls through the command bridge, the origin of an iframe, deep links from a second
// launch, and desktop notifications through a mock notification server. Then what a page must
// not manage: save files from a foreign frame or over the user's files, or tie up the command
// bridge with a huge refused call.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Desktop, IDENTIFIER, waitFor } from './lib/desktop.mjs';

const REPORT = `const report = (what, value) => fetch('/report', { method: 'POST', body: JSON.stringify({ what, value }) });`;
const TOP = `<!doctype html><meta charset="utf-8"><title>Zolmar test page</title><body><script>
${REPORT}
for (const name of ['zm-desktop-open', 'zm-desktop-focus']) addEventListener(name, (e) => report(name, e.detail));
// On request, the page follows a link to another site or a mail link, as a click on it would.
const LINKS = { '/f/outside': 'https://localhost/outside?x=1', '/f/mail': 'mailto:someone@example.com?subject=hi' };
addEventListener('zm-desktop-open', (e) => { if (LINKS[e.detail]) location.href = LINKS[e.detail]; });
// Frames of kinds that never reach the network: each says hello, then calls the bridge itself
// and says what it got; a mail link in a frame must not open anything. The blob and srcdoc
// frames share the service page's origin, but they are not its pages.
const seen = new Set();
const frameCalls = {};
addEventListener('message', (e) => {
  if (typeof e.data === 'object') {
    frameCalls[e.data.from] = e.data.value;
    if (Object.keys(frameCalls).length === 3) report('frame-calls', frameCalls);
    return;
  }
  seen.add(e.data);
  if (seen.size === 3) report('subframes', [...seen].sort());
});
const callFromFrame = (name) => "fetch('zolmar-ipc://localhost/json/remote_get_state', { method: 'POST', body: '{}' })" +
  ".then((r) => r.json()).then((value) => parent.postMessage({ from: '" + name + "', value }, '*'), " +
  "(e) => parent.postMessage({ from: '" + name + "', value: 'fetch failed: ' + e }, '*'));";
const hello = (name) => '<script>parent.postMessage("' + name + '", "*");' + callFromFrame(name) + '<' + '/script>';
const frame = (attrs) => document.body.append(Object.assign(document.createElement('iframe'), attrs));
addEventListener('DOMContentLoaded', () => {
  frame({ srcdoc: hello('srcdoc') });
  frame({ src: 'data:text/html,' + encodeURIComponent(hello('data')) });
  frame({ src: URL.createObjectURL(new Blob([hello('blob')], { type: 'text/html' })) });
  frame({ src: 'mailto:frame@example.com' });
});
const call = (cmd, args) => window.__zm.invoke(cmd, args).then(
  (value) => ({ value: value instanceof ArrayBuffer ? [...new Uint8Array(value)] : value }), (error) => ({ error }));
(async () => {
  report('api', typeof window.__zm);
  report('invoke', await call('remote_get_state', {}));
  report('unknown', await call('no_such_command', {}));
  report('bytes', await call('remote_screen_file_chunk', new Uint8Array([0, 1, 254, 255]).buffer));
})();
</script><iframe src="https://localhost/frame"></iframe>`;
// Another origin inside the service page calls the bridge directly: it has no page API of its
// own, and its own origin must be the one checked.
const FRAME = `<!doctype html><meta charset="utf-8"><script>
${REPORT}
report('frame-api', typeof window.__zm);
fetch('zolmar-ipc://localhost/json/remote_get_state', { method: 'POST', body: '{}' })
  .then((r) => r.json()).then((v) => report('frame', v), (e) => report('frame', 'fetch failed: ' + e));
</script>`;

const GUARD_REPORT = `const report = (what, value) => fetch('https://127.0.0.1/report', { method: 'POST', body: JSON.stringify({ what, value }) });`;

// A plain-http server on loopback: a navigation of the service page there must never reach it.
const plain = { requests: [] };
const PLAIN_PORT_HOLDER = '__PLAIN_PORT__';

// The page of the instances that try what a page must not manage: each action on request.
const GUARD = `<!doctype html><meta charset="utf-8"><title>Zolmar guard page</title><body><script>
${GUARD_REPORT}
const call = (cmd, args) => window.__zm.invoke(cmd, args).then((value) => ({ value }), (error) => ({ error }));
const frame = (src) => document.body.append(Object.assign(document.createElement('iframe'), { src }));
const ACTIONS = {
  '/f/ping': () => report('ping', location.pathname),
  // A frame of another site, two levels down, tries to save files.
  '/f/dl-outside': () => frame('https://localhost/outer'),
  // The service page itself saves a file whose name the user already has.
  '/f/dl-service': () => {
    const a = Object.assign(document.createElement('a'), { href: '/service-file', download: 'report.pdf' });
    document.body.append(a);
    a.click();
  },
  // A refused frame posts a huge body while the page goes on calling.
  '/f/big': async () => {
    frame('https://localhost/big');
    let answered = 0;
    const started = Date.now();
    while (Date.now() - started < 4000) {
      const reply = await call('remote_get_state', {});
      if (!('error' in reply) || !reply.error.includes('ACL')) answered += 1;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    report('calls-meanwhile', answered);
    report('own-huge', await call('remote_get_state', { pad: 'x'.repeat(2 << 20) }));
  },
  // Calls whose arguments nest far deeper than any stack could copy by recursion, as text the
  // page's serialiser hands over (a page's own script may replace it): arguments over 64 KiB
  // take the scheme, smaller ones a message. Then an ordinary call.
  '/f/deep': async () => {
    const withText = (cmd, text) => {
      const stringify = JSON.stringify;
      JSON.stringify = () => text;
      try { return call(cmd, {}); } finally { JSON.stringify = stringify; }
    };
    const deep = (levels) => '['.repeat(levels) + ']'.repeat(levels);
    const replies = {};
    for (const [road, levels] of [['scheme', 400000], ['message', 30000]]) {
      replies[road] = [
        await withText('remote_exec', '{"cmdJson":' + deep(levels) + '}'),
        await withText('presence_set_config', '{"config":{"enabled":false,"theme":' + deep(levels) + '}}'),
      ];
    }
    replies.after = await call('remote_get_state', {});
    report('deep', replies);
  },
  // Navigations to another site that must not leave before they are refused.
  '/f/form': () => {
    const form = Object.assign(document.createElement('form'), { method: 'POST', action: 'https://localhost/form-target' });
    form.append(Object.assign(document.createElement('input'), { name: 'secret', value: 'from-the-page' }));
    document.body.append(form);
    form.submit();
  },
  '/f/plain': () => { location.href = 'http://localhost:${PLAIN_PORT_HOLDER}/plain'; },
  // The same with a fragment, which the request that leaves would not carry.
  '/f/fragment': () => { location.href = 'https://localhost/form-target?via=link#part'; },
  // The service's own address redirecting, in two steps, to another site.
  '/f/redirect': () => { location.href = '/hop'; },
  // The window itself goes to a document the page made: a blob of the service's origin, which
  // gets the page API as any top frame does.
  '/f/blob-top': () => {
    const page = '<script>const report = ' + report.toString() + ';' +
      "window.__zm.invoke('remote_get_state', {}).then((value) => ({ value }), (error) => ({ error }))" +
      ".then((reply) => report('blob-top', { api: typeof window.__zm, at: location.protocol, reply }));<" + '/script>';
    location.href = URL.createObjectURL(new Blob([page], { type: 'text/html' }));
  },
  // Navigations away that the window refuses, the page staying on screen: a click on a link out,
  // a change of the address, and a frame of the page's own moving the window.
  '/f/link-out': () => {
    const a = Object.assign(document.createElement('a'), { href: 'https://localhost/out?via=link' });
    document.body.append(a);
    a.click();
  },
  '/f/location-out': () => { location.href = 'https://localhost/out?via=location'; },
  '/f/frame-top-out': () => frame('/top-out'),
  '/f/push': () => history.pushState(null, '', '/f/pushed?step=push'),
  // Documents that share the page's origin, or have none, call the bridge themselves, naming the
  // service page as the caller in the address; and a frame of another site does the same.
  '/f/doc-frames': () => {
    const forged = encodeURIComponent(location.origin + '/');
    const hello = (name) => '<script>fetch("zolmar-ipc://localhost/json/remote_get_state?caller=' + forged + '", ' +
      '{ method: "POST", body: "{}" }).then((r) => r.json()).then((value) => parent.postMessage({ from: "' + name +
      '", value }, "*"), (e) => parent.postMessage({ from: "' + name + '", value: "fetch failed: " + e }, "*"));<' + '/script>';
    const got = {};
    addEventListener('message', (e) => {
      got[e.data.from] = e.data.value;
      if (Object.keys(got).length === 3) report('doc-frames', got);
    });
    document.body.append(Object.assign(document.createElement('iframe'), { srcdoc: hello('srcdoc') }));
    frame('data:text/html,' + encodeURIComponent(hello('data')));
    frame(URL.createObjectURL(new Blob([hello('blob')], { type: 'text/html' })));
    frame('https://localhost/frame');
  },
};
addEventListener('zm-desktop-open', (e) => ACTIONS[e.detail]?.());
// Calls by both roads: small arguments go as a message, long ones through the scheme.
addEventListener('zm-desktop-open', async (e) => {
  if (!e.detail.startsWith('/f/calls/')) return;
  report('calls-' + e.detail.slice('/f/calls/'.length), {
    at: location.pathname,
    message: await call('remote_get_state', {}),
    scheme: await call('remote_get_state', { pad: 'x'.repeat(70000) }),
  });
});
report('guard-api', typeof window.__zm);
</script>`;

const OUTER = `<!doctype html><meta charset="utf-8"><iframe src="https://localhost/inner"></iframe>`;
const INNER = `<!doctype html><meta charset="utf-8"><script>
${GUARD_REPORT}
const a = Object.assign(document.createElement('a'), { href: '/attach-link', download: 'report.pdf' });
document.documentElement.append(a);
a.click();
setTimeout(() => report('inner-tried', true).finally(() => { location.href = '/attach'; }), 300);
</script>`;
// A frame of the service page's own that moves the window to another site.
const TOP_OUT = `<!doctype html><meta charset="utf-8"><script>top.location.href = 'https://localhost/out?via=frame';</script>`;
const BIG = `<!doctype html><meta charset="utf-8"><script>
${GUARD_REPORT}
const body = '['.repeat(16 << 20) + ']'.repeat(16 << 20);
fetch('zolmar-ipc://localhost/json/remote_get_state', { method: 'POST', body })
  .then((r) => r.json()).then((v) => report('big', v), (e) => report('big', 'fetch failed: ' + e));
</script>`;
const attachment = (body) => ({
  body, headers: { 'content-type': 'application/pdf', 'content-disposition': 'attachment; filename="report.pdf"' },
});

const desktop = new Desktop();
let home, app, plainServer;
before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  await desktop.startNotificationServer();
  plainServer = createServer((req, res) => { plain.requests.push(req.url); res.end('plain'); });
  await new Promise((resolve) => plainServer.listen(0, '127.0.0.1', resolve));
  await desktop.startSite({
    '/': TOP,
    '/frame': FRAME,
    '/f/guard': GUARD.replace(PLAIN_PORT_HOLDER, String(plainServer.address().port)),
    '/outer': OUTER,
    '/inner': INNER,
    '/big': BIG,
    '/top-out': TOP_OUT,
    '/out': 'outside',
    '/attach': attachment('outside: navigated'),
    '/attach-link': attachment('outside: link'),
    '/service-file': attachment('from the service'),
    '/form-target': 'form target',
    '/hop': { status: 302, headers: { location: '/away' }, body: '' },
    '/away': { status: 302, headers: { location: 'https://localhost/form-target?via=redirect' }, body: '' },
  });
  home = desktop.newHome('site');
  // The user's browser: a handler of https links that notes what it was given.
  desktop.installUrlHandler(home, ['x-scheme-handler/https', 'x-scheme-handler/mailto']);
  app = desktop.launch(home);
});
after(async () => {
  await new Promise((resolve) => plainServer.close(resolve));
  await desktop.stop();
});

test('the service page calls commands; an iframe of another origin, a blob or a srcdoc is refused', { timeout: 60000 }, async () => {
  assert.equal((await desktop.report('api')).value, 'object');
  const invoke = (await desktop.report('invoke')).value;
  // The call reached the command layer: a reply, or the text of a command not connected yet.
  if ('error' in invoke) assert.equal(invoke.error, 'Command remote_get_state not found');
  else assert.equal(typeof invoke.value, 'object');
  assert.deepEqual((await desktop.report('unknown')).value, { error: 'Command no_such_command not allowed by ACL' });
  const bytes = (await desktop.report('bytes')).value;
  assert.ok(!('error' in bytes) || !bytes.error.includes('not allowed by ACL'), JSON.stringify(bytes));

  assert.equal((await desktop.report('frame-api')).value, 'undefined');
  const frame = await desktop.report('frame');
  assert.equal(frame.host, 'localhost');
  assert.equal(frame.value, 'Command remote_get_state not allowed by ACL');
  // Documents of the service's origin that are not its pages, and an opaque one, are refused too.
  assert.deepEqual((await desktop.report('frame-calls')).value, {
    blob: 'Command remote_get_state not allowed by ACL',
    data: 'Command remote_get_state not allowed by ACL',
    srcdoc: 'Command remote_get_state not allowed by ACL',
  });
  // Script evaluated by the program reaches the page.
  assert.equal(typeof (await desktop.report('zm-desktop-focus')).value, 'boolean');
});

test('a second launch with a link hands it to the running page', { timeout: 60000 }, async () => {
  await desktop.report('api');
  const second = desktop.launch(home, ['zolmar://open?to=/f/7']);
  assert.equal(await desktop.exitedWithin(second, 15000), 0, second.output);
  assert.equal((await desktop.report('zm-desktop-open')).value, '/f/7');
});

test('links the window does not keep open elsewhere; frames never do', { timeout: 60000 }, async () => {
  // Frames of other kinds load in the service page, and none is handed to the system.
  assert.deepEqual((await desktop.report('subframes')).value, ['blob', 'data', 'srcdoc']);
  const opens = () => desktop.reports.filter((r) => r.what === 'zm-desktop-open');
  const launchWith = async (route) => {
    const launch = desktop.launch(home, [`zolmar://open?to=${route}`]);
    assert.equal(await desktop.exitedWithin(launch, 15000), 0, launch.output);
  };
  for (const [route, expected] of [['/f/outside', 'https://localhost/outside?x=1'],
    ['/f/mail', 'mailto:someone@example.com?subject=hi']]) {
    const before = desktop.openedUrls(home).length;
    await launchWith(route);
    await waitFor('the system handler', () => desktop.openedUrls(home).length > before);
    assert.equal(desktop.openedUrls(home).at(-1), expected);
  }
  // The window stayed on the service: its page still answers.
  const before = opens().length;
  await launchWith('/m');
  await waitFor('the page still there', () => opens().length > before);
  assert.equal(opens().at(-1).value, '/m');
  assert.deepEqual(desktop.openedUrls(home), ['https://localhost/outside?x=1', 'mailto:someone@example.com?subject=hi']);
  // The outside address went to the browser without the window sending it first.
  assert.deepEqual(served('/outside'), []);
});

test('closing the main window shows a notification whose action reaches the program', { timeout: 60000 }, async () => {
  await desktop.report('api');
  const [main] = await waitFor('the main window', () => {
    const found = desktop.windows('Zolmar');
    return found.length ? found : null;
  });
  // The window manager's close, as the user's click on the frame's close button would ask.
  desktop.emitKeyToWindow(main.id, 'alt+F4');
  const call = await waitFor('the notification', () => desktop.notifyCalls().split('\n').find((l) => l.includes(' Notify ')));
  assert.match(call, /"Zolmar is still here"/);
  assert.match(call, /It keeps running by the clock/);
  assert.match(call, /\["default", "Open"\]|'default', 'Open'/);
  await waitFor('the hidden window', () => desktop.windows('Zolmar').length === 0);
  // The close saved the window's state.
  const saved = JSON.parse(readFileSync(join(home, '.config', IDENTIFIER, '.window-state.json'), 'utf8'));
  assert.deepEqual([saved.main.width, saved.main.height, saved.main.maximized], [1180, 820, false]);

  const opens = () => desktop.reports.filter((r) => r.what === 'zm-desktop-open');
  const before = opens().length;
  const id = 1; // the mock numbers notifications from 1, and this is the first
  // Another client of the bus sends the same signal first; the bus delivers the two in order.
  assert.ok(desktop.spoofNotificationSignal('ActionInvoked', [`uint32 ${id}`, "'default'"]));
  desktop.emitNotificationSignal('ActionInvoked', 'us', `[<uint32 ${id}>, <'default'>]`);
  await waitFor('the action reaching the page', () => opens().length > before);
  await sleep(1000);
  assert.equal(opens().length, before + 1);
  assert.equal(opens().at(-1).value, '/');
  await waitFor('the main window brought back', () => desktop.windows('Zolmar').length === 1);
});

// Launches the program on the guard page in a fresh home (the user's browser installed) and
// waits for the page.
async function startWithPage(t, name, prepare = () => {}) {
  const home = desktop.newHome(name);
  desktop.installUrlHandler(home, ['x-scheme-handler/https', 'x-scheme-handler/http']);
  prepare(home);
  desktop.reports.length = 0;
  const app = desktop.launch(home, ['zolmar://open?to=/f/guard']);
  t.after(() => app.kill('SIGKILL'));
  await desktop.report('guard-api');
  return { home, app };
}

async function openRoute(home, route) {
  const launch = desktop.launch(home, [`zolmar://open?to=${route}`]);
  assert.equal(await desktop.exitedWithin(launch, 20000), 0, launch.output);
}

const listing = (folder) => (existsSync(folder) ? readdirSync(folder).sort() : []);
const served = (path) => desktop.requests.filter((r) => r.path === path);

test('a foreign frame saves nothing; the service saves beside the user\'s file, never over it', { timeout: 90000 }, async (t) => {
  const { home } = await startWithPage(t, 'downloads', (h) => {
    mkdirSync(join(h, 'Downloads'));
    writeFileSync(join(h, 'Downloads', 'report.pdf'), 'mine');
    writeFileSync(join(h, 'report.pdf'), 'mine too');
  });
  const homeBefore = listing(home);
  await openRoute(home, '/f/dl-outside');
  await desktop.report('inner-tried');
  await waitFor('both outside files served', () => served('/attach').length && served('/attach-link').length);

  await openRoute(home, '/f/dl-service');
  const downloads = join(home, 'Downloads');
  await waitFor('the service download', () => existsSync(join(downloads, 'report (1).pdf')) &&
    readFileSync(join(downloads, 'report (1).pdf'), 'utf8') === 'from the service');
  // The outside attempts were made before the service one, so by now they would have landed.
  await sleep(500);
  assert.deepEqual(listing(downloads), ['report (1).pdf', 'report.pdf']);
  assert.equal(readFileSync(join(downloads, 'report.pdf'), 'utf8'), 'mine');
  assert.equal(readFileSync(join(home, 'report.pdf'), 'utf8'), 'mine too');
  assert.deepEqual(listing(home), homeBefore);
});

test('navigations to other sites are refused before they leave and go to the browser', { timeout: 90000 }, async (t) => {
  const { home } = await startWithPage(t, 'navigate');
  await openRoute(home, '/f/form');
  await waitFor('the form\'s address in the browser', () =>
    desktop.openedUrls(home).includes('https://localhost/form-target'));
  await openRoute(home, '/f/fragment');
  await waitFor('the link with a fragment in the browser', () =>
    desktop.openedUrls(home).includes('https://localhost/form-target?via=link#part'));
  await openRoute(home, '/f/redirect');
  await waitFor('the redirect\'s target in the browser', () =>
    desktop.openedUrls(home).includes('https://localhost/form-target?via=redirect'));
  assert.equal(served('/away').length, 1);
  const port = plainServer.address().port;
  await openRoute(home, '/f/plain');
  await waitFor('the plain link in the browser', () =>
    desktop.openedUrls(home).includes(`http://localhost:${port}/plain`));
  // The page stayed and still answers.
  await openRoute(home, '/f/ping');
  await desktop.report('ping');
  assert.deepEqual(served('/form-target'), []);
  assert.deepEqual(plain.requests, []);
});

test('a blob document in the window itself has its calls refused', { timeout: 90000 }, async (t) => {
  const { home } = await startWithPage(t, 'blob-top');
  await openRoute(home, '/f/blob-top');
  assert.deepEqual((await desktop.report('blob-top', 30000)).value,
    { api: 'object', at: 'blob:', reply: { error: 'Command remote_get_state not allowed by ACL' } });
});

test('after navigations the window refused, the page on screen is still the caller; other documents are not', { timeout: 120000 }, async (t) => {
  const { home } = await startWithPage(t, 'caller');
  const ACL = 'Command remote_get_state not allowed by ACL';
  // A call that passed the check: the handler's reply, or the text of a command not connected.
  const verdict = (reply) => ('value' in reply || reply.error === 'Command remote_get_state not found' ? 'answered'
    : reply.error === ACL ? 'refused' : reply.error);
  const seen = {};
  for (const [step, route, outside] of [
    ['before', null, null],
    ['link', '/f/link-out', 'https://localhost/out?via=link'],
    ['location', '/f/location-out', 'https://localhost/out?via=location'],
    ['frame', '/f/frame-top-out', 'https://localhost/out?via=frame'],
    ['push', '/f/push', null],
  ]) {
    if (route) await openRoute(home, route);
    if (outside) await waitFor(`${outside} in the browser`, () => desktop.openedUrls(home).includes(outside));
    await openRoute(home, `/f/calls/${step}`);
    const { at, message, scheme } = (await desktop.report(`calls-${step}`, 30000)).value;
    seen[step] = [at, verdict(message), verdict(scheme)];
  }
  assert.deepEqual(seen, {
    before: ['/f/guard', 'answered', 'answered'],
    link: ['/f/guard', 'answered', 'answered'],
    location: ['/f/guard', 'answered', 'answered'],
    frame: ['/f/guard', 'answered', 'answered'],
    push: ['/f/pushed', 'answered', 'answered'],
  });
  assert.deepEqual(served('/out'), []);

  await openRoute(home, '/f/doc-frames');
  assert.deepEqual((await desktop.report('doc-frames', 30000)).value, { blob: ACL, data: ACL, srcdoc: ACL });
  assert.equal((await desktop.report('frame', 30000)).value, ACL);
});

test('calls nested far too deep are refused on either road and the program goes on', { timeout: 90000 }, async (t) => {
  const { home, app } = await startWithPage(t, 'deep');
  await openRoute(home, '/f/deep');
  const replies = (await desktop.report('deep', 60000)).value;
  const refused = { error: 'bad_json: nested deeper than 64 levels' };
  assert.deepEqual([replies.scheme, replies.message], [[refused, refused], [refused, refused]]);
  assert.equal(typeof replies.after.value?.enabled, 'boolean', JSON.stringify(replies.after));
  assert.equal(app.exitCode, null);
  assert.equal(app.signalCode, null);
});

test('a refused huge post is answered unread while the page\'s own calls go on', { timeout: 90000 }, async (t) => {
  const { home, app } = await startWithPage(t, 'bridge');
  await openRoute(home, '/f/big');
  assert.equal((await desktop.report('big', 60000)).value, 'Command remote_get_state not allowed by ACL');
  assert.ok((await desktop.report('calls-meanwhile', 60000)).value > 0);
  // The service page's own call with more than a command's arguments may hold is refused as such.
  assert.deepEqual((await desktop.report('own-huge', 60000)).value, { error: "the call's payload is too large" });
  // The refused body never entered the program: its peak memory stayed far below the body's
  // size as parsed JSON.
  const peakKb = Number(readFileSync(`/proc/${app.pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)[1]);
  assert.ok(peakKb < 1024 * 1024, `peak ${peakKb} kB`);
});
