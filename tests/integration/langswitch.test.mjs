// The pages' language through the real editor against the real program:
// switching a Hebrew document to Arabic changes the preview's fixed words
// at once and offers to replace the texts still as the Hebrew preset wrote
// them, which happens only when the teacher agrees; typed text is never
// rewritten. The new-document dialog offers each language's presets, and
// an Arabic one makes an Arabic document.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch } from '../js/browser.mjs';
import { loadCore } from '../js/core-loader.mjs';
import { STUCK, openEditor, rootWith, startApp, until } from './lib.mjs';

const Core = loadCore();
const saved = (app) => JSON.parse(fs.readFileSync(path.join(app.root, 'config', 'MirvaletApp', 'data.json'), 'utf8'));
const frameText = (page) => page.frameLocator('#sf').locator('body').innerText();
const HE = Core.LANGS.he, AR = Core.LANGS.ar;
const TYPED = 'שנת הלימודים שכתבה המורה';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

/** Chooses the pages' language `lang` in the Design tab, as a click on its button does. */
async function chooseLang(page, lang) {
  await page.locator('input[name=tab][value=s]').check({ force: true });
  await page.locator(`input[name=sLang][value=${lang}]`).check({ force: true });
}

/** Waits until the preview shows `want` and none of `gone`. */
async function previewShows(page, want, gone, what) {
  await until(async () => {
    const t = await frameText(page);
    return want.every((w) => t.includes(w)) && gone.every((w) => !t.includes(w));
  }, STUCK, what);
}

test('a Hebrew report switched to Arabic: the fixed words at once, the preset\'s texts only when agreed, typed text never', async () => {
  const doc = Core.doc({ ...Core.sample('report'), id: 'd1', year: TYPED });
  const app = await startApp({ root: rootWith({ docs: [doc], cur: 'd1' }) });
  try {
    const { page, errors } = await openEditor(browser, app);
    await previewShows(page, [HE.subject, doc.title], [AR.subject], 'the Hebrew report');
    const arTitle = Core.presetTexts('reportAr').title;

    // Declined: the pages' words are Arabic, the texts stay.
    await chooseLang(page, 'ar');
    await page.locator('#askDlg').waitFor({ state: 'visible', timeout: STUCK });
    assert.equal(await page.locator('#askTitle').innerText(), 'להחליף גם את הטקסטים?');
    await previewShows(page, [AR.subject, AR.date, doc.title], [HE.subject], 'the Arabic page words');
    await page.locator('#askDlg .foot [data-close]').click();
    await until(() => saved(app).docs[0].lang === 'ar', STUCK, 'the language saved');
    assert.deepEqual([saved(app).docs[0].title, saved(app).docs[0].year], [doc.title, TYPED], 'declined: nothing replaced');

    // Back to Hebrew: no text is as the Arabic preset wrote it, so no question.
    await chooseLang(page, 'he');
    await previewShows(page, [HE.subject], [AR.subject], 'the Hebrew page words again');
    await until(() => saved(app).docs[0].lang === 'he', STUCK, 'Hebrew saved');
    assert.equal(await page.locator('#askDlg').isHidden(), true, 'nothing to offer');

    // Agreed: the preset's texts in Arabic, the typed one as typed.
    await chooseLang(page, 'ar');
    await page.locator('#askDlg').waitFor({ state: 'visible', timeout: STUCK });
    await page.locator('#askYes').click();
    await previewShows(page, [arTitle, TYPED, AR.subject], [doc.title], 'the Arabic preset\'s title');
    await until(() => saved(app).docs[0].title === arTitle, STUCK, 'the replaced title saved');
    const after = saved(app).docs[0];
    assert.deepEqual([after.lang, after.year, after.students], ['ar', TYPED, doc.students]);
    assert.deepEqual(errors, []);
  } finally {
    await app.stop();
  }
});

test('the new-document dialog offers both languages\' presets; an Arabic one makes an Arabic document', async () => {
  const app = await startApp({ root: rootWith({ docs: [Core.doc({ ...Core.sample('excel'), id: 'd1' })], cur: 'd1' }) });
  try {
    const { page, errors } = await openEditor(browser, app);
    await page.locator('#newBtn').click();
    await page.locator('#newDlg').waitFor({ state: 'visible', timeout: STUCK });
    const columns = await page.locator('#nwPick .pickcol').evaluateAll((cols) =>
      cols.map((c) => [c.querySelector('h3').textContent, [...c.querySelectorAll('button')].map((b) => b.dataset.k)]));
    const keys = Object.keys(Core.PRESETS);
    assert.deepEqual(columns, [[HE.label, keys.filter((k) => Core.presetLang(k) === 'he')],
      [AR.label, keys.filter((k) => Core.presetLang(k) === 'ar')]]);
    assert.ok(columns[1][1].length > 0, 'Arabic presets offered');

    await page.locator('#nwPick button[data-k=excelAr]').click();
    await until(() => saved(app).docs.length === 2, STUCK, 'the new document saved');
    const made = saved(app).docs[1];
    assert.deepEqual([made.lang, made.title], ['ar', Core.presetTexts('excelAr').title]);
    await previewShows(page, [made.title, AR.date], [HE.date], 'the Arabic certificate');
    assert.deepEqual(errors, []);
  } finally {
    await app.stop();
  }
});
