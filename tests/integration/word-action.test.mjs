// The print dialog's Word action in the real editor page, in Chromium, with
// the real program: a report of twelve students saved as one Word file of
// twelve pages (LibreOffice's PDF of it) holding every name, subject and
// grade; the shown student alone as a file of one page named after them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { loadCore } from '../js/core-loader.mjs';
import { launch } from '../js/browser.mjs';
import { OUTPUT_SHOWN, makeRoot, startApp } from './lib.mjs';

const Core = loadCore();
const FIRST = ['משה', 'יוסף', 'אברהם', 'יעקב', 'דוד', 'שמואל', 'אליהו', 'נחמיה', 'מנחם', 'ישראל', 'חיים', 'בנימין'];
const GRADES = ['מצוין', 'טוב מאוד', 'טוב', 'כמעט טוב'];

function classReport() {
  const d = Core.sample('report');
  d.subjects.push(...['תורה', 'מדעים', 'אנגלית'].map((name, i) => ({ id: 'extra' + i, name })));
  d.students = FIRST.map((first, i) => ({
    id: 's' + i, name: `${first} לוי`, cls: 'ה׳', note: 'כל הכבוד, {שם}',
    grades: Object.fromEntries(d.subjects.map((sub, k) => [sub.id, GRADES[(i + k) % GRADES.length]])),
  }));
  return Core.doc(d);
}

/** Converts the files with one LibreOffice run; gives each one's page count and text. */
function throughLibreOffice(files, work) {
  const copies = files.map((f, i) => {
    const c = path.join(work, `w${i}.docx`);
    fs.copyFileSync(f, c);
    return c;
  });
  execFileSync('soffice', [`-env:UserInstallation=file://${work}/lo`, '--headless', '--convert-to', 'pdf', '--outdir', work, ...copies],
    { stdio: 'ignore', timeout: 240000 });
  return copies.map((c) => {
    const pdf = c.replace(/\.docx$/, '.pdf');
    assert.ok(fs.existsSync(pdf), `LibreOffice made ${pdf}`);
    return {
      pages: Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]),
      text: execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' }).replace(/[\u200e\u200f\u202a-\u202e]/g, ''),
    };
  });
}

/** Certificates of 16 students under a logo of 2.2 MB whose bytes only begin like a PNG. */
function heavyLogo() {
  const head = Buffer.alloc(2200000);
  Buffer.from('89504e470d0a1a0a0000000d49484452000000400000004008020000', 'hex').copy(head);
  const d = Core.sample('excel');
  d.logo = 'data:image/png;base64,' + head.toString('base64');
  d.students = Array.from({ length: 16 }, (_, i) => ({ name: `תלמיד ${i + 1}` }));
  return Core.doc(d);
}

describe('the Word action of the print dialog', () => {
  const doc = classReport();
  const heavy = heavyLogo();
  let app, browser, page, work;
  const folder = () => path.join(app.root, 'home', 'Documents', 'Mirvalet');

  before(async () => {
    const root = makeRoot();
    const settings = path.join(root, 'config', 'MirvaletApp');
    fs.mkdirSync(settings, { recursive: true });
    fs.writeFileSync(path.join(settings, 'data.json'), JSON.stringify({ docs: [doc, heavy], cur: doc.id }));
    fs.writeFileSync(path.join(settings, 'prefs.json'), '{"accepted": true}');
    app = await startApp({ root });
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-wordact-'));
    browser = await launch();
    page = await browser.newPage();
    await page.goto(`http://${app.host}/`);
    await page.waitForFunction((t) => document.getElementById('fTitle').value === t, doc.title);
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  /** Opens the dialog, chooses `who` and saves; gives the notice's text. */
  async function saveWord(who, closes = true) {
    await page.click('#printBtn');
    await page.waitForSelector('#prDlg:not([hidden])');
    await page.check(`input[name="prWho"][value="${who}"]`, { force: true });
    await page.click('#prWord');
    await page.waitForSelector('#toast:not([hidden])');
    assert.equal(await page.isHidden('#busy'), true, 'no busy overlay is left');
    assert.equal(await page.isHidden('#prDlg'), closes, 'the dialog closed');
    const notice = await page.textContent('#toast');
    await page.click('#toastX');
    return notice;
  }

  test('all students, then the one shown: files of 12 pages and of 1, every name, subject and grade', async () => {
    const notice = await saveWord('all');
    assert.ok(notice.includes(`קובץ ה-Word נשמר בתיקייה "${OUTPUT_SHOWN}" ונפתח.`), notice);
    assert.match(notice, /לתיקייה/);
    await saveWord('one');
    const names = fs.readdirSync(folder()).sort();
    const first = doc.students[0].name;
    assert.deepEqual(names, [`${doc.title} - ${first}.docx`, `${doc.title}.docx`].sort());

    const [all, one] = throughLibreOffice([`${doc.title}.docx`, `${doc.title} - ${first}.docx`].map((n) => path.join(folder(), n)), work);
    assert.equal(all.pages, 12);
    for (const s of doc.students) assert.ok(all.text.includes(s.name), s.name);
    for (const s of doc.subjects) assert.ok(all.text.includes(s.name), s.name);
    for (const g of GRADES) assert.ok(all.text.includes(g), g);
    assert.ok(all.text.includes('כל הכבוד') && !all.text.includes('{שם}'), 'notes with the name filled in');
    assert.equal(one.pages, 1);
    assert.ok(one.text.includes(first) && !one.text.includes(doc.students[1].name));
  });

  test('a logo that only begins like a PNG gives the Word failure text, and nothing is written', async () => {
    const before = fs.readdirSync(folder()).sort();
    await page.selectOption('#dSel', heavy.id);
    await page.waitForFunction((t) => document.getElementById('fTitle').value === t, heavy.title);
    const notice = await saveWord('all', false);
    assert.match(notice, /שמירת קובץ ה-Word לא הצליחה/);
    assert.deepEqual(fs.readdirSync(folder()).sort(), before);
  });
});
