// The real program at the test service origin (https://127.0.0.1): links of the service page to
// addresses that browsers load as they are written (a lone "%" in the path, query or fragment),
// and a link out to another site whose address the page later requests itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, waitFor } from './lib/desktop.mjs';

// A picture that any page may read (a cross-origin fetch of it succeeds, as an image does) and
// that, shown as a frame's document, says so.
const PICTURE = {
  body: `<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><script>
fetch('https://127.0.0.1/report', { method: 'POST', body: JSON.stringify({ what: 'framed', value: location.href }) });
</script></svg>`,
  headers: { 'content-type': 'image/svg+xml', 'access-control-allow-origin': '*' },
};

// Every service page: it says where it is once loaded (scrolled to its fragment, if any), and
// on request follows a link as a click on it would, reloads, or requests an address itself.
const PAGE = `<!doctype html><meta charset="utf-8"><title>Zolmar test page</title><body>
<div style="height: 5000px">top</div><p id="100%">the part a fragment names</p><script>
const report = (what, value) => fetch('/report', { method: 'POST', body: JSON.stringify({ what, value }) });
const call = (cmd, args) => window.__zm.invoke(cmd, args).then((value) => ({ value }), (error) => ({ error }));
const follow = (href) => {
  const a = Object.assign(document.createElement('a'), { href });
  document.body.append(a);
  a.click();
};
// What a fetch and an image of an address came to, as the page sees them; a frame of it too,
// whose document speaks for itself.
const request = async (url) => {
  document.body.append(Object.assign(document.createElement('iframe'), { src: url }));
  const fetched = await fetch(url).then((r) => r.arrayBuffer())
    .then((b) => 'bytes ' + b.byteLength, (e) => 'failed: ' + e);
  const image = await new Promise((resolve) => Object.assign(new Image(), {
    onload: () => resolve('loaded'), onerror: () => resolve('failed'), src: url,
  }));
  return { fetch: fetched, image };
};
const ACTIONS = {
  '/f/ping': () => report('ping', location.href),
  // Both roads: small arguments go as a message, long ones through the scheme.
  '/f/calls': async () => report('calls', {
    message: await call('remote_get_state', {}),
    scheme: await call('remote_get_state', { pad: 'x'.repeat(70000) }),
  }),
  '/f/percent-path': () => follow('/50%off'),
  '/f/percent-query': () => follow('/x?q=100%'),
  '/f/percent-fragment': () => follow('/x#100%'),
  '/f/bad-escape': () => follow('/x?q=%zz'),
  '/f/reload': () => location.reload(),
  '/f/foreign-percent': () => follow('https://localhost/away?q=100%'),
  '/f/link-out': () => follow('https://localhost/back?via=link'),
  '/f/come-back': async () => report('come-back', {
    same: await request('https://localhost/back?via=link'),
    other: await request('https://localhost/other?via=page'),
  }),
};
addEventListener('zm-desktop-open', (e) => ACTIONS[e.detail]?.());
addEventListener('load', async () => {
  // The engine scrolls to the fragment as the load ends; a page without one stays at the top.
  for (let i = 0; location.hash && scrollY === 0 && i < 100; i++) await new Promise((r) => setTimeout(r, 50));
  report('loaded', {
    href: location.href,
    type: performance.getEntriesByType('navigation')[0]?.type,
    target: document.querySelector(':target')?.id ?? null,
    scrolled: scrollY > 0,
  });
});
</script>`;

const desktop = new Desktop();
before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  await desktop.startSite({
    '/f/links': PAGE,
    '/50%off': PAGE,
    '/x': PAGE,
    '/away': 'outside',
    '/back': PICTURE,
    '/other': PICTURE,
  });
});
after(() => desktop.stop());

// Launches the program on the links page in a fresh home, the user's browser installed.
async function start(t, name) {
  const home = desktop.newHome(name);
  desktop.installUrlHandler(home, ['x-scheme-handler/https', 'x-scheme-handler/http']);
  desktop.reports.length = 0;
  const app = desktop.launch(home, ['zolmar://open?to=/f/links']);
  t.after(() => app.kill('SIGKILL'));
  await loaded(/^https:\/\/127\.0\.0\.1\/f\/links\?/);
  return home;
}

