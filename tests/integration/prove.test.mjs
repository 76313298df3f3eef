// A window whose program was killed, with another listener on its port: it
// sends that listener neither its token nor its work, keeps the work and
// says so, and saves it once its own program answers there again.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';
import { STUCK, rootWith, startApp, stateHandled, systemChromium, until, watchPage } from './lib.mjs';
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
