// Class-list workbooks for the import tests, written by real spreadsheet
// programs: LibreOffice (converting a flat OpenDocument sheet), SheetJS and
// exceljs (its whole-book writer and its streaming writer), and the rows
// each of them must read as. Also a few damaged files.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Writable } from 'node:stream';
import ExcelJS from 'exceljs';
import XLSX from 'xlsx';

const cell = (v) => v === '' ? '<table:table-cell/>'
  : typeof v === 'number' ? `<table:table-cell office:value-type="float" office:value="${v}"><text:p>${v}</text:p></table:table-cell>`
    : v instanceof Date ? `<table:table-cell office:value-type="date" office:date-value="${v.toISOString().slice(0, 10)}"><text:p>x</text:p></table:table-cell>`
      : `<table:table-cell office:value-type="string"><text:p>${v}</text:p></table:table-cell>`;
const row = (cells) => `<table:table-row>${cells.map(cell).join('')}</table:table-row>`;

/**
 * A report's class in LibreOffice: a header with subjects and "הערה", a
 * number, a date, gaps, empty rows, a row without a name; a second sheet
 * that must not be read.
 */
function fods() {
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet>
<table:table table:name="כיתה ג">
${row(['שם', 'כיתה', 'חשבון', 'לשון', 'הערה'])}
${row(['משה כהן', 'ג׳1', 95, 'טוב מאוד', 'תלמיד חרוץ'])}
${row(['דנה לוי', '', new Date(Date.UTC(2026, 0, 1))])}
<table:table-row table:number-rows-repeated="3"><table:table-cell/></table:table-row>
${row(['', 'בלי שם'])}
<table:table-row>${cell('יוסי')}<table:table-cell table:number-columns-repeated="3"/>${cell('משה כהן')}</table:table-row>
</table:table>
<table:table table:name="ישן">${row(['לא לקרוא'])}</table:table>
</office:spreadsheet></office:body></office:document>`;
}
export const LIBREOFFICE_ROWS = [
  ['שם', 'כיתה', 'חשבון', 'לשון', 'הערה'],
  ['משה כהן', 'ג׳1', '95', 'טוב מאוד', 'תלמיד חרוץ'],
  ['דנה לוי', '', '46023'],
  ['', 'בלי שם'],
  ['יוסי', '', '', '', 'משה כהן']
];

/** SheetJS writes its entries stored, without compression. */
function sheetjs(rows) {
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), 'רשימה');
  return XLSX.write(book, { type: 'buffer', bookType: 'xlsx' });
}
export const SHEETJS_ROWS = [['שמות', 'כיתה'], ['אורי', 'ד׳', 3.5], ['נגה', 'ד׳', 10]];

/**
 * Tabs in another order than their entries: a hidden tab first (sheet3.xml),
 * then the class (sheet2.xml, with a formatted run in a shared string),
 * then an old list (sheet1.xml).
 */
async function exceljsTabs() {
  const book = new ExcelJS.Workbook();
  const old = book.addWorksheet('ישן');
  old.addRow(['לא לקרוא']);
  const cls = book.addWorksheet('כיתה');
  cls.addRow([{ richText: [{ text: 'רות ' }, { font: { bold: true }, text: 'לוי' }] }, 'ב׳']);
  cls.getCell('C3').value = 7;
  const hidden = book.addWorksheet('חישובים', { state: 'hidden' });
  hidden.addRow(['גם לא']);
  hidden.orderNo = 0;
  cls.orderNo = 1;
  old.orderNo = 2;
  return Buffer.from(await book.xlsx.writeBuffer());
}
export const EXCELJS_TABS_ROWS = [['רות לוי', 'ב׳'], ['', '', '7']];

/** The streaming writer: inline strings, formula-like "str" cells, sizes written after the data. */
async function exceljsStream() {
  const chunks = [];
  const stream = new Writable({ write(c, _e, cb) { chunks.push(c); cb(); } });
  const book = new ExcelJS.stream.xlsx.WorkbookWriter({ stream, useSharedStrings: false });
  const sheet = book.addWorksheet('כיתה');
  sheet.addRow([{ richText: [{ text: 'שירה ' }, { font: { italic: true }, text: 'אדלר' }] }, 'ה׳', 88]).commit();
  sheet.addRow(['עידו', 'ה׳']).commit();
  sheet.commit();
  await book.commit();
  return Buffer.concat(chunks);
}
export const EXCELJS_STREAM_ROWS = [['שירה אדלר', 'ה׳', '88'], ['עידו', 'ה׳']];

/**
 * Every workbook above, made in `dir` (LibreOffice needs a profile folder
 * of its own there, so that parallel runs do not share one); without
 * LibreOffice's when `libreoffice` is false, which saves its start.
 * @returns {Promise<Object<string, Buffer>>}
 */
export async function makeSheets(dir, { libreoffice = true } = {}) {
  if (libreoffice) {
    fs.writeFileSync(path.join(dir, 'class.fods'), fods());
    execFileSync('soffice', [`-env:UserInstallation=file://${path.join(dir, 'lo-profile')}`, '--headless',
      '--convert-to', 'xlsx', '--outdir', dir, path.join(dir, 'class.fods')], { stdio: 'ignore', timeout: 120000 });
  }
  return {
    libreoffice: libreoffice ? fs.readFileSync(path.join(dir, 'class.xlsx')) : null,
    sheetjs: sheetjs(SHEETJS_ROWS),
    exceljsTabs: await exceljsTabs(),
    exceljsStream: await exceljsStream(),
    headerOnly: sheetjs([['שם', 'כיתה']])
  };
}

/** A ZIP container of stored entries (no checksums: the page reads none). */
export function storedZip(entries) {
  const locals = [];
  const central = [];
  let at = 0;
  for (const [name, text] of Object.entries(entries)) {
    const n = Buffer.from(name);
    const data = Buffer.from(text);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(n.length, 26);
    const dir = Buffer.alloc(46);
    dir.writeUInt32LE(0x02014b50, 0);
    dir.writeUInt32LE(data.length, 20);
    dir.writeUInt32LE(data.length, 24);
    dir.writeUInt16LE(n.length, 28);
    dir.writeUInt32LE(at, 42);
    locals.push(local, n, data);
    central.push(dir, n);
    at += 30 + n.length + data.length;
  }
  const dir = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(central.length / 2, 8);
  end.writeUInt16LE(central.length / 2, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(at, 16);
  return Buffer.concat([...locals, dir, end]);
}

/** A copy of a workbook whose named entry's compressed data is overwritten. */
export function damageEntry(book, name) {
  const out = Buffer.from(book);
  const local = out.indexOf(name) - 30;
  const start = local + 30 + out.readUInt16LE(local + 26) + out.readUInt16LE(local + 28);
  out.fill(0xff, start, start + 16);
  return out;
}