async function openRoute(home, route) {
  const launch = desktop.launch(home, [`zolmar://open?to=${route}`]);
  assert.equal(await desktop.exitedWithin(launch, 20000), 0, launch.output);
}

const loads = () => desktop.reports.filter((r) => r.what === 'loaded').map((r) => r.value);
const loaded = (href, type = 'navigate') => waitFor(`the page at ${href} (${type})`, () => loads().find((v) =>
  (typeof href === 'string' ? v.href === href : href.test(v.href)) && v.type === type),
{ timeoutMs: 30000, seen: loads });
const served = (path) => desktop.requests.filter((r) => r.path === path);
// A call that passed the caller check: the handler's reply, or the text of a command not connected.
const answered = (reply) => 'value' in reply || reply.error === 'Command remote_get_state not found';

// The page is still there and answers.
async function ping(home) {
  const before = desktop.reports.filter((r) => r.what === 'ping').length;
  await openRoute(home, '/f/ping');
  await waitFor('the page answering', () => desktop.reports.filter((r) => r.what === 'ping').length > before);
}

test('service addresses with a lone % load as a browser loads them; a foreign one still opens elsewhere', { timeout: 180000 }, async (t) => {
  const home = await start(t, 'percent');
  await openRoute(home, '/f/percent-path');
  await loaded('https://127.0.0.1/50%off');
  await openRoute(home, '/f/percent-query');
  await loaded('https://127.0.0.1/x?q=100%');
  // The page at that address names itself as the caller, and is answered on both roads.
  await openRoute(home, '/f/calls');
  const { message, scheme } = (await desktop.report('calls', 30000)).value;
  assert.deepEqual([answered(message), answered(scheme)], [true, true], JSON.stringify({ message, scheme }));
  await openRoute(home, '/f/reload');
  await loaded('https://127.0.0.1/x?q=100%', 'reload');
  await openRoute(home, '/f/percent-fragment');
  const fragment = await loaded('https://127.0.0.1/x#100%');
  assert.deepEqual([fragment.target, fragment.scrolled], ['100%', true]);
  await openRoute(home, '/f/bad-escape');
  await loaded('https://127.0.0.1/x?q=%zz');

  await openRoute(home, '/f/foreign-percent');
  await waitFor('the foreign address in the browser', () => desktop.openedUrls(home).includes('https://localhost/away?q=100%'));
  await ping(home);
  assert.deepEqual(served('/away'), []);
  assert.deepEqual(desktop.openedUrls(home), ['https://localhost/away?q=100%']);
});

test('after a link out went to the browser, the page\'s own requests for that address are as any other', { timeout: 120000 }, async (t) => {
  const home = await start(t, 'come-back');
  await openRoute(home, '/f/link-out');
  await waitFor('the link in the browser', () => desktop.openedUrls(home).includes('https://localhost/back?via=link'));
  assert.deepEqual(served('/back'), []);

  await openRoute(home, '/f/come-back');
  const { same, other } = (await desktop.report('come-back', 30000)).value;
  assert.deepEqual(other, { fetch: `bytes ${PICTURE.body.length}`, image: 'loaded' });
  assert.deepEqual(same, other);
  const framed = () => desktop.reports.filter((r) => r.what === 'framed').map((r) => r.value).sort();
  const bothFramed = ['https://localhost/back?via=link', 'https://localhost/other?via=page'];
  await waitFor('both frames shown', () => bothFramed.every((url) => framed().includes(url)),
    { timeoutMs: 30000, seen: framed });
  assert.deepEqual(framed(), bothFramed);
  // Each of the page's requests for the address reached the server as what it is, none taken
  // for the window's own load.
  assert.deepEqual(served('/back').map((r) => r.dest).sort(), ['empty', 'iframe', 'image']);
  // The browser shows the link once. (A request taken for the window's load would ask it again,
  // but within 10 s the repeat rule keeps that from showing: the count of requests above is
  // what tells.)
  await ping(home);
  assert.deepEqual(desktop.openedUrls(home), ['https://localhost/back?via=link']);
});
