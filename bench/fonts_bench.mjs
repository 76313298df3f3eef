// The built-in faces against another build of the program, in the same run:
// the editor page's load (navigation to the preview's page drawn and fitted
// in its faces) with a report of 300 students, and the 300-page PDF of a
// certificate class in each font choice. The two programs run in turn, each
// measure the median of the repeats.
// Usage: MIRVALET_BIN=build/mirvalet bash tools/netns.sh node bench/fonts_bench.mjs --against OTHER_BIN [repeats]
import fs from 'node:fs';
import { performance } from 'node:perf_hooks';
import { launch } from '../tests/js/browser.mjs';
import { loadCore } from '../tests/js/core-loader.mjs';
import { BIN, headlessTo, makeRoot, rootWith, setBrowser, startApp, systemChromium } from '../tests/integration/lib.mjs';

const at = process.argv.indexOf('--against');
const OTHER = at > 0 ? process.argv[at + 1] : '';
if (!BIN || !OTHER) throw new Error('usage: MIRVALET_BIN=… node bench/fonts_bench.mjs --against OTHER_BIN [repeats]');
const REPEATS = Number(process.argv.filter((a, i) => i > 1 && a !== '--against' && a !== OTHER)[0] ?? 3);
const CHROMIUM = systemChromium();
if (!CHROMIUM) throw new Error('no Chromium on this system');
const Core = loadCore();

function classOf(preset, n, extra = {}) {
  const d = Core.sample(preset);
  const model = d.students;
  d.students = Array.from({ length: n }, (_, i) => Core.student({
    ...model[i % model.length], id: undefined, name: `תלמיד ${i + 1}`,
    note: preset === 'report' ? '{שם} היקר, ' + 'ראינו השנה התמדה יפה ורצון אמיתי לדעת. '.repeat(8) : undefined,
  }));
  return Core.doc({ ...d, ...extra });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// From navigation to the first student's preview page drawn, its faces
// loaded and fitted (the fitting notice settled): in a new profile (the
// faces fetched, as at the app window's first start) and then loaded again
// in the same one (the faces in its cache, as at every later start).
async function editorLoad(bin, browser) {
  const report = classOf('report', 300);
  const app = await startApp({ bin, root: rootWith({ docs: [report], cur: report.id }) });
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    const drawn = async (go) => {
      const t0 = performance.now();
      await go();
      await page.waitForFunction(() => {
        const d = document.getElementById('sf')?.contentDocument;
        return document.getElementById('pvName')?.textContent.includes('מתוך 300') && d?.querySelector('.pg') &&
          d.fonts.status === 'loaded';
      }, null, { polling: 'raf' });
      await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
      return performance.now() - t0;
    };
    const first = await drawn(() => page.goto(`http://127.0.0.1:${app.port}/`));
    const again = await drawn(() => page.goto(`http://127.0.0.1:${app.port}/`));
    await page.close();
    return { first, again };
  } finally {
    await app.stop();
  }
}

async function pdf300(bin, font) {
  const root = makeRoot();
  setBrowser(root, headlessTo(CHROMIUM));
  const app = await startApp({ bin, root });
  try {
    const doc = classOf('excel', 300, { font });
    const t0 = performance.now();
    const r = await app.api('/api/pdf', JSON.stringify({ name: font, data: { doc, only: null }, parts: [] }), { timeout: 600000 });
    const ms = performance.now() - t0;
    if (r.status !== 200) throw new Error(r.text);
    return { ms, size: fs.statSync(JSON.parse(r.text).path).size };
  } finally {
    await app.stop();
  }
}

const programs = [['built-in faces', BIN], ['against', OTHER]];
const rows = {};
const browser = await launch();
try {
  for (let i = 0; i < REPEATS; i++) {
    for (const [name, bin] of programs) {
      const load = await editorLoad(bin, browser);
      (rows['editor load, new profile, ' + name] ??= []).push(load.first);
      (rows['editor load, faces cached, ' + name] ??= []).push(load.again);
      for (const font of Object.keys(Core.FONTS)) {
        const r = await pdf300(bin, font);
        (rows[`300-page PDF, ${font}, ${name}`] ??= []).push(r.ms);
        rows[`300-page PDF, ${font}, ${name}, size`] = [r.size];
      }
    }
  }
} finally {
  await browser.close();
}
for (const [what, xs] of Object.entries(rows)) {
  console.log(what.endsWith('size') ? `${what}: ${(xs[0] / 1024).toFixed(0)} KiB` : `${what}: median ${median(xs).toFixed(0)} ms of ${xs.map((x) => x.toFixed(0)).join(', ')}`);
}
