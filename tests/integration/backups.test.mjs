// The daily copies in the editor's backup dialog, in Chromium against the
// real program: each listed with its date and what it holds, a damaged one
// told as such, and one put back after a question, with undo.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { loadCore } from '../js/core-loader.mjs';
import { STUCK, openEditor, rootWith, startApp, stateHandled, until, watchPage } from './lib.mjs';
import { launch } from '../js/browser.mjs';

const Core = loadCore();

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const cfg = (root) => path.join(root, 'config', 'MirvaletApp');
const saved = (app) => JSON.parse(fs.readFileSync(path.join(cfg(app.root), 'data.json'), 'utf8'));
const docsOf = (v) => JSON.stringify(Core.normalize(v).docs);

function doc(preset, id, name, students) {
  const d = { ...Core.sample(preset), id, name };
  d.students = d.students.slice(0, students);
  return d;
}

test('a daily copy is listed with its date and counts, put back after a question, and the undo brings the work back', async () => {
  const now = { docs: [doc('excel', 'n', 'העבודה של עכשיו', 3)], cur: 'n' };
  const older = { docs: [doc('thanks', 'o', 'מהבוקר', 2)], cur: 'o' };
  const newer = { docs: [doc('excel', 'a', 'ראשון', 3), doc('report', 'b', 'שני', 1)], cur: 'a' };
  const root = rootWith(now);
  const dir = path.join(cfg(root), 'backups');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'data-2025-03-01.json'), JSON.stringify(older));
  fs.writeFileSync(path.join(dir, 'data-2025-03-02.json'), JSON.stringify(newer));
  fs.writeFileSync(path.join(dir, 'data-2025-02-28.json'), '{"docs":[{"students":[');

  const app = await startApp({ root });
  try {
    const { page, errors } = await openEditor(browser, app);

    await page.locator('#bkBtn').click();
    const row = (civil) => page.locator('#bkDays li', { hasText: civil });
    await row('28.2.2025').waitFor();
    const rows = await page.locator('#bkDays li').allInnerTexts();
    const at = (civil) => rows.findIndex((t) => t.includes(civil));
    assert.ok(at('2.3.2025') < at('1.3.2025') && at('1.3.2025') < at('28.2.2025'), 'newest first: ' + rows.join(' | '));
    const flat = (t) => t.replace(/\s+/g, ' ').trim();
    assert.equal(flat(rows[at('2.3.2025')]), 'יום ראשון, ב׳ אדר תשפ״ה · 2.3.2025 2 מסמכים · 4 תלמידים 📥 שחזור');
    assert.equal(flat(rows[at('1.3.2025')]), 'יום שבת, א׳ אדר תשפ״ה · 1.3.2025 מסמך אחד · 2 תלמידים 📥 שחזור');
    assert.equal(flat(rows[at('28.2.2025')]), 'יום שישי, ל׳ שבט תשפ״ה · 28.2.2025 פגום');
    assert.equal(await row('28.2.2025').locator('button').count(), 0, 'a damaged copy cannot be put back');

    await row('1.3.2025').locator('button').click();
    await page.locator('#askText', { hasText: /^יש בו/ }).waitFor();
    assert.equal(await page.locator('#askTitle').innerText(), 'לחזור לעותק של יום שבת, א׳ אדר תשפ״ה · 1.3.2025?');
    assert.equal(await page.locator('#askText').innerText(), 'יש בו 1 מסמכים. מה שיש עכשיו יוחלף.');
    await page.locator('#askYes').click();
    await page.locator('#toastText', { hasText: '✓ הגיבוי שוחזר.' }).waitFor();
    assert.equal(await page.locator('#bkDlg').isHidden(), true);
    await until(() => docsOf(saved(app)) === docsOf(older), STUCK, 'the older copy is the work on disk');
    assert.match(await page.locator('#dSel option').innerText(), /מהבוקר$/);

    await page.locator('#toastBtns button', { hasText: 'ביטול' }).click();
    await until(() => docsOf(saved(app)) === docsOf(now), STUCK, 'the work as it was, back on disk');
    assert.match(await page.locator('#dSel option').innerText(), /העבודה של עכשיו$/);
    assert.deepEqual(errors, []);
    await page.close();
  } finally { await app.stop(); }
});

test('without daily copies the dialog says so', async () => {
  const app = await startApp({ root: rootWith({ docs: [doc('excel', 'n', 'עבודה', 1)], cur: 'n' }) });
  try {
    const page = await browser.newPage();
    await watchPage(page);
    await page.goto(`http://127.0.0.1:${app.port}/`);
    await stateHandled(page);
    await page.locator('#bkBtn').click();
    await page.locator('#bkNote', { hasText: 'עוד אין עותקים יומיים.' }).waitFor();
    assert.equal(await page.locator('#bkDays li').count(), 0);
    await page.close();
  } finally { await app.stop(); }
});
