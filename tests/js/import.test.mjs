// Class lists from files in real Chromium, the import as the editor holds
// it: files told apart by their content (workbooks by LibreOffice, exceljs
// and SheetJS as .xlsx, .ods and .xls; CSV in UTF-8, UTF-16 and
// windows-1255) read as the sheet shows them; the files that are no list;
// the import dialog (sheet, columns, new subjects); replacing or adding;
// the limit of 300 students per document.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { importPageHTML } from './import-page.mjs';
import {
  BIRTH_SUBJECTS, EXCELJS_FIRST, EXCELJS_SECOND, GENDER_CSV, GENDER_STUDENTS, HEBREW_CSV, HEBREW_STUDENTS, REPORT, SCHOOL_STUDENTS,
  cp1255, makeSheets
} from './sheets.mjs';

const NOT_LIST = /^אי אפשר לקרוא את הקובץ הזה: הוא לא גיליון אלקטרוני ולא קובץ טקסט\./;
const PASSWORD = /^הקובץ מוגן בסיסמה/;
const DAMAGED = /^הקובץ פגום או שלא נשמר עד סופו\./;
const NO_NAMES = /^לא נמצאו שמות בקובץ\.$/;
const PNG = fs.readFileSync(fileURLToPath(new URL('../../pictures/emblem.png', import.meta.url)));

