// Saved work of another version, and a student field added to the engine's
// table, through the real editor in Chromium against the real program: what
// the editor does not know reaches data.json again as it was.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { STUCK, rootWith, startApp, until } from './lib.mjs';
import { launch } from '../js/browser.mjs';
import { LATER, newerStore, UNKNOWN } from '../js/newer-store.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const dataFile = (app) => path.join(app.root, 'config', 'MirvaletApp', 'data.json');
const saved = (app) => JSON.parse(fs.readFileSync(dataFile(app), 'utf8'));
const at = (v, p) => p.reduce((o, k) => (o == null ? undefined : o[k]), v);


async function openEditor(app) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`http://127.0.0.1:${app.port}/`);
  await page.waitForFunction(() => document.getElementById('dSel').options.length > 0 &&
    !!document.getElementById('sf').contentDocument?.querySelector('.pg'));
  return { page, errors };
}

/** Waits until data.json satisfies `ok`, and gives it. */
async function savedWhen(app, ok, what) {
  let last;
  await until(() => { try { last = saved(app); return ok(last); } catch { return false; } }, STUCK, what);
  return last;
}

describe('saved work of a newer version', () => {
  test('every unknown part survives an edit, a names-box edit, a duplicate and a new document', async () => {
    const app = await startApp({ root: rootWith(newerStore()) });
    try {
      const { page, errors } = await openEditor(app);
      assert.equal(await page.locator('#newer').isVisible(), true, 'the lasting bar tells of the newer version');
      assert.match(await page.locator('#newer').innerText(), /גרסה חדשה יותר/);
      assert.equal(await page.locator('#sTheme button.on').getAttribute('data-k'), 'navy', 'an unknown theme shows as the default');
      assert.match(await page.frameLocator('#sf').locator('body').innerText(), /דינה לוי/);

      await page.locator('#fInst').fill('בית ספר אור');
      await page.locator('input[name=tab][value=l]').check({ force: true });
      const list = page.locator('#lList');
      await list.fill(await list.inputValue() + '\nאורי שלום, ה׳1');
      let s = await savedWhen(app, (v) => v.docs[0].inst === 'בית ספר אור' && v.docs[0].students.length === 2, 'edits saved');
      for (const [where, want] of UNKNOWN) assert.deepEqual(at(s, where), want, where.join('.'));
      assert.deepEqual(s.docs[0].students.map((x) => x.name), ['דינה לוי', 'אורי שלום']);
      assert.equal(s.docs[0].students[1][LATER], undefined, 'a new name takes no other student\'s fields');

      await page.locator('#dDup').click();
      await page.locator('#newBtn').click();
      await page.locator('#nwPick button[data-k=excel]').click();
      s = await savedWhen(app, (v) => v.docs.length === 3, 'duplicate and new document saved');
      for (const [where, want] of UNKNOWN.filter(([w]) => w[0] === 'docs')) {
        assert.deepEqual(at(s, ['docs', 1, ...where.slice(2)]), want, 'duplicate: ' + where.join('.'));
      }
      const carried = s.docs[2].students.find((x) => x.name === 'דינה לוי');
      assert.deepEqual([carried[LATER], carried[LATER + '-list']], ['012345678', ['שירה']], 'a new document takes whole student records');
      assert.deepEqual(s.docs[2].sigs, s.docs[0].sigs, 'and whole signers');
      assert.deepEqual(errors, []);
      await page.close();
    } finally { await app.stop(); }
  });
});

describe('a backup file of a newer version', () => {
  test('is restored with every unknown part, and the bar tells of the newer version', async () => {
    const app = await startApp({ root: rootWith({ docs: [{ id: 'x', name: 'עבודה' }], cur: 'x' }) });
    try {
      const { page, errors } = await openEditor(app);
      assert.equal(await page.locator('#newer').isHidden(), true);
      await page.locator('#bkBtn').click();
      await page.locator('#bkOpen').click();
      await page.locator('#bkFile').setInputFiles({
        name: 'גיבוי.mirva', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(newerStore()))
      });
      await page.locator('#askYes').click();
      const s = await savedWhen(app, (v) => v.docs[0]?.id === 'd1', 'restored work saved');
      for (const [where, want] of UNKNOWN) assert.deepEqual(at(s, where), want, where.join('.'));
      assert.equal(await page.locator('#newer').isVisible(), true);
      assert.deepEqual(errors, []);
      await page.close();
    } finally { await app.stop(); }
  });
});

describe('a student field added to the table', () => {
  test('shows in the grid, is saved, and stays with its student through a names-box edit', async () => {
    const kids = () => [
      { id: 'a', name: 'משה כהן', cls: 'ג׳1', note: 'הערה של משה' },
      { id: 'b', name: 'יוסף לוי', cls: 'ג׳1', note: 'הערה של יוסף' }];
    const store = { docs: [
      { id: 'r', kind: 'report', subjects: [{ id: 'm', name: 'חשבון' }], students: kids() },
      { id: 'c', kind: 'cert', students: kids() }], cur: 'r' };
    const app = await startApp({ root: rootWith(store) });
    try {
      const { page, errors } = await openEditor(app);
      // The columns the table's fields head (the grades one per subject,
      // a field with a title by the document's text), then the new one.
      const heads = await page.evaluate((later) => {
        const d = Core.doc({ kind: 'report', subjects: [{ id: 'm', name: 'חשבון' }] });
        const now = Core.FIELDS.flatMap((f) => (f.rule === 'grades' ? d.subjects.map((x) => x.name) : [f.title ? d[f.title] : f.label]));
        Core.FIELDS.push({ key: later, rule: 'line', max: 9, label: 'שדה חדש', words: [later] });
        return now;
      }, LATER);
      await page.locator('input[name=tab][value=l]').check({ force: true });
      await page.locator('#gridBtn').click();
      assert.deepEqual(await page.locator('#grid thead th').allInnerTexts(), [...heads, 'שדה חדש', 'הסרה']);
      const cell = page.locator(`#grid input[data-f="${LATER}"][data-i="1"]`);
      assert.equal(await cell.getAttribute('maxlength'), '9');
      await cell.fill('222333444');
      await page.locator('#gridDlg .btn--gold[data-close=gridDlg]').click();
      await savedWhen(app, (v) => v.docs[0].students[1][LATER] === '222333444', 'grid edit saved');

      await page.locator('#dSel').selectOption('c');
      await page.locator('#lList').fill('דינה ביטון, ה׳2\nמשה כהן, ג׳1\nיוסף לוי, ג׳2');
      const s = await savedWhen(app, (v) => v.docs[1].students.length === 3, 'names-box edit saved');
      assert.deepEqual(s.docs[1].students.map((x) => [x.name, x.cls, x.note]), [
        ['דינה ביטון', 'ה׳2', ''],
        ['משה כהן', 'ג׳1', 'הערה של משה'],
        ['יוסף לוי', 'ג׳2', 'הערה של יוסף']
      ], 'a name put above takes no other student\'s fields');
      assert.deepEqual(s.docs[1].students.map((x) => x.id).slice(1), ['a', 'b']);
      assert.equal(s.docs[1].students[0][LATER], '', 'the new field, empty, on a new student');
      assert.equal(s.docs[0].students[1][LATER], '222333444');
      assert.deepEqual(errors, []);
      await page.close();
    } finally { await app.stop(); }
  });
});
