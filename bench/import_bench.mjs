// Reading class lists in Chromium, from the chosen file's bytes to the
// students: the page's import (web/editor/import.js as the editor holds it:
// content check, SheetJS or the page's CSV reader, displayed texts, header
// and columns, Core.fromRows) against SheetJS alone reading the same bytes
// to rows (XLSX.read and sheet_to_json) in the same page, for 300 and
// 1,000 students in each kind of file: .xlsx (LibreOffice, exceljs), .ods
// and .xls (LibreOffice), CSV. Then SheetJS's first load in a fresh page
// (fetch, compile, first read), measured apart.
// Run from the repository root: bash tools/netns.sh node bench/import_bench.mjs
// Targets: within 10 % of SheetJS alone (median of 30 reads after 5), and
// the 300-row .xlsx under 60 ms.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import ExcelJS from 'exceljs';
import { launch } from '../tests/js/browser.mjs';
import { SHEETS_PATH, importPageHTML } from '../tests/js/import-page.mjs';

const SUBJECTS = ['תורה', 'חשבון', 'לשון', 'מדעים', 'אנגלית', 'היסטוריה', 'התנהגות'];
const WORDS = ['מצוין', 'טוב מאוד', 'טוב', '95', '88'];
const header = ['מס׳', 'שם', 'כיתה', ...SUBJECTS, 'הערה'];
const rowsOf = (n) => Array.from({ length: n }, (_, i) => [
  i + 1, 'תלמידה מספר ' + (i + 1) + ' בת ' + ['כהן', 'לוי', 'מזרחי'][i % 3], 'ג׳' + (1 + (i % 4)),
  ...SUBJECTS.map((_, j) => (j % 2 ? WORDS[(i + j) % WORDS.length] : 60 + ((i * 7 + j) % 40))),
  'הערה אישית קצרה על ההתקדמות במהלך השנה, מספר ' + (i + 1)
]);
const report = { kind: 'report', subjects: SUBJECTS.map((name, i) => ({ id: 's' + i, name })), students: [] };

function fods(rows) {
  const cell = (v) => typeof v === 'number'
    ? `<table:table-cell office:value-type="float" office:value="${v}"><text:p>${v}</text:p></table:table-cell>`
    : `<table:table-cell office:value-type="string"><text:p>${v}</text:p></table:table-cell>`;
  const body = [['ציוני כיתה ג׳'], header, ...rows].map((r) => `<table:table-row>${r.map(cell).join('')}</table:table-row>`).join('\n');
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="כיתה">${body}</table:table></office:spreadsheet></office:body></office:document>`;
}

async function files(dir, n) {
  const rows = rowsOf(n);
  const src = path.join(dir, `class${n}.fods`);
  fs.writeFileSync(src, fods(rows));
  const out = {};
  for (const to of ['xlsx', 'ods', 'xls']) {
    execFileSync('soffice', [`-env:UserInstallation=file://${path.join(dir, 'lo-profile')}`, '--headless',
      '--convert-to', to, '--outdir', dir, src], { stdio: 'ignore', timeout: 180000 });
    out['LibreOffice .' + to] = fs.readFileSync(path.join(dir, `class${n}.${to}`));
  }
  const book = new ExcelJS.Workbook();
  const sheet = book.addWorksheet('כיתה');
  sheet.addRow(['ציוני כיתה ג׳']);
  sheet.addRow(header);
  for (const r of rows) sheet.addRow(r);
  out['exceljs .xlsx'] = Buffer.from(await book.xlsx.writeBuffer());
  const q = (v) => (/[",\n]/.test(String(v)) ? '"' + String(v).replace(/"/g, '""') + '"' : String(v));
  out['CSV'] = Buffer.from('\ufeff' + [header, ...rows].map((r) => r.map(q).join(',')).join('\r\n') + '\r\n');
  return out;
}

/** In the page: median ms of reads of the bytes by the page's import and by SheetJS alone. */
function race({ b64, runs, doc, csv }) {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const ours = () => Editor.fileSheets(bytes).then((sheets) => Core.fromRows(sheets[0].rows, doc));
  const sheetjs = async () => {
    const book = XLSX.read(bytes, csv ? { type: 'array', codepage: 65001 } : { type: 'array' });
    return XLSX.utils.sheet_to_json(book.Sheets[book.SheetNames[0]], { header: 1, defval: '' });
  };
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
  return (async () => ({
    students: (await ours()).length,
    rows: (await sheetjs()).length,
    ours: await median(ours),
    sheetjs: await median(sheetjs)
  }))();
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-import-bench-'));
const browser = await launch();
let missed = [];
try {
  const page = await browser.newPage();
  await page.setContent(importPageHTML());
  console.log('file'.padEnd(20) + 'rows'.padEnd(7) + 'KiB'.padEnd(8) + 'import ms'.padEnd(12) + 'SheetJS ms'.padEnd(12) + 'ratio');
  let firstBook = null;
  for (const n of [300, 1000]) {
    for (const [name, bytes] of Object.entries(await files(dir, n))) {
      if (!firstBook && name === 'LibreOffice .xlsx') firstBook = bytes;
      const r = await page.evaluate(race, { b64: bytes.toString('base64'), runs: 30, doc: report, csv: name === 'CSV' });
      if (r.students !== n) throw new Error(`${name} ${n}: ${r.students} students`);
      const ratio = r.ours / r.sheetjs;
      console.log(name.padEnd(20) + String(n).padEnd(7) + (bytes.length / 1024).toFixed(1).padEnd(8) +
        r.ours.toFixed(1).padEnd(12) + r.sheetjs.toFixed(1).padEnd(12) + ratio.toFixed(2));
      if (ratio > 1.1) missed.push(`${name} ${n}: ${ratio.toFixed(2)} × SheetJS`);
      if (n === 300 && name.endsWith('.xlsx') && r.ours >= 60) missed.push(`${name} 300: ${r.ours.toFixed(1)} ms`);
    }
  }

  // SheetJS's first load: a fresh page of the program's origin fetches and
  // compiles /sheets.js on its first workbook; the second read is warm.
  const fresh = await browser.newPage();
  const lib = fs.readFileSync(SHEETS_PATH);
  await fresh.route('http://mirvalet.test/**', (route) => {
    const u = new URL(route.request().url());
    if (u.pathname === '/sheets.js') return route.fulfill({ body: lib, contentType: 'text/javascript; charset=utf-8' });
    return route.fulfill({ body: importPageHTML({ sheets: false }), contentType: 'text/html; charset=utf-8' });
  });
  await fresh.goto('http://mirvalet.test/');
  const first = await fresh.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const a = performance.now();
    await Editor.fileSheets(bytes);
    const b = performance.now();
    await Editor.fileSheets(bytes);
    return { first: b - a, warm: performance.now() - b };
  }, firstBook.toString('base64'));
  console.log(`first workbook in a fresh page (SheetJS fetched and compiled): ${first.first.toFixed(1)} ms; the next read: ${first.warm.toFixed(1)} ms`);
} finally {
  await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
if (missed.length) {
  console.log('target missed: ' + missed.join('; '));
  process.exit(1);
}
