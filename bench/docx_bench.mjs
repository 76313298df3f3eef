// A 100-page Word document (per page: a heading, a table of 12 rows and 3
// columns with a header row, and a picture) made by makeDocx and by the npm
// package `docx` (v9) from the same content, in the same run: time (median
// and fastest of the runs, warm, in process) and size; and `docx` as a whole
// process (Node's start, loading the package, one document).
// Usage: node bench/docx_bench.mjs [build folder] [runs]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import * as docx from 'docx';

const BUILD = process.argv[2] ?? 'build';
const RUNS = Number(process.argv[3] ?? 30);
const PAGES = 100;
const ROOT = path.join(path.dirname(new URL(import.meta.url).pathname), '..');
const PICTURE = fs.readFileSync(path.join(ROOT, 'pictures', 'logo.png'));
const SUBJECTS = ['חשבון', 'לשון', 'תורה', 'מדעים', 'אנגלית', 'היסטוריה', 'גאוגרפיה', 'ספרות', 'אמנות', 'מוזיקה', 'ספורט', 'התנהגות'];
const GRADES = ['מצוין', 'טוב מאוד', 'טוב', 'כמעט טוב'];

const student = (i) => `תלמיד מספר ${i + 1}`;
const row = (i, s) => [SUBJECTS[s], GRADES[(i + s) % GRADES.length], `הערה לתלמיד ${i + 1} במקצוע ${SUBJECTS[s]}`];

/** The description /api/docx would receive. */
function description() {
  const img = 'data:image/png;base64,' + PICTURE.toString('base64');
  const cell = (text, b = false) => ({ paras: [[{ text, b }]] });
  const blocks = [];
  for (let i = 0; i < PAGES; i++) {
    if (i > 0) blocks.push({ t: 'break' });
    blocks.push({ t: 'p', runs: [{ img, w: 80, h: 80 }], align: 'center' });
    blocks.push({ t: 'h1', runs: [{ text: `גיליון הערכה — ${student(i)}` }], align: 'center' });
    blocks.push({
      t: 'table', head: true, widths: [25, 20, 55], center: true,
      rows: [[cell('מקצוע', true), cell('ציון', true), cell('הערה', true)].map((c) => ({ ...c, shade: 'EEEEEE' })),
        ...Array.from({ length: 11 }, (_, s) => row(i, s).map((t) => cell(t)))],
    });
  }
  return { title: 'גיליונות הערכה', credit: 'נוצר בתוכנת Mirvalet', blocks };
}

/** The same content through the `docx` package. */
function withPackage() {
  const rtl = { rightToLeft: true, font: 'Arial' };
  const cell = (text, bold = false, shade) => new docx.TableCell({
    width: { size: 0, type: docx.WidthType.AUTO },
    shading: shade ? { fill: shade, type: docx.ShadingType.CLEAR, color: 'auto' } : undefined,
    verticalAlign: docx.VerticalAlign.CENTER,
    children: [new docx.Paragraph({ bidirectional: true, alignment: docx.AlignmentType.CENTER, children: [new docx.TextRun({ text, bold, size: 22, ...rtl })] })],
  });
  const children = [];
  for (let i = 0; i < PAGES; i++) {
    children.push(new docx.Paragraph({
      bidirectional: true, alignment: docx.AlignmentType.CENTER, pageBreakBefore: i > 0,
      children: [new docx.ImageRun({ type: 'png', data: PICTURE, transformation: { width: 107, height: 107 } })],
    }));
    children.push(new docx.Paragraph({
      heading: docx.HeadingLevel.HEADING_1, bidirectional: true, alignment: docx.AlignmentType.CENTER,
      children: [new docx.TextRun({ text: `גיליון הערכה — ${student(i)}`, bold: true, size: 44, ...rtl })],
    }));
    children.push(new docx.Table({
      visuallyRightToLeft: true, width: { size: 10200, type: docx.WidthType.DXA }, columnWidths: [2550, 2040, 5610],
      layout: docx.TableLayoutType.FIXED,
      rows: [new docx.TableRow({ tableHeader: true, cantSplit: true, children: ['מקצוע', 'ציון', 'הערה'].map((t) => cell(t, true, 'EEEEEE')) }),
        ...Array.from({ length: 11 }, (_, s) => new docx.TableRow({ cantSplit: true, children: row(i, s).map((t) => cell(t)) }))],
    }));
    children.push(new docx.Paragraph({ bidirectional: true, spacing: { after: 80 } }));
  }
  return new docx.Document({
    title: 'גיליונות הערכה', creator: 'Mirvalet · Orenbrook',
    styles: { default: { document: { run: { font: 'Arial', size: 24 } } } },
    sections: [{
      properties: { page: { size: { width: 11906, height: 16838 }, margin: { top: 850, right: 850, bottom: 850, left: 850, header: 400, footer: 400 } }, bidi: true },
      footers: { default: new docx.Footer({ children: [new docx.Paragraph({ bidirectional: true, alignment: docx.AlignmentType.CENTER, children: [new docx.TextRun({ text: 'נוצר בתוכנת Mirvalet', size: 18, color: '7A7A86', ...rtl })] })] }) },
      children,
    }],
  });
}