let dir, books, browser, page;

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-import-'));
  books = await makeSheets(dir);
  browser = await launch();
  page = await browser.newPage();
  await page.setContent(importPageHTML());
});
after(async () => {
  await browser?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const students = (n) => Array.from({ length: n }, (_, i) => ({ name: 'ותיק ' + (i + 1), cls: 'א' }));
const csv = (n) => '\ufeff' + Array.from({ length: n }, (_, i) => `דן ${1 + i},ב׳2`).join('\r\n') + '\r\n';
const reset = (doc) => page.evaluate((d) => Editor.reset(d), doc);
const seen = () => page.evaluate(() => ({ ...Seen, answer: undefined, undo: undefined }));
const state = () => page.evaluate(() => Editor.doc());
const answer = (which) => page.evaluate((w) => { if (w) Seen.answer[w](); }, which);
const dialogShown = () => page.evaluate(() => !document.getElementById('imDlg').hidden);

/** Chooses a file through the import button and waits until the dialog opens or the import has spoken. */
async function choose(name, content) {
  const chooser = page.waitForEvent('filechooser');
  await page.click('#lImp');
  await (await chooser).setFiles({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(content) });
  await page.waitForFunction(() => Seen.opened.length || Seen.toasts.length);
}

/** A document's students as [name, class, grades by subject (new subjects by name), note]. */
function brief(doc, { note = false } = {}) {
  const byName = (g) => Object.fromEntries(Object.entries(g).map(([id, v]) =>
    [REPORT.subjects.some((s) => s.id === id) ? id : doc.subjects.find((s) => s.id === id).name, v]));
  return doc.students.map((s) => [s.name, s.cls, byName(s.grades), ...(note ? [s.note] : [])]);
}

describe('files by their content', () => {
  test('workbooks and texts of real programs give their students as the sheet shows them, whatever their name', async () => {
    const cases = [
      ['LibreOffice .xlsx: merged title, serial number, split names, formats, formula, date, hidden sheet', 'כיתה.csv', books.schoolXlsx],
      ['LibreOffice .ods', 'כיתה.ods', books.schoolOds],
      ['LibreOffice .xls (Excel 97–2003)', 'כיתה.txt', books.schoolXls]
    ];
    for (const [what, name, bytes] of cases) {
      await reset(REPORT);
      await choose(name, bytes);
      assert.ok(await dialogShown(), what);
      assert.equal(await page.locator('#imSheetRow').isHidden(), true, what + ': one visible sheet, no choice');
      assert.equal((await page.$$eval('#imTable tbody tr:first-child td', (t) => t.map((x) => x.textContent))).at(-1), '01/09/2025',
        what + ': the date as the sheet shows it');
      await page.click('#imGo');
      assert.deepEqual((await seen()).asks.map((a) => a.text), [
        'בקובץ יש 2 מקצועות שאין במסמך: "ממוצע", "נוכחות". אפשר להוסיף אותם למסמך עם הציונים שבקובץ. המקצועות שכבר יש במסמך נשארים.'
      ], what);
      await answer('yes');
      const doc = await state();
      assert.deepEqual(brief(doc), SCHOOL_STUDENTS, what);
      assert.deepEqual(doc.subjects.map((s) => s.name), ['חשבון', 'אנגלית', 'ממוצע', 'נוכחות'], what);
    }
    const texts = [
      ['LibreOffice .xls from a Hebrew CSV', 'list.xlsx', books.hebrewXls],
      ['UTF-8 CSV', 'list.csv', Buffer.from(HEBREW_CSV)],
      ['UTF-16 with its byte-order mark', 'list.txt', Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(HEBREW_CSV, 'utf16le')])],
      ['windows-1255, semicolons', 'list.csv', cp1255('שם;כיתה;חשבון\r\nמשה כהן;ה׳2;90\r\n"לוי, דנה";"י""א";85\r\n')]
    ];
    for (const [what, name, bytes] of texts) {
      await reset(REPORT);
      await choose(name, bytes);
      await page.click('#imGo');
      assert.deepEqual((await seen()).asks, [], what + ': no new subject, nothing to ask');
      assert.deepEqual(brief(await state()), HEBREW_STUDENTS, what);
    }
  });

  test('files that are no class list, or cannot be read, are refused with a message and change nothing', async () => {
    const cases = [
      ['a PDF', 'list.csv', books.pdf, NOT_LIST],
      ['a PNG', 'list.xlsx', PNG, NOT_LIST],
      ['a Word .docx', 'list.xlsx', books.docx, NOT_LIST],
      ['a Word .doc (OLE without a workbook)', 'list.xls', books.doc, NOT_LIST],
      ['a program', 'list.csv', Buffer.concat([Buffer.from('\x7fELF\x02\x01\x01\x00'), Buffer.alloc(64)]), NOT_LIST],
      ['a truncated .xlsx', 'list.xlsx', books.truncated, DAMAGED],
      ['a workbook with a password', 'list.xlsx', books.encrypted, PASSWORD],
      ['a header and nothing else', 'list.xlsx', books.headerOnly, NO_NAMES]
    ];
    for (const [what, name, content, message] of cases) {
      await reset({ kind: 'cert', students: students(2) });
      const before = await state();
      await choose(name, content);
      const s = await seen();
      assert.equal(s.toasts.length, 1, what);
      assert.match(s.toasts[0].text, message, what);
      assert.equal(s.toasts[0].bad, true, what);
      assert.equal(s.busy.at(-1), '', what + ': the busy overlay is taken away');
      assert.deepEqual([s.opened, s.saves], [[], []], what);
      assert.deepEqual(await state(), before, what);
    }
  });
});

