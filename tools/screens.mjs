// Screenshots of the editor for a look by eye: certificates and reports at
// the window sizes teachers have (a 1366x768 laptop at 125 % is 1093x614),
// the grid with 8 and with 30 subjects, the dialogs, and at 1400x900 every
// frame and theme.
//   MIRVALET_BIN=build/mirvalet bash tools/netns.sh node tools/screens.mjs <folder>
import fs from 'node:fs';
import path from 'node:path';
import { loadCore } from '../tests/js/core-loader.mjs';
import { launch } from '../tests/js/browser.mjs';
import { makeRoot, startApp } from '../tests/integration/lib.mjs';
import { fullReport } from '../tests/js/extremes.mjs';

const Core = loadCore();
const out = process.argv[2] || 'screens';
fs.mkdirSync(out, { recursive: true });

/** A report with `n` subjects and `rows` students whose grades go through every word. */
function wideReport(n, rows) {
  const d = Core.sample('report');
  d.name = `${n} מקצועות`;
  d.subjects = Array.from({ length: n }, (_, i) => Core.subject({ name: i % 3 ? `מקצוע ${i + 1}` : `ציור ויצירה ${i + 1}` }));
  d.students = Array.from({ length: rows }, (_, r) => {
    const grades = {};
    d.subjects.forEach((s, i) => { grades[s.id] = Core.WORDS[(r + i) % Core.WORDS.length]; });
    return Core.student({ name: r % 2 ? `אברהם יצחק פרידמן ${r + 1}` : `משה כהן ${r + 1}`, cls: 'ג׳1', grades, note: d.students[0].note });
  });
  return d;
}

const root = makeRoot();
const dir = path.join(root, 'config', 'MirvaletApp');
fs.mkdirSync(dir, { recursive: true });
fs.writeFileSync(path.join(dir, 'prefs.json'), '{"accepted":true}');
const cert = Core.sample('excel');
const report = Core.sample('report');
const r8 = wideReport(8, 6);
const r30 = wideReport(30, 30);
const full = Core.doc(fullReport({}, 3));
const cut = Core.sample('excel');
cut.name = 'לא נכנס';
cut.body = 'שורה\n'.repeat(140);
fs.writeFileSync(path.join(dir, 'data.json'), JSON.stringify({ docs: [cert, report, r8, r30, full, cut], cur: cert.id }));

const SIZES = [[1400, 900], [1280, 720], [1093, 614], [1000, 800], [900, 700], [800, 700]];
const app = await startApp({ root });
const browser = await launch();
try {
  for (const [w, h] of SIZES) {
    const page = await browser.newPage({ viewport: { width: w, height: h } });
    await page.goto(`http://127.0.0.1:${app.port}/`);
    await page.waitForTimeout(600);
    const shot = (name, full = false) => page.screenshot({ path: path.join(out, `${w}x${h}-${name}.png`), fullPage: full });
    const choose = async (id) => {
      await page.locator('#dSel').selectOption(id);
      await page.waitForTimeout(250);
    };
    // A click by script: the radio is a 1 px box that the sticky top bar may cover.
    const radio = (name, v) => page.locator(`input[name=${name}][value=${v}]`).evaluate((r) => r.click());
    const tab = (v) => radio('tab', v);
    const dialog = async (open, name, after) => {
      // The grid's box keeps its scrolling from the last time it was open.
      await page.locator('#gridDlg .gbox').evaluate((b) => { b.scrollLeft = 0; b.scrollTop = 0; });
      await page.locator(open).click();
      await page.waitForTimeout(250);
      await shot(name);
      if (after) await after();
      await page.locator('.overlay:not([hidden]) .dlg > .x').click();
      await page.waitForTimeout(100);
    };
    await choose(cert.id);
    await tab('t');
    await shot('cert-text');
    await shot('cert-text-full', true);
    await tab('s');
    await shot('cert-design');
    await tab('l');
    await shot('cert-list');
    await tab('g');
    await shot('cert-sigs');
    await choose(report.id);
    await tab('t');
    await shot('report-text');
    await tab('s');
    await radio('sOr', 'land');
    await page.waitForTimeout(250);
    await shot('report-landscape');
    await radio('sOr', 'port');
    await page.waitForTimeout(250);
    await tab('l');
    await shot('report-list');
    await shot('report-list-full', true);
    if (w < 900) {
      await page.locator('a[href="#pv"]').click();
      await page.waitForTimeout(400);
      await shot('preview-button');
      await page.evaluate(() => scrollTo(0, 0));
    }
    // Every text at its limit, and a body too long for the page: its
    // notice under the sheet and in the print dialog.
    await choose(full.id);
    await page.waitForTimeout(800);
    await shot('report-full');
    await dialog('#gridBtn', 'grid-full');
    await choose(cut.id);
    await page.locator('#pvFit').waitFor({ state: 'visible' });
    await shot('cert-cut');
    await dialog('#printBtn', 'print-cut');
    for (const d of [r8, r30]) {
      await choose(d.id);
      await dialog('#gridBtn', `grid${d.subjects.length}`, async () => {
        await page.locator('#gridDlg .gbox').evaluate((b) => { b.scrollLeft = -b.scrollWidth; b.scrollTop = b.scrollHeight; });
        await page.waitForTimeout(100);
        await shot(`grid${d.subjects.length}-scrolled`);
      });
    }
    await choose(report.id);
    await dialog('#printBtn', 'print');
    await dialog('#newBtn', 'new');
    await dialog('#bkBtn', 'backup');
    await dialog('#aboutBtn', 'about');
    if (w === 1400) {
      const themes = Object.keys(Core.THEMES);
      const frames = Object.keys(Core.FRAMES);
      await tab('s');
      for (const [id, kind] of [[cert.id, 'cert'], [report.id, 'report']]) {
        await choose(id);
        for (let i = 0; i < Math.max(themes.length, frames.length); i++) {
          await page.locator(`#sTheme button[data-k=${themes[i % themes.length]}]`).click();
          await page.locator(`#sFrame button[data-k=${frames[i % frames.length]}]`).click();
          await page.waitForTimeout(200);
          await page.locator('#sheet').screenshot({ path: path.join(out, `${kind}-${themes[i % themes.length]}-${frames[i % frames.length]}.png`) });
        }
      }
    }
    await page.close();
  }
  await app.stop();
  // The first start, in a home of its own: the terms over the sample.
  const fresh = await startApp();
  try {
    for (const [w, h] of SIZES) {
      const page = await browser.newPage({ viewport: { width: w, height: h } });
      await page.goto(`http://127.0.0.1:${fresh.port}/`);
      await page.waitForTimeout(600);
      await page.screenshot({ path: path.join(out, `${w}x${h}-first-run.png`) });
      await page.close();
    }
  } finally { await fresh.stop(); }
} finally {
  await browser.close();
  await app.stop();
}
