// PDF files of 1, 30 and 300 students, for every certificate frame and for a
// report: the wall time of the whole /api/pdf call, the time of Chromium alone
// printing the very same print kit page saved as a static file, and the PDF's
// size. Both are measured in the same run, one after the other, so the
// difference is the program's own share (job, page assembly, serving, checks,
// the move).
// Usage: MIRVALET_BIN=build-pdf/mirvalet node bench/pdf_bench.mjs [repeats] [fit|each|arabic]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { loadCore } from '../tests/js/core-loader.mjs';
import { browserCalls, headlessTo, makeRoot, setBrowser, sleep, startApp, systemChromium } from '../tests/integration/lib.mjs';

const REPEATS = Number(process.argv[2] ?? 3);
const SIZES = [1, 30, 300];
const Core = loadCore();
const CHROMIUM = systemChromium();
if (!CHROMIUM) throw new Error('no Chromium on this system');

const FIRST = ['משה', 'יוסף', 'אברהם', 'יעקב', 'דוד', 'שמואל', 'אליהו', 'נחמיה', 'מנחם', 'ישראל', 'חיים', 'בנימין'];
const LAST = ['כהן', 'לוי', 'פרידמן', 'גולדברג', 'שטרן', 'ויס', 'רוזנברג', 'קליין', 'הורוביץ', 'שפירא', 'אדלר', 'ברגר'];
const nameOf = (i) => `${FIRST[i % FIRST.length]} ${LAST[Math.floor(i / FIRST.length) % LAST.length]}`;

