// The real program's toasts on a notification server (python3-dbusmock's, which logs every call):
// a toast with a tag takes the place of the shown one of that tag, one without a tag comes beside
// the others, and clearing a tag closes the toast that took its place.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop } from './lib/desktop.mjs';

const PAGE = `<!doctype html><meta charset="utf-8"><title>Zolmar test page</title><body><script>
const report = (what, value) => fetch('/report', { method: 'POST', body: JSON.stringify({ what, value }) });
const call = (cmd, args) => window.__zm.invoke(cmd, args);
const toast = (fields) => call('notify', { body: '', style: 'native', ...fields });
(async () => {
  try {
    await toast({ title: '1 new message', tag: 'chat' });
    await toast({ title: '2 new messages', tag: 'chat' });
    await toast({ title: 'Backup done' });
    await toast({ title: 'Backup done again' });
    await toast({ title: 'Battery low', tag: 'battery' });
    await call('clear_notes', { tags: ['chat'] });
    report('done', {});
  } catch (error) {
    report('done', { error: String(error) });
  }
})();
</script>`;

const desktop = new Desktop();
before(async () => {
  await desktop.startDisplay();
  await desktop.startBus();
  await desktop.startNotificationServer();
  await desktop.startSite({ '/': PAGE });
  desktop.launch(desktop.newHome('toasts'));
});
after(() => desktop.stop());

// The titles the server shows after each call of the log, by the server's own rules: Notify
// replaces the notification its replaces_id names, or shows a new one under the next id (from 1);
// CloseNotification takes one away.
function showingAfterEachCall(log) {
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
    states.push([...shown.values()]);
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
