// Where a 300-student report's time goes, Hebrew against Arabic: the print
// kit page as the program serves it, in headless Chromium (playwright),
// from its address to its pages fitted (kitFitted), with the fitting steps
// the pages took, the face files it fetched and the letters of a page; then
// the print alone, from the fitted page to the PDF (tagged, as the
// program's); and one more layout of all the fitted pages from scratch.
// Usage: MIRVALET_BIN=build/mirvalet node bench/kit_lang_bench.mjs [repeats]
import fs from 'node:fs';
import os from 'node:os';
import { performance } from 'node:perf_hooks';
import { chromium } from 'playwright-core';
import { loadCore } from '../tests/js/core-loader.mjs';
import { browserCalls, makeRoot, setBrowser, sleep, startApp, systemChromium } from '../tests/integration/lib.mjs';

const REPEATS = Number(process.argv[2] ?? 3);
const Core = loadCore();
const FIRST = ['משה', 'יוסף', 'אברהם', 'יעקב', 'דוד', 'שמואל', 'אליהו', 'נחמיה', 'מנחם', 'ישראל', 'חיים', 'בנימין'];
const LAST = ['כהן', 'לוי', 'פרידמן', 'גולדברג', 'שטרן', 'ויס', 'רוזנברג', 'קליין', 'הורוביץ', 'שפירא', 'אדלר', 'ברגר'];
const AR_FIRST = ['محمد', 'أحمد', 'يوسف', 'عمر', 'ليان', 'مريم', 'سلمى', 'خالد', 'رامي', 'نور', 'هدى', 'سمير'];
const AR_LAST = ['مصاروة', 'حداد', 'خوري', 'عودة', 'زعبي', 'جبارين', 'ناصر', 'سعدي', 'حسن', 'عيسى', 'بشارة', 'منصور'];
function makeDoc(preset, n, F, L) {
  const d = Core.sample(preset);
  const model = d.students;
  d.students = Array.from({ length: n }, (_, i) => ({ ...model[i % model.length], id: undefined, name: `${F[i % 12]} ${L[Math.floor(i / 12) % 12]}` }));
  return Core.doc(d);
}
const docs = { he: makeDoc('report', 300, FIRST, LAST), ar: makeDoc('reportAr', 300, AR_FIRST, AR_LAST) };
const root = makeRoot();
setBrowser(root, 'true');
const app = await startApp({ root });
async function kitUrl(doc) {
  const before = browserCalls(root).length;
  await app.api('/api/print', JSON.stringify({ data: { doc, only: null }, parts: [] }));
  let kit;
  while (!(kit = browserCalls(root).slice(before).flat().find((a) => a.startsWith('--app=') && a.includes('/kit?')))) await sleep(20);
  const u = new URL(kit.slice('--app='.length));
  return `http://${app.host}${u.pathname}${u.search.replace('auto=1&', '')}`;
}
const urls = { he: await kitUrl(docs.he), ar: await kitUrl(docs.ar) };
const extra = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
const browser = await chromium.launch({ executablePath: systemChromium(), args: extra });
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const res = { he: [], ar: [] };
try {
  for (let i = 0; i < REPEATS + 1; i++) {
    for (const lang of i % 2 ? ['ar', 'he'] : ['he', 'ar']) {
      const ctx = await browser.newContext();
      const page = await ctx.newPage();
      const t0 = performance.now();
      await page.goto(urls[lang]);
      const info = await page.evaluate(async () => {
        const fitted = await window.kitFitted;
        const fonts = performance.getEntriesByType('resource').filter((e) => e.name.includes('/fonts/'));
        const steps = {};
        for (const f of fitted) steps[f.step] = (steps[f.step] || 0) + 1;
        const t = performance.now();
        // One more layout of the whole fitted document, from scratch.
        const html = document.body.innerHTML;
        document.body.innerHTML = '';
        void document.body.offsetHeight;
        const t1 = performance.now();
        document.body.innerHTML = html;
        void document.body.offsetHeight;
        const relayout = performance.now() - t1;
        const pg0 = document.querySelector('.pg');
        const chars = pg0.innerText.replace(/\s+/g, '').length;
        return { chars, relayout, ready: t, fonts: fonts.map((f) => f.name.replace(/.*\/fonts\//, '') + ' ' + f.transferSize), steps: JSON.stringify(steps),
          cut: fitted.filter((f) => f.cut.length).length, pages: fitted.length };
      });
      const t1 = performance.now();
      const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true, tagged: true, outline: true });
      const t2 = performance.now();
      if (i > 0) res[lang].push({ load: t1 - t0, ready: info.ready, print: t2 - t1, size: pdf.length, info });
      await ctx.close();
    }
  }
} finally {
  await browser.close();
  await app.stop();
  fs.rmSync(root, { recursive: true, force: true, maxRetries: 5 });
}
console.log(`Median of ${REPEATS} runs; ${os.cpus().length} CPUs`);
console.log('| 300-student report | kit page to fitted (ms) | print alone (ms) | PDF (KB) | pages per fitting step | face files | letters a page | a layout of all pages (ms) |');
console.log('|---|---:|---:|---:|---|---:|---:|---:|');
for (const lang of ['he', 'ar']) {
  const r = res[lang], m = (f) => median(r.map(f)).toFixed(0);
  console.log(`| ${lang === 'he' ? 'Hebrew' : 'Arabic'} | ${m((x) => x.load)} | ${m((x) => x.print)} | ${(r[0].size / 1024).toFixed(0)} | ${r[0].info.steps} | ${r[0].info.fonts.length} | ${r[0].info.chars} | ${m((x) => x.info.relayout)} |`);
}
