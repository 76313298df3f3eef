// Class lists from files in real Chromium: workbooks written by LibreOffice,
// SheetJS and exceljs read into rows by the page's own reader; a report's
// grades by the header row; damaged and foreign files; text files with a
// byte-order mark and Windows line ends; replacing or adding; the limit of
// 300 students per document.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from './browser.mjs';
import { importPageHTML } from './import-page.mjs';
import {
  EXCELJS_STREAM_ROWS, EXCELJS_TABS_ROWS, LIBREOFFICE_ROWS, SHEETJS_ROWS,
  damageEntry, makeSheets, storedZip
} from './sheets.mjs';

const NOT_XLSX = 'הקובץ לא נראה כמו קובץ אקסל תקין.';
const NO_SHEET = 'לא נמצא גיליון בקובץ.';
const FAILED = 'לא הצלחנו לקרוא את הקובץ.';
const NO_NAMES = 'לא נמצאו שמות בקובץ.';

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

const students = (list) => Array.from({ length: list }, (_, i) => ({ name: 'ותיק ' + (i + 1), cls: 'א' }));
const csv = (n, from = 1) => '\ufeff' + Array.from({ length: n }, (_, i) => `דן ${from + i},ב׳2`).join('\r\n') + '\r\n';
const reset = (doc) => page.evaluate((d) => Editor.reset(d), doc);
const seen = () => page.evaluate(() => ({ ...Seen, answer: undefined }));
const state = () => page.evaluate(() => ({ doc: Editor.doc(), curSt: Editor.curSt() }));

/** Chooses a file through the import button and waits until the import has spoken. */
async function choose(name, content) {
  const chooser = page.waitForEvent('filechooser');
  await page.click('#lImp');
  await (await chooser).setFiles({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(content) });
  await page.waitForFunction(() => Seen.toasts.length || Seen.asks.length);
}
const answer = (which) => page.evaluate((w) => { if (w) Seen.answer[w](); }, which);

describe('reading workbooks', () => {
  test('files of three spreadsheet programs give their first tab, cell by cell', async () => {
    const cases = [
      ['LibreOffice: shared strings with runs, number, date, gaps, sheet1 of two', books.libreoffice, LIBREOFFICE_ROWS],
      ['SheetJS: stored entries', books.sheetjs, SHEETJS_ROWS.map((r) => r.map(String))],
      ['exceljs: the first visible tab is sheet2.xml', books.exceljsTabs, EXCELJS_TABS_ROWS],
      ['exceljs streaming: inline strings, sizes after the data', books.exceljsStream, EXCELJS_STREAM_ROWS]
    ];
    for (const [what, book, rows] of cases) {
      const got = await page.evaluate((b64) => Editor.xlsxRows(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))),
        book.toString('base64'));
      assert.deepEqual(got, rows, what);
    }
  });
});

