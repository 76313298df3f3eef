// Arabic documents through the real program: every Arabic preset prints in
// the built-in faces only, its words in the order written; a class read
// from a workbook with an Arabic header prints and exports to Word; mixed
// Arabic, Hebrew, English, numbers and dates keep the order typed in the
// PDF's text and in the Word file's runs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import ExcelJS from 'exceljs';
import { launch } from '../js/browser.mjs';
import { loadCore } from '../js/core-loader.mjs';
import { importPageHTML } from '../js/import-page.mjs';
import { loadWord } from '../js/word-loader.mjs';
import { arWords } from '../js/extremes.mjs';
import { WINE, headlessTo, makeRoot, setBrowser, startApp, systemChromium } from './lib.mjs';

const CHROMIUM = systemChromium();
const Core = loadCore();
const Word = loadWord(Core);
const SKIP = WINE || !CHROMIUM ? 'needs the real Chromium on Linux' : false;
const AR_PRESETS = Object.keys(Core.PRESETS).filter((k) => Core.presetLang(k) === 'ar');
// The faces an Arabic page may embed: the built-in ones, each subset.
const BUILT_IN = /^(FrankRuhlLibre|Heebo|Assistant\w*|NotoNaskhArabic|NotoSansArabic|Cairo)-\w+$/;

let app;
before(async () => {
  if (SKIP) return;
  const root = makeRoot();
  setBrowser(root, headlessTo(CHROMIUM));
  app = await startApp({ root });
});
after(() => app?.stop());

async function pdf(doc, only = null) {
  const r = await app.api('/api/pdf', JSON.stringify({ name: 'ar', data: { doc, only }, parts: [] }));
  assert.equal(r.status, 200, r.text);
  return JSON.parse(r.text).path;
}

/**
 * A text as compared with a PDF's: pdftotext breaks Arabic words where a
 * glyph sits apart from the next and may put a mark before its letter, so
 * blanks, direction marks and vowel marks are dropped on both sides.
 */
const bare = (t) => t.replace(/[\s\u200b-\u200f\u202a-\u202e\u064b-\u065f\u0670]/g, '');
const letters = (t) => [...t].sort().join('');

/**
 * The first of `parts` that does not stand in `text` (a bare text) after
 * the ones before it, else ''. pdftotext may shuffle the glyphs of a word
 * it sees in pieces (a large Naskh title, a mirrored parenthesis), so a
 * part is found where its letters stand together, in any order within it:
 * the order of the parts is what is checked.
 */
function inOrder(text, parts) {
  let at = 0;
  for (const p of parts) {
    const want = bare(p), sorted = letters(want);
    let i = text.indexOf(want, at);
    for (let j = at; i < 0 && j + want.length <= text.length; j++) if (letters(text.slice(j, j + want.length)) === sorted) i = j;
    if (i < 0) return p;
    at = i + want.length;
  }
  return '';
}

const pdfText = (file) => bare(execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }));
const pdfFaces = (file) => execFileSync('pdffonts', [file], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean)
  .map((row) => row.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, ''));

test('every Arabic preset, its name at the limit, prints in the built-in faces only, its words in order', { skip: SKIP }, async () => {
  const frames = Object.keys(Core.FRAMES), fonts = Object.keys(Core.FONTS);
  let n = 0;
  for (const key of AR_PRESETS) {
    for (const orient of ['land', 'port']) {
      const doc = { ...Core.sample(key), orient, frame: frames[n % frames.length], font: fonts[n % fonts.length] };
      n++;
      doc.students = doc.students.slice(0, 1).map((s) => ({ ...s, name: arWords(70, 5) }));
      const file = await pdf(doc);
      const what = `${key} ${orient} ${doc.frame} ${doc.font}`;
      const faces = pdfFaces(file);
      assert.deepEqual(faces.filter((f) => !BUILT_IN.test(f)), [], what + ': only the built-in faces, ' + faces);
      assert.ok(faces.some((f) => /Arabic|Cairo/.test(f)), what + ': its Arabic face, ' + faces);
      const w = Core.pageWords(doc);
      // The page speaks to its student in the student's own gender.
      const g = doc.students[0].gender, own = (t) => Core.resolveGender(t, g), labels = Core.fieldWords(doc, g);
      const text = pdfText(file);
      const words = (doc.kind === 'report'
        ? [doc.inst, doc.title, doc.year, labels.name, labels.cls]
        : [doc.inst, doc.title, doc.lead, arWords(70, 5)]).map(own);
      assert.equal(inOrder(text, words), '', what + ': in order');
      // A landscape report's table may stand in columns, which pdftotext reads in its own order.
      const more = doc.kind === 'report' ? [w.subject, w.grade.words, doc.subjects[0].name, doc.noteLabel] : [];
      for (const t of [w.date, ...more]) assert.equal(inOrder(text, [t]), '', what + ': ' + t);
      assert.ok(text.includes('Mirvalet') && text.includes(bare('بالبرنامج المجاني')), what + ': the credit line in Arabic');
      fs.unlinkSync(file);
    }
  }
});

// Mixed lines as a teacher types them into Arabic text.
const MIXED = [
  ['a Hebrew word', 'كتب الطالب كلمة שלום في الدفتر'],
  ['a number and a grade', 'حصل على 10/9 في الامتحان رقم 42'],
  ['a date in parentheses', 'موعد الحفل (15.1.2026) في القاعة'],
  ['English and a number', 'نجح في امتحان English بعلامة 95']
];