describe('the import dialog', () => {
  test('exceljs: the header under a title and a date line, a choice of visible sheets, Excel\'s short date day first', async () => {
    await reset(REPORT);
    await choose('school.xlsx', books.exceljsSchool);
    assert.deepEqual(await page.$$eval('#imSheet option', (o) => o.map((x) => x.textContent)), ['ה׳1', 'ה׳2'], 'the hidden sheet is not offered');
    assert.deepEqual(await page.$$eval('#imTable thead tr:first-child select', (s) => s.map((x) => x.selectedOptions[0].textContent)),
      ['— לא לייבא —', 'שם התלמיד', 'כיתה', 'מקצוע: חשבון', 'מקצוע חדש: ממוצע', 'הערה אישית', '— לא לייבא —']);
    assert.equal(await page.locator('#imText').textContent(), 'בקובץ 2 תלמידים. אפשר לבחור מעל כל עמודה מה יש בה.');
    assert.deepEqual(await page.$$eval('#imTable tbody tr:first-child td', (t) => t.map((x) => x.textContent)),
      ['1', 'נועה ברק', 'ה׳1', '88', '88.0', 'מצטיינת', '01/09/2025']);
    assert.deepEqual(await page.$$eval('#imOut tbody tr:first-child td', (t) => t.map((x) => x.textContent)),
      ['נועה ברק', 'ה׳1', '', '88', '88.0', 'מצטיינת']);
    await page.click('#imGo');
    await answer('yes');
    assert.deepEqual(brief(await state(), { note: true }), EXCELJS_FIRST);

    await reset(REPORT);
    await choose('school.xlsx', books.exceljsSchool);
    await page.selectOption('#imSheet', '1');
    await page.click('#imGo');
    assert.deepEqual(brief(await state()).map((s) => s.slice(0, 2)), EXCELJS_SECOND);
  });

  test('changing a column\'s meaning changes the students; without the new subjects their columns are left out', async () => {
    await reset(REPORT);
    await choose('school.xlsx', books.exceljsSchool);
    const pick = (n) => page.locator('#imTable thead tr:first-child select').nth(n);
    await pick(5).selectOption('cls');
    assert.equal(await pick(2).inputValue(), 'skip', 'the column that was the class is left out');
    await pick(3).selectOption('sub:e');
    assert.deepEqual(await page.$$eval('#imOut thead th', (t) => t.map((x) => x.textContent)),
      ['שם התלמיד', 'כיתה', 'מין', 'אנגלית', 'ממוצע', 'הערה אישית']);
    await page.click('#imGo');
    await answer('alt');
    const doc = await state();
    assert.deepEqual(doc.subjects.map((s) => s.name), ['חשבון', 'אנגלית']);
    assert.deepEqual(brief(doc, { note: true }), [
      ['נועה ברק', 'מצטיינת', { e: '88' }, ''],
      ['איתי שלו', '', { e: '75' }, '']
    ]);
  });

  test('a gender column of a school .xlsx and of a CSV is read on a certificate, and the values it cannot read are told', async () => {
    for (const [name, file] of [['class.xlsx', books.exceljsGenders], ['class.csv', GENDER_CSV]]) {
      await reset({ kind: 'cert', students: [] });
      await choose(name, file);
      const picks = await page.$$eval('#imTable thead tr:first-child select', (s) => s.map((x) => x.value));
      assert.equal(picks.at(-1), 'gender', name + ': the column is the gender');
      assert.equal(await page.locator('#imText').textContent(), 'בקובץ 7 תלמידים. אפשר לבחור מעל כל עמודה מה יש בה. ' +
        'ערך אחד בעמודה "מין" לא זוהה ("לא ידוע"): התלמיד יישאר בלי מין.', name);
      const shown = await page.$$eval('#imOut tbody tr', (r) => r.map((x) => x.cells[x.cells.length - 1].textContent));
      assert.deepEqual(shown.slice(0, 2), ['זכר', 'נקבה'], name + ': the preview names the gender');
      await page.click('#imGo');
      assert.deepEqual((await state()).students.map((s) => [s.name, s.gender]), GENDER_STUDENTS, name);
    }
  });

  test('cancelling the dialog changes nothing', async () => {
    await reset({ kind: 'cert', students: students(2) });
    const before = await state();
    await choose('list.csv', csv(3));
    await page.click('#imDlg [data-close]:not(.x)');
    assert.equal(await dialogShown(), false);
    assert.deepEqual([(await seen()).saves, await state()], [[], before]);
  });
});

