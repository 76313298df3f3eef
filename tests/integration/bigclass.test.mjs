// A class of 300 students in 30 subjects in the real editor: the grid opens
// with the rows around what it shows and takes typing far down the class,
// and an edit made in it just before the window closes is in data.json once
// the editor is open again. How fast it opens and types is for
// bench/grid_bench.mjs.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { loadCore } from '../js/core-loader.mjs';
import path from 'node:path';
import { STUCK, closeWindow, dialogFocused, framesDrawn, rootWith, startApp, until } from './lib.mjs';
import { launch } from '../js/browser.mjs';
import { bigReport } from '../../bench/grid_bench.mjs';

const Core = loadCore();

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('300 students by 30 subjects: the grid opens, types, and keeps an edit made as the window closes', async () => {
  const report = bigReport();
  const root = rootWith({ docs: [report], cur: report.id });
  const dir = path.join(root, 'config', 'MirvaletApp');
  const app = await startApp({ root });
  // Windows of one profile, as the program's are: they share the page's
  // storage, where a window keeps what it could not send as it closed.
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  try {
    const open = async () => {
      const page = await context.newPage();
      await page.goto(`http://127.0.0.1:${app.port}/`);
      await page.waitForFunction(() => document.getElementById('pvName').textContent.includes('מתוך 300'));
      return page;
    };
    const page = await open();
    await page.locator('input[name=tab][value=l]').check({ force: true });
    await page.locator('#gridBtn').click();
    // The focus goes to the first row a moment after the dialog opens, and
    // would scroll it back into sight.
    await dialogFocused(page, 'gridDlg');
    const drawn = await page.locator('#grid tbody tr:not(.gsp)').count();
    assert.ok(drawn > 0 && drawn < 100, `${drawn} of 300 rows drawn`);
    assert.ok(await page.locator('#grid tbody input[data-i="0"]').count() > 0);

    // The rows scrolled to are drawn in the next animation frame; a row in
    // the middle of them is in sight.
    await page.evaluate(() => { const b = document.getElementById('grid').parentNode; b.scrollTop = b.scrollHeight * 0.7; });
    await framesDrawn(page);
    const row = await page.locator('#grid tbody input.gn').evaluateAll((l) => Number(l[l.length >> 1].dataset.i));
    assert.ok(row > 150, `row ${row} in sight`);
    const sub = report.subjects[29];
    const cell = page.locator(`#grid tbody input[data-i="${row}"][data-s="${sub.id}"]`);
    const was = await cell.inputValue();
    const word = Core.WORDS.find((w) => w !== was);
    await cell.fill(word);
    // Focusing the cell scrolls it into sight, which may draw other rows.
    await framesDrawn(page);
    assert.deepEqual(await page.evaluate(() => [document.activeElement.dataset.i, document.activeElement.dataset.s]), [String(row), sub.id],
      'the cell typed in keeps the focus');
    await closeWindow(page);

    const again = await open();
    const offer = again.locator('#bars [data-bar=offer] button', { hasText: 'להחזיר' });
    if (await offer.count()) await offer.click();
    await until(() => {
      const d = JSON.parse(fs.readFileSync(path.join(dir, 'data.json'), 'utf8'));
      return d.docs[0].students[row].grades[sub.id] === word;
    }, STUCK, 'the edit in data.json');
    await again.close();
  } finally {
    await context.close();
    await app.stop();
  }
});
