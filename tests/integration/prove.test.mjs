// A window whose program was killed, with another listener on its port: it
// sends that listener neither its token nor its work, keeps the work and
// says so, and saves it once its own program answers there again. And one
// that takes the port in the moment after a proven round reads nothing of
// the work: every body goes sealed for its route and round.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import crypto from 'node:crypto';
import path from 'node:path';
import { test } from 'node:test';
import { STUCK, closeWindow, rootWith, sealFor, secretOf, startApp, stateHandled, systemChromium, until, watchPage } from './lib.mjs';
import { launch } from '../js/browser.mjs';

const STRANGER = 'בכתובת של התוכנה עונה עכשיו תוכנה אחרת, ולכן לא נשלח אליה דבר. פתחו את התוכנה שוב.';
const EDIT = 'בית ספר שנערך בלי תוכנה';

const dataFile = (root) => path.join(root, 'config', 'MirvaletApp', 'data.json');
const saved = (root) => (fs.existsSync(dataFile(root)) ? fs.readFileSync(dataFile(root), 'utf8') : '');

/** A listener on `port` that answers {"ok":true} to everything and records what it was sent. */
async function stranger(port) {
  const heard = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      heard.push({ method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString('utf8') });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{"ok":true}');
    });
  });
  await new Promise((resolve, reject) => { server.once('error', reject); server.listen(port, '127.0.0.1', resolve); });
  return {
    heard,
    async stop() {
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
    },
  };
}

test('a stranger on the port gets no token and no work; the program back on it gets the edit', { skip: !systemChromium() && 'no Chromium here' }, async () => {
  const root = rootWith();
  let app = await startApp({ root });
  const browser = await launch();
  let other = null;
  try {
    assert.equal(app.port, 47930);
    const page = await browser.newPage();
    await watchPage(page);
    // The sample's first save, answered: the window knows what is on disk.
    const firstSave = page.waitForResponse((r) => r.url().endsWith('/api/data') && r.status() === 200, { timeout: STUCK });
    await page.goto(`http://127.0.0.1:${app.port}/`);
    await stateHandled(page);
    assert.deepEqual(await page.evaluate(() => [window.isSecureContext, typeof crypto.subtle?.verify]), [true, 'function'],
      'the page can check proofs at its loopback address');
    await firstSave;
    await page.waitForFunction(() => !Object.keys(localStorage).some((k) => k.startsWith('mirvalet.unsaved.')), null, { timeout: STUCK });
    const token = app.token;

    await app.stop();
    other = await stranger(app.port);
    await page.locator('#fInst').fill(EDIT);

    const bar = page.locator('[data-bar="unsaved"]');
    await bar.getByText(STRANGER).waitFor({ timeout: STUCK });
    assert.equal(await bar.getByRole('button', { name: '💾 לשמור עותק כקובץ' }).count(), 1, 'the backup file is offered');
    await page.locator('[data-bar="gone"]').getByText(STRANGER).waitFor({ timeout: STUCK });
    const kept = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('mirvalet.unsaved.'))
      .map((k) => localStorage.getItem(k)).join(''));
    assert.ok(kept.includes(EDIT), 'the edit is kept in the window');

    assert.ok(other.heard.length > 0, 'the window did ask the stranger');
    for (const r of other.heard) {
      assert.deepEqual([r.method, r.url, r.body], ['GET', '/alive', ''], 'only bare proof rounds went out');
      assert.equal(r.headers['x-token'], undefined);
      assert.ok(!JSON.stringify(r.headers).includes(token), 'the token is in no header');
      assert.match(r.headers['x-challenge'], /^[0-9a-f]{32}$/);
    }
    assert.ok(!saved(root).includes(EDIT));

    await other.stop();
    other = null;
    fs.rmSync(path.join(root, 'browser.log'), { force: true });
    app = await startApp({ root });
    assert.equal(app.port, 47930, 'the program is back on its port');
    await until(() => saved(root).includes(EDIT), STUCK, 'the edit saved by the program back on its port');
    await bar.waitFor({ state: 'detached', timeout: STUCK });
    await page.close();
  } finally {
    await other?.stop();
    await browser.close();
    await app.stop();
  }
});

/**
 * A listener on `port` that passes every request on to the program at
 * `to()` (as if addressed to it) and its answer back, and keeps every byte
 * the window sent it, as a stranger that took the port for the moment after
 * each proof round would read them. Until `to()` names a port it drops
 * every connection.
 */
