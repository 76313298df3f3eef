// Two real windows on one program, and a window left open while its program
// is killed and started again, in Chromium against the real program: no
// window overwrites newer work, and no edit is lost.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { loadCore } from '../js/core-loader.mjs';
import path from 'node:path';
import { STUCK, closeWindow, rootWith, startApp, stateHandled, until, watchPage } from './lib.mjs';
import { launch } from '../js/browser.mjs';

const Core = loadCore();

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const dataOf = (root) => JSON.parse(fs.readFileSync(path.join(root, 'config', 'MirvaletApp', 'data.json'), 'utf8'));

/** Waits until data.json under `root` satisfies `ok`, and gives it. */
/** Starts the program again on `root`, as a teacher would after it ended. */
function restart(root) {
  fs.rmSync(path.join(root, 'browser.log'), { force: true });
  return startApp({ root });
}

/** The window gets the focus, as when the teacher clicks into it. */
async function focus(page) {
  await page.bringToFront();
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
}

async function savedWhen(root, ok, what) {
  let last;
  await until(() => { try { last = dataOf(root); return ok(last); } catch { return false; } }, STUCK, what);
  return last;
}

/** A window of the editor; windows of one browser context share the page's storage, as app windows of one profile do. */
async function openWindow(context, app) {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  await watchPage(page);
  await page.goto(`http://127.0.0.1:${app.port}/`);
  await stateHandled(page);
  return page;
}

/**
 * Runs `fn(w)` with a program on a new root holding two documents and a
 * browser context of its own ({root, app, context}; `w.app` may be set to a
 * program started again), then ends the context and the program.
 */
async function withWork(fn) {
  const root = rootWith(twoDocs());
  const w = { root, app: await startApp({ root }), context: await browser.newContext() };
  try {
    await fn(w);
  } finally {
    await w.context.close();
    await w.app.stop();
  }
}

function twoDocs() {
  const a = Core.sample('excel');
  a.id = 'a';
  a.name = 'ראשון';
  const b = Core.sample('thanks');
  b.id = 'b';
  b.name = 'שני';
  return { docs: [a, b], cur: 'a' };
}

describe('two windows on the same work', () => {
  test('the later save is refused, says so, and merges without losing either window\'s edit', () => withWork(async (w) => {
    const A = await openWindow(w.context, w.app);
    const B = await openWindow(w.context, w.app);

    await A.locator('#fInst').fill('מחלון א');
    await savedWhen(w.root, (d) => d.docs[0].inst === 'מחלון א', 'A saved');

    // B, still on the work as it was before A saved, edits the other document.
    await B.locator('#dSel').selectOption('b');
    await B.locator('#fTitle').fill('כותרת מחלון ב');
    const bar = B.locator('#bars [data-bar=stale]');
    await bar.waitFor({ timeout: STUCK });
    assert.match(await bar.innerText(), /נשמרה בינתיים מחלון אחר/);
    assert.equal(dataOf(w.root).docs[0].inst, 'מחלון א', 'A\'s work stays whole');
    assert.notEqual(dataOf(w.root).docs[1].title, 'כותרת מחלון ב', 'B\'s refused save wrote nothing');

    await bar.locator('button').click();
    const d = await savedWhen(w.root, (v) => v.docs[1].title === 'כותרת מחלון ב', 'B\'s edit merged in');
    assert.equal(d.docs[0].inst, 'מחלון א');
    assert.equal(d.docs.length, 2, 'edits of different documents merge in place');
    assert.equal(await bar.count(), 0);

    // Different fields of one document edited in both: they merge in place, with no copy.
    await focus(A);
    await A.waitForFunction(() => document.getElementById('toastText').textContent.includes('נטענה העבודה שנשמרה בחלון אחר'));
    await A.locator('#dSel').selectOption('a');
    await A.locator('#fTitle').fill('א שוב');
    await savedWhen(w.root, (v) => v.docs[0].title === 'א שוב', 'A saved again');
    await B.locator('#dSel').selectOption('a');
    await B.locator('#fPlace').fill('מקום מחלון ב');
    await B.locator('#bars [data-bar=stale] button').click();
    await B.locator('#bars [data-bar=stale]').waitFor({ state: 'detached' });
    const one = await savedWhen(w.root, (v) => v.docs[0].place === 'מקום מחלון ב', 'B\'s field merged in');
    assert.deepEqual([one.docs.length, one.docs[0].title], [2, 'א שוב'], 'both fields in the one document');

    // The same field edited in both: the other window's version stays, this one's is added beside it.
    await focus(A);
    await A.waitForFunction(() => document.getElementById('fPlace').value === 'מקום מחלון ב');
    await A.locator('#fTitle').fill('כותרת מחלון א');
    await savedWhen(w.root, (v) => v.docs[0].title === 'כותרת מחלון א', 'A saved a third time');
    await B.locator('#fTitle').fill('כותרת אחרת מחלון ב');
    await B.locator('#bars [data-bar=stale] button').click();
    const both = await savedWhen(w.root, (v) => v.docs.length === 3, 'both versions kept');
    assert.equal(both.docs[0].title, 'כותרת מחלון א');
    assert.deepEqual([both.docs[2].name, both.docs[2].title], ['ראשון (מהחלון הזה)', 'כותרת אחרת מחלון ב']);
  }));

  test('an idle window that gets the focus shows the work another window saved', () => withWork(async (w) => {
    const A = await openWindow(w.context, w.app);
    const B = await openWindow(w.context, w.app);
    await B.locator('#fInst').fill('חדש מחלון ב');
    await savedWhen(w.root, (d) => d.docs[0].inst === 'חדש מחלון ב', 'B saved');
    await focus(A);
    await A.waitForFunction(() => document.getElementById('fInst').value === 'חדש מחלון ב');
    await A.locator('#fTitle').fill('ואז א');
    await savedWhen(w.root, (d) => d.docs[0].title === 'ואז א' && d.docs[0].inst === 'חדש מחלון ב', 'A saved on top');
  }));
});

