// Two windows on the same work, against the real program: the revision that
// /api/state hands out, saves made against it (X-Rev), and the refusal that
// tells a window of an earlier run that its token died with that run.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import { makeRoot, request, startApp, systemChromium, tokenOf } from './lib.mjs';
import { launch } from '../js/browser.mjs';

const SAVED_ELSEWHERE = 'העבודה נשמרה בינתיים מחלון אחר, ולכן השינוי הזה לא נשמר.';
const OTHER_RUN = 'החלון הזה שייך להפעלה קודמת של התוכנה.';
const REV = /^[0-9a-f]{16}-\d+$/;

const settings = (root) => path.join(root, 'config', 'MirvaletApp');
const dataFile = (root) => path.join(settings(root), 'data.json');
const read = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : undefined);
const json = (r) => JSON.parse(r.text);

const running = new Set();
/**
 * Starts the program under `root` (a new one by default); a later start
 * under the same root finds its own window. Stopped at the end of its case
 * at the latest, so a failed case leaves no copy for the next to meet.
 */
async function start(root) {
  if (root) fs.rmSync(path.join(root, 'browser.log'), { force: true });
  const app = await startApp(root ? { root } : {});
  running.add(app);
  assert.equal(app.exited, null, 'the program runs');
  return app;
}
async function stop(app) {
  running.delete(app);
  await app.stop();
}
afterEach(async () => { for (const app of running) await app.stop?.(); running.clear(); });

const save = (app, body, rev) => app.api('/api/data', body, rev === undefined ? {} : { headers: { 'X-Rev': rev } });
const stateRev = async (app) => json(await app.api('/api/state')).rev;

test('saves against the revision the state gave move it on; a save against an older one writes nothing', async () => {
  const app = await start();
  const root = app.root;
  assert.equal(await stateRev(app), '', 'nothing saved yet');

  // The first save of a fresh start is based on nothing saved: "".
  const a = await save(app, '{"n":1}', '');
  assert.equal(a.status, 200, a.text);
  const first = json(a);
  assert.equal(first.ok, true);
  assert.match(first.rev, REV);
  assert.equal(await stateRev(app), first.rev);

  const b = await save(app, '{ "n": 2 }', first.rev);
  assert.equal(b.status, 200, b.text);
  const second = json(b).rev;
  assert.notEqual(second, first.rev);
  assert.equal(await stateRev(app), second);

  const backupsBefore = fs.readdirSync(path.join(settings(root), 'backups'));
  for (const [what, rev] of [['the older revision', first.rev], ['nothing saved', ''], ['garbage', 'x']]) {
    const r = await save(app, '{"n":3}', rev);
    assert.equal(r.status, 409, what);
    assert.equal(r.headers['content-type'], 'application/json; charset=utf-8', what);
    assert.deepEqual(json(r), { error: SAVED_ELSEWHERE, rev: second }, what);
    assert.equal(read(dataFile(root)), '{ "n": 2 }', `${what}: data.json unchanged`);
  }
  assert.deepEqual(fs.readdirSync(path.join(settings(root), 'backups')), backupsBefore);

  // Without the header a save is taken as before, and names its revision.
  const c = await save(app, '[4]');
  assert.equal(c.status, 200, c.text);
  const third = json(c).rev;
  assert.match(third, REV);
  assert.equal(read(dataFile(root)), '[4]');

  // A body that is refused is refused before any compare, as before.
  const bad = await save(app, '{"n":', third);
  assert.equal(bad.status, 400);

  // The revision is the same in the next run: a page's revision outlives a restart.
  await stop(app);
  const again = await start(root);
  assert.equal(await stateRev(again), third);
  assert.equal((await save(again, '[5]', third)).status, 200);
  await stop(again);
});

test('a seeded, damaged or null data.json: the state\'s revision is what a save must name', async () => {
  const root = makeRoot();
  fs.mkdirSync(settings(root), { recursive: true });
  fs.writeFileSync(dataFile(root), '\n  {"docs": []}  \n');
  const app = await start(root);
  const seeded = await app.api('/api/state');
  assert.ok(seeded.text.includes('"data":{"docs": []}'));
  const rev = json(seeded).rev;
  assert.match(rev, REV);
  assert.ok(rev.endsWith('-18'), `${rev} names all of the file's bytes, white space too`);
  assert.equal((await save(app, '{"docs":[1]}', rev)).status, 200);

  // Work the page is shown as null can be saved over with "" and nothing else.
  for (const file of ['{"docs": [', 'null', '']) {
    fs.writeFileSync(dataFile(root), file);
    const s = json(await app.api('/api/state'));
    assert.deepEqual([s.data, s.rev], [null, ''], file);
    assert.equal((await save(app, '{"n":1}', rev)).status, 409, file);
    assert.equal(read(dataFile(root)), file, file);
    assert.equal((await save(app, '{"n":1}', '')).status, 200, file);
  }
  await stop(app);
});