describe('the student field table through the dialog', () => {
  /**
   * Imports, into a document of `kind`, a CSV with a column per field of
   * Core.FIELDS (the grades aside) and per part of one, each headed by its
   * first header word, and for a report a grade of the subject חשבון. The
   * first row fills every column; the second leaves each field that has
   * parts empty and fills its parts. Checks the choice each column offers
   * and takes, the students' preview and the students imported.
   */
  async function walk(p, kind) {
    const fields = await p.evaluate(() => Core.FIELDS);
    const doc = kind === 'report' ? REPORT : { kind: 'cert', students: [] };
    await p.evaluate((d) => Editor.reset(d), doc);
    const d = await p.evaluate(() => Editor.doc());
    const heading = (f) => (f.title && d[f.title]) || f.label;
    // A certificate reads the names-box fields, their parts and the fields
    // every document reads.
    const reads = (f) => kind === 'report' || typeof f.box === 'number' || f.all === true;
    // An option's cells name its first and second values; the preview shows their labels.
    const value = (f, n) => Object.keys(f.of)[n];
    const cols = [];
    for (const f of fields) {
      if (f.rule === 'grades') continue;
      cols.push({ m: f.key, head: f.words[0], label: heading(f), read: reads(f), field: f });
      for (const [m, part] of Object.entries(f.parts || {})) cols.push({ m, head: part.words[0], label: part.label, read: reads(f), of: f });
    }
    if (kind === 'report') cols.push({ m: 'sub:m', head: 'חשבון', label: 'מקצוע: חשבון', read: true });
    const first = cols.map((c, i) => (c.field?.of ? value(c.field, 0) : 'א' + i));
    const second = cols.map((c, i) => (c.field?.parts ? '' : c.field?.of ? value(c.field, 1) : 'ב' + i));
    const csvText = '\ufeff' + [cols.map((c) => c.head), first, second].map((r) => r.join(',')).join('\r\n') + '\r\n';
    const chooser = p.waitForEvent('filechooser');
    await p.click('#lImp');
    await (await chooser).setFiles({ name: 'list.csv', mimeType: 'text/csv', buffer: Buffer.from(csvText) });
    await p.waitForFunction(() => Seen.opened.length || Seen.toasts.length);

    const picks = await p.$$eval('#imTable thead tr:first-child select', (all) => all.map((s) => ({
      value: s.value, offered: [...s.options].map((o) => [o.value, o.textContent])
    })));
    const offered = new Map(picks[0].offered);
    for (const [i, c] of cols.entries()) {
      assert.equal(offered.has(c.m), c.read, `${kind}: ${c.m} ${c.read ? 'is' : 'is not'} offered`);
      if (c.read) assert.equal(offered.get(c.m), c.label, `${kind}: ${c.m} by its label`);
      assert.equal(picks[i].value, c.read ? c.m : 'skip', `${kind}: the header "${c.head}" picks ${c.m}`);
    }

    const shown = fields.filter((f) => f.rule === 'grades' ? kind === 'report' : reads(f));
    const cell = (row, f) => (f.rule === 'grades' ? [row[cols.findIndex((c) => c.m === 'sub:m')]] : [row[cols.findIndex((c) => c.m === f.key)]]);
    assert.deepEqual(await p.$$eval('#imOut thead th', (t) => t.map((x) => x.textContent)),
      shown.flatMap((f) => (f.rule === 'grades' ? ['חשבון'] : [heading(f)])), `${kind}: a preview column per field read`);
    assert.deepEqual(await p.$$eval('#imOut tbody tr:first-child td', (t) => t.map((x) => x.textContent)),
      shown.flatMap((f) => cell(first, f).map((v) => (f.of ? f.of[v] : v))), `${kind}: the first student as it will be`);

    await p.click('#imGo');
    const got = (await p.evaluate(() => Editor.doc())).students;
    assert.equal(got.length, 2, kind);
    for (const f of fields) {
      if (f.rule === 'grades') {
        assert.deepEqual(got.map((st) => st[f.key]), kind === 'report' ? [{ m: cell(first, f)[0] }, { m: cell(second, f)[0] }] : [{}, {}], kind);
        continue;
      }
      const joined = cols.filter((c) => c.of === f).map((c) => second[cols.indexOf(c)]).join(' ');
      const want = reads(f) ? [cell(first, f)[0], f.parts ? joined : cell(second, f)[0]] : ['', ''];
      assert.deepEqual(got.map((st) => st[f.key]), want, `${kind}: ${f.key} imported`);
    }
  }

  test('every field and part is offered where the kind reads it, picked by its header words, shown and imported', async () => {
    for (const kind of ['cert', 'report']) await walk(page, kind);
  });

  test('a field added to the table (a national ID) is offered, picked by its header word and imported, with no change to the dialog', async () => {
    const id = { key: 'nationalId', rule: 'line', max: 9, label: 'תעודת זהות', words: ['ת"ז', 'תעודת זהות'] };
    const p = await browser.newPage();
    try {
      await p.setContent(importPageHTML({ addFields: [id] }));
      assert.equal(await p.evaluate(() => Core.FIELDS.at(-1).key), id.key);
      for (const kind of ['cert', 'report']) await walk(p, kind);
    } finally {
      await p.close();
    }
  });
});

