// A class of two boys, two girls and one pupil without a gender through the
// real editor and program: genders set in the grid by key and by click, the
// print dialog's warning naming the one without, then the PDF (per page,
// pdftotext) and the Word file (per section) each holding every student's
// own form, the signer's role in the signer's own. Then the design tab's
// "{ז|נ}" button on a field, and the names box's edits keeping each
// student's gender.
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

const saved = (root) => JSON.parse(fs.readFileSync(path.join(root, 'config', 'MirvaletApp', 'data.json'), 'utf8'));

/** Waits until data.json satisfies `ok`. */
function savedWhen(root, ok, what) {
  return until(() => { try { return ok(saved(root)); } catch { return false; } }, STUCK, what);
}

test('the "{ז|נ}" button: slash forms become braces, an empty pair goes in at the caret, the limit holds', async () => {
  const d = Core.doc({ kind: 'cert', title: 'תלמיד מצטיין/ת' });
  const root = rootWith({ v: 1, docs: [d], cur: d.id });
  const app = await startApp({ root });
  try {
    const { page, errors } = await openEditor(browser, app);
    const title = page.locator('#fTitle');
    const select = (a, b) => title.evaluate((el, [a, b]) => { el.focus(); el.setSelectionRange(a, b); }, [a, b]);
    const caret = () => title.evaluate((el) => [el.selectionStart, el.selectionEnd, document.activeElement === el]);

    await select(6, 14); // "מצטיין/ת"
    await page.locator('#gForms').click();
    assert.equal(await title.inputValue(), 'תלמיד {מצטיין|מצטיינת}');
    assert.deepEqual(await caret(), [22, 22, true], 'the caret after the braces, in the field');
    await savedWhen(root, (v) => v.docs[0].title === 'תלמיד {מצטיין|מצטיינת}', 'the braces saved');

    // Near the limit of 60 the counter shows, and it counts the braces.
    const long = 'א'.repeat(54);
    await title.fill(long);
    await select(20, 20);
    await page.locator('#gForms').click();
    assert.equal(await title.inputValue(), long.slice(0, 20) + '{|}' + long.slice(20));
    const [at, end, focused] = await caret();
    assert.ok(focused && at === end && at > 20 && at < 23, `the caret inside the braces: ${at}`);
    assert.equal(await page.locator('#leftHint').innerText(), 'נותרו 3 תווים (עד 60)');

    // Where the pair would pass the limit, nothing goes in, and it is told.
    await title.fill('א'.repeat(58));
    await select(10, 10);
    await page.locator('#gForms').click();
    assert.match(await page.locator('#toastText').innerText(), /אין מקום בשדה לשני הנוסחים \(עד 60 תווים\)/);
    assert.equal(await title.inputValue(), 'א'.repeat(58));
    assert.deepEqual(errors, []);
  } finally {
    await app.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('the names box keeps each student\'s gender through edits, a reorder and a removal taken back', async () => {
  const d = Core.doc({ kind: 'cert', students: [['דן כהן', 'א'], ['נועה לוי', 'א'], ['טל שגיא', 'ב'], ['מיכל רז', 'ב']].map(([name, cls]) => ({ name, cls })) });
  const root = rootWith({ v: 1, docs: [d], cur: d.id });
  const app = await startApp({ root });
  try {
    const { page, errors } = await openEditor(browser, app);
    await page.locator('input[name=tab][value=l]').check({ force: true });
    await page.locator('#gridBtn').click();
    await dialogFocused(page, 'gridDlg');
    for (const [i, key] of [[0, 'KeyZ'], [1, 'KeyF'], [3, 'KeyF']]) {
      await page.locator(`#grid button[data-o=gender][data-i="${i}"]`).focus();
      await page.keyboard.press(key);
    }
    await page.keyboard.press('Escape');
    const rows = (v) => v.docs[0].students.map((s) => [s.name, s.cls, s.gender]).join(';');
    const holds = (want, what) => savedWhen(root, (v) => rows(v) === want.join(';'), what).catch(() => {
      assert.deepEqual(saved(root).docs[0].students.map((s) => [s.name, s.cls, s.gender]), want, what);
    });
    await holds([['דן כהן', 'א', 'm'], ['נועה לוי', 'א', 'f'], ['טל שגיא', 'ב', ''], ['מיכל רז', 'ב', 'f']], 'the grid\'s genders');

    const box = page.locator('#lList');
    await box.fill('דן כהנא, א\nנועה לוי, ג\nטל שגיא, ב\nמיכל רז, ב');
    await holds([['דן כהנא', 'א', 'm'], ['נועה לוי', 'ג', 'f'], ['טל שגיא', 'ב', ''], ['מיכל רז', 'ב', 'f']], 'a name and a class edited');
    await box.fill('נועה לוי, ג\nדן כהנא, א\nטל שגיא, ב\nמיכל רז, ב');
    await holds([['נועה לוי', 'ג', 'f'], ['דן כהנא', 'א', 'm'], ['טל שגיא', 'ב', ''], ['מיכל רז', 'ב', 'f']], 'two lines swapped');

    await box.focus();
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Delete');
    await holds([['דן כהנא', 'א', 'm'], ['טל שגיא', 'ב', ''], ['מיכל רז', 'ב', 'f']], 'a line removed');
    await page.keyboard.press('Control+z');
    await holds([['נועה לוי', 'ג', 'f'], ['דן כהנא', 'א', 'm'], ['טל שגיא', 'ב', ''], ['מיכל רז', 'ב', 'f']], 'the removal taken back in the box');
    assert.deepEqual(errors, []);
  } finally {
    await app.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
