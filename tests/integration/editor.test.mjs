// The editor page in real Chromium against the real program, each case with
// its own temporary HOME. One browser serves every case of this file.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { loadCore } from '../js/core-loader.mjs';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { OUTPUT_SHOWN, STUCK, closeWindow, fulfillProven, dialogFocused, headlessTo, rootWith, setBrowser, startApp, stateHandled, systemChromium, until, watchPage } from './lib.mjs';
import { launch } from '../js/browser.mjs';

const Core = loadCore();
const CHROMIUM = systemChromium();

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const cfg = (app) => path.join(app.root, 'config', 'MirvaletApp');
const outDir = (app) => path.join(app.root, 'home', 'Documents', 'Mirvalet');
const readJSON = (f) => JSON.parse(fs.readFileSync(f, 'utf8'));
const saved = (app) => readJSON(path.join(cfg(app), 'data.json'));


function storeOf(...docs) {
  return { docs, cur: docs[0].id };
}

/**
 * Opens the editor of `app` and waits until the page has handled the state
 * answer. `sent()` and `clock` are watchPage's.
 */
async function openEditor(app, { width = 1400, height = 900, route, clock = false } = {}) {
  const page = await browser.newPage({ viewport: { width, height } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const sent = await watchPage(page, { clock });
  if (route) await route(page);
  await page.goto(`http://127.0.0.1:${app.port}/`);
  await stateHandled(page);
  return { page, sent, errors };
}

const toastText = (page) => page.locator('#toastText').innerText();
const frameText = (page) => page.frameLocator('#sf').locator('body').innerText();

const waitFor = (fn) => until(fn, STUCK, 'the page');

/** Waits until `fn`, run in the page with `arg`, holds; fails saying `what` when it never does. */
const pageHolds = (page, what, fn, arg) => page.waitForFunction(fn, arg, { timeout: STUCK }).catch((e) => assert.fail(`${what}: ${e.message}`));

async function tab(page, value) {
  await page.locator(`input[name=tab][value=${value}]`).check({ force: true });
}

describe('first start', () => {
  test('terms over the sample, then the new-document dialog; the sample is stored about half a second after the state answer', async () => {
    const app = await startApp();
    try {
      const { page, sent } = await openEditor(app, { clock: true });
      assert.equal(await page.locator('#about').isVisible(), true);
      assert.equal(await page.locator('#aboutX').isVisible(), false);
      assert.match(await page.locator('#dSel').innerText(), /🏆 תעודת הצטיינות/);

      await page.clock.runFor(499);
      assert.equal((await sent()).length, 0, 'not stored before half a second');
      await page.clock.runFor(1);
      // Sent once the program has proved itself, a round later.
      await waitFor(async () => (await sent()).length > 0);
      assert.equal((await sent()).length, 1, 'stored half a second after the state answer');
      assert.match(await frameText(page), /משה כהן/);
      await waitFor(() => fs.existsSync(path.join(cfg(app), 'data.json')));
      assert.equal(saved(app).docs[0].title, 'תעודת הצטיינות');

      await page.locator('#agree').check();
      await page.locator('#startBtn').click();
      await page.locator('#newDlg').waitFor({ state: 'visible' });
      assert.equal(await page.locator('#nwPick button').count(), Object.keys(Core.PRESETS).length);
      await page.close();
    } finally { await app.stop(); }
  });

  test('an edit made before the saved work arrives never overwrites it', async () => {
    const mine = Core.sample('thanks');
    mine.name = 'העבודה שלי';
    const app = await startApp({ root: rootWith(storeOf(mine)) });
    try {
      let release;
      const held = new Promise((r) => { release = r; });
      const page = await browser.newPage();
      const sent = await watchPage(page, { clock: true });
      await page.route('**/api/state', async (r) => { await held; await r.continue(); });
      await page.goto(`http://127.0.0.1:${app.port}/`);
      await page.locator('#fInst').fill('הקלדה לפני הטעינה');
      await page.clock.runFor(1000);
      release();
      await stateHandled(page);
      assert.match(await page.locator('#dSel').innerText(), /העבודה שלי/);
      await page.clock.runFor(1000);
      assert.deepEqual(await sent(), [], 'nothing was sent');
      assert.equal(saved(app).docs[0].name, 'העבודה שלי');
      await page.close();
    } finally { await app.stop(); }
  });

  test('a start whose state call fails says so until the work loads, never saves the sample, and offers back what was typed', async () => {
    const mine = Core.sample('finish');
    const app = await startApp({ root: rootWith(storeOf(mine)) });
    try {
      const before = fs.readFileSync(path.join(cfg(app), 'data.json'), 'utf8');
      let down = true;
      const { page, sent } = await openEditor(app, {
        clock: true, route: (p) => p.route('**/api/state', (r) => (down ? r.abort() : r.continue())),
      });
      const unsaved = page.locator('#bars [data-bar=unsaved]');
      await unsaved.waitFor();
      assert.match(await unsaved.innerText(), /התוכנה לא עונה\. אולי היא נסגרה\? פתחו אותה שוב\..*לא נטענה/);
      await page.locator('#fInst').fill('שינוי');
      await page.locator('#dDup').click();
      await page.clock.runFor(1000);
      assert.deepEqual(await sent(), []);
      assert.equal(fs.readFileSync(path.join(cfg(app), 'data.json'), 'utf8'), before);
      assert.equal(await unsaved.isVisible(), true, 'the word stays while the work is not loaded');

      down = false;
      await page.clock.runFor(4000);
      const offer = page.locator('#bars [data-bar=offer]');
      await offer.waitFor({ timeout: STUCK });
      assert.equal(await unsaved.count(), 0, 'the word goes once the work is loaded');
      await page.clock.runFor(1000);
      assert.deepEqual(await sent(), [], 'what was typed is offered, never put over the work unasked');
      assert.equal(fs.readFileSync(path.join(cfg(app), 'data.json'), 'utf8'), before);
      await offer.locator('button', { hasText: 'להחזיר' }).click();
      await waitFor(() => saved(app).docs.length === 3);
      const docs = saved(app).docs;
      assert.deepEqual(docs[0], JSON.parse(before).docs[0], 'the saved work stays whole');
      assert.deepEqual(docs.slice(1).map((d) => d.inst), ['שינוי', 'שינוי'], 'the typed sample and its duplicate are added');
      await page.close();
    } finally { await app.stop(); }
  });
});

/** A PNG of w by h made by the browser, as a file for a chooser; `noise` makes it incompressible. */
async function pngFile(page, w, h, { name = 'logo.png', noise = false } = {}) {
  const b64 = await page.evaluate(([w, h, noise]) => {
    const c = document.createElement('canvas');
    c.width = w; c.height = h;
    const g = c.getContext('2d');
    g.fillStyle = '#1d4fb8'; g.fillRect(0, 0, w, h);
    g.fillStyle = '#f0c04f'; g.fillRect(w / 4, h / 4, w / 2, h / 2);
    if (noise) {
      const img = g.createImageData(w, h);
      for (let i = 0; i < img.data.length; i++) img.data[i] = (Math.random() * 256) | 0;
      g.putImageData(img, 0, 0);
    }
    return c.toDataURL('image/png').split(',')[1];
  }, [w, h, noise]);
  return { name, mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') };
}

function pdfPages(file) {
  return Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
}

describe("a teacher's path", () => {
  let app, page;
  before(async () => {
    const root = rootWith();
    if (CHROMIUM) setBrowser(root, headlessTo(CHROMIUM));
    app = await startApp({ root });
    ({ page } = await openEditor(app));
  });
  after(async () => { await page?.close(); await app?.stop(); });

  test('a new excellence certificate with the school, a logo and typed and pasted names', async () => {
    await page.locator('#newBtn').click();
    await page.locator('#nwPick button[data-k=excel]').click();
    assert.equal(await page.locator('#newDlg').isHidden(), true);
    assert.equal(await page.locator('#dSel option').count(), 2);

    await page.locator('#fInst').fill('בית ספר אור');
    await page.locator('#lgPick').click();
    await page.locator('#lgFile').setInputFiles(await pngFile(page, 4000, 1000));
    await page.waitForFunction(() => !document.getElementById('lgImg').hidden);
    assert.deepEqual(await page.locator('#lgImg').evaluate((i) => [i.naturalWidth, i.naturalHeight]), [800, 200]);
    // The same file chosen again still counts; a small one keeps its size.
    await page.locator('#lgDel').click();
    assert.equal(await page.locator('#lgImg').isHidden(), true);
    await page.locator('#lgPick').click();
    await page.locator('#lgFile').setInputFiles(await pngFile(page, 300, 120));
    await page.waitForFunction(() => document.getElementById('lgImg').naturalWidth === 300);

    await tab(page, 'l');
    const list = page.locator('#lList');
    await list.fill('');
    await list.pressSequentially('שרה לוי, ג׳2\n');
    await list.fill(await list.inputValue() + 'רבקה כהן\tג׳2\tמיותר\n, ג׳3\nלאה, שם, ג׳4');
    assert.equal(await page.locator('#lCount').innerText(), '3 תלמידים');
    await list.blur();
    assert.equal(await list.inputValue(), 'שרה לוי, ג׳2\nרבקה כהן, ג׳2\nלאה, שם');

    await page.waitForFunction(() => document.getElementById('pvName').textContent.startsWith('שרה לוי'));
    assert.equal(await page.locator('#pvPrev').isDisabled(), true);
    await page.locator('#pvNext').click();
    assert.match(await page.locator('#pvName').innerText(), /רבקה כהן\s*2 מתוך 3/);
    assert.match(await frameText(page), /רבקה כהן/);
    assert.match(await frameText(page), /בית ספר אור/);
    await page.locator('#pvNext').click();
    assert.equal(await page.locator('#pvNext').isDisabled(), true);

    await waitFor(() => saved(app).docs[1]?.students[0]?.name === 'שרה לוי');
    const d = saved(app).docs[1];
    assert.match(d.logo, /^data:image\/png;base64,/);
    assert.deepEqual(d.students.map((s) => [s.name, s.cls]), [['שרה לוי', 'ג׳2'], ['רבקה כהן', 'ג׳2'], ['לאה', 'שם']]);
  });

  test('the Design tab changes frame and theme in the preview; three signers', async () => {
    await tab(page, 's');
    const html = () => page.frameLocator('#sf').locator('html').evaluate((e) => e.outerHTML);
    const first = await html();
    await page.locator('#sFrame button[data-k=ornate]').click();
    await page.waitForFunction((h) => document.getElementById('sf').contentDocument.documentElement.outerHTML !== h, first);
    const second = await html();
    await page.locator('#sTheme button[data-k=wine]').click();
    await page.waitForFunction((h) => document.getElementById('sf').contentDocument.documentElement.outerHTML !== h, second);
    assert.equal(await page.locator('#sTheme button.on').getAttribute('data-k'), 'wine');
    assert.equal(await page.locator('#sFrame button.on').getAttribute('data-k'), 'ornate');

    await tab(page, 'g');
    const rows = [['הרב כהן', 'המנהל'], ['מרים לוי', 'המחנכת'], ['דוד', 'יו״ר ההורים']];
    for (let i = 0; i < 3; i++) {
      await page.getByLabel(`שם החותם ${i + 1}`).fill(rows[i][0]);
      await page.getByLabel(`תפקיד החותם ${i + 1}`).fill(rows[i][1]);
    }
    await waitFor(() => saved(app).docs[1].sigs.length === 3 && saved(app).docs[1].theme === 'wine');
    assert.deepEqual(saved(app).docs[1].sigs.map((s) => [s.name, s.role]), rows);
    assert.equal(saved(app).docs[1].frame, 'ornate');
    assert.match(await frameText(page), /יו״ר ההורים/);
  });

  test('the print dialog counts pages; PDF files of all and of the shown student', { skip: !CHROMIUM && 'no Chromium' }, async () => {
    await tab(page, 'l');
    await page.locator('#lList').fill('יחיד');
    await page.locator('#printBtn').click();
    assert.equal(await page.locator('#prAllL').innerText(), 'דף אחד');
    assert.equal(await page.locator('#prOneL').innerText(), 'רק את המוצג');
    await page.keyboard.press('Escape');
    const names = Array.from({ length: 12 }, (_, i) => `תלמיד ${i + 1}, ג׳`).join('\n');
    await page.locator('#lList').fill(names);
    await page.locator('#pdfBtn').click();
    assert.equal(await page.locator('#prAllL').innerText(), 'כולם (12 דפים)');

    await page.locator('#prPdf').click();
    await page.locator('#toastText', { hasText: 'קובץ ה-PDF נשמר' }).waitFor({ timeout: STUCK });
    assert.equal(await toastText(page), `קובץ ה-PDF נשמר בתיקייה "${OUTPUT_SHOWN}" ונפתח.`);
    assert.equal(await page.locator('#busy').isHidden(), true);
    assert.equal(await page.locator('#prDlg').isHidden(), true);
    assert.equal(pdfPages(path.join(outDir(app), 'תעודת הצטיינות.pdf')), 12);

    await page.locator('#pvNext').click();
    await page.locator('#pdfBtn').click();
    await page.locator('input[name=prWho][value=one]').check({ force: true });
    await page.locator('#prPdf').click();
    await page.locator('#prDlg').waitFor({ state: 'hidden', timeout: STUCK });
    assert.equal(pdfPages(path.join(outDir(app), 'תעודת הצטיינות - תלמיד 2.pdf')), 1);
  });

  test('a report: subjects, the grid, the words and numbers scales', async () => {
    await page.locator('#newBtn').click();
    await page.locator('#nwPick button[data-k=report]').click();
    await tab(page, 'l');
    assert.equal(await page.locator('#lList').isHidden(), true);
    assert.equal(await page.locator('#fBody').isHidden(), true);
    assert.equal(await page.locator('#subs input').count(), 7);
    assert.equal(await page.locator('#subs .sub').first().locator('[data-a=up]').isDisabled(), true);
    assert.equal(await page.locator('#subs .sub').last().locator('[data-a=down]').isDisabled(), true);
    await page.locator('#subAdd').click();
    await pageHolds(page, 'the new subject\'s name has the focus', () => document.activeElement.getAttribute('aria-label') === 'שם המקצוע');
    await page.keyboard.type('ציור  ויצירה');
    await page.locator('#subs .sub').nth(7).locator('[data-a=up]').click();

    await page.locator('#gridBtn').click();
    await dialogFocused(page, 'gridDlg');
    const heads = await page.locator('#grid thead th').allInnerTexts();
    assert.equal(heads[0], 'שם התלמיד');
    assert.equal(heads[2], 'מין');
    assert.equal(heads[9], 'ציור ויצירה');
    assert.equal(heads[11], 'דברי המלמד');
    const cell = page.locator('#grid tbody tr').first().getByLabel('ציור ויצירה');
    await cell.focus();
    await pageHolds(page, 'the cell with the focus offers the grade words', () => {
      const e = document.activeElement;
      return e.getAttribute('data-i') === '0' && e.getAttribute('aria-label') === 'ציור ויצירה' && e.getAttribute('list') === 'wl';
    });
    await cell.fill('מצוין מאוד');
    await page.locator('#gAdd').click();
    await pageHolds(page, 'the added student\'s name has the focus',
      () => document.activeElement.classList.contains('gn') && document.activeElement.getAttribute('data-i') === '3');
    await page.keyboard.type('נתן');
    await page.keyboard.press('Escape');
    await page.locator('#gridDlg').waitFor({ state: 'hidden' });
    assert.equal(await page.locator('#lCount').innerText(), '4 תלמידים');
    await page.waitForFunction(() => document.getElementById('pvName').textContent.includes('מתוך 4'));

    await page.locator('input[name=sScale][value=num]').check({ force: true });
    await page.locator('#gridBtn').click();
    const num = page.locator('#grid tbody tr').first().getByLabel('ציור ויצירה');
    assert.equal(await num.getAttribute('inputmode'), 'numeric');
    assert.equal(await num.inputValue(), 'מצוין מאוד');
    await page.locator('#gridDlg button.btn--gold').click();
    await waitFor(() => saved(app).docs.length === 3 && saved(app).docs[2].scale === 'num');
    const r = saved(app).docs[2];
    assert.equal(r.subjects[6].name, 'ציור ויצירה');
    assert.equal(r.students[0].grades[r.subjects[6].id], 'מצוין מאוד');
    assert.deepEqual(r.students.slice(-1).map((s) => [s.name, s.cls]), [['נתן', 'ג׳1']]);

    // A report none of whose subjects has a name cannot be printed; naming one lifts that.
    const subs = page.locator('#subs input');
    for (let i = 0; i < await subs.count(); i++) await subs.nth(i).fill('  ');
    await page.locator('#printBtn').click();
    assert.equal(await toastText(page), 'אין מקצועות בהערכה. מוסיפים בלשונית "רשימה".');
    assert.equal(await page.locator('#prDlg').isHidden(), true);
    await subs.first().fill('חומש');
    await page.locator('#printBtn').click();
    await page.locator('#prDlg').waitFor();
    await page.keyboard.press('Escape');
  });
});

describe('the controls of document fields', () => {
  const KINDS = ['cert', 'report'];
  const def = (f, kind) => (f.def !== null && typeof f.def === 'object' ? (kind in f.def ? f.def[kind] : f.def.cert) : f.def ?? '');
  // The fields a control may edit: the kind is chosen with the document's preset.
  const editable = Core.DOC_FIELDS.filter((f) => ['option', 'bool', 'line', 'text'].includes(f.rule) && f.key !== 'kind');
  // A value other than `not`: another key of the option's table, the other bool, another text.
  const other = (f, not) => (f.rule === 'option' ? Object.keys(f.of).find((k) => k !== not) : f.rule === 'bool' ? !not : not + ' ב');
  const stored = (kind) => Object.fromEntries(editable.map((f) => [f.key, f.rule === 'option' || f.rule === 'bool' ? other(f, def(f, kind)) : f.key + ' א']));
  const wanted = (kind) => Object.fromEntries(editable.map((f) => [f.key, f.rule === 'option' || f.rule === 'bool' ? def(f, kind) : other(f, stored(kind)[f.key])]));

  /** Every control of a field as it shows it: {field: [value, kind, tab, only, maxLength]}. */
  const controls = (page) => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[data-field]')].map((el) => {
    const where = [el.closest('[data-pane]')?.getAttribute('data-pane'), el.closest('[data-only]')?.getAttribute('data-only') ?? null];
    if (el.matches('input[type=checkbox]')) return [el.dataset.field, [el.checked, 'check', ...where]];
    if (el.matches('select')) return [el.dataset.field, [el.value, 'select', ...where]];
    if (el.matches('input, textarea')) return [el.dataset.field, [el.value, 'text', ...where, el.maxLength]];
    if (el.querySelector('input[type=radio]')) return [el.dataset.field, [el.querySelector(':checked')?.value ?? null, 'radios', ...where]];
    return [el.dataset.field, [el.querySelector('button.on')?.getAttribute('data-k') ?? null, 'buttons', ...where]];
  })));

  test('every option and bool field has one; each shows its field and edits it, a text within its field\'s limit', async () => {
    const docs = KINDS.map((kind) => ({ id: kind, kind, ...stored(kind) }));
    const app = await startApp({ root: rootWith(storeOf(...docs)) });
    try {
      const { page, errors } = await openEditor(app);
      const shown = await controls(page);
      const byKey = Object.fromEntries(Core.DOC_FIELDS.map((f) => [f.key, f]));
      assert.deepEqual(Object.keys(shown).filter((k) => !byKey[k]), [], 'every control names a document field');
      assert.deepEqual(Core.DOC_FIELDS.filter((f) => (f.rule === 'option' || f.rule === 'bool') && !shown[f.key]).map((f) => f.key), ['kind'],
        'every option and bool field but the kind has a control');
      for (const [k, c] of Object.entries(shown)) {
        if (c[1] === 'text') assert.equal(c[4], byKey[k].max, `${k}: the limit of its field`);
      }
      for (const [i, kind] of KINDS.entries()) {
        await page.locator('#dSel').selectOption(kind);
        const now = await controls(page);
        for (const k of Object.keys(shown)) assert.equal(now[k][0], stored(kind)[k], `${kind}: ${k} shows the stored value`);
        const want = wanted(kind);
        for (const [k, [, how, pane, only]] of Object.entries(now)) {
          if (only && only !== kind) continue;
          await tab(page, pane);
          const el = page.locator(`[data-field="${k}"]`);
          // A select may be out of sight too (an Arabic document's date choices, once the language is Hebrew).
          if (how === 'select') await el.selectOption(want[k], { force: true });
          else if (how === 'check') await el.setChecked(want[k]);
          else if (how === 'radios') await el.locator(`input[value="${want[k]}"]`).check({ force: true });
          else if (how === 'buttons') await el.locator(`button[data-k="${want[k]}"]`).click();
          // A text control may be out of sight (the custom date's line); it edits by its input.
          else await el.evaluate((t, v) => { t.value = v; t.dispatchEvent(new Event('input', { bubbles: true })); }, want[k]);
        }
        const edited = Object.keys(now).filter((k) => !now[k][3] || now[k][3] === kind);
        const pick = (d) => Object.fromEntries(edited.map((k) => [k, d[k]]));
        await waitFor(() => isDeepStrictEqual(pick(saved(app).docs[i]), pick(want)));
        const after = await controls(page);
        assert.deepEqual(edited.map((k) => after[k][0]), edited.map((k) => want[k]), `${kind}: the controls show what they set`);
      }
      assert.deepEqual(errors, []);
      await page.close();
    } finally { await app.stop(); }
  });
});