async function relay(port, to) {
  const raw = [];
  const calls = [];
  const server = http.createServer((req, res) => {
    const target = to();
    if (!target) { req.socket.destroy(); return; }
    const headers = { ...req.headers, host: `127.0.0.1:${target}` };
    if (headers.origin) headers.origin = `http://127.0.0.1:${target}`;
    calls.push({ method: req.method, url: req.url, headers: req.headers });
    const out = http.request({ host: '127.0.0.1', port: target, method: req.method, path: req.url, headers, agent: false }, (back) => {
      res.writeHead(back.statusCode, back.headers);
      back.pipe(res);
    });
    out.on('error', () => res.destroy());
    req.pipe(out);
  });
  server.on('connection', (sock) => sock.on('data', (d) => raw.push(Buffer.from(d))));
  await new Promise((resolve, reject) => { server.once('error', reject); server.listen(port, '127.0.0.1', resolve); });
  return {
    calls,
    bytes: () => Buffer.concat(raw),
    async stop() {
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
    },
  };
}

test('what the window sends passes any listener sealed: no name and no text of the work, and the program opens it', { skip: !systemChromium() && 'no Chromium here' }, async () => {
  const SCHOOL = 'בית ספר סימן־בדיקה 7391';
  const PUPIL = 'נועה סימניה';
  const LAST = 'יונתן סימנוביץ';
  let target = 0;
  const middle = await relay(47930, () => target);
  const root = rootWith();
  const app = await startApp({ root });
  const browser = await launch();
  try {
    assert.notEqual(app.port, 47930, 'the program took another port; the listener stands on its own');
    target = app.port;
    const page = await browser.newPage();
    await watchPage(page);
    await page.goto('http://127.0.0.1:47930/');
    await stateHandled(page);
    await page.locator('#fInst').fill(SCHOOL);
    await page.locator('input[name=tab][value=l]').check({ force: true });
    await page.locator('#lList').fill(PUPIL);
    await until(() => saved(root).includes(SCHOOL) && saved(root).includes(PUPIL), STUCK, 'the work saved through the listener');
    // The window's last words go as the page closes (the keepalive request).
    await page.locator('#lList').fill(`${PUPIL}\n${LAST}`);
    await closeWindow(page);
    await until(() => saved(root).includes(LAST), STUCK, 'the closing save');

    const posts = middle.calls.filter((c) => c.method === 'POST');
    assert.ok(posts.some((c) => c.url === '/api/data'), 'the saves went through the listener');
    for (const c of posts) {
      assert.match(c.headers['x-seal'] ?? '', /^[0-9a-f]{24}$/, `${c.url} went sealed`);
      assert.match(c.headers['x-challenge'] ?? '', /^[0-9a-f]{32}$/, `${c.url} carries its round`);
    }
    const heard = middle.bytes();
    for (const text of [SCHOOL, PUPIL, LAST, 'סימן', '7391']) {
      for (const form of [text, JSON.stringify(text).slice(1, -1).replace(/[^\x00-\x7f]/g, (ch) => '\\u' + ch.charCodeAt(0).toString(16).padStart(4, '0'))]) {
        assert.ok(!heard.includes(Buffer.from(form)), `the listener read "${form}"`);
      }
    }
  } finally {
    await browser.close();
    await app.stop();
    await middle.stop();
  }
});

test('a seal for another route or round, or changed on the way, is refused and changes nothing', async () => {
  const root = rootWith();
  const app = await startApp({ root });
  try {
    const secret = secretOf(root);
    const work = JSON.stringify({ docs: [], cur: '', note: 'סימן' });
    const round = () => crypto.randomBytes(16).toString('hex');
    const send = (s, challenge) => app.api('/api/data', s.body, { headers: { 'X-Seal': s.iv, 'X-Challenge': challenge } });

    const first = round();
    const good = await send(sealFor(secret, 'POST', '/api/data', first, work), first);
    assert.equal(good.status, 200, good.text);
    assert.equal(JSON.parse(saved(root)).note, 'סימן', 'a good seal opens and saves');
    const before = saved(root);

    const cases = [
      ['sealed for another path', (c) => sealFor(secret, 'POST', '/api/draft', c, work), (c) => c],
      ['one byte changed', (c) => { const s = sealFor(secret, 'POST', '/api/data', c, work); s.body[5] ^= 1; return s; }, (c) => c],
      ['sealed with another secret', (c) => sealFor('0'.repeat(64), 'POST', '/api/data', c, work), (c) => c],
      ['replayed in a later round', (c) => sealFor(secret, 'POST', '/api/data', c, work), () => round()],
    ];
    for (const [what, make, sentWith] of cases) {
      const c = round();
      const a = await send(make(c), sentWith(c));
      assert.equal(a.status, 400, what);
      assert.equal(JSON.parse(a.text).error, 'המידע שנשלח הגיע פגום ולא נקלט. נסו שוב.', what);
      assert.equal(saved(root), before, `${what}: data.json unchanged`);
    }
  } finally {
    await app.stop();
  }
});
