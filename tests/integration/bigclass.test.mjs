// A class of 300 students in 30 subjects in the real editor: the grid opens
// and takes typing without long pauses, and an edit made in it just before
// the window closes is in data.json once the editor is open again. Timing
// targets are for bench/grid_bench.mjs; the bounds here only catch a grid
// that has become unusable.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { rootWith, startApp, until } from './lib.mjs';
import { launch } from '../js/browser.mjs';
import { bigReport } from '../../bench/grid_bench.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('300 students by 30 subjects: the grid opens, types, and keeps an edit made as the window closes', async () => {
  const report = bigReport();
  const root = rootWith({ docs: [report], cur: report.id });
  const dir = path.join(root, 'config', 'MirvaletApp');
  const app = await startApp({ root });
  try {
    const open = async () => {
      const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
      await page.goto(`http://127.0.0.1:${app.port}/`);
      await page.waitForFunction(() => document.getElementById('pvName').textContent.includes('מתוך 300'));
      return page;
    };
    const page = await open();
    await page.locator('input[name=tab][value=l]').check({ force: true });
    const took = await page.evaluate(() => new Promise((done) => {
      const t0 = performance.now();
      document.getElementById('gridBtn').click();
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
    }));
    assert.ok(took < 3000, `the grid opened in ${took.toFixed(0)} ms`);
    assert.ok(await page.locator('#grid tbody input[data-i="0"]').count() > 0);

    await page.evaluate(() => { const b = document.getElementById('grid').parentNode; b.scrollTop = b.scrollHeight * 0.7; });
    const row = 210;
    const sub = report.subjects[29];
    const cell = page.locator(`#grid tbody input[data-i="${row}"][data-s="${sub.id}"]`);
    await cell.waitFor();
    await cell.fill('כמעט טוב');
    await page.close({ runBeforeUnload: true });

    const again = await open();
    const offer = again.locator('#bars [data-bar=offer] button', { hasText: 'להחזיר' });
    if (await offer.count()) await offer.click();
    await until(() => {
      const d = JSON.parse(fs.readFileSync(path.join(dir, 'data.json'), 'utf8'));
      return d.docs[0].students[row].grades[sub.id] === 'כמעט טוב';
    }, 8000, 'the edit in data.json');
    await again.close();
  } finally { await app.stop(); }
});