test('mixed Arabic, Hebrew, English, numbers, dates and parentheses keep the order typed, in the PDF and in Word', { skip: SKIP }, async () => {
  const d = Core.sample('reportAr');
  const doc = { ...d, font: 'modern', students: [{ ...d.students[0], note: MIXED.map((m) => m[1]).join('\n') }] };
  const file = await pdf(doc);
  const text = pdfText(file);
  for (const [what, line] of MIXED) {
    // The pieces of another script or of digits, in the order typed.
    const pieces = line.match(/[\u0590-\u05ff]+|[A-Za-z]+|\(?[0-9][0-9./]*\)?/g);
    assert.equal(inOrder(text, pieces), '', what + ': ' + pieces);
  }
  fs.unlinkSync(file);

  const r = await app.api('/api/docx', JSON.stringify({ name: 'ar', doc: Word.describe({ doc, only: null }) }));
  assert.equal(r.status, 200, r.text);
  const xml = execFileSync('unzip', ['-p', JSON.parse(r.text).path, 'word/document.xml'], { encoding: 'utf8', maxBuffer: 1 << 26 });
  const runs = [...xml.matchAll(/<w:r><w:rPr><w:rFonts w:ascii="([^"]*)"[^>]*\/>.*?<w:lang ([^>]*)\/><\/w:rPr>(.*?)<\/w:r>/g)]
    .map((m) => ({ face: m[1], lang: m[2], text: [...m[3].matchAll(/<w:t[^>]*>([^<]*)<\/w:t>/g)].map((t) => t[1]).join('') }));
  const joined = runs.map((x) => x.text).join('');
  for (const [what, line] of MIXED) assert.ok(joined.includes(line), what + ': one stretch of runs in the typed order');
  const of = (re) => runs.filter((x) => re.test(x.text));
  // A heavy run's (the title's) Arabic in the Arabic face's heavy family.
  const notArabic = of(/[\u0600-\u06ff]/).filter((x) => !(x.lang === 'w:bidi="ar-SA"' && /^Noto Sans Arabic( ExtraBold)?$/.test(x.face)));
  assert.deepEqual(notArabic, [], 'Arabic runs in the Arabic face, marked Arabic');
  assert.ok(runs.some((x) => x.face === 'Noto Sans Arabic ExtraBold' && x.text.includes(doc.title)), 'the title in the heavy Arabic face');
  assert.ok(of(/שלום/).every((x) => x.lang === 'w:bidi="he-IL"' && !/[\u0600-\u06ff]/.test(x.text)), 'the Hebrew word a run of its own, marked Hebrew');
  assert.ok(of(/English/).every((x) => x.lang === 'w:val="en-US"'), 'the English word marked English');
});

test('an Arabic class from a workbook with an Arabic header imports, prints and exports to Word', { skip: SKIP }, async () => {
  const book = new ExcelJS.Workbook();
  const sheet = book.addWorksheet('الرابع');
  sheet.addRow(['الرقم', 'الاسم الشخصي', 'اسم العائلة', 'الصف', 'العربية', 'الرياضيات', 'ملاحظة']);
  sheet.addRow([1, 'ليان', 'عودة', 'الرابع 2', 'ممتاز', 95, 'مجتهدة']);
  sheet.addRow([2, 'يوسف', 'زعبي', 'الرابع 2', 'جيد جدًا', 88, '']);
  const bytes = Buffer.from(await book.xlsx.writeBuffer());

  const browser = await launch();
  let doc;
  try {
    const page = await browser.newPage();
    await page.setContent(importPageHTML());
    await page.evaluate((d) => Editor.reset(d), Core.sample('reportAr'));
    const chooser = page.waitForEvent('filechooser');
    await page.click('#lImp');
    await (await chooser).setFiles({ name: 'الصف.xlsx', mimeType: 'application/octet-stream', buffer: bytes });
    await page.waitForFunction(() => Seen.opened.length || Seen.toasts.length);
    assert.deepEqual(await page.locator('#imTable select').evaluateAll((s) => s.map((x) => x.value.replace(/^sub:.*/, 'sub'))),
      ['skip', 'first', 'family', 'cls', 'sub', 'sub', 'note']);
    await page.click('#imGo');
    await page.waitForFunction(() => Seen.asks.length);
    await page.evaluate(() => Seen.answer.yes());
    doc = await page.evaluate(() => Editor.doc());
  } finally {
    await browser.close();
  }
  const sub = (name) => doc.subjects.find((s) => s.name === name).id;
  assert.deepEqual(doc.students.map((s) => [s.name, s.cls, s.grades[sub('العربية')], s.grades[sub('الرياضيات')], s.note]),
    [['ليان عودة', 'الرابع 2', 'ممتاز', '95', 'مجتهدة'], ['يوسف زعبي', 'الرابع 2', 'جيد جدًا', '88', '']]);

  doc.digits = 'indic';
  const file = await pdf(doc);
  const pages = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).split('\f').filter((p) => p.trim()).map(bare);
  assert.equal(pages.length, 2);
  assert.equal(inOrder(pages[0], ['ليان عودة', 'الرابع 2', 'العربية', 'ممتاز']), '');
  assert.ok(pages[0].includes('٩٥') && !pages[0].includes('95'), 'a numeric grade in Arabic-Indic digits');
  assert.ok(pages[0].includes('الرابع2'), 'the class as typed, its digits untouched');
  assert.deepEqual(pdfFaces(file).filter((f) => !BUILT_IN.test(f)), []);
  fs.unlinkSync(file);

  const r = await app.api('/api/docx', JSON.stringify({ name: 'ar', doc: Word.describe({ doc, only: null }) }));
  assert.equal(r.status, 200, r.text);
  const xml = execFileSync('unzip', ['-p', JSON.parse(r.text).path, 'word/document.xml'], { encoding: 'utf8', maxBuffer: 1 << 26 });
  for (const t of ['ليان عودة', 'يوسف زعبي', 'اسم الطالب/ة', 'الموضوع', '٩٥']) assert.ok(xml.includes(t), t + ' in Word');
});
