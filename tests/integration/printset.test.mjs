// The print dialog's choice of students through the real editor, program
// and Chromium: a chosen set, a range and "changed since the last print"
// reach the class PDF and the per-student PDFs, and only those students.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { loadCore } from '../js/core-loader.mjs';
import { launch } from '../js/browser.mjs';
import { dialogFocused, headlessTo, openEditor, rootWith, setBrowser, startApp, systemChromium } from './lib.mjs';

const Core = loadCore();
const CHROMIUM = systemChromium();
const NAMES = ['נועה לוי', 'דנה כהן', 'יואב פרץ', 'מיה גל', 'עומר רז'];

function classDoc() {
  const d = Core.sample('excel');
  const model = d.students[0];
  d.title = 'תעודות ד';
  d.students = NAMES.map((name, i) => ({ ...model, id: 's' + i, name, cls: 'ד1' }));
  return Core.doc(d);
}

const textOf = (file) => execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).replace(/[\u200e\u200f\u202a-\u202e]/g, '');
const pagesOf = (file) => Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);

describe('printing a chosen set of students', { skip: !CHROMIUM && 'no Chromium' }, () => {
  const doc = classDoc();
  let app, browser, page;
  const out = () => path.join(app.root, 'home', 'Documents', 'Mirvalet');

  before(async () => {
    const root = rootWith({ docs: [doc], cur: doc.id });
    setBrowser(root, headlessTo(CHROMIUM));
    app = await startApp({ root });
    browser = await launch();
    ({ page } = await openEditor(browser, app));
    await page.waitForFunction((t) => document.getElementById('fTitle').value === t, doc.title);
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  async function openChoice() {
    await page.click('#printBtn');
    await dialogFocused(page, 'prDlg');
    await page.check('input[name="prWho"][value="some"]', { force: true });
    await page.waitForSelector('#prPick:not([hidden])');
  }

  /** The names checked in the dialog's list. */
  const checked = () => page.$$eval('#prList input:checked', (l) => l.map((c) => c.parentNode.textContent.replace(/^\d+\. /, '')));

  async function ends(button) {
    await page.click(button);
    await page.waitForSelector('#prDlg', { state: 'hidden', timeout: 120000 });
    await page.click('#toastX');
  }

  test('two ticked students make a PDF of their two pages, a range makes their own files', async () => {
    await openChoice();
    assert.deepEqual(await checked(), NAMES, 'all are checked at first');
    await page.click('#prPickNone');
    assert.deepEqual(await checked(), []);
    await page.click('#prPdf');
    await page.waitForSelector('#toast:not([hidden])');
    assert.match(await page.textContent('#toast'), /לא נבחר אף תלמיד/, 'an empty choice is refused');
    assert.deepEqual(fs.existsSync(out()) ? fs.readdirSync(out()) : [], [], 'and writes nothing');
    await page.click('#toastX');
    await page.check(`#prList label:has-text("${NAMES[3]}") input`);
    await page.check(`#prList label:has-text("${NAMES[1]}") input`);
    assert.equal(await page.textContent('#prPickN'), 'נבחרו 2 מתוך 5');
    await ends('#prPdf');
    const pdf = path.join(out(), doc.title + '.pdf');
    assert.equal(pagesOf(pdf), 2);
    const text = textOf(pdf);
    NAMES.forEach((n, i) => assert.equal(text.includes(n), i === 1 || i === 3, n));
    assert.ok(text.indexOf(NAMES[1]) < text.indexOf(NAMES[3]), 'in the list\'s order');

    await openChoice();
    await page.fill('#prFrom', '3');
    await page.fill('#prTo', '1');
    await page.click('#prRange');
    assert.deepEqual(await checked(), NAMES.slice(0, 3));
    await ends('#prEach');
    const folder = path.join(out(), doc.title);
    assert.deepEqual(fs.readdirSync(folder).sort(), NAMES.slice(0, 3).map((n) => n + '.pdf').sort());
    for (const n of NAMES.slice(0, 3)) assert.ok(textOf(path.join(folder, n + '.pdf')).includes(n), n);
  });

  test('"changed since the last print" picks the unprinted and the edited student, then all after a document edit', async () => {
    // Printed so far: the first four (above); the fifth never was.
    await openChoice();
    await page.click('#prPickNew');
    assert.deepEqual(await checked(), [NAMES[4]]);
    await ends('#prEach');
    await openChoice();
    await page.click('#prPickNew');
    await page.waitForSelector('#toast:not([hidden])');
    assert.match(await page.textContent('#toast'), /לא השתנה/);
    await page.click('#toastX');
    assert.deepEqual(await checked(), []);
    await page.click('[data-close="prDlg"]');

    await page.locator('input[name=tab][value=l]').check({ force: true });
    await page.locator('#gridBtn').click();
    await dialogFocused(page, 'gridDlg');
    await page.locator('#grid tbody tr').nth(2).getByLabel('כיתה').fill('ד2');
    await page.locator('#gridDlg [data-close="gridDlg"].btn').click();
    await openChoice();
    await page.click('#prPickNew');
    assert.deepEqual(await checked(), [NAMES[2]], 'one edited student');
    await page.click('[data-close="prDlg"]');

    await page.locator('input[name=tab][value=t]').check({ force: true });
    await page.locator('#fTitle').fill('תעודות ד מתוקנות');
    await openChoice();
    await page.click('#prPickNew');
    assert.deepEqual(await checked(), NAMES, 'a document edit marks every student');
  });
});
