// The real program's toasts on a notification server (python3-dbusmock's, which logs every call):
// a toast with a tag takes the place of the shown one of that tag, one without a tag comes beside
// the others, and clearing a tag closes the toast that took its place.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Desktop, waitFor } from './lib/desktop.mjs';

const PAGE = `<!doctype html><meta charset="utf-8"><title>Zolmar test page</title><body><script>
const report = (what, value) => fetch('/report', { method: 'POST', body: JSON.stringify({ what, value }) });
const call = (cmd, args) => window.__zm.invoke(cmd, args);
const toast = (fields) => call('notify', { body: '', style: 'native', ...fields });
// Waits until the test serves the path.
const until = async (path) => {
  while (!(await fetch(path)).ok) await new Promise((resolve) => setTimeout(resolve, 100));
};
(async () => {
  try {
    await toast({ title: '1 new message', tag: 'chat' });
    await toast({ title: '2 new messages', tag: 'chat' });
    await toast({ title: 'Backup done' });
    await toast({ title: 'Backup done again' });
    await toast({ title: 'Battery low', tag: 'battery' });
    await call('clear_notes', { tags: ['chat'] });
    report('done', {});
    await until('/shown');
    await toast({ title: '5 new messages', tag: 'chat' });
    report('shown', {});
    await until('/again');
    await toast({ title: '6 new messages', tag: 'chat' });
    report('again', {});
  } catch (error) {
    for (const what of ['done', 'shown', 'again']) report(what, { error: String(error) });
  }
})();
</script>`;

const desktop = new Desktop();
const pages = { '/': PAGE };
let server;
before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  server = await desktop.startNotificationServer();
  await desktop.startSite(pages);
  desktop.launch(desktop.newHome('toasts'));
});
after(() => desktop.stop());

// The titles the server shows after each call of the log, by the server's own rules: Notify
// replaces the notification its replaces_id names, or shows a new one under the next id (from 1);
// CloseNotification takes one away.
function showingAfterEachCall(log) {
  return shownAfterEachCall(log).map((shown) => [...shown.values()]);
}
// The same, as each state's titles by id.
function shownAfterEachCall(log) {
  const shown = new Map();
  let next = 1;
  const states = [];
  for (const line of log.split('\n')) {
    const notify = line.match(/ Notify "[^"]*" (\d+) "[^"]*" "([^"]*)"/);
    const close = line.match(/ CloseNotification (\d+)/);
    if (notify) {
      const replaces = Number(notify[1]);
      shown.set(replaces || next++, notify[2]);
    } else if (close) {
      shown.delete(Number(close[1]));
    } else {
      continue;
    }
    states.push(new Map(shown));
  }
  return states;
}

test('a toast replaces the shown one of its tag, one without a tag never does, and clearing the tag closes it', { timeout: 60000 }, async () => {
  assert.deepEqual((await desktop.report('done', 40000)).value, {});
  const states = showingAfterEachCall(desktop.notifyCalls());
  assert.deepEqual(states, [
    ['1 new message'],
    ['2 new messages'],
    ['2 new messages', 'Backup done'],
    ['2 new messages', 'Backup done', 'Backup done again'],
    ['2 new messages', 'Backup done', 'Backup done again', 'Battery low'],
    ['Backup done', 'Backup done again', 'Battery low'],
  ], desktop.notifyCalls());
});

test('a notification server started anew gets no id of the last one: another program\'s notifications stay', { timeout: 60000 }, async () => {
  pages['/shown'] = 'go';
  assert.deepEqual((await desktop.report('shown', 40000)).value, {});
  const first = shownAfterEachCall(desktop.notifyCalls()).at(-1);
  const stale = [...first].find(([, title]) => title === '5 new messages')[0];
  server.kill();
  await waitFor('the server to end', () => server.exitCode !== null || server.signalCode !== null);
  await desktop.startNotificationServer('notify-again.log');
  // The new server numbers from 1 again: another program's notifications take the numbers up to
  // the one the toast had.
  const reminders = Array.from({ length: stale }, (_, i) => `Reminder ${i + 1}`);
  for (const title of reminders) {
    execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications', '--object-path',
      '/org/freedesktop/Notifications', '--method', 'org.freedesktop.Notifications.Notify',
      'Calendar', '0', '', title, '', '[]', '{}', '5000'], { env: desktop.env(), timeout: 5000, stdio: 'ignore' });
  }
  pages['/again'] = 'go';
  assert.deepEqual((await desktop.report('again', 40000)).value, {});
  assert.deepEqual(showingAfterEachCall(desktop.notifyCalls()).at(-1), [...reminders, '6 new messages'], desktop.notifyCalls());
});