const stats = (xs) => { const s = [...xs].sort((a, b) => a - b); return { median: s[Math.floor(s.length / 2)], min: s[0] }; };

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-docxbench-'));
try {
  const descFile = path.join(work, 'doc.json');
  fs.writeFileSync(descFile, JSON.stringify(description()));
  const ours = JSON.parse(execFileSync(path.join(BUILD, 'bench', 'docx_bench'), [descFile, String(RUNS), path.join(work, 'ours.docx')], { encoding: 'utf8' }));

  const times = [];
  let size = 0;
  for (let i = 0; i < RUNS + 3; i++) {
    const t = performance.now();
    const buf = await docx.Packer.toBuffer(withPackage());
    if (i >= 3) times.push(performance.now() - t);  // the first runs warm the engine
    size = buf.length;
  }
  const theirs = stats(times);

  const script = path.join(work, 'whole.mjs');
  fs.writeFileSync(script, `import * as docx from ${JSON.stringify(path.join(ROOT, 'node_modules', 'docx', 'dist', 'index.mjs'))};\n` +
    `const PICTURE = Buffer.from(${JSON.stringify(PICTURE.toString('base64'))}, 'base64');\n` +
    `const PAGES = ${PAGES}, SUBJECTS = ${JSON.stringify(SUBJECTS)}, GRADES = ${JSON.stringify(GRADES)};\n` +
    `const student = ${student.toString()};\nconst row = ${row.toString()};\n` +
    `${withPackage.toString()}\nawait docx.Packer.toBuffer(withPackage());\n`);
  const whole = [];
  for (let i = 0; i < 5; i++) {
    const t = performance.now();
    execFileSync(process.execPath, [script]);
    whole.push(performance.now() - t);
  }

  const kb = (n) => (n / 1024).toFixed(0);
  console.log(`| maker | median (ms) | fastest (ms) | size (KB) |`);
  console.log(`|---|---:|---:|---:|`);
  console.log(`| makeDocx | ${ours.median.toFixed(1)} | ${ours.min.toFixed(1)} | ${kb(ours.bytes)} |`);
  console.log(`| docx ${JSON.parse(fs.readFileSync(path.join(ROOT, 'node_modules', 'docx', 'package.json'))).version}, warm | ${theirs.median.toFixed(1)} | ${theirs.min.toFixed(1)} | ${kb(size)} |`);
  console.log(`| docx, whole process | ${stats(whole).median.toFixed(0)} | ${stats(whole).min.toFixed(0)} | |`);
  console.log(`\nmakeDocx is ${(theirs.median / ours.median).toFixed(1)}x faster (medians, warm)`);
  console.log(`readDoc of the ${kb(fs.statSync(descFile).size)} KB description: median ${ours.read.toFixed(1)} ms`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
