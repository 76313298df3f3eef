// Class-list files for the import tests, written by real programs:
// LibreOffice (converting a flat OpenDocument sheet and a Hebrew CSV to
// .xlsx, .ods and .xls, and to PDF, .docx and .doc for the refusals),
// exceljs (merges, number formats, a formula, dates, several sheets) and
// SheetJS; the students each must give; and files that are no list.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Writable } from 'node:stream';
import ExcelJS from 'exceljs';
import XLSX from '@e965/xlsx';

const S = 'urn:oasis:names:tc:opendocument:xmlns:';
const str = (v) => `<table:table-cell office:value-type="string"><text:p>${v}</text:p></table:table-cell>`;
const num = (v, style) => `<table:table-cell${style ? ` table:style-name="${style}"` : ''} office:value-type="float" office:value="${v}"><text:p>${v}</text:p></table:table-cell>`;
const row = (...cells) => `<table:table-row>${cells.join('')}</table:table-row>`;

/**
 * A class as a school sheet has it: a title merged over the columns, then
 * the header with a serial number, family and first names, two subjects,
 * a formula average shown with one decimal, a percentage and a date; a
 * hidden sheet after it.
 */
function fods() {
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="${S}office:1.0" xmlns:table="${S}table:1.0" xmlns:text="${S}text:1.0" xmlns:style="${S}style:1.0" xmlns:number="${S}datastyle:1.0" xmlns:of="${S}of:1.2" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:number-style style:name="N1"><number:number number:decimal-places="1" number:min-integer-digits="1"/></number:number-style>
 <number:percentage-style style:name="N2"><number:number number:decimal-places="0" number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>
 <number:date-style style:name="N3"><number:day number:style="long"/><number:text>/</number:text><number:month number:style="long"/><number:text>/</number:text><number:year number:style="long"/></number:date-style>
 <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
 <style:style style:name="ce2" style:family="table-cell" style:data-style-name="N2"/>
 <style:style style:name="ce3" style:family="table-cell" style:data-style-name="N3"/>
 <style:style style:name="ta2" style:family="table"><style:table-properties table:display="false"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="ה׳2">
<table:table-row><table:table-cell table:number-columns-spanned="8" office:value-type="string"><text:p>ציוני כיתה ה׳2</text:p></table:table-cell><table:covered-table-cell table:number-columns-repeated="7"/></table:table-row>
${row(str('מס׳'), str('שם משפחה'), str('שם פרטי'), str('חשבון'), str('אנגלית'), str('ממוצע'), str('נוכחות'), str('תאריך'))}
${row(num(1), str('כהן'), str('משה'), num(90), num(85),
    '<table:table-cell table:style-name="ce1" table:formula="of:=([.D3]+[.E3]+85)/3" office:value-type="float" office:value="86.6666666666667"><text:p>86.7</text:p></table:table-cell>',
    '<table:table-cell table:style-name="ce2" office:value-type="percentage" office:value="0.95"><text:p>95%</text:p></table:table-cell>',
    '<table:table-cell table:style-name="ce3" office:value-type="date" office:date-value="2025-09-01"><text:p>01/09/2025</text:p></table:table-cell>')}
${row(num(2), str('לוי'), str('דנה'), '<table:table-cell table:style-name="ce1" office:value-type="float" office:value="90"><text:p>90.0</text:p></table:table-cell>', str('טוב'))}
</table:table>
<table:table table:name="חישובים" table:style-name="ta2">${row(str('שם'), str('כיתה'))}${row(str('לא לקרוא'), str('א'))}</table:table>
</office:spreadsheet></office:body></office:document>`;
}

/** A report with the first two of the sheet's subjects, for the fixtures below. */
export const REPORT = { kind: 'report', subjects: [{ id: 'm', name: 'חשבון' }, { id: 'e', name: 'אנגלית' }], students: [{ name: '' }] };

/**
 * What the school sheet gives a report, its subjects by name ("ממוצע" and
 * "נוכחות" are new ones; "תאריך" holds dates, so it is no subject).
 */
export const SCHOOL_STUDENTS = [
  ['משה כהן', '', { m: '90', e: '85', ממוצע: '86.7', נוכחות: '95%' }],
  ['דנה לוי', '', { m: '90.0', e: 'טוב' }]
];

/** A Hebrew CSV as spreadsheets write it: quoted fields with the separator and with doubled quotes. */
export const HEBREW_CSV = 'שם,כיתה,חשבון\r\nמשה כהן,ה׳2,90\r\n"לוי, דנה","י""א",85\r\n';
export const HEBREW_STUDENTS = [['משה כהן', 'ה׳2', { m: '90' }], ['לוי, דנה', 'י"א', { m: '85' }]];

/** The Hebrew letters of `s` in windows-1255 (alef..tav are 0xE0..0xFA), the rest as ASCII. */
export function cp1255(s) {
  return Buffer.from([...s].map((ch) => {
    const c = ch.codePointAt(0);
    return c >= 0x5d0 && c <= 0x5ea ? 0xe0 + c - 0x5d0 : c === 0x5f3 ? 0xd7 : c;
  }));
}

/**
 * The same kind of sheet from exceljs: a merged title, a line with a date
 * above the header, a serial number, a name, a class, an average by
 * formula (cached value, one decimal), a date in Excel's short-date format
 * (shown day first on a Hebrew system) and a note; a second visible sheet
 * with another class, and a hidden one.
 */
async function exceljsSchool() {
  const book = new ExcelJS.Workbook();
  const a = book.addWorksheet('ה׳1');
  a.addRow(['רשימת כיתה ה׳1']);
  a.mergeCells('A1:F1');
  a.addRow(['תאריך: 1/9/2025']);
  a.addRow(['#', 'שם התלמיד', 'כיתה', 'חשבון', 'ממוצע', 'הערה', 'תאריך']);
  a.addRow([1, 'נועה ברק', 'ה׳1', 88, { formula: 'D4*1/3*2+29.3333333', result: 88.0000000001 }, 'מצטיינת']);
  a.addRow([2, 'איתי שלו', 'ה׳1', 75, { formula: '(D5+D4+82)/3', result: 81.66666666666667 }, '']);
  a.getCell('E4').numFmt = '0.0';
  a.getCell('E5').numFmt = '0.0';
  a.getCell('G4').value = new Date(Date.UTC(2025, 8, 1));
  const b = book.addWorksheet('ה׳2');
  b.addRow(['שם', 'כיתה']);
  b.addRow(['רון גל', 'ה׳2']);
  const h = book.addWorksheet('ישן', { state: 'hidden' });
  h.addRow(['שם', 'כיתה']);
  h.addRow(['לא לקרוא', 'א']);
  return Buffer.from(await book.xlsx.writeBuffer());
}
export const EXCELJS_FIRST = [
  ['נועה ברק', 'ה׳1', { m: '88', ממוצע: '88.0' }, 'מצטיינת'],
  ['איתי שלו', 'ה׳1', { m: '75', ממוצע: '81.7' }, '']
];
export const EXCELJS_SECOND = [['רון גל', 'ה׳2']];

/**
 * A certificate's class from exceljs with the pupils' gender in a column
 * "מין" as schools fill it in (letters, words, Latin, one left empty and
 * one that is neither), and the same class as a CSV headed "ז/נ".
 */
async function exceljsGenders() {
  const book = new ExcelJS.Workbook();
  const a = book.addWorksheet('ד׳');
  a.addRow(['שם התלמיד', 'כיתה', 'מין']);
  for (const [name, g] of GENDER_ROWS) a.addRow([name, 'ד׳', g]);
  return Buffer.from(await book.xlsx.writeBuffer());
}
const GENDER_ROWS = [['דן', 'ז'], ['נועה', 'נקבה'], ['איתי', 'M'], ['מיכל', 'F'], ['טל', ''], ['רון', 'לא ידוע'], ['סמר', 'أنثى']];
export const GENDER_CSV = '\ufeff' + ['שם,ז/נ', ...GENDER_ROWS.map((r) => r.join(','))].join('\r\n') + '\r\n';
/** The class of either file: [name, gender token]. */
export const GENDER_STUDENTS = [['דן', 'm'], ['נועה', 'f'], ['איתי', 'm'], ['מיכל', 'f'], ['טל', ''], ['רון', ''], ['סמר', 'f']];

/**
 * A class's report sheet from exceljs: a birth date (real dates, in
 * Excel's short-date format), then four subjects in an order unlike the
 * sample report's, two of them the sample's, and a note.
 */
async function exceljsBirth() {
  const book = new ExcelJS.Workbook();
  const a = book.addWorksheet('ד׳2');
  a.addRow(['שם', 'כיתה', 'תאריך לידה', 'לשון', 'חשבון', 'אנגלית', 'חומש', 'הערה']);
  a.addRow(['שירה כץ', 'ד׳2', new Date(Date.UTC(2016, 2, 14)), 90, 85, 80, 95, 'יפה']);
  a.addRow(['עומר דהן', 'ד׳2', new Date(Date.UTC(2016, 10, 2)), 70, 75, '', 88, '']);
  return Buffer.from(await book.xlsx.writeBuffer());
}
/** The subjects of that sheet, in its order. */
export const BIRTH_SUBJECTS = ['לשון', 'חשבון', 'אנגלית', 'חומש'];

/** exceljs's streaming writer: inline strings, sizes written after the data. */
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

/** An Office package encrypted with a password: an OLE file of EncryptionInfo and EncryptedPackage (SheetJS's writer). */
function encrypted() {
  const cfb = XLSX.CFB.utils.cfb_new();
  XLSX.CFB.utils.cfb_add(cfb, '/EncryptionInfo', Buffer.from([4, 0, 4, 0, 0x40, 0, 0, 0]));
  XLSX.CFB.utils.cfb_add(cfb, '/EncryptedPackage', Buffer.alloc(600, 7));
  return Buffer.from(XLSX.CFB.write(cfb, { type: 'buffer' }));
}

function soffice(dir, args) {
  execFileSync('soffice', [`-env:UserInstallation=file://${path.join(dir, 'lo-profile')}`, '--headless', ...args, '--outdir', dir],
    { stdio: 'ignore', timeout: 180000 });
}