describe('a window left open across a restart of its program', () => {
  test('edits typed while the program is gone and after it came back reach data.json', () => withWork(async (w) => {
    const page = await openWindow(w.context, w.app);
    await w.app.stop();

    await page.locator('#fInst').fill('בזמן שהתוכנה סגורה');
    const bar = page.locator('#bars [data-bar=unsaved]');
    await bar.waitFor({ timeout: STUCK });
    assert.match(await bar.innerText(), /התוכנה לא עונה/);
    assert.equal(await bar.locator('button', { hasText: 'לשמור עותק כקובץ' }).count(), 1, 'the work can be taken away as a file');

    const gone = page.locator('#bars [data-bar=gone]');
    await gone.waitFor({ timeout: STUCK });
    assert.match(await gone.innerText(), /התוכנה לא עונה/, 'while the program is gone, a lasting word says so');

    w.app = await restart(w.root);
    await gone.waitFor({ state: 'detached', timeout: STUCK });
    // The save is tried again by itself, finds the program and its new token.
    await savedWhen(w.root, (d) => d.docs[0].inst === 'בזמן שהתוכנה סגורה', 'saved to the program started again');
    await bar.waitFor({ state: 'detached', timeout: STUCK });

    await page.locator('#fTitle').fill('אחרי ההפעלה מחדש');
    await savedWhen(w.root, (d) => d.docs[0].title === 'אחרי ההפעלה מחדש', 'later edits saved too');
    await closeWindow(page);
  }));

  test('a window closed while its program is gone offers its edits back at the next start', () => withWork(async (w) => {
    const page = await openWindow(w.context, w.app);
    await w.app.stop();
    await page.locator('#fLead').fill('שורה שלא נשמרה');
    await page.locator('#bars [data-bar=unsaved]').waitFor({ timeout: STUCK });
    await closeWindow(page);

    w.app = await restart(w.root);
    const again = await openWindow(w.context, w.app);
    const offer = again.locator('#bars [data-bar=offer]');
    await offer.waitFor({ timeout: STUCK });
    await offer.locator('button', { hasText: 'להחזיר' }).click();
    await savedWhen(w.root, (d) => d.docs[0].lead === 'שורה שלא נשמרה', 'the edit offered back and saved');
  }));
});
