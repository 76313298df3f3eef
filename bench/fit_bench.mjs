// The cost of fitting pages to their content, in headless Chromium:
// - the live preview: what the editor does on a keystroke after its 90 ms
//   pause (write the one page into its frame, lay it out, fit it), for
//   pages that fit and pages at the model's limits;
// - a 300-page job in the print kit page: layout alone against layout and
//   fitting, so the difference is the fitting.
// Run from the repository root: node bench/fit_bench.mjs [runs]
// Target: keystroke to redraw within 150 ms (the 90 ms pause included).
import os from 'node:os';
import { launch, kitHTML } from '../tests/js/browser.mjs';
import { loadCore, coreSource } from '../tests/js/core-loader.mjs';
import { fullCert, fullReport } from '../tests/js/extremes.mjs';

const RUNS = Number(process.argv[2] ?? 30);
const PAUSE = 90;
const Core = loadCore();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function many(d, n) {
  const model = d.students[0];
  return { ...d, students: Array.from({ length: n }, (_, i) => ({ ...model, id: 's' + i, name: model.name + ' ' + (i + 1) })) };
}

const cases = [
  ['certificate (sample)', Core.sample('excel')],
  ['certificate at its limits', fullCert()],
  ['report (sample)', Core.sample('report')],
  ['report at its limits', fullReport()],
  ['report at its limits, landscape', fullReport({ orient: 'land' })]
];

const browser = await launch();
const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
const rows = [];
try {
  // The editor's preview: a frame that may not run scripts, reached from the page.
  await page.setContent('<!doctype html><html dir="rtl"><head><meta charset="utf-8"><script>' + coreSource() +
    '</script></head><body><iframe id="sf" sandbox="allow-same-origin" style="width:1123px;height:1123px;transform:scale(.5)"></iframe></body></html>');
  for (const [what, d] of cases) {
    const t = await page.evaluate(async ([d, runs]) => {
      const f = document.getElementById('sf');
      const out = { draw: [], fit: [], paint: [] };
      for (let i = 0; i < runs; i++) {
        const a = performance.now();
        const k = Core.kitParts({ doc: d, only: d.students[0].id });
        const doc = f.contentDocument;
        doc.open();
        doc.write('<!doctype html><html dir="rtl" lang="he"><head><meta charset="utf-8"><style>' + k.css + '</style></head><body>' + k.body + '</body></html>');
        doc.close();
        void doc.body.offsetHeight; // the layout the browser would do anyway
        const b = performance.now();
        await Core.fit(doc.body);
        void doc.body.offsetHeight;
        const c = performance.now();
        // Until the next frame is drawn.
        await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
        out.draw.push(b - a);
        out.fit.push(c - b);
        out.paint.push(performance.now() - c);
      }
      return out;
    }, [Core.doc(d), RUNS]);
    rows.push({ what, draw: median(t.draw), fit: median(t.fit), paint: median(t.paint) });
  }

  // 300 pages in the print kit page, with and without fitting.
  const jobs = [['certificates (sample)', Core.sample('excel')], ['certificates at their limits', fullCert()],
    ['reports (sample)', Core.sample('report')], ['reports at their limits', fullReport()]];
  const big = [];
  for (const [what, d] of jobs) {
    const html = kitHTML({ doc: many(Core.doc(d), 300), only: null });
    const plain = html.replace('window.kitFitted = Core.fit(document.body);', 'window.kitFitted = Promise.resolve([]);');
    const times = { plain: [], fitted: [] };
    for (let i = 0; i < 5; i++) {
      for (const [key, text] of [['plain', plain], ['fitted', html]]) {
        const a = performance.now();
        await page.setContent(text);
        await page.evaluate(() => window.kitFitted.then(() => document.body.offsetHeight));
        times[key].push(performance.now() - a);
      }
    }
    big.push({ what, plain: median(times.plain), fitted: median(times.fitted) });
  }
  console.log(`Chromium ${browser.version()}, ${os.cpus().length} CPUs, median of ${RUNS} runs`);
  const total = (r) => PAUSE + r.draw + r.fit + r.paint;
  console.log('| one page in the preview | write and lay out (ms) | fit (ms) | to the next frame (ms) | keystroke to redraw (ms) |');
  console.log('|---|---:|---:|---:|---:|');
  for (const r of rows) console.log(`| ${r.what} | ${r.draw.toFixed(1)} | ${r.fit.toFixed(1)} | ${r.paint.toFixed(1)} | ${total(r).toFixed(0)} |`);
  console.log('\n| 300 pages in the print kit page | load and lay out (ms) | with fitting (ms) | fitting (ms) |');
  console.log('|---|---:|---:|---:|');
  for (const r of big) console.log(`| ${r.what} | ${r.plain.toFixed(0)} | ${r.fitted.toFixed(0)} | ${(r.fitted - r.plain).toFixed(0)} |`);
  const worst = Math.max(...rows.map(total));
  console.log(`worst keystroke to redraw: ${worst.toFixed(0)} ms (target 150)`);
  process.exitCode = worst <= 150 ? 0 : 1;
} finally {
  await browser.close();
}
