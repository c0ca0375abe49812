// URLs as the program reads them, against Node's URL (the WHATWG URL Standard, as browsers read
// them), and what that means for navigation, new windows, deep links and page origins.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SITE, SITE_HOST } from './lib/sim.mjs';
import { launch, mainEvents, mainOps, opened, step } from './lib/desktop_sim.mjs';

// Written out: the links of the program's own features and the shapes its hosts, ports and
// paths can take.
const WRITTEN = [
  // Characters that browsers keep in paths, queries and fragments.
  `${SITE}/f?ids[]=1`, `${SITE}/search?q=50%`, 'https://example.com/?a[]=1', 'https://example.com/a|b^c',
  'zolmar://act?a=done&t=50%&to=/m', 'zolmar://open?to=%',
  // The main window's policies.
  `${SITE}`, `${SITE}/?q#h`, `${SITE}:443/x`, `${SITE}:0443/`, `${SITE}:8443/`, `http://${SITE_HOST}/`,
  `HTTPS://${SITE_HOST.toUpperCase()}./`, `${SITE}/__/auth`, 'about:blank', 'ABOUT:BLANK', 'about:blank#x',
  'about:srcdoc', `blob:${SITE}/0b1e`, 'blob:https://evil.example/0b1e', 'mailto:someone@example.com?subject=hi there',
  'file:///etc/passwd', 'file://localhost/C:/x', 'file:c:\\x', 'file://host/share/a', 'ftp://example.com:21/a',
  'ws://h:80/', 'wss://h:443/', 'javascript:alert(1)', 'data:text/html,<b>x</b>#y', 'data:,a b',
  // Deep links and the local pages.
  'zolmar://open?to=/f/123', 'zolmar://open?to=%2Ff%2F1', 'ZOLMAR://open?to=/m', 'zolmar://OPEN?to=/m',
  'zolmar:open?to=/m', 'zolmar://', 'zolmar://open', 'zolmar://act?a=done&t=x&t=y&to=//x',
  'zolmar://signin?code=abc&state=def', 'zolmar://act?a=help&t=%E2%80%A8%00%FF&to=/m',
  'zolmar-app://localhost/index.html', 'zolmar-app://localhost/hud.html?x=1#y', 'zolmar-ipc://localhost/notify',
  // Hosts.
  'http://[::1]/', 'http://[1:0:0:2:0:0:0:3]/', 'http://[0:0:0:0:0:0:0:0]/', 'http://[::ffff:1.2.3.4]/',
  'http://[1::2::3]/', 'http://[::1.2.3.4.5]/', 'http://[::1.2.3]/', 'http://[g::]/', 'http://[::1]:8080/',
  'http://[1:2:3:4:5:6:7:8:9]/', 'http://[::01.2.3.4]/', 'http://[::1', 'http://0x7f.1/', 'http://1.2.3/',
  'http://4294967295/', 'http://4294967296/', 'http://0.0.0.0.0/', 'http://1.2.3.4./', 'http://01.02.03.08/',
  'http://01.02.03.07/', 'http://a.1/', 'http://a.0x/', 'http://a.0xg/', 'http://1..2/', 'http://0x/',
  'http://ex%41mple.com/', 'http://%e2%98%95.example/', 'http://☕.example/', 'http://faß.de/', 'http://Ü.COM/',
  'http://xn--tda.com/', 'http://XN--TDA.com/', 'http://xn--a.com/', 'http://a..b/', 'http://ab%00c/', 'http://a b/',
  'http://a<b/', 'http://ü-.com/', 'http://-ü.com/', 'http://üb--c.com/', 'http://a%zz/', 'http://x\u200d.com/',
  'http://x\u00ad.com/', 'http://ü.1/', 'http://a\u3002b/', 'http://\u0661.com/', 'http://a\u0627.com/',
  'http://\u0627\u0628.com/', 'http://a_b.com/',
  'foo://Ex%41mple/', 'foo://a b/', 'foo://ü/', 'foo://[::1]/', 'foo://a^b/', 'foo://%zz/',
  // Credentials and ports.
  'https://user:pass@example.com/', 'https://us@er:pa:ss@example.com/', 'https://@example.com/',
  'https://:@example.com/', 'https://user@/', 'foo://u:p@h/', 'https://u ü:p ü@h/', 'http://h:65535/',
  'http://h:65536/', 'http://h:/', 'http://h:0/', 'http://h:08/', 'http://h:1a/', 'foo://h:443/', 'foo://h:/x',
  'http://h:99999999999999999999/',
  // Paths, queries and fragments.
  'https://h/a/./b/../c', 'https://h/a/%2e%2E/b', 'https://h/a\\b', 'foo://h/a\\b', 'https://h/.%2e/x',
  'https://h/a/..', 'foo:/a/..//b', 'foo:/.//a', 'https://h/%zz%', 'https://h/ü?ü#ü', 'https://h/a b?c d#e f',
  'https://h/{}`', "https://h/?'", "foo://h/?'", 'https://h/?a#b#c', 'https://h#', 'https://h?', 'foo:a b ?x',
  'foo:/a b', '  https://h/x  ', 'ht\ntps://h/\tx\r', 'https:h/x', 'https:/h/x', 'https:\\\\h\\x', 'https:///h/x',
  'no link at all', '', '/relative', 'foo://h/\u{1F600}?\u{1F600}#\u{1F600}',
];

// Read against the service origin, as the main window's route is.
const RELATIVE = ['/f?x=1#frag', '/f/../m', '%zz', '//', '//[::1/x', '', '?q', '#h', 'k/abc', '\\x', '/k/' + 'a'.repeat(20),
  '//other.example/x', 'https:x', 'foo:x'];