test('of twelve windows saving at once against the same revision exactly one wins, whole', async () => {
  const app = await start();
  const base = json(await save(app, '{"n":0}', '')).rev;
  const bodies = Array.from({ length: 12 }, (_, i) => `{"w":${i},"pad":"${'x'.repeat(200000 + 1000 * i)}"}`);
  const answers = await Promise.all(bodies.map((b) => save(app, b, base)));
  const won = answers.map((r, i) => [r, i]).filter(([r]) => r.status === 200);
  assert.equal(won.length, 1, `statuses ${answers.map((r) => r.status)}`);
  const [winner, w] = won[0];
  const rev = json(winner).rev;
  for (const r of answers) {
    if (r === winner) continue;
    assert.equal(r.status, 409);
    assert.deepEqual(json(r), { error: SAVED_ELSEWHERE, rev });
  }
  assert.equal(read(dataFile(app.root)), bodies[w]);
  assert.equal(await stateRev(app), rev);
  await stop(app);
});

test('a wrong token is refused as a stale window in JSON; a wrong Host as before, in plain text', async () => {
  const app = await start();
  for (const [what, headers] of [['no token', {}], ['another token', { 'X-Token': 'ab'.repeat(24) }], ['a cut token', { 'X-Token': app.token.slice(1) }]]) {
    const r = await request(app.port, 'POST', '/api/data', { host: app.host, headers, body: '{"n":1}' });
    assert.equal(r.status, 403, what);
    assert.equal(r.headers['content-type'], 'application/json; charset=utf-8', what);
    assert.deepEqual(json(r), { error: OTHER_RUN, token: 'stale' }, what);
  }
  assert.equal(read(dataFile(app.root)), undefined, 'nothing was saved');
  for (const host of ['localhost:47930', `127.0.0.1:${app.port + 1}`, null]) {
    for (const token of [app.token, 'nope']) {
      const r = await request(app.port, 'GET', '/api/state', { host, headers: { 'X-Token': token } });
      assert.deepEqual([r.status, r.headers['content-type'], r.text], [403, 'text/plain; charset=utf-8', 'forbidden\n'], `${host} ${token}`);
    }
  }
  await stop(app);
});

test('in Chromium, a window of an earlier run is told its token is stale and reads the new one from "/"', { skip: !systemChromium() && 'no Chromium here' }, async () => {
  const browser = await launch();
  try {
    const first = await start();
    const root = first.root;
    const page = await browser.newPage();
    // The page's own requests to "/" once it is loaded: what Chromium sends.
    const sent = [];
    page.on('request', (r) => { if (new URL(r.url()).pathname === '/') sent.push(r.allHeaders()); });
    await page.goto(`http://127.0.0.1:${first.port}/`);
    const oldToken = await page.evaluate(() => TOKEN);
    assert.equal(oldToken, first.token);

    await stop(first);
    const second = await start(root);
    assert.equal(second.port, first.port, 'the restarted program took the same port');
    assert.notEqual(second.token, oldToken);

    const seen = await page.evaluate(async () => {
      const call = (token) => fetch('/api/state', { headers: { 'X-Token': token }, cache: 'no-store' })
        .then(async (r) => ({ status: r.status, body: await r.json() }));
      const refused = await call(TOKEN);
      const home = await fetch('/', { cache: 'no-store' });
      const text = await home.text();
      const token = (/var TOKEN = "([0-9a-f]+)"/.exec(text) || [])[1] || '';
      return { refused, home: home.status, token, after: await call(token) };
    });
    assert.deepEqual(seen.refused, { status: 403, body: { error: OTHER_RUN, token: 'stale' } });
    assert.equal(seen.home, 200);
    assert.equal(seen.token, second.token);
    assert.equal(seen.token, tokenOf((await second.get('/')).text));
    assert.equal(seen.after.status, 200);
    assert.equal(typeof seen.after.body.rev, 'string');
    // The fetch of "/" went out as a same-origin request, and was served.
    const fetched = await sent.at(-1);
    assert.equal(fetched['sec-fetch-site'], 'same-origin', JSON.stringify(fetched));
    await page.close();
    await stop(second);
  } finally {
    await browser.close();
  }
});
