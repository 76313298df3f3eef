// Importing a class list through the real editor page, served by the real
// executable, in Chromium: the List tab's button and file chooser, SheetJS
// fetched from the program only when a workbook is read, the import dialog
// (a column's meaning changed), the question over a list that has names,
// the names in the list, the count, the preview and data.json; a file that
// is no list; SheetJS's licence from the about box.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch } from '../js/browser.mjs';
import { STUCK, startApp, stateHandled, until, watchPage } from '../integration/lib.mjs';
import { makeSheets } from '../js/sheets.mjs';

let app, browser, page, books, sent;
const fetched = [];

before(async () => {
  [app, browser] = await Promise.all([startApp(), launch()]);
  books = await makeSheets(fs.mkdtempSync(path.join(app.root, 'sheets-')), { libreoffice: false });
  await app.api('/api/accept', '{}');
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.on('request', (r) => fetched.push(new URL(r.url()).pathname));
  // The page's timers run only when a test moves its clock.
  sent = await watchPage(page, { clock: true });
  await page.goto(`http://127.0.0.1:${app.port}/`);
  await stateHandled(page);
  await page.locator('label', { hasText: '👥 רשימה' }).click();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

const dataFile = () => path.join(app.root, 'config', 'MirvaletApp', 'data.json');

async function choose(name, buffer) {
  const chooser = page.waitForEvent('filechooser');
  await page.locator('#lImp').click();
  await (await chooser).setFiles({ name, mimeType: 'application/octet-stream', buffer });
}

/** Waits until data.json holds `text`. */
function stored(text) {
  return until(() => fs.existsSync(dataFile()) && fs.readFileSync(dataFile(), 'utf8').includes(text), STUCK, `data.json to hold ${text}`);
}

test('a workbook added after the sample names, its class column changed in the dialog, reaches the list, the preview and data.json', async () => {
  assert.ok(!fetched.includes('/sheets.js'), 'SheetJS is not loaded before a workbook is imported');
  await choose('כיתה ה.csv', books.exceljsStream);
  await page.locator('#imDlg').waitFor();
  assert.deepEqual(fetched.filter((p) => p === '/sheets.js'), ['/sheets.js']);
  const picks = page.locator('#imTable select');
  assert.deepEqual(await picks.evaluateAll((s) => s.map((x) => x.value)), ['name', 'cls', 'skip']);
  await picks.nth(1).selectOption('skip');
  assert.deepEqual(await page.locator('#imOut tbody td').allTextContents(), ['שירה אדלר', '', 'עידו', '']);
  await page.locator('#imGo').click();
  await page.locator('#askDlg').waitFor();
  assert.equal(await page.locator('#askTitle').textContent(), 'מה עושים עם הרשימה?');
  assert.equal(await page.locator('#askText').textContent(), 'יש כבר 3 תלמידים, ובקובץ יש 2.');
  await page.locator('#askAlt', { hasText: '➕ להוסיף בסוף' }).click();
  // The page's clock has not moved: the save waited for no timer (only
  // for the program's proof, which comes over the network).
  await until(async () => (await sent()).length === 1, STUCK, 'the save, with the page clock standing still');

  await page.locator('#toastText', { hasText: '✓ נטענו 2 תלמידים.' }).waitFor();
  assert.equal(await page.locator('#lList').inputValue(),
    'משה כהן, ג׳1\nיוסף לוי, ג׳1\nאברהם פרידמן, ג׳1\nשירה אדלר\nעידו');
  assert.equal(await page.locator('#lCount').textContent(), '5 תלמידים');
  await page.clock.runFor(100); // the preview's redraw
  await page.locator('#pvName', { hasText: '1 מתוך 5' }).waitFor();
  assert.ok(await stored('שירה אדלר'));
});

test('a file that is no list shows the error and changes nothing', async () => {
  const before = fs.readFileSync(dataFile(), 'utf8');
  await choose('רשימה.xlsx', Buffer.from('%PDF-1.7\n%\xe2\xe3\n1 0 obj\n'));
  const toast = page.locator('#toast.bad #toastText', { hasText: 'אי אפשר לקרוא את הקובץ הזה' });
  await toast.waitFor();
  assert.ok(!(await page.locator('#busy').isVisible()), 'the busy overlay is gone');
  assert.ok(await page.locator('#imDlg').isHidden());
  assert.equal(await page.locator('#lCount').textContent(), '5 תלמידים');
  await page.clock.runFor(1000);
  assert.equal((await sent()).length, 1, 'nothing more was sent');
  assert.equal(fs.readFileSync(dataFile(), 'utf8'), before);
});

test('the about box links SheetJS\'s licence, which the program serves', async () => {
  const href = await page.locator('#aboutLic a').getAttribute('href');
  const text = await page.evaluate((h) => fetch(h).then((r) => r.text()), href);
  assert.match(text, /Apache License\s+Version 2\.0/);
});
