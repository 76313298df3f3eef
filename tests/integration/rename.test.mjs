// Renaming a document in the real editor, in Chromium against the real
// program: the program's own dialog (never the browser's prompt), the focus
// in its field with the name chosen, Enter to confirm and Esc to cancel, the
// name's limit, and its names for screen readers.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { loadCore } from '../js/core-loader.mjs';
import { STUCK, dialogFocused, openEditor, rootWith, startApp, until } from './lib.mjs';
import { launch } from '../js/browser.mjs';

const Core = loadCore();
const NAME_MAX = Core.DOC_FIELDS.find((f) => f.key === 'name').max;

let browser, app;
before(async () => {
  browser = await launch();
  app = await startApp({ root: rootWith({ docs: [{ id: 'c', kind: 'cert', name: 'תעודות ה׳1' }], cur: 'c' }) });
});
after(async () => { await browser?.close(); await app?.stop(); });

const savedName = () => JSON.parse(fs.readFileSync(path.join(app.root, 'config', 'MirvaletApp', 'data.json'), 'utf8')).docs[0].name;

test('the name changes in the program\'s dialog: Enter confirms, Esc cancels, the field holds the limit', async () => {
  const { page, errors } = await openEditor(browser, app);
  page.on('dialog', (d) => { errors.push('a browser dialog: ' + d.message()); d.dismiss(); });
  const field = page.locator('#dRenName');

  await page.locator('#dRen').click();
  await dialogFocused(page, 'dRenDlg');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dRenName');
  assert.deepEqual(await field.evaluate((f) => [f.value, f.value.slice(f.selectionStart, f.selectionEnd), f.maxLength]),
    ['תעודות ה׳1', 'תעודות ה׳1', NAME_MAX], 'the name is in the field, chosen, at its limit');
  const dlg = page.locator('#dRenDlg [role=dialog]');
  assert.equal(await page.locator('#' + await dlg.getAttribute('aria-labelledby')).innerText(), '✏️ שינוי שם');
  assert.match(await page.locator('#' + await dlg.getAttribute('aria-describedby')).innerText(), /לא מודפס/);
  assert.equal(await page.getByLabel('שם המסמך', { exact: true }).getAttribute('id'), 'dRenName');

  await page.keyboard.type('ביטול בלי שמירה');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#dRenDlg').isHidden(), true);
  assert.match(await page.locator('#dSel option:checked').innerText(), / תעודות ה׳1$/, 'Esc leaves the name');

  await page.locator('#dRen').click();
  await dialogFocused(page, 'dRenDlg');
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#dRenDlg').isHidden(), false, 'an empty name is refused in place');

  await page.keyboard.type('א'.repeat(NAME_MAX + 20));
  assert.equal((await field.inputValue()).length, NAME_MAX);
  await page.keyboard.press('Control+a');
  await page.keyboard.type('  הערכות מחצית  ');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#dRenDlg').isHidden(), true);
  assert.match(await page.locator('#dSel option:checked').innerText(), / הערכות מחצית$/);
  await until(() => { try { return savedName() === 'הערכות מחצית'; } catch { return false; } }, STUCK, 'the new name saved');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dRen', 'the focus goes back to the button');
  assert.deepEqual(errors, []);
  await page.close();
});
