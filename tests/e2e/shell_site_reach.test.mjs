// The real program at the test service origin (https://127.0.0.1): what a service page reaches
// beyond its own window and its own origin. A window the page opens on the user's click goes to
// the user's browser, never into a window of the program; a document of no origin of its own
// (sandboxed by its response header or by its frame's attribute) calls no command, even at a
// service address.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, waitFor } from './lib/desktop.mjs';

const ACL = 'Command remote_get_state not allowed by ACL';
const REPORT = `const report = (what, value) => fetch('https://127.0.0.1/report', { method: 'POST', body: JSON.stringify({ what, value }) });`;
const CALL = `const call = (cmd, args) => window.__zm.invoke(cmd, args).then((value) => ({ value }), (error) => ({ error }));`;
// Both roads: small arguments go as a message, long ones through the scheme.
const BOTH_ROADS = `const bothRoads = async () => ({ message: await call('remote_get_state', {}),
  scheme: await call('remote_get_state', { pad: 'x'.repeat(70000) }) });`;

// What `window.open` is given on the next click, by the route that arms it; and a link that
// opens a new window, for comparison.
const TARGETS = {
  auth: '/__/auth/handler?step=1',
  service: '/help/window?via=open',
  foreign: 'https://localhost/shared?via=open',
  link: 'https://localhost/shared?via=link',
};

// Calls a document of no origin makes: the page API of its own window when it is the top
// document, or the service page's API and the bridge itself (naming the service page as the
// caller) when it is a frame.
const SANDBOXED = (name) => `<!doctype html><meta charset="utf-8"><title>Zolmar sandboxed</title><script>
${REPORT}
${CALL}
${BOTH_ROADS}
(async () => {
  const seen = { origin: self.origin };
  if (window === top) {
    Object.assign(seen, { api: typeof window.__zm }, await bothRoads());
    await report('${name}', seen);
    location.href = '/';
    return;
  }
  try {
    seen.parent = await parent.__zm.invoke('remote_get_state', {}).then((value) => ({ value }), (error) => ({ error }));
  } catch (error) {
    seen.parent = 'unreachable';
  }
  const forged = encodeURIComponent('https://127.0.0.1/');
  seen.scheme = await fetch('zolmar-ipc://localhost/json/remote_get_state?caller=' + forged, { method: 'POST', body: '{}' })
    .then((r) => r.json(), (e) => 'fetch failed: ' + e);
  parent.postMessage({ from: '${name}', seen }, '*');
})();
</script>`;

const PAGE = `<!doctype html><meta charset="utf-8"><title>Zolmar reach page</title>
<style>html, body, button { margin: 0; width: 100%; height: 100%; }</style>
<body><button id="open">open</button><script>
${REPORT}
${CALL}
${BOTH_ROADS}
const TARGETS = ${JSON.stringify(TARGETS)};
let next = null;
document.getElementById('open').addEventListener('click', () => {
  if (next === 'link') {
    const a = Object.assign(document.createElement('a'), { href: TARGETS.link, target: '_blank' });
    document.body.append(a);
    a.click();
    return report('clicked-link');
  }
  const opened = window.open(TARGETS[next]);
  report('opened-' + next, opened === null ? null : typeof opened);
});
const frames = {};
addEventListener('message', (e) => {
  frames[e.data.from] = e.data.seen;
  if (Object.keys(frames).length === 2) report('sandboxed-frames', frames);
});
const ACTIONS = {
  '/f/sandboxed-top': () => { location.href = '/sandboxed'; },
  '/f/sandboxed-frames': () => {
    const frame = (attrs) => document.body.append(Object.assign(document.createElement('iframe'), attrs));
    frame({ src: '/sandboxed-frame' });
    const framed = document.createElement('iframe');
    framed.setAttribute('sandbox', 'allow-scripts');
    framed.src = '/framed';
    document.body.append(framed);
  },
};
addEventListener('zm-desktop-open', async (e) => {
  const route = e.detail;
  if (route.startsWith('/f/arm/')) {
    next = route.slice('/f/arm/'.length);
    report('armed-' + next, TARGETS[next]);
  } else if (route.startsWith('/f/calls/')) {
    report('calls-' + route.slice('/f/calls/'.length), await bothRoads());
  } else {
    ACTIONS[route]?.();
  }
});
report('ready', location.pathname);
</script>`;

const SANDBOX_HEADER = { 'content-security-policy': 'sandbox allow-scripts' };
const html = (body, headers = {}) => ({ body, headers: { 'content-type': 'text/html; charset=utf-8', ...headers } });