// Every ASCII character in every part, for a special scheme and another one.
const TEMPLATES = [
  (c) => `https://h/a${c}b`, (c) => `foo://h/a${c}b`, (c) => `https://h/?a${c}b`, (c) => `foo://h/?a${c}b`,
  (c) => `https://h/#a${c}b`, (c) => `foo://h/#a${c}b`, (c) => `https://u${c}v:p@h/`, (c) => `https://u:p${c}q@h/`,
  (c) => `https://a${c}b/`, (c) => `foo://a${c}b/`, (c) => `https://h:8${c}0/`, (c) => `mailto:a${c}b`,
  (c) => `s${c}t://h/`,
];
const GENERATED = TEMPLATES.flatMap((t) => Array.from({ length: 128 }, (_, i) => t(String.fromCharCode(i))));

// URLs the program refuses on purpose while a browser accepts them, with the reason.
const REFUSED = new Map([
  ['http://\u0661.com/', 'a label that starts with an Arabic-Indic digit breaks the Bidi rule, which the standard checks (CheckBidi) and Node does not'],
  ['http://a\u0627.com/', 'a label mixing left-to-right and right-to-left letters breaks the Bidi rule (as above)'],
]);

// Node's reading, in the shape of the URL object's fields.
function nodeReading(url, base) {
  try {
    const u = base === undefined ? new URL(url) : new URL(url, base);
    return { ok: true, href: u.href, protocol: u.protocol, username: u.username, password: u.password,
      hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search, hash: u.hash };
  } catch {
    return { ok: false };
  }
}

// The program's reading (components as parsed) in the same shape.
function programReading(line) {
  if (!line.ok) return { ok: false };
  return { ok: true, href: line.href, protocol: `${line.scheme}:`, username: line.username, password: line.password,
    hostname: line.host ?? '', port: line.port === null ? '' : String(line.port), pathname: line.path,
    search: line.query ? `?${line.query}` : '', hash: line.fragment ? `#${line.fragment}` : '' };
}

async function programReadings(sim, cases) {
  const lines = await step(sim, ...cases.map(({ url, base }) => ({ op: 'parse_url', url, ...(base === undefined ? {} : { base }) })));
  const readings = lines.filter((l) => l.ev === 'url');
  assert.equal(readings.length, cases.length, JSON.stringify(lines.filter((l) => l.ev === 'error')));
  return readings;
}

test('URLs are read as the WHATWG URL Standard reads them, field by field', async () => {
  const { sim } = await launch();
  const cases = [
    ...WRITTEN.map((url) => ({ url })),
    ...RELATIVE.map((url) => ({ url, base: SITE })),
    ...GENERATED.map((url) => ({ url })),
  ];
  const readings = await programReadings(sim, cases);
  const differences = [];
  cases.forEach(({ url, base }, i) => {
    const expected = nodeReading(url, base);
    const actual = programReading(readings[i]);
    if (REFUSED.has(url)) {
      assert.equal(expected.ok, true, `${JSON.stringify(url)} is listed as refused, but a browser refuses it too`);
      assert.equal(actual.ok, false, `${JSON.stringify(url)} is listed as refused (${REFUSED.get(url)})`);
      return;
    }
    try {
      assert.deepEqual(actual, expected);
    } catch {
      differences.push({ url, base, expected, actual, error: readings[i].error });
    }
  });
  assert.deepEqual(differences, [], `${differences.length} of ${cases.length} differ`);
  assert.ok(cases.length > 1500);
  assert.equal(await sim.quit(), 0);
});

test('what browsers keep in a URL is neither refused nor rewritten', async () => {
  const { sim } = await launch();
  const navigate = async (url) => (await step(sim, { op: 'navigate', url })).find((l) => l.ev === 'navigation');

  for (const url of [`${SITE}/f?ids[]=1`, `${SITE}/search?q=50%`]) assert.equal((await navigate(url)).allowed, true, url);
  for (const url of ['https://example.com/?a[]=1', 'https://example.com/a|b^c']) {
    const lines = await step(sim, { op: 'navigate', url });
    assert.equal(lines.find((l) => l.ev === 'navigation').allowed, false, url);
    assert.deepEqual(opened(lines), [url]);
  }
  // Another URL in between, so the repeat rule does not hold back the second opening.
  await step(sim, { op: 'navigate', url: 'https://example.com/other' });
  assert.deepEqual(opened(await step(sim, { op: 'new_window', url: 'https://example.com/?a[]=1' })), ['https://example.com/?a[]=1']);

  const act = await step(sim, { op: 'window', event: 'hide' }, { op: 'deep_link', urls: ['zolmar://act?a=done&t=50%&to=/m'] });
  assert.deepEqual(mainEvents(act), [['zm-desktop-act', { action: 'done', to: '/m', token: '50%' }]]);
  const open = await step(sim, { op: 'window', event: 'hide' }, { op: 'deep_link', urls: ['zolmar://open?to=%'] });
  assert.ok(mainOps(open).includes('show'));
  assert.deepEqual(mainEvents(open), []);

  const reply = await sim.call('remote_get_state', { origin: `${SITE}/f?ids[]=1` });
  assert.equal(reply.ok, true, reply.error);
  const foreign = await sim.call('remote_get_state', { origin: 'https://example.com/f?ids[]=1' });
  assert.deepEqual([foreign.ok, foreign.error], [false, 'Command remote_get_state not allowed by ACL']);
  assert.equal(await sim.quit(), 0);
});
