// Reading a 300-student .xlsx in Chromium: the page's own reader (web/import.js
// as the editor holds it) against SheetJS reading the same bytes in the same
// page, for a workbook written by LibreOffice and one written by exceljs.
// Run from the repository root: node bench/import_bench.mjs
// Target: the page's reader no slower than SheetJS (median of 40 reads).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import ExcelJS from 'exceljs';
import { launch } from '../tests/js/browser.mjs';
import { importPageHTML } from '../tests/js/import-page.mjs';

const require = createRequire(import.meta.url);
const SUBJECTS = ['תורה', 'חשבון', 'לשון', 'מדעים', 'אנגלית', 'היסטוריה', 'התנהגות'];
const WORDS = ['מצוין', 'טוב מאוד', 'טוב', '95', '88'];
const header = ['שם', 'כיתה', ...SUBJECTS, 'הערה'];
const rows = Array.from({ length: 300 }, (_, i) => [
  'תלמידה מספר ' + (i + 1) + ' בת ' + ['כהן', 'לוי', 'מזרחי'][i % 3], 'ג׳' + (1 + (i % 4)),
  ...SUBJECTS.map((_, j) => (j % 2 ? WORDS[(i + j) % WORDS.length] : 60 + ((i * 7 + j) % 40))),
  'הערה אישית קצרה על ההתקדמות במהלך השנה, מספר ' + (i + 1)
]);

function libreoffice(dir) {
  const cell = (v) => typeof v === 'number'
    ? `<table:table-cell office:value-type="float" office:value="${v}"><text:p>${v}</text:p></table:table-cell>`
    : `<table:table-cell office:value-type="string"><text:p>${v}</text:p></table:table-cell>`;
  const body = [header, ...rows].map((r) => `<table:table-row>${r.map(cell).join('')}</table:table-row>`).join('\n');
  fs.writeFileSync(path.join(dir, 'class.fods'), `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="כיתה">${body}</table:table></office:spreadsheet></office:body></office:document>`);
  execFileSync('soffice', [`-env:UserInstallation=file://${path.join(dir, 'lo-profile')}`, '--headless',
    '--convert-to', 'xlsx', '--outdir', dir, path.join(dir, 'class.fods')], { stdio: 'ignore', timeout: 120000 });
  return fs.readFileSync(path.join(dir, 'class.xlsx'));
}

async function exceljs() {
  const book = new ExcelJS.Workbook();
  const sheet = book.addWorksheet('כיתה');
  sheet.addRow(header);
  for (const r of rows) sheet.addRow(r);
  return Buffer.from(await book.xlsx.writeBuffer());
}

/** In the page: median ms of `runs` reads of the bytes by each reader, after warming up. */
function race({ b64, runs }) {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const sheetjs = () => {
    const book = XLSX.read(bytes, { type: 'array' });
    return XLSX.utils.sheet_to_json(book.Sheets[book.SheetNames[0]], { header: 1, defval: '' });
  };
  const ours = () => Editor.xlsxRows(bytes);
  const median = async (fn) => {
    for (let i = 0; i < 5; i++) await fn();
    const t = [];
    for (let i = 0; i < runs; i++) {
      const a = performance.now();
      await fn();
      t.push(performance.now() - a);
    }
    t.sort((x, y) => x - y);
    return t[Math.floor(t.length / 2)];
  };
  return (async () => {
    const mine = await ours();
    const theirs = sheetjs();
    return {
      rows: [mine.length, theirs.length],
      same: mine[1][0] === String(theirs[1][0]) && mine[300].length === theirs[300].length,
      ours: await median(ours),
      unzip: await median(() => Editor.unzip(bytes)),
      sheetjs: await median(sheetjs)
    };
  })();
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-import-bench-'));
const browser = await launch();
let missed = false;
try {
  const page = await browser.newPage();
  await page.setContent(importPageHTML());
  await page.addScriptTag({ path: require.resolve('xlsx/dist/xlsx.full.min.js') });
  const files = { LibreOffice: libreoffice(dir), exceljs: await exceljs() };
  console.log('file'.padEnd(13) + 'size KiB'.padEnd(10) + 'page reader ms'.padEnd(16) + 'of it unzip ms'.padEnd(16) + 'SheetJS ms');
  for (const [name, bytes] of Object.entries(files)) {
    const r = await page.evaluate(race, { b64: bytes.toString('base64'), runs: 40 });
    if (r.rows[0] !== 301 || r.rows[1] !== 301 || !r.same) throw new Error(name + ': the readers disagree ' + JSON.stringify(r));
    console.log(name.padEnd(13) + (bytes.length / 1024).toFixed(1).padEnd(10) + r.ours.toFixed(2).padEnd(16) + r.unzip.toFixed(2).padEnd(16) + r.sheetjs.toFixed(2));
    if (r.ours > r.sheetjs) missed = true;
  }
} finally {
  await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
if (missed) {
  console.log('target missed: the page reader was slower than SheetJS');
  process.exit(1);
}
