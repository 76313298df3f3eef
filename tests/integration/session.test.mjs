// The user's session ends (logoff or shutdown) while the program works:
// SIGTERM on Linux, WM_QUERYENDSESSION and WM_ENDSESSION to its hidden
// top-level window under Wine. The end is the orderly one: the save under
// way finishes, the unfinished PDF and its run go, and the lock is free for
// the next start. What only real Windows shows: that logoff really sends
// the messages to a window that is never shown, and waits for the answer.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { STUCK, WINE, browserProcesses, endSession, rootWith, standIn, startApp, until, useWindowDriver } from './lib.mjs';

// The save writes a file of a fresh random name beside data.json and renames
// it over; a file of that form in the folder is a save under way (or its
// leftover).
const SAVE_UNDER_WAY = /^data\.json\.[0-9a-f]{16}\.tmp$/;
const savesUnderWay = (folder) => (fs.existsSync(folder) ? fs.readdirSync(folder).filter((n) => SAVE_UNDER_WAY.test(n)) : []);

before(() => useWindowDriver(true));
after(() => useWindowDriver(false));

test('the session\'s end finishes the save, removes the print leftovers and frees the lock', async () => {
  const root = rootWith();
  standIn(root, { headless: 'hang' });
  const app = await startApp({ root });
  const outDir = path.join(root, 'home', 'Documents', 'Mirvalet');
  const dataFile = path.join(root, 'config', 'MirvaletApp', 'data.json');
  let next;
  try {
    app.api('/api/pdf', JSON.stringify({ name: 'cut', data: {} }), { timeout: 60000 }).catch(() => {});
    await until(() => fs.existsSync(outDir) && fs.readdirSync(outDir).some((n) => n.startsWith('cut')), STUCK, 'the run');
    await until(() => browserProcesses(root).length > 0, STUCK, 'the headless run');
    // A large save, and the end while it may still be under way.
    const work = JSON.stringify({ n: 1, text: 'מ'.repeat(3_000_000) });
    const saved = app.api('/api/data', work, { headers: { 'X-Rev': '' }, timeout: 60000 }).then((r) => r.status, () => 0);
    const configDir = path.dirname(dataFile);
    await until(() => savesUnderWay(configDir).length > 0 || fs.existsSync(dataFile), STUCK, 'the save to begin');
    assert.ok(endSession(app.proc) >= 1, 'the program has a top-level window to tell');
    const exit = await Promise.race([app.exitP, new Promise((r) => setTimeout(() => r('still running'), STUCK).unref())]);
    assert.notEqual(exit, 'still running', 'the program ends at the session\'s end');
    if (!WINE) assert.equal(exit.sig, 'SIGTERM');
    else assert.equal(exit.code, 0);

    const status = await saved;
    const text = fs.existsSync(dataFile) ? fs.readFileSync(dataFile, 'utf8') : null;
    if (status === 200) assert.equal(text, work, 'an answered save is on disk whole');
    else assert.ok(text === work || text === null, 'a save cut off leaves the old file (here none) or the whole new one');
    assert.deepEqual(savesUnderWay(configDir), [], 'no temporary file of a save is left');
    assert.deepEqual(fs.readdirSync(outDir).filter((n) => n.startsWith('cut')), [], 'no unfinished PDF');
    await until(() => browserProcesses(root).length === 0, STUCK, 'the headless run to end');

    // The lock is free: the next start serves itself instead of handing over.
    fs.rmSync(path.join(root, 'browser.log'), { force: true });
    standIn(root, {});
    next = await startApp({ root });
    assert.equal(next.exited, null, 'the next start runs');
    assert.equal((await next.api('/api/ping')).status, 200);
  } finally {
    await app.stop();
    await next?.stop();
  }
});
