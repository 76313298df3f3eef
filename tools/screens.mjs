// Screenshots of the editor for a look by eye: certificates and reports, every
// frame and theme, the dialogs, at 1400x900 and 1000 px wide.
//   MIRVALET_BIN=build/mirvalet bash tools/netns.sh node tools/screens.mjs <folder>
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { launch } from '../tests/js/browser.mjs';
import { makeRoot, startApp } from '../tests/integration/lib.mjs';

const Core = createRequire(import.meta.url)('../web/core.js');
const out = process.argv[2] || 'screens';
fs.mkdirSync(out, { recursive: true });

const root = makeRoot();
const dir = path.join(root, 'config', 'MirvaletApp');
fs.mkdirSync(dir, { recursive: true });
fs.writeFileSync(path.join(dir, 'prefs.json'), '{"accepted":true}');
const cert = Core.sample('excel');
const report = Core.sample('report');
fs.writeFileSync(path.join(dir, 'data.json'), JSON.stringify({ docs: [cert, report], cur: cert.id }));

const app = await startApp({ root });
const browser = await launch();
try {
  for (const [w, h] of [[1400, 900], [1000, 900]]) {
    const page = await browser.newPage({ viewport: { width: w, height: h } });
    await page.goto(`http://127.0.0.1:${app.port}/`);
    await page.waitForTimeout(600);
    const shot = (name, full = false) => page.screenshot({ path: path.join(out, `${w}-${name}.png`), fullPage: full });
    const choose = async (id) => {
      await page.locator('#dSel').selectOption(id);
      await page.waitForTimeout(200);
    };
    const tab = (v) => page.locator(`input[name=tab][value=${v}]`).check({ force: true });
    await choose(cert.id);
    await tab('t');
    await shot('cert-text', true);
    await tab('s');
    await shot('cert-design', true);
    await tab('l');
    await shot('cert-list');
    await tab('g');
    await shot('cert-sigs');
    await choose(report.id);
    await tab('t');
    await shot('report-text', true);
    await tab('l');
    await shot('report-list', true);
    if (w === 1400) {
      await page.locator('#gridBtn').click();
      await page.waitForTimeout(200);
      await shot('grid');
      await page.keyboard.press('Escape');
      await page.locator('#printBtn').click();
      await page.waitForTimeout(200);
      await shot('print');
      await page.keyboard.press('Escape');
      await page.locator('#newBtn').click();
      await page.waitForTimeout(200);
      await shot('new');
      await page.keyboard.press('Escape');
      await page.locator('#bkBtn').click();
      await page.waitForTimeout(200);
      await shot('backup');
      await page.keyboard.press('Escape');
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
} finally {
  await browser.close();
  await app.stop();
}
