// The built-in faces against another build of the program, in the same run:
// the editor page's load (navigation to the preview's first page drawn,
// fitted and painted) with a report of 300 students, and the 300-page PDF
// of a certificate class in each font choice.
//
// The two programs take turns measure by measure, in an order that
// alternates (this one first in odd rounds, the other in even ones), after
// one round that is not counted, so that a machine that drifts (another
// build starting, the processor's clock) weighs on both alike. Each line
// gives the median with the quartiles and the range of the rounds, and the
// change against the other program: the median of the rounds' own ratios,
// each round's pair measured side by side, with their quartiles.
//
// The editor's load is measured in a new browser context (an empty cache:
// the faces fetched, as at the app window's first start with a new
// profile) and then loaded again in it (the faces cached, as at every
// later start), with where its time went: the saved work answered, the
// preview drawn (the first page handed to the fitting), fitted.
//
// Usage: MIRVALET_BIN=build/mirvalet bash tools/netns.sh node bench/fonts_bench.mjs --against OTHER_BIN [rounds] [load|pdf]
import fs from 'node:fs';
import { performance } from 'node:perf_hooks';
import { launch } from '../tests/js/browser.mjs';
import { loadCore } from '../tests/js/core-loader.mjs';
import { BIN, headlessTo, makeRoot, rootWith, setBrowser, startApp, systemChromium } from '../tests/integration/lib.mjs';

const at = process.argv.indexOf('--against');
const OTHER = at > 0 ? process.argv[at + 1] : '';
if (!BIN || !OTHER) throw new Error('usage: MIRVALET_BIN=… node bench/fonts_bench.mjs --against OTHER_BIN [rounds] [load|pdf]');
const rest = process.argv.slice(2).filter((a, i, all) => a !== '--against' && all[i - 1] !== '--against');
const ROUNDS = Number(rest.find((a) => /^\d+$/.test(a)) ?? 9);
const ONLY = rest.find((a) => a === 'load' || a === 'pdf') ?? '';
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

// Before the page's own scripts: every Core.fit call and when it settled,
// in the page's clock. Both programs' pages have Core.fit.
const WATCH_FITS = `(() => {
  let core;
  window.__fits = [];
  Object.defineProperty(window, 'Core', { configurable: true, get() { return core; }, set(v) {
    core = v;
    const fit = v.fit;
    v.fit = function () {
      const f = { asked: performance.now(), done: 0 };
      window.__fits.push(f);
      const p = fit.apply(this, arguments);
      p.then(() => { f.done = performance.now(); });
      return p;
    };
  } });
})();`;

// Navigation to the first student's preview page drawn, its latest fitting
// settled and the result painted (two animation frames later), with the
// phases in the page's clock.
async function loadOnce(page, url) {
  const t0 = performance.now();
  await page.goto(url);
  await page.waitForFunction(() => {
    const d = document.getElementById('sf')?.contentDocument;
    const last = window.__fits.at(-1);
    return document.getElementById('pvName')?.textContent.includes('מתוך 300') && d?.querySelector('.pg') &&
      last && last.done > 0;
  }, null, { polling: 'raf' });
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
  const ms = performance.now() - t0;
  const phases = await page.evaluate(() => {
    const state = performance.getEntriesByType('resource').find((r) => r.name.endsWith('/api/state'));
    const last = window.__fits.at(-1);
    return { state: state ? state.responseEnd : 0, drawn: last.asked, fitted: last.done, fits: window.__fits.length };
  });
  return { ms, ...phases };
}

async function editorLoad(bin, browser) {
  const report = classOf('report', 300);
  const app = await startApp({ bin, root: rootWith({ docs: [report], cur: report.id }) });
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    await context.addInitScript(WATCH_FITS);
    const page = await context.newPage();
    const url = `http://127.0.0.1:${app.port}/`;
    const first = await loadOnce(page, url);
    const again = await loadOnce(page, url);
    await context.close();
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

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  const i = (s.length - 1) * q;
  return s[Math.floor(i)] + (s[Math.ceil(i)] - s[Math.floor(i)]) * (i - Math.floor(i));
};
const ms = (x) => x.toFixed(0);
const pct = (r) => (r >= 1 ? '+' : '−') + Math.abs((r - 1) * 100).toFixed(1) + ' %';

// measure name -> { this: [], other: [] }, each round's figure at the same index.
const rows = new Map();
const sizes = new Map();
function put(what, who, x) {
  if (!rows.has(what)) rows.set(what, { this: [], other: [] });
  rows.get(what)[who].push(x);
}

const programs = [['this', BIN], ['other', OTHER]];
const browser = await launch();
try {
  for (let round = 0; round <= ROUNDS; round++) {
    const counted = round > 0;
    const order = round % 2 ? programs : [...programs].reverse();
    if (ONLY !== 'pdf') {
      for (const [who, bin] of order) {
        const { first, again } = await editorLoad(bin, browser);
        if (!counted) continue;
        for (const [label, l] of [['new context', first], ['faces cached', again]]) {
          put(`editor load, ${label}`, who, l.ms);
          put(`  saved work answered (${label})`, who, l.state);
          put(`  preview drawn, fitting asked (${label})`, who, l.drawn);
          put(`  fitting took (${label})`, who, l.fitted - l.drawn);
          put(`  fittings (${label})`, who, l.fits);
        }
      }
    }
    if (ONLY !== 'load') {
      for (const font of Object.keys(Core.FONTS)) {
        for (const [who, bin] of order) {
          const r = await pdf300(bin, font);
          if (!counted) continue;
          put(`300-page PDF, ${font}`, who, r.ms);
          sizes.set(`${font}, ${who}`, r.size);
        }
      }
    }
  }
} finally {
  await browser.close();
}

console.log(`${ROUNDS} rounds; this: ${BIN}, other: ${OTHER}`);
console.log('measure: this (median, quartiles, range) | other | change (median of the rounds\' ratios, quartiles)');
for (const [what, { this: a, other: b }] of rows) {
  const spread = (xs) => `${ms(quantile(xs, 0.5))} ms (${ms(quantile(xs, 0.25))}–${ms(quantile(xs, 0.75))}, ${ms(Math.min(...xs))}–${ms(Math.max(...xs))})`;
  if (what.startsWith('  fittings')) {
    console.log(`${what}: ${quantile(a, 0.5)} | ${quantile(b, 0.5)}`);
    continue;
  }
  const ratios = a.map((x, i) => x / b[i]);
  const change = what.startsWith('  ') ? '' : ` | ${pct(quantile(ratios, 0.5))} (${pct(quantile(ratios, 0.25))} to ${pct(quantile(ratios, 0.75))})`;
  console.log(`${what}: ${spread(a)} | ${spread(b)}${change}`);
}
for (const [what, size] of sizes) console.log(`PDF size, ${what}: ${(size / 1024).toFixed(0)} KiB`);