/**
 * Every file above, made in `dir` (LibreOffice gets a profile folder of
 * its own there, so that parallel runs do not share one); without
 * LibreOffice's when `libreoffice` is false, which saves its start.
 * @returns {Promise<Object<string, Buffer>>}
 */
export async function makeSheets(dir, { libreoffice = true } = {}) {
  const out = {
    exceljsSchool: await exceljsSchool(),
    exceljsBirth: await exceljsBirth(),
    exceljsStream: await exceljsStream(),
    exceljsGenders: await exceljsGenders(),
    headerOnly: XLSX.write((() => {
      const b = XLSX.utils.book_new();
      XLSX.utils.book_append_sheet(b, XLSX.utils.aoa_to_sheet([['שם', 'כיתה']]), 'רשימה');
      return b;
    })(), { type: 'buffer', bookType: 'xlsx' }),
    encrypted: encrypted()
  };
  out.truncated = out.exceljsSchool.subarray(0, Math.floor(out.exceljsSchool.length / 2));
  if (!libreoffice) return out;
  const at = (name) => fs.readFileSync(path.join(dir, name));
  fs.writeFileSync(path.join(dir, 'school.fods'), fods());
  fs.writeFileSync(path.join(dir, 'hebrew.csv'), HEBREW_CSV);
  fs.writeFileSync(path.join(dir, 'letter.txt'), 'מכתב להורים\nשלום רב,\n');
  for (const to of ['xlsx', 'ods', 'xls', 'pdf']) soffice(dir, ['--convert-to', to, path.join(dir, 'school.fods')]);
  // UTF-8 (76), comma (44) and quote (34) separated, starting at line 1.
  fs.mkdirSync(path.join(dir, 'csv'));
  soffice(path.join(dir, 'csv'), ['--infilter=CSV:44,34,76,1', '--convert-to', 'xls', path.join(dir, 'hebrew.csv')]);
  for (const to of ['docx', 'doc']) soffice(dir, ['--convert-to', to, path.join(dir, 'letter.txt')]);
  return Object.assign(out, {
    schoolXlsx: at('school.xlsx'),
    schoolOds: at('school.ods'),
    schoolXls: at('school.xls'),
    hebrewXls: fs.readFileSync(path.join(dir, 'csv', 'hebrew.xls')),
    pdf: at('school.pdf'),
    docx: at('letter.docx'),
    doc: at('letter.doc')
  });
}