test('every control can be named by assistive technology, in every tab and dialog', async () => {
  const app = await startApp({ root: rootWith(storeOf(Core.sample('report'), Core.sample('excel'))) });
  try {
    const { page } = await openEditor(app);
    const unnamed = () => page.evaluate(() => [...document.querySelectorAll('button, input, select, textarea')]
      .filter((e) => e.checkVisibility() && e.type !== 'radio')
      .filter((e) => !(e.getAttribute('aria-label') || e.labels?.length || e.textContent.trim() || e.title))
      .map((e) => e.outerHTML.slice(0, 80)));
    const missing = [];
    for (const doc of [0, 1]) {
      await page.locator('#dSel').selectOption({ index: doc });
      for (const t of ['t', 's', 'l', 'g']) {
        await tab(page, t);
        missing.push(...await unnamed());
      }
    }
    await page.locator('#dSel').selectOption({ index: 0 });
    await tab(page, 'l');
    await page.locator('#gridBtn').click();
    missing.push(...await unnamed());
    // Radio groups are named by their group's label and each choice by its text.
    missing.push(...await page.evaluate(() => [...document.querySelectorAll('[role=radiogroup]')]
      .filter((g) => !g.getAttribute('aria-label')).map((g) => g.outerHTML.slice(0, 80))));
    assert.deepEqual([...new Set(missing)], []);
    await page.close();
  } finally { await app.stop(); }
});