/** A document of the given preset with `n` students (and frame, for certificates). */
function makeDoc(preset, n, frame) {
  const d = Core.sample(preset);
  const model = d.students;
  d.students = Array.from({ length: n }, (_, i) => ({ ...model[i % model.length], id: undefined, name: nameOf(i) }));
  if (frame) d.frame = frame;
  return Core.doc(d);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const root = makeRoot();
setBrowser(root, headlessTo(CHROMIUM));
const app = await startApp({ root });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-pdfbench-'));
const profile = path.join(work, 'profile');
const extra = process.getuid?.() === 0 ? ['--no-sandbox', '--test-type'] : [];

/** The print kit page of `job` as the program serves it. */
async function kitPage(job) {
  const before = browserCalls(root).length;
  await app.api('/api/print', JSON.stringify({ data: job, parts: [] }));
  let kit;
  while (!(kit = browserCalls(root).slice(before).flat().find((a) => a.startsWith('--app=') && a.includes('/kit?')))) await sleep(20);
  const url = new URL(kit.slice('--app='.length));
  return (await app.get(url.pathname + url.search.replace('auto=1&', ''))).text;
}

/** Chromium alone, with the program's own arguments, on a static file. */
function chromiumAlone(html, out) {
  const file = path.join(work, 'kit.html');
  fs.writeFileSync(file, html);
  const t = performance.now();
  execFileSync(CHROMIUM, [...extra, '--headless=new', '--disable-gpu', '--no-first-run', '--no-pdf-header-footer',
    `--user-data-dir=${profile}`, '--run-all-compositor-stages-before-draw', '--virtual-time-budget=8000',
    `--print-to-pdf=${out}`, 'file://' + file], { stdio: 'ignore' });
  return performance.now() - t;
}

// `fit`: 300-student classes with and without content that needs fitting,
// each printed by Chromium alone from the print kit page as served and from
// the same page with the fitting left out (the pages as they printed before
// fitting), one after the other, and through /api/pdf.
if (process.argv[3] === 'fit') {
  try {
    await fitTable();
  } finally {
    await app.stop();
    fs.rmSync(work, { recursive: true, force: true });
    fs.rmSync(root, { recursive: true, force: true });
  }
  process.exit(0);
}

async function fitTable() {
  const { fullCert, fullReport } = await import('../tests/js/extremes.mjs');
  const classOf = (d) => Core.doc({ ...d, students: Array.from({ length: 300 }, (_, i) => ({ ...d.students[0], id: 's' + i, name: nameOf(i) })) });
  const cases = [['certificate', makeDoc('excel', 300)], ['certificate at its limits', classOf(fullCert())],
    ['report', makeDoc('report', 300)], ['report at its limits', classOf(fullReport())]];
  await app.api('/api/pdf', JSON.stringify({ name: 'warm', data: { doc: makeDoc('excel', 1), only: null } }));
  chromiumAlone(await kitPage({ doc: makeDoc('excel', 1), only: null }), path.join(work, 'warm.pdf'));
  const out = [];
  for (const [what, doc] of cases) {
    const job = { doc, only: null };
    const html = await kitPage(job);
    const before = html.replace('window.kitFitted = Core.fit(document.body);', 'window.kitFitted = Promise.resolve([]);');
    if (before === html) throw new Error('the print kit page no longer fits its pages as this benchmark expects');
    const t = { api: [], fitted: [], plain: [] };
    for (let i = 0; i < REPEATS; i++) {
      const a = performance.now();
      const r = await app.api('/api/pdf', JSON.stringify({ name: 'fit', data: job, parts: [] }), { timeout: 200000 });
      t.api.push(performance.now() - a);
      if (r.status !== 200) throw new Error(r.text);
      fs.unlinkSync(JSON.parse(r.text).path);
      t.fitted.push(chromiumAlone(html, path.join(work, 'alone.pdf')));
      t.plain.push(chromiumAlone(before, path.join(work, 'alone.pdf')));
    }
    const row = { what, api: median(t.api), fitted: median(t.fitted), plain: median(t.plain) };
    out.push(row);
    console.error(`${what}: ${row.plain.toFixed(0)} / ${row.fitted.toFixed(0)} / ${row.api.toFixed(0)} ms`);
  }
  console.log(`Median of ${REPEATS} runs; ${os.cpus().length} CPUs, ${os.cpus()[0]?.model ?? ''}`);
  console.log('| 300 students | Chromium alone, without fitting (ms) | Chromium alone, fitted (ms) | growth | /api/pdf (ms) |');
  console.log('|---|---:|---:|---:|---:|');
  for (const r of out) {
    console.log(`| ${r.what} | ${r.plain.toFixed(0)} | ${r.fitted.toFixed(0)} | ${(100 * (r.fitted / r.plain - 1)).toFixed(1)} % | ${r.api.toFixed(0)} |`);
  }
}

// `each`: one PDF per student (/api/perpdf, until its job is done) against
// the one-file PDF of the same class (/api/pdf), one after the other.
if (process.argv[3] === 'each') {
  try {
    await eachTable();
  } finally {
    await app.stop();
    fs.rmSync(work, { recursive: true, force: true });
    fs.rmSync(root, { recursive: true, force: true });
  }
  process.exit(0);
}

async function eachTable() {
  const out = [];
  await app.api('/api/pdf', JSON.stringify({ name: 'warm', data: { doc: makeDoc('excel', 1), only: null } }));
  for (const [preset, n] of [['excel', 30], ['excel', 300], ['report', 30], ['report', 300]]) {
    const doc = makeDoc(preset, n);
    const job = { doc, only: null };
    const t = { one: [], each: [] };
    for (let i = 0; i < REPEATS; i++) {
      let a = performance.now();
      const r = await app.api('/api/pdf', JSON.stringify({ name: 'one', data: job, parts: [] }), { timeout: 200000 });
      t.one.push(performance.now() - a);
      if (r.status !== 200) throw new Error(r.text);
      fs.unlinkSync(JSON.parse(r.text).path);
      a = performance.now();
      const s = JSON.parse((await app.api('/api/perpdf', JSON.stringify({
        name: 'each', data: job, names: doc.students.map((x) => x.name), classes: doc.students.map((x) => x.cls) }))).text);
      for (;;) {
        const st = JSON.parse((await app.api('/api/perpdfstate', JSON.stringify({ id: s.id }))).text);
        if (st.state === 'done') break;
        if (st.state !== 'print' && st.state !== 'write') throw new Error(st.error ?? st.state);
        await sleep(20);
      }
      t.each.push(performance.now() - a);
      fs.rmSync(s.folder, { recursive: true });
    }
    const row = { what: preset === 'report' ? 'report' : 'certificate', n, one: median(t.one), each: median(t.each) };
    out.push(row);
    console.error(`${row.what} ${n}: ${row.one.toFixed(0)} / ${row.each.toFixed(0)} ms`);
  }
  console.log(`Median of ${REPEATS} runs; ${os.cpus().length} CPUs, ${os.cpus()[0]?.model ?? ''}`);
  console.log('| document | students | one PDF (ms) | a PDF per student (ms) | ratio |');
  console.log('|---|---:|---:|---:|---:|');
  for (const r of out) console.log(`| ${r.what} | ${r.n} | ${r.one.toFixed(0)} | ${r.each.toFixed(0)} | ${(r.each / r.one).toFixed(2)}× |`);
}

// `arabic`: the 300-student report in Arabic (reportAr, Arabic names)
// against the Hebrew one, through /api/pdf, one after the other.
if (process.argv[3] === 'arabic') {
  try {
    await arabicTable();
  } finally {
    await app.stop();
    fs.rmSync(work, { recursive: true, force: true });
    fs.rmSync(root, { recursive: true, force: true, maxRetries: 5 });
  }
  process.exit(0);
}

async function arabicTable() {
  const AR_FIRST = ['محمد', 'أحمد', 'يوسف', 'عمر', 'ليان', 'مريم', 'سلمى', 'خالد', 'رامي', 'نور', 'هدى', 'سمير'];
  const AR_LAST = ['مصاروة', 'حداد', 'خوري', 'عودة', 'زعبي', 'جبارين', 'ناصر', 'سعدي', 'حسن', 'عيسى', 'بشارة', 'منصور'];
  const arDoc = makeDoc('reportAr', 300);
  arDoc.students.forEach((st, i) => { st.name = `${AR_FIRST[i % 12]} ${AR_LAST[Math.floor(i / 12) % 12]}`; });
  const docs = { he: makeDoc('report', 300), ar: Core.doc(arDoc) };
  await app.api('/api/pdf', JSON.stringify({ name: 'warm', data: { doc: makeDoc('reportAr', 1), only: null } }));
  const t = { he: [], ar: [] }, size = {};
  for (let i = 0; i < REPEATS; i++) {
    for (const lang of i % 2 ? ['ar', 'he'] : ['he', 'ar']) {
      const a = performance.now();
      const r = await app.api('/api/pdf', JSON.stringify({ name: 'lang-' + lang, data: { doc: docs[lang], only: null }, parts: [] }), { timeout: 200000 });
      t[lang].push(performance.now() - a);
      if (r.status !== 200) throw new Error(r.text);
      size[lang] = fs.statSync(JSON.parse(r.text).path).size;
      fs.unlinkSync(JSON.parse(r.text).path);
    }
    console.error(`round ${i + 1}: Hebrew ${t.he[i].toFixed(0)} ms, Arabic ${t.ar[i].toFixed(0)} ms`);
  }
  const he = median(t.he), ar = median(t.ar);
  console.log(`Median of ${REPEATS} runs; ${os.cpus().length} CPUs, ${os.cpus()[0]?.model ?? ''}`);
  console.log('| 300-student report | /api/pdf (ms) | PDF size (KB) |');
  console.log('|---|---:|---:|');
  console.log(`| Hebrew | ${he.toFixed(0)} | ${(size.he / 1024).toFixed(0)} |`);
  console.log(`| Arabic | ${ar.toFixed(0)} | ${(size.ar / 1024).toFixed(0)} |`);
  console.log(`Arabic against Hebrew: ${(100 * (ar / he - 1)).toFixed(1)} %`);
}

const rows = [];
try {
  const kinds = [...Object.keys(Core.FRAMES).map((f) => ['excel', f]), ['report', null]];
  // One warm-up of each path, so neither pays for a first profile.
  await app.api('/api/pdf', JSON.stringify({ name: 'warm', data: { doc: makeDoc('excel', 1), only: null } }));
  chromiumAlone(await kitPage({ doc: makeDoc('excel', 1), only: null }), path.join(work, 'warm.pdf'));

  for (const [preset, frame] of kinds) {
    for (const n of SIZES) {
      const job = { doc: makeDoc(preset, n, frame), only: null };
      const html = await kitPage(job);
      const ours = [];
      const alone = [];
      let size = 0;
      for (let i = 0; i < REPEATS; i++) {
        const t = performance.now();
        const r = await app.api('/api/pdf', JSON.stringify({ name: `b-${frame ?? 'report'}-${n}`, data: job, parts: [] }), { timeout: 200000 });
        ours.push(performance.now() - t);
        if (r.status !== 200) throw new Error(r.text);
        const file = JSON.parse(r.text).path;
        size = fs.statSync(file).size;
        fs.unlinkSync(file);
        alone.push(chromiumAlone(html, path.join(work, 'alone.pdf')));
      }
      const o = median(ours);
      const a = median(alone);
      const row = { kind: frame ? `certificate, ${frame}` : 'report', n, endpoint: o, chromium: a, share: (o - a) / o, size };
      rows.push(row);
      console.error(`${row.kind} ${n}: ${o.toFixed(0)} ms / ${a.toFixed(0)} ms`);
    }
  }
} finally {
  await app.stop();
  fs.rmSync(work, { recursive: true, force: true });
  fs.rmSync(root, { recursive: true, force: true });
}

console.log(`Median of ${REPEATS} runs; ${os.cpus().length} CPUs, ${os.cpus()[0]?.model ?? ''}`);
console.log('| document | students | /api/pdf (ms) | Chromium alone (ms) | our share | PDF size (KB) |');
console.log('|---|---:|---:|---:|---:|---:|');
for (const r of rows) {
  console.log(`| ${r.kind} | ${r.n} | ${r.endpoint.toFixed(0)} | ${r.chromium.toFixed(0)} | ${(100 * r.share).toFixed(1)} % | ${(r.size / 1024).toFixed(0)} |`);
}
