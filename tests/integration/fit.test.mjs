// A class report as big as the model allows, printed to PDF by the real
// program and the real headless Chromium: every page is there, and so is
// every student's last subject and the signatures.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { words } from '../js/extremes.mjs';
import { headlessTo, makeRoot, setBrowser, startApp, systemChromium } from './lib.mjs';

const CHROMIUM = systemChromium();
const FIRST = ['משה', 'יוסף', 'אברהם', 'יעקב', 'דוד', 'שמואל', 'אליהו', 'נחמיה', 'מנחם', 'ישראל', 'חיים', 'בנימין'];
const LAST = ['כהן', 'לוי', 'פרידמן', 'גולדברג', 'שטרן', 'ויס', 'רוזנברג', 'קליין', 'הורוביץ', 'שפירא', 'אדלר', 'ברגר'];
// Words found nowhere else on the page.
const LAST_SUBJECT = 'זמרה';
const SIGNERS = ['גבריאל', 'רפאל', 'מיכאל'];

let app;
before(async () => {
  if (!CHROMIUM) return;
  const root = makeRoot();
  setBrowser(root, headlessTo(CHROMIUM));
  app = await startApp({ root });
});
after(() => app?.stop());

test('300 reports of 30 subjects and long notes print 300 whole pages', { skip: CHROMIUM ? false : 'no Chromium on this system' }, async () => {
  const subjects = Array.from({ length: 30 }, (_, i) => ({ id: 'x' + i, name: i === 29 ? LAST_SUBJECT + ' ' + words(30) : words(40, i) }));
  const students = Array.from({ length: 300 }, (_, i) => ({
    id: 's' + i, name: FIRST[i % 12] + ' ' + LAST[Math.floor(i / 12) % 12] + ' ' + (i + 1), cls: 'ג׳1',
    grades: Object.fromEntries(subjects.map((s, j) => [s.id, j === 29 ? 'מצוין' : words(20, i + j)])),
    note: words(600 + (i % 300), i)
  }));
  const doc = {
    kind: 'report', title: 'הערכה שנתית', inst: 'תלמוד תורה לדוגמה', subjects, students,
    sigs: SIGNERS.map((n, i) => ({ name: 'הרב ' + n + ' ' + LAST[i], role: ['המלמד', 'המנהל', 'המפקח'][i] }))
  };
  const r = await app.api('/api/pdf', JSON.stringify({ name: 'כיתה גדולה', data: { doc, only: null }, parts: [] }), { timeout: 200000 });
  assert.equal(r.status, 200, r.text);
  const file = JSON.parse(r.text).path;
  const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8', maxBuffer: 1 << 28 })
    .replace(/[\u200e\u200f\u202a-\u202e]/g, '');
  const pages = text.split('\f').filter((p) => p.trim());
  assert.equal(pages.length, 300);
  pages.forEach((p, i) => {
    const missing = [students[i].name.split(' ')[0], LAST_SUBJECT, 'תאריך', ...SIGNERS].filter((w) => !p.includes(w));
    assert.deepEqual(missing, [], 'page ' + (i + 1));
  });
  fs.unlinkSync(file);
});

test('the editor names, next to the preview and in the print dialog, the student whose page loses text', { skip: CHROMIUM ? false : 'no Chromium on this system' }, async () => {
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: process.getuid?.() === 0 ? ['--no-sandbox'] : [] });
  try {
    // The terms accepted: the page behind them takes no typing.
    await app.api('/api/accept', '{}');
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(`http://${app.host}/`);
    await page.waitForFunction(() => document.querySelector('#sf')?.contentDocument?.querySelector('.pg'));
    assert.equal(await page.locator('#pvFit').isHidden(), true, 'the sample fits');
    const name = await page.evaluate(() => document.querySelector('#pvName').firstChild.textContent);
    await page.fill('#fBody', 'שורה\n'.repeat(140));
    await page.locator('#pvFit').waitFor({ state: 'visible' });
    const note = await page.locator('#pvFit').textContent();
    assert.ok(note.includes(name) && note.includes('סוף הטקסט שמתחת לשם'), note);
    await page.evaluate(() => document.getElementById('printBtn').click());
    await page.locator('#prFit').waitFor({ state: 'visible' });
    const lines = await page.locator('#prFit > div').allTextContents();
    assert.equal(lines.length, 3, 'one line for each of the three sample students: ' + lines);
    assert.ok(lines[0].includes(name), lines[0]);
    await page.evaluate(() => document.querySelector('input[name="prWho"][value="one"]').click());
    assert.deepEqual(await page.locator('#prFit > div').allTextContents(), [lines[0]]);
  } finally {
    await browser.close();
  }
});