describe('what the import means by default', () => {
  test('the untouched sample gives way to the file, its subjects to the file\'s in the file\'s order; a list or subjects the teacher made stay', async () => {
    const SAMPLE = await page.evaluate(() => Core.sample('report'));
    const SAMPLE_SUBJECTS = SAMPLE.subjects.map((s) => s.name);
    const renamed = { ...SAMPLE, students: SAMPLE.students.map((s, i) => (i ? s : { ...s, name: 'דניאל לוי' })) };
    const ungraded = { ...SAMPLE, students: [{ name: 'דניאל לוי' }] };
    const own = { ...REPORT, students: [{ name: 'דניאל לוי', grades: { m: '80' } }] };
    const REPLACED = 'מקצועות הדוגמה שאינם בקובץ יוסרו, והמקצועות יהיו בסדר שבקובץ.';
    const KEPT = 'המקצועות שכבר יש במסמך נשארים.';
    const cases = [
      // what, document, the subjects question's tail, the list question's text and meant choice, subjects after "yes" to both
      ['the sample', SAMPLE, REPLACED, ['ברשימה יש עכשיו רק תלמידי הדוגמה, ובקובץ יש 2.', 'yes'], BIRTH_SUBJECTS],
      ['a sample student renamed', renamed, KEPT, ['יש כבר 3 תלמידים, ובקובץ יש 2.', ''], [...SAMPLE_SUBJECTS, 'אנגלית']],
      ['the sample\'s subjects, a real list without grades', ungraded, REPLACED, ['יש כבר 1 תלמידים, ובקובץ יש 2.', ''], BIRTH_SUBJECTS],
      ['subjects of the teacher\'s', own, KEPT, ['יש כבר 1 תלמידים, ובקובץ יש 2.', ''], ['חשבון', 'אנגלית', 'לשון', 'חומש']]
    ];
    for (const [what, doc, tail, list, subjects] of cases) {
      await reset(doc);
      await choose('class.xlsx', books.exceljsBirth);
      const birth = page.locator('#imTable thead tr:first-child select').nth(2);
      assert.equal(await birth.locator('option:checked').textContent(), '— לא לייבא —', what + ': the birth dates are left out');
      assert.ok(!(await birth.locator('option').allTextContents()).some((t) => t.includes('תאריך לידה')), what + ': and not offered as a subject');
      await page.click('#imGo');
      const [subjectsAsked] = (await seen()).asks;
      assert.equal(subjectsAsked.meant, 'yes', what + ': adding the subjects is the choice meant');
      assert.ok(subjectsAsked.text.endsWith(tail), what + ': ' + subjectsAsked.text);
      await answer('yes');
      const listAsked = (await seen()).asks[1];
      assert.deepEqual([listAsked.text, listAsked.meant], list, what);
      await answer('yes');
      const after = await state();
      assert.deepEqual(after.subjects.map((s) => s.name), subjects, what);
      const byName = Object.fromEntries(after.subjects.map((s) => [s.id, s.name]));
      assert.deepEqual(after.students.map((st) => [st.name, Object.fromEntries(Object.entries(st.grades).map(([id, g]) => [byName[id], g]))]), [
        ['שירה כץ', { לשון: '90', חשבון: '85', אנגלית: '80', חומש: '95' }],
        ['עומר דהן', { לשון: '70', חשבון: '75', חומש: '88' }]
      ], what);
    }
    await page.evaluate(() => Seen.undo());
    assert.deepEqual((await state()).subjects.map((s) => s.name), ['חשבון', 'אנגלית'], 'undo brings the subjects back');
    await reset(SAMPLE);
    await choose('class.xlsx', books.exceljsBirth);
    await page.click('#imGo');
    await answer('alt');
    await answer('alt');
    const kept = await state();
    assert.deepEqual([kept.subjects.map((s) => s.name), kept.students.length], [SAMPLE_SUBJECTS, 5], 'without the new subjects the sample\'s stay');
  });
});