describe('importing a file', () => {
  const report = {
    kind: 'report',
    subjects: [{ id: 'm', name: 'חשבון' }, { id: 'l', name: 'לשון' }, { id: 's', name: 'מדעים' }],
    students: [{ name: '' }]
  };

  beforeEach(() => reset({ kind: 'cert', students: students(2) }));

  test('a report takes grades and notes by the header row, saved at once', async () => {
    await reset(report);
    await choose('CLASS.XLSX', books.libreoffice);
    const { doc, curSt } = await state();
    assert.deepEqual(doc.students.map((s) => [s.name, s.cls, s.grades, s.note]), [
      ['משה כהן', 'ג׳1', { m: '95', l: 'טוב מאוד' }, 'תלמיד חרוץ'],
      ['דנה לוי', '', { m: '46023' }, ''],
      ['יוסי', '', {}, 'משה כהן']
    ]);
    const s = await seen();
    assert.deepEqual(s.asks, [], 'a list without names is replaced without asking');
    assert.deepEqual(s.busy, ['קוראים את קובץ האקסל...', '']);
    assert.deepEqual(s.toasts, [{ text: '✓ נטענו 3 תלמידים.', bad: false }]);
    assert.deepEqual(s.saves, [true]);
    assert.equal(curSt, '');
    assert.equal(s.shown, 1);
  });

  test('a file that is no workbook leaves the document as it was and says why', async () => {
    const cases = [
      ['list.xlsx', 'שם,כיתה\nדנה,א', NOT_XLSX],
      ['tiny.xlsx', 'PK\x05\x06', NOT_XLSX],
      ['charts.xlsx', storedZip({ 'xl/workbook.xml': '<workbook/>', 'xl/chartsheets/sheet1.xml': '<c/>' }), NO_SHEET],
      ['damaged.xlsx', damageEntry(books.libreoffice, 'xl/worksheets/sheet1.xml'), FAILED],
      ['wide.xlsx', storedZip({ 'xl/worksheets/sheet1.xml': '<worksheet><sheetData><row><c r="ZZZZZZZZ1" t="inlineStr"><is><t>x</t></is></c></row></sheetData></worksheet>' }), FAILED],
      ['cut.xlsx', storedZip({ 'xl/worksheets/sheet1.xml': '<worksheet><sheetData><row><c><v>דנה</v></c></row>' }), FAILED],
      ['header.xlsx', books.headerOnly, NO_NAMES]
    ];
    for (const [name, content, message] of cases) {
      await reset({ kind: 'cert', students: students(2) });
      const before = (await state()).doc;
      await choose(name, content);
      const s = await seen();
      assert.deepEqual(s.toasts, [{ text: message, bad: true }], name);
      assert.equal(s.busy.at(-1), '', name + ': the busy overlay is taken away');
      assert.deepEqual(s.saves, [], name);
      assert.deepEqual((await state()).doc, before, name);
    }
  });

  test('a text file with a byte-order mark and Windows line ends: replace, add or leave the list', async () => {
    const cases = [
      [null, ['ותיק 1', 'ותיק 2'], 0],
      ['yes', ['דן 1', 'דן 20'], 20],
      ['alt', ['ותיק 1', 'דן 20'], 22]
    ];
    for (const [choice, ends, total] of cases) {
      await reset({ kind: 'cert', students: [...students(2), { name: '', cls: 'ג' }] });
      await choose('list.csv', csv(20));
      let s = await seen();
      assert.deepEqual(s.asks, [{ title: 'מה עושים עם הרשימה?', text: 'יש כבר 2 תלמידים, ובקובץ יש 20.', yes: '🔁 להחליף', alt: '➕ להוסיף בסוף' }]);
      assert.deepEqual(s.busy, [], 'text files read without the busy overlay');
      await answer(choice);
      const { doc } = await state();
      s = await seen();
      if (!choice) {
        assert.equal(doc.students.length, 3, 'cancelled: nothing changes');
        assert.deepEqual(s.saves, []);
        continue;
      }
      assert.equal(doc.students.length, total, choice);
      assert.deepEqual([doc.students[0].name, doc.students.at(-1).name], ends, choice);
      assert.ok(doc.students.every((st) => st.cls === 'ב׳2' || st.cls === 'א'), 'no stray line ends');
      const undoable = choice === 'yes' ? { actions: ['ביטול'] } : {};
      assert.deepEqual(s.toasts, [{ text: '✓ נטענו 20 תלמידים.', bad: false, ...undoable }]);
      assert.deepEqual(s.saves, [true]);
      if (choice === 'yes') {
        await page.evaluate(() => Editor.undo());
        assert.equal((await state()).doc.students.length, 3, 'a replaced list can be taken back whole');
      }
    }
  });

  test('a list saved by Excel as plain CSV on a Hebrew system (windows-1255) reads as Hebrew', async () => {
    // "דנה כהן,ג1" and "אבי לוי,ג2" in windows-1255: the letters alef..tav are 0xE0..0xFA.
    const cp1255 = (s) => Buffer.from([...s].map((ch) => {
      const c = ch.codePointAt(0);
      return c >= 0x5d0 && c <= 0x5ea ? 0xe0 + c - 0x5d0 : c;
    }));
    await reset({ kind: 'cert', students: [] });
    await choose('list.csv', Buffer.concat([cp1255('דנה כהן,ג1'), Buffer.from('\r\n'), cp1255('אבי לוי,ג2'), Buffer.from('\r\n')]));
    const { doc } = await state();
    assert.deepEqual(doc.students.map((st) => [st.name, st.cls]), [['דנה כהן', 'ג1'], ['אבי לוי', 'ג2']]);
  });

  test('students past 300 are not taken, and the notice says how many and from whom', async () => {
    const cases = [
      [0, 305, null, 300, /^✓ נטענו 300 תלמידים\..*ולכן 5 השמות האחרונים בקובץ לא נטענו, החל מ"דן 301"\./],
      [290, 11, 'alt', 300, /^✓ נטענו 10 תלמידים\..*השם האחרון בקובץ, "דן 11", לא נטען\./],
      [300, 4, 'alt', 300, /^לא נטען אף תלמיד: ברשימה כבר יש 300 תלמידים/],
      [300, 4, 'yes', 4, /^✓ נטענו 4 תלמידים\.$/]
    ];
    for (const [have, n, choice, total, notice] of cases) {
      await reset({ kind: 'cert', students: students(have) });
      await choose('list.txt', csv(n));
      await answer(choice);
      const { doc } = await state();
      const s = await seen();
      assert.equal(doc.students.length, total, `${have} + ${n}`);
      assert.equal(s.toasts.length, 1);
      assert.match(s.toasts[0].text, notice);
      assert.equal(s.toasts[0].bad, total !== 4, 'a cut list shows the error look');
      const undo = choice === 'yes' ? ['ביטול'] : [];
      assert.deepEqual(s.toasts[0].actions, total !== 4 ? undo.concat(['הבנתי']) : undo.length ? undo : undefined,
        'and stays up the longer time; a replaced list can be taken back');
      assert.deepEqual(s.saves, total === have ? [] : [true]);
    }
  });

  test('a list that would make the store too large to save is refused, and the old list stays', async () => {
    await reset({ kind: 'cert', students: students(2) });
    await page.evaluate(() => Editor.fill());
    await choose('list.csv', csv(5));
    await answer('yes');
    const s = await seen();
    assert.deepEqual((await state()).doc.students.map((st) => st.name), ['ותיק 1', 'ותיק 2']);
    assert.deepEqual(s.toasts, [{ text: 'no room', bad: true }]);
    assert.deepEqual(s.saves, []);
    assert.equal(s.shown, 0);
  });
});