test('the keyboard alone: tabs by arrow keys, a swatch by Tab and Enter, the focus ring shown', async () => {
  const app = await startApp({ root: rootWith(storeOf(Core.sample('excel'))) });
  try {
    const { page } = await openEditor(app);
    await page.locator('input[name=tab][value=t]').focus();
    await page.keyboard.press('ArrowLeft'); // the next tab, right to left
    assert.equal(await page.locator('[data-pane=s]').isVisible(), true);
    await page.keyboard.press('Tab');
    const ring = await page.evaluate(() => {
      const e = document.activeElement;
      const st = getComputedStyle(e);
      return [e.parentNode.id, e.getAttribute('data-k'), st.outlineStyle, st.outlineWidth];
    });
    assert.deepEqual(ring, ['sTheme', 'navy', 'solid', '3px']);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#sTheme button.on').getAttribute('data-k'), 'royal');
    await page.locator('#newBtn').focus();
    await page.keyboard.press('Enter');
    await page.locator('#newDlg').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('#newDlg').waitFor({ state: 'hidden' });
    await pageHolds(page, 'the focus is back on the button that opened the dialog', () => document.activeElement.id === 'newBtn');
    await page.close();
  } finally { await app.stop(); }
});

describe('saving', () => {
  test('ten quick letters send one request half a second after the last; list actions save at once', async () => {
    const app = await startApp({ root: rootWith(storeOf(Core.sample('excel'), Core.sample('report'))) });
    try {
      const { page, sent } = await openEditor(app, { clock: true });
      const field = page.locator('#fInst');
      await field.fill('');
      // 300 ms of page time between letters: a pause counted from the first
      // letter, or one not restarted by each, would have sent long before.
      for (const letter of 'אבגדהוזחטי') {
        await page.clock.runFor(300);
        await field.pressSequentially(letter);
      }
      await page.clock.runFor(499);
      assert.deepEqual(await sent(), [], 'nothing before half a second after the last letter');
      await page.clock.runFor(1);
      // The save goes out once the program has proved itself, a round later.
      await waitFor(async () => (await sent()).length > 0);
      const typed = await sent();
      assert.equal(typed.length, 1);
      assert.equal(JSON.parse(typed[0]).docs[0].inst, 'אבגדהוזחטי');

      // From here on the page's clock stands still, so a request that comes
      // at all waited for no timer; one still in flight only holds it back.
      const atOnce = async (what, act) => {
        const n = (await sent()).length;
        await act();
        await waitFor(async () => (await sent()).length > n).catch(() => assert.fail(`${what} saved at once`));
        return JSON.parse((await sent()).at(-1));
      };
      assert.equal((await atOnce('duplicate', () => page.locator('#dDup').click())).docs.length, 3);
      await atOnce('new', async () => {
        await page.locator('#newBtn').click();
        await page.locator('#nwPick button[data-k=part]').click();
      });
      const last = await atOnce('delete', async () => {
        await page.locator('#dDel').click();
        assert.equal(await page.locator('#askTitle').innerText(), 'למחוק את "תעודת השתתפות"?');
        await page.locator('#askYes').click();
      });
      assert.deepEqual(last.docs.map((d) => d.name), ['תעודת הצטיינות', 'הערכה עם ציונים', 'תעודת הצטיינות (עותק)']);
      assert.equal(last.cur, last.docs[0].id);
      await waitFor(() => isDeepStrictEqual(saved(app), last));
      await page.close();
    } finally { await app.stop(); }
  });

  test('one request at a time: the newest store is sent when the slow one returns; a failed save says so', async () => {
    const app = await startApp({ root: rootWith(storeOf(Core.sample('excel'))) });
    try {
      let inFlight = 0, most = 0, fail = false, release;
      const held = new Promise((r) => { release = r; });
      const { page, sent } = await openEditor(app, {
        clock: true,
        route: (p) => p.route('**/api/data', async (r) => {
          inFlight++; most = Math.max(most, inFlight);
          await held;
          if (fail) await fulfillProven(r, app.root, { status: 400, contentType: 'application/json', body: '{"error":"השמירה לא הצליחה"}' });
          else await r.continue();
          inFlight--;
        }),
      });
      await page.locator('#fInst').fill('ראשון');
      await page.clock.runFor(500);
      await waitFor(() => inFlight === 1);
      // While the first is held: the duplicate's save, and an edit whose
      // delayed save the second duplicate's takes over.
      await page.locator('#dDup').click();
      await page.locator('#fInst').fill('אחרון');
      await page.locator('#dDup').click();
      assert.equal((await sent()).length, 1);
      release();
      await waitFor(async () => (await sent()).length === 2 && inFlight === 0);
      const last = JSON.parse((await sent())[1]);
      await waitFor(() => isDeepStrictEqual(saved(app), last));
      await page.clock.runFor(1000);
      assert.equal((await sent()).length, 2);
      assert.equal(most, 1);
      assert.equal(last.docs.length, 3);
      assert.equal(last.docs[2].inst, 'אחרון');

      fail = true;
      await page.locator('#fTitle').fill('נשמר בניסיון חוזר');
      await page.clock.runFor(500);
      const unsaved = page.locator('#bars [data-bar=unsaved]');
      await unsaved.waitFor({ timeout: STUCK });
      assert.match(await unsaved.innerText(), /השמירה לא הצליחה: השמירה לא הצליחה/);
      fail = false;
      await page.clock.runFor(2000);
      await unsaved.waitFor({ state: 'detached', timeout: STUCK });
      assert.equal(saved(app).docs[2].title, 'נשמר בניסיון חוזר', 'the failed save was retried by itself');
      await page.close();
    } finally { await app.stop(); }
  });

  // A store with a logo is far above the 64 KiB that a request sent while the
  // page goes away may carry.
  for (const big of [false, true]) {
    test(`an edit followed at once by closing the window is kept (store ${big ? 'above' : 'below'} 64 KiB)`, async () => {
      const d = Core.sample('excel');
      if (big) d.logo = 'data:image/png;base64,' + 'A'.repeat(400000);
      const app = await startApp({ root: rootWith(storeOf(d, Core.sample('report'))) });
      try {
        // The page's clock stands still, so the delayed save never goes: what
        // is kept was sent as the page went away.
        const { page } = await openEditor(app, { clock: true });
        await page.locator('#fInst').fill('נשמר ביציאה');
        await closeWindow(page);
        const inst = () => {
          try { return saved(app).docs[0].inst === 'נשמר ביציאה'; } catch { return false; }
        };
        if (!big) {
          await waitFor(inst);
          return;
        }
        await waitFor(() => fs.existsSync(path.join(cfg(app), 'draft.json')));
        assert.ok(fs.statSync(path.join(cfg(app), 'draft.json')).size < 64 * 1024);
        const again = await openEditor(app);
        assert.equal(await again.page.locator('#fInst').inputValue(), 'נשמר ביציאה');
        assert.equal((await again.page.locator('#lgImg').getAttribute('src')).length, d.logo.length);
        await waitFor(inst);
        assert.equal(saved(app).docs[0].logo, d.logo);
        await waitFor(() => JSON.stringify(readJSON(path.join(cfg(app), 'draft.json'))) === '{}');
        await again.page.close();
      } finally { await app.stop(); }
    });
  }

  test('a draft made against older saved work is not applied, and an emptied draft sends nothing', async () => {
    const d = Core.sample('excel');
    const root = rootWith(storeOf(d));
    const draft = path.join(root, 'config', 'MirvaletApp', 'draft.json');
    fs.writeFileSync(draft, JSON.stringify({ mirvaletDraft: 1, bases: ['0.0.0'], patch: { $o: { docs: { $v: [] } }, $x: [] } }));
    const app = await startApp({ root });
    try {
      const { page } = await openEditor(app);
      assert.equal(await page.locator('#dSel option').count(), 1);
      await waitFor(() => fs.readFileSync(draft, 'utf8') === '{}');
      await page.close();
      const again = await openEditor(app, { clock: true });
      await again.page.clock.runFor(1000);
      assert.deepEqual(await again.sent(), []);
      await again.page.close();
    } finally { await app.stop(); }
  });
});