describe('putting the students in', () => {
  test('replace, add or leave the list; a replaced list comes back with its subjects by undo', async () => {
    const cases = [
      [null, ['ותיק 1', ''], 3],
      ['yes', ['דן 1', 'דן 20'], 20],
      ['alt', ['ותיק 1', 'דן 20'], 22]
    ];
    for (const [choice, ends, total] of cases) {
      await reset({ kind: 'cert', students: [...students(2), { name: '', cls: 'ג' }] });
      await choose('list.csv', csv(20));
      await page.click('#imGo');
      let s = await seen();
      assert.deepEqual(s.asks, [{ title: 'מה עושים עם הרשימה?', text: 'יש כבר 2 תלמידים, ובקובץ יש 20.', yes: '🔁 להחליף', alt: '➕ להוסיף בסוף', meant: '' }]);
      await answer(choice);
      const doc = await state();
      s = await seen();
      assert.equal(doc.students.length, total, String(choice));
      assert.deepEqual([doc.students[0].name, doc.students.at(-1).name], ends, String(choice));
      assert.deepEqual(s.saves, choice ? [true] : []);
      if (choice) assert.equal(s.toasts[0].text, '✓ נטענו 20 תלמידים.');
    }
    await reset({ ...REPORT, students: students(2) });
    await choose('school.xlsx', books.exceljsSchool);
    await page.click('#imGo');
    await answer('yes');
    await answer('yes');
    assert.equal((await state()).subjects.length, 3);
    await page.evaluate(() => Seen.undo());
    const back = await state();
    assert.deepEqual([back.students.map((s) => s.name), back.subjects.map((s) => s.name)], [['ותיק 1', 'ותיק 2'], ['חשבון', 'אנגלית']]);
  });

  test('students past 300 are not taken, and the notice says how many and from whom', async () => {
    const cases = [
      [0, 305, null, 300, /^✓ נטענו 300 תלמידים\..*ולכן 5 השמות האחרונים בקובץ לא נטענו, החל מ"דן 301"\./],
      [290, 11, 'alt', 300, /^✓ נטענו 10 תלמידים\..*השם האחרון בקובץ, "דן 11", לא נטען\./],
      [300, 4, 'alt', 300, /^לא נטען אף תלמיד: ברשימה כבר יש 300 תלמידים/]
    ];
    for (const [have, n, choice, total, notice] of cases) {
      await reset({ kind: 'cert', students: students(have) });
      await choose('list.txt', csv(n));
      await page.click('#imGo');
      await answer(choice);
      const s = await seen();
      assert.equal((await state()).students.length, total, `${have} + ${n}`);
      assert.match(s.toasts[0].text, notice);
      assert.deepEqual(s.toasts[0].actions, ['הבנתי'], 'the notice stays up the longer time');
    }
  });

  test('a list that would make the store too large to save is refused, and the old list stays', async () => {
    await reset({ kind: 'cert', students: students(2) });
    await page.evaluate(() => Editor.fill());
    await choose('list.csv', csv(5));
    await page.click('#imGo');
    await answer('yes');
    const s = await seen();
    assert.deepEqual((await state()).students.map((st) => st.name), ['ותיק 1', 'ותיק 2']);
    assert.deepEqual([s.toasts, s.saves, s.shown], [[{ text: 'no room', bad: true }], [], 0]);
  });
});