const desktop = new Desktop();
before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  await desktop.startSite({
    '/': PAGE,
    '/sandboxed': html(SANDBOXED('sandboxed-top'), SANDBOX_HEADER),
    '/sandboxed-frame': html(SANDBOXED('header'), SANDBOX_HEADER),
    '/framed': SANDBOXED('attribute'),
    '/help/window': 'help',
    '/__/auth/handler': 'auth',
    '/shared': 'shared',
  });
});
after(() => desktop.stop());

// A call that passed the check: the handler's reply, or the text of a command not connected.
const verdict = (reply) => ('value' in reply || reply.error === 'Command remote_get_state not found' ? 'answered'
  : reply.error === ACL ? 'refused' : reply.error);
const served = (path) => desktop.requests.filter((r) => r.path === path);

// Launches the program on the page in a fresh home (the user's browser installed), waits for it.
async function start(t, name) {
  const home = desktop.newHome(name);
  desktop.installUrlHandler(home, ['x-scheme-handler/https', 'x-scheme-handler/http']);
  desktop.reports.length = 0;
  const app = desktop.launch(home);
  t.after(() => app.kill('SIGKILL'));
  await desktop.report('ready', 30000);
  return { home, app };
}

async function openRoute(home, route) {
  const launch = desktop.launch(home, [`zolmar://open?to=${route}`]);
  assert.equal(await desktop.exitedWithin(launch, 20000), 0, launch.output);
}

test('window.open on a click opens service and foreign addresses once in the browser, no window, and "/__/" nothing', { timeout: 120000 }, async (t) => {
  const { home, app } = await start(t, 'open');
  const [main] = await waitFor('the main window', () => {
    const found = desktop.windows('Zolmar', { pid: app.pid });
    return found.length === 1 ? found : null;
  });
  for (const [i, key] of ['auth', 'service', 'foreign', 'link'].entries()) {
    await openRoute(home, `/f/arm/${key}`);
    await desktop.report(`armed-${key}`);
    // The user's click on the page's button, which fills the window; each at a point of its own,
    // as a hand would (a second press where the pointer already rests may not make a click).
    desktop.clickAt(main.x + Math.floor(main.width / 2) + 40 * i, main.y + Math.floor(main.height / 2));
    if (key === 'link') {
      // What the link opened is what the browser was handed, below.
      await desktop.report('clicked-link');
    } else {
      // No window is handed back to the page.
      assert.equal((await desktop.report(`opened-${key}`)).value, null);
    }
  }
  await waitFor('the link\'s address in the browser',
    () => desktop.openedUrls(home).includes(TARGETS.link), { timeoutMs: 20000 });
  assert.deepEqual(desktop.openedUrls(home),
    ['https://127.0.0.1/help/window?via=open', 'https://localhost/shared?via=open', TARGETS.link]);
  // Nothing was loaded in a window of the program, and it has only its own.
  assert.deepEqual([served('/help/window'), served('/shared'), served('/__/auth/handler')], [[], [], []]);
  // The page is still there and its calls are answered.
  await openRoute(home, '/f/calls/after');
  const { message, scheme } = (await desktop.report('calls-after', 30000)).value;
  assert.deepEqual([verdict(message), verdict(scheme)], ['answered', 'answered']);
  // A guard that held before too (the page never got a window): counted once the page has
  // answered again, so a window its clicks had made would be shown by then.
  assert.deepEqual(desktop.windows('', { pid: app.pid }).map((w) => w.id), [main.id]);
});

test('a document of no origin is refused on both roads, as the window\'s page and in a frame; the service page is answered', { timeout: 120000 }, async (t) => {
  const { home } = await start(t, 'sandboxed');
  await openRoute(home, '/f/sandboxed-top');
  const top = (await desktop.report('sandboxed-top', 30000)).value;
  assert.deepEqual({ ...top, message: verdict(top.message), scheme: verdict(top.scheme) },
    { origin: 'null', api: 'object', message: 'refused', scheme: 'refused' });
  // The sandboxed page went back to the service page, whose own calls are answered.
  await waitFor('the service page again', () => desktop.reports.filter((r) => r.what === 'ready').length >= 2,
    { timeoutMs: 30000 });
  await openRoute(home, '/f/calls/back');
  const back = (await desktop.report('calls-back', 30000)).value;
  assert.deepEqual([verdict(back.message), verdict(back.scheme)], ['answered', 'answered']);

  // Guards of refusals that held before: a sandboxed frame never reached the parent's page API
  // nor passed the bridge. The page above, the window's top document, is the case that shows a
  // document of no origin is refused.
  await openRoute(home, '/f/sandboxed-frames');
  const frames = (await desktop.report('sandboxed-frames', 30000)).value;
  for (const name of ['header', 'attribute']) {
    assert.deepEqual(frames[name], { origin: 'null', parent: 'unreachable', scheme: ACL }, name);
  }
});