describe('backup files and limits', () => {
  let app, page;
  before(async () => {
    app = await startApp({ root: rootWith(storeOf(Core.sample('excel'), Core.sample('half'))) });
    ({ page } = await openEditor(app));
  });
  after(async () => { await page?.close(); await app?.stop(); });

  const restoreFrom = async (file) => {
    if (await page.locator('#bkDlg').isHidden()) await page.locator('#bkBtn').click();
    await page.locator('#bkOpen').click();
    await page.locator('#bkFile').setInputFiles(file);
  };
  const question = () => page.locator('#askText', { hasText: /^יש בו/ }).waitFor().then(() => page.locator('#askText').innerText());

  test('a backup file is written and read back in place of the present work', async () => {
    await page.locator('#bkBtn').click();
    await page.locator('#bkSave').click();
    await page.locator('#toastText', { hasText: 'קובץ הגיבוי נשמר' }).waitFor();
    assert.equal(await toastText(page), `קובץ הגיבוי נשמר בתיקייה "${OUTPUT_SHOWN}".`);
    const file = path.join(outDir(app), 'גיבוי תעודות.mirva');
    assert.equal(readJSON(file).docs.length, 2);
    await page.keyboard.press('Escape');

    await page.locator('#dDel').click();
    await page.locator('#askYes').click();
    await page.waitForFunction(() => document.getElementById('dSel').options.length === 1);
    await restoreFrom(file);
    assert.equal(await question(), 'יש בו 2 מסמכים. מה שיש עכשיו יוחלף.');
    await page.locator('#askYes').click();
    assert.equal(await toastText(page), '✓ הגיבוי שוחזר.');
    assert.equal(await page.locator('#bkDlg').isHidden(), true);
    assert.equal(await page.locator('#dSel option').count(), 2);
    await waitFor(() => saved(app).docs.length === 2);
  });

  test('the daily copy restores; files without documents or not JSON are refused; 250 documents restore 200', async () => {
    const day = fs.readdirSync(path.join(cfg(app), 'backups')).find((n) => n.endsWith('.json'));
    await restoreFrom(path.join(cfg(app), 'backups', day));
    assert.match(await question(), /^יש בו \d+ מסמכים/);
    await page.keyboard.press('Escape');

    const cases = [
      ['[]', 'אין תעודות בקובץ.'],
      ['{"cur":"x"}', 'אין תעודות בקובץ.'],
      ['שלום, זה לא JSON', 'הקובץ לא נראה כמו קובץ גיבוי.'],
    ];
    for (const [text, msg] of cases) {
      await page.evaluate(() => { document.getElementById('toast').hidden = true; });
      await restoreFrom({ name: 'x.json', mimeType: 'application/json', buffer: Buffer.from(text) });
      await page.locator('#toast.bad').waitFor();
      assert.equal(await toastText(page), msg, text);
      await page.keyboard.press('Escape');
    }

    const many = { docs: Array.from({ length: 250 }, (_, i) => ({ ...Core.sample('part'), id: 'd' + i, name: 'מסמך ' + i })) };
    await restoreFrom({ name: 'many.mirva', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(many)) });
    assert.equal(await question(),
      'יש בו 200 מסמכים. מה שיש עכשיו יוחלף. בקובץ 250 מסמכים, ונטענים רק 200 הראשונים.');
    await page.locator('#askYes').click();
    await waitFor(() => saved(app).docs.length === 200);
    assert.equal(await page.locator('#dSel option').count(), 200);

    // A 201st document is refused in words, not dropped at the next start.
    await page.locator('#dDup').click();
    assert.equal(await toastText(page), 'אפשר לשמור עד 200 מסמכים. כדי להוסיף, מוחקים מסמך שלא צריך.');
    assert.equal(await page.locator('#dSel option').count(), 200);
  });

  test('a 301st student is refused in words', async () => {
    await page.locator('#newBtn').click();
    await page.locator('#nwPick button[data-k=excel]').click();
    assert.equal(await toastText(page), 'אפשר לשמור עד 200 מסמכים. כדי להוסיף, מוחקים מסמך שלא צריך.');
    await tab(page, 'l');
    await page.locator('#lList').fill(Array.from({ length: 305 }, (_, i) => 'ילד ' + i).join('\n'));
    assert.equal(await toastText(page), 'אפשר עד 300 תלמידים במסמך. 5 השמות שאחרי ה-300 לא נשמרו.');
    assert.equal(await page.locator('#lCount').innerText(), '300 תלמידים');
  });
});

