// A class of two boys, two girls and one pupil without a gender through the
// real editor and program: genders set in the grid by key and by click, the
// print dialog's warning naming the one without, then the PDF (per page,
// pdftotext) and the Word file (per section) each holding every student's
// own form, the signer's role in the signer's own.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launch } from '../js/browser.mjs';
import { loadCore } from '../js/core-loader.mjs';
import { STUCK, dialogFocused, headlessTo, openEditor, rootWith, setBrowser, startApp, systemChromium, until } from './lib.mjs';

const Core = loadCore();
const CHROMIUM = systemChromium();

// [name, stored gender, gender after the grid, the words only its page holds]
const CLASS = [
  ['דן', 'm', 'm', ['לתלמיד היקר', 'דן הצטיין', 'והמשך']],
  ['יואב', '', 'm', ['לתלמיד היקר', 'יואב הצטיין', 'והמשך']],
  ['נועה', 'm', 'f', ['לתלמידה היקרה', 'נועה הצטיינה', 'והמשיכי']],
  ['מיכל', 'x', 'f', ['לתלמידה היקרה', 'מיכל הצטיינה', 'והמשיכי']],
  ['טל', '', '', ['לתלמיד/ה היקר/ה', 'טל הצטיין/הצטיינה', 'והמשך/והמשיכי']]
];

function store() {
  const d = Core.sample('excel');
  d.title = 'תעודות מין';
  d.body = '{שם} {הצטיין|הצטיינה} בלימודים.\nיישר כח, {והמשך|והמשיכי} לעלות!';
  d.sigs = [{ name: 'רחל כהן', role: 'המחנך/ת', gender: 'f' }, { name: 'משה לוי', role: 'המנהל/ת', gender: 'm' }];
  d.students = CLASS.map(([name, g], i) => ({ id: 's' + i, name, cls: 'ד׳', gender: g }));
  return { v: 1, docs: [Core.doc(d)], cur: d.id };
}

const clean = (t) => t.replace(/[\u200e\u200f\u202a-\u202e]/g, '').replace(/\s+/g, ' ');
const pdfPage = (file, n) => clean(execFileSync('pdftotext', ['-f', String(n), '-l', String(n), file, '-'], { encoding: 'utf8' }));

/** The text of each section of a Word file, as another program reads its document part. */
function wordSections(file) {
  const py = `
import sys, zipfile, json, xml.etree.ElementTree as E
W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
body = E.fromstring(zipfile.ZipFile(sys.argv[1]).read('word/document.xml')).find(W + 'body')
out, cur = [], []
for el in body:
    cur.append(' '.join(t.text or '' for t in el.iter(W + 't')))
    if el.find('.//' + W + 'sectPr') is not None or el.tag == W + 'sectPr':
        out.append(' '.join(cur)); cur = []
if any(s.strip() for s in cur): out.append(' '.join(cur))
print(json.dumps(out))`;
  return JSON.parse(execFileSync('python3', ['-c', py, file], { encoding: 'utf8' })).map(clean).filter((s) => s.trim());
}

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('each student\'s page in their own gender: grid, warning, PDF and Word', { skip: !CHROMIUM && 'no Chromium' }, async () => {
  const root = rootWith(store());
  setBrowser(root, headlessTo(CHROMIUM));
  const app = await startApp({ root });
  try {
    const { page, errors } = await openEditor(browser, app);
    await page.locator('input[name=tab][value=l]').check({ force: true });
    await page.locator('#gridBtn').click();
    await dialogFocused(page, 'gridDlg');
    const cell = (i) => page.locator(`#grid button[data-o=gender][data-i="${i}"]`);
    assert.deepEqual(await Promise.all(CLASS.map((_, i) => cell(i).innerText())), ['זכר', '—', 'זכר', '—', '—'],
      'a value this version does not know shows as unset');
    await cell(1).focus();
    await page.keyboard.press('KeyZ'); // ז on the Hebrew layout
    await cell(2).focus();
    await page.keyboard.press('Delete');
    await page.keyboard.press('Space');
    await page.keyboard.press('Space');
    await cell(3).click();
    await cell(3).click();
    await cell(3).focus();
    await page.keyboard.press('KeyF');
    assert.deepEqual(await Promise.all(CLASS.map((_, i) => cell(i).innerText())), ['זכר', 'זכר', 'נקבה', 'נקבה', '—']);
    await page.keyboard.press('Escape');

    await page.locator('#printBtn').click();
    await page.locator('#prWarn', { hasText: 'לא נבחר מין' }).waitFor({ timeout: STUCK });
    assert.deepEqual(await page.locator('#prWarn div').allInnerTexts(), ['⚠️ לתלמיד אחד לא נבחר מין: יודפס הנוסח עם הלוכסן', 'טל.']);
    await page.locator('#prPdf').click();
    await page.locator('#prDlg').waitFor({ state: 'hidden', timeout: STUCK });
    const out = path.join(root, 'home', 'Documents', 'Mirvalet');
    const pdf = path.join(out, 'תעודות מין.pdf');
    await until(() => fs.existsSync(pdf), STUCK, 'the PDF');

    await page.locator('#printBtn').click();
    await page.locator('#prWord').click();
    await page.locator('#prDlg').waitFor({ state: 'hidden', timeout: STUCK });
    const docx = path.join(out, 'תעודות מין.docx');
    await until(() => fs.existsSync(docx), STUCK, 'the Word file');
    const sections = wordSections(docx);
    assert.equal(sections.length, CLASS.length, 'a Word section per student');

    // The words of the other genders' pages, but those inside this page's own.
    const others = (i) => CLASS.flatMap((c) => (c[2] === CLASS[i][2] ? [] : c[3])).filter((w) => !CLASS[i][3].some((own) => own.includes(w)));
    for (const [i, [name, , , words]] of CLASS.entries()) {
      for (const [what, text] of [['PDF page', pdfPage(pdf, i + 1)], ['Word section', sections[i]]]) {
        for (const w of [...words, 'המחנכת', 'המנהל']) assert.ok(text.includes(w), `${what} ${i + 1} (${name}) holds "${w}": ${text}`);
        for (const w of others(i)) assert.ok(!text.includes(w), `${what} ${i + 1} (${name}) lacks "${w}"`);
        assert.ok(!/[{}|]/.test(text) && !text.includes('המנהל/ת') && !text.includes('המחנך/ת'), `${what} ${i + 1}: no braces, signers resolved`);
      }
    }
    const saved = () => JSON.parse(fs.readFileSync(path.join(root, 'config', 'MirvaletApp', 'data.json'), 'utf8'));
    await until(() => saved().docs[0].students.map((s) => s.gender).join() === CLASS.map((c) => c[2]).join(), STUCK, 'the grid\'s genders saved');
    assert.deepEqual(errors, []);
  } finally {
    await app.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