test('a picture whose PNG the engine would drop is shrunk until it fits, and the teacher is told', async () => {
  const app = await startApp({ root: rootWith(storeOf(Core.sample('excel'))) });
  try {
    const { page } = await openEditor(app);
    await page.locator('#lgPick').click();
    await page.locator('#lgFile').setInputFiles(await pngFile(page, 1600, 1600, { noise: true }));
    await page.locator('#toastText', { hasText: 'הקטנו אותה' }).waitFor();
    const [w, h, len] = await page.locator('#lgImg').evaluate((i) => [i.naturalWidth, i.naturalHeight, i.src.length]);
    assert.ok(w === h && w < 800 && len < 3000000, `${w} x ${h}, ${len} characters`);
    await page.locator('#lgFile').setInputFiles({ name: 'x.png', mimeType: 'image/png', buffer: Buffer.from('not a picture') });
    await page.locator('#toastText', { hasText: 'לא הצלחנו לפתוח את התמונה.' }).waitFor();
    assert.equal(await page.locator('#lgImg').evaluate((i) => i.src.length), len);
    await waitFor(() => saved(app).docs[0].logo.length === len);
    await page.close();
  } finally { await app.stop(); }
});

describe('a store near the program’s 40 MiB limit', () => {
  test('a change that would pass the limit is refused and nothing unsaveable is sent', async () => {
    const docs = Array.from({ length: 14 }, (_, i) => {
      const d = Core.sample('excel');
      d.id = 'big' + i;
      d.logo = 'data:image/png;base64,' + 'QUFB'.repeat(724000);
      return d;
    });
    const app = await startApp({ root: rootWith(storeOf(...docs)) });
    try {
      const { page, sent } = await openEditor(app, { clock: true });
      assert.equal(await page.locator('#dSel option').count(), 14);
      await page.locator('#dDup').click();
      await page.locator('#toast.bad').waitFor();
      assert.match(await toastText(page), /^אין מקום לשינוי הזה\. כל העבודה יחד גדולה מדי לשמירה/);
      assert.equal(await page.locator('#dSel option').count(), 14);
      await page.clock.runFor(1000);
      assert.deepEqual(await sent(), []);
      await page.close();
    } finally { await app.stop(); }
  });
});
