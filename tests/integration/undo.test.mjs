// Slips of the hand in the real editor, in Chromium against the real program:
// every removal can be taken back, nothing is cut without a word, one click
// makes one job, a paste at the end of the names box starts a line of its
// own, a line removed from it comes back, and the print dialog warns of pages
// that would print empty.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { loadCore } from '../js/core-loader.mjs';
import path from 'node:path';
import { STUCK, fulfillProven, openEditor, rootWith, startApp, until } from './lib.mjs';
import { launch } from '../js/browser.mjs';

const Core = loadCore();

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const saved = (app) => JSON.parse(fs.readFileSync(path.join(app.root, 'config', 'MirvaletApp', 'data.json'), 'utf8'));
const tab = (page, v) => page.locator(`input[name=tab][value=${v}]`).check({ force: true });

/** Waits until data.json satisfies `ok`. */
function savedWhen(app, ok, what) {
  return until(() => { try { return ok(saved(app)); } catch { return false; } }, STUCK, what);
}

/** A paste of `text` into the element of `selector`, at its end, as the clipboard gives it. */
function paste(page, selector, text) {
  return page.evaluate(([sel, t]) => {
    const el = document.querySelector(sel);
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
    const dt = new DataTransfer();
    dt.setData('text/plain', t);
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  }, [selector, text]);
}

function reportStore() {
  const r = Core.sample('report');
  r.id = 'r';
  r.students[1].note = 'הערה שתחזור';
  const c = Core.sample('excel');
  c.id = 'c';
  return { docs: [r, c], cur: 'r' };
}

describe('every removal can be taken back', () => {
  // [what, how to remove it, how many "ביטול" clicks] — each must leave data.json as it was.
  const cases = [
    ['a student in the grid, grades and note with it', async (page) => {
      await tab(page, 'l');
      await page.locator('#gridBtn').click();
      await page.locator('#grid button[data-rm][data-i="1"]').click();
    }],
    ['a subject', async (page) => {
      await tab(page, 'l');
      await page.locator('#subs button[data-a=rm][data-i="2"]').click();
    }],
    ['a signer', async (page) => {
      await tab(page, 'g');
      await page.locator('#sigs button[data-rm="0"]').click();
    }],
    ['a document', async (page) => {
      await page.locator('#dDel').click();
      await page.locator('#askYes').click();
    }],
    ['the list, replaced by an import', async (page) => {
      await tab(page, 'l');
      await page.locator('#lFile').setInputFiles({ name: 'כיתה.csv', mimeType: 'text/csv', buffer: Buffer.from('שם,כיתה\nדינה,ה\n') });
      await page.locator('#imGo').click();
      await page.locator('#askYes').click();
    }],
    ['the whole work, replaced by a backup', async (page) => {
      await page.locator('#bkBtn').click();
      await page.locator('#bkOpen').click();
      const other = { docs: [Core.sample('thanks')] };
      await page.locator('#bkFile').setInputFiles({ name: 'x.mirva', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(other)) });
      await page.locator('#askYes').click();
    }]
  ];
  for (const [what, remove] of cases) {
    test(what, async () => {
      const store = reportStore();
      const app = await startApp({ root: rootWith(store) });
      try {
        const { page, errors } = await openEditor(browser, app);
        const before = JSON.stringify(saved(app));
        await remove(page);
        await savedWhen(app, (v) => JSON.stringify(v) !== before, 'the removal saved');
        await page.locator('#toastBtns button', { hasText: 'ביטול' }).click();
        await savedWhen(app, (v) => JSON.stringify(Core.normalize(v).docs) === JSON.stringify(Core.normalize(JSON.parse(before)).docs),
          'the work as it was');
        assert.deepEqual(errors, []);
        await page.close();
      } finally { await app.stop(); }
    });
  }

  test('Ctrl+Z takes back the last removal outside a text field, and is the field\'s own undo inside one', async () => {
    const app = await startApp({ root: rootWith(reportStore()) });
    try {
      const { page } = await openEditor(browser, app);
      await tab(page, 'l');
      const names = () => page.locator('#subs input').evaluateAll((l) => l.map((i) => i.value));
      const all = await names();
      await page.locator('#subs button[data-a=rm][data-i="0"]').click();
      assert.deepEqual(await names(), all.slice(1));
      await page.locator('#subs input').first().focus();
      await page.keyboard.press('Control+z');
      assert.deepEqual(await names(), all.slice(1), 'inside a text field Ctrl+Z is the field\'s');
      await page.locator('#subAdd').focus();
      await page.keyboard.press('Control+z');
      assert.deepEqual(await names(), all);
      await savedWhen(app, (v) => v.docs[0].subjects.length === all.length, 'the subject back on disk');
      await page.close();
    } finally { await app.stop(); }
  });
});

describe('an edit of the names box can be taken back', () => {
  test('a line removed comes back whole, by "ביטול" and by Ctrl+Z in the box', async () => {
    const students = [{ name: 'דן כהן', cls: 'א', note: 'הערה של דן' }, { name: 'רון לוי', cls: 'א' }];
    const app = await startApp({ root: rootWith({ docs: [{ id: 'c', kind: 'cert', students }], cur: 'c' }) });
    try {
      const { page, errors } = await openEditor(browser, app);
      await tab(page, 'l');
      const box = page.locator('#lList');
      const removeFirst = async () => {
        await box.focus();
        await page.keyboard.press('Control+Home');
        await page.keyboard.press('Shift+ArrowDown');
        await page.keyboard.press('Delete');
        await savedWhen(app, (v) => v.docs[0].students.length === 1, 'the line removed');
      };
      const first = async () => (await savedWhen(app, (v) => v.docs[0].students.length === 2 && v.docs[0].students, 'the line back'))[0];
      await removeFirst();
      assert.equal(await page.locator('#toastText').innerText(), '"דן כהן" הוסר מהרשימה.');
      await page.locator('#toastBtns button', { hasText: 'ביטול' }).click();
      assert.equal(await box.inputValue(), 'דן כהן, א\nרון לוי, א');
      assert.equal((await first()).note, 'הערה של דן');

      await removeFirst();
      await page.keyboard.press('Control+z');
      assert.equal(await box.inputValue(), 'דן כהן, א\nרון לוי, א');
      const back = await first();
      assert.deepEqual([back.name, back.note], ['דן כהן', 'הערה של דן'], 'the box\'s own undo brings the student back with the note');
      assert.deepEqual(errors, []);
      await page.close();
    } finally { await app.stop(); }
  });
});

describe('nothing is cut without a word', () => {
  test('a 2,000-character paste into the wording is cut at a word and says what was left out', async () => {
    const app = await startApp({ root: rootWith({ docs: [{ id: 'c', kind: 'cert' }], cur: 'c' }) });
    try {
      const { page } = await openEditor(browser, app);
      const words = Array.from({ length: 400 }, (_, i) => 'מילה' + i).join(' ');
      assert.ok(words.length > 2000);
      await paste(page, '#fBody', words);
      const v = await page.locator('#fBody').inputValue();
      assert.ok(v.length <= 700 && v.length > 600, `kept ${v.length}`);
      assert.ok(words.startsWith(v) && words[v.length] === ' ', 'cut between words');
      assert.match(await page.locator('#toastText').innerText(), /עד 700 תווים.*לא נכנס: "מילה\d+/);
      assert.match(await page.locator('#leftHint').innerText(), /נותרו \d+ תווים \(עד 700\)/);
      await savedWhen(app, (s) => s.docs[0].body === v, 'the kept part saved');

      // Over text chosen in the field: the field's own undo brings that text back.
      await page.evaluate((t) => {
        const el = document.getElementById('fBody');
        el.focus();
        el.setSelectionRange(0, 5);
        const dt = new DataTransfer();
        dt.setData('text/plain', t);
        el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
      }, words.replace(/מילה/g, 'שורה'));
      assert.match(await page.locator('#fBody').inputValue(), /^שורה0 /);
      await page.keyboard.press('Control+z');
      assert.equal(await page.locator('#fBody').inputValue(), v, 'Ctrl+Z brings back the text the paste replaced');
      await savedWhen(app, (s) => s.docs[0].body === v, 'and it is saved');
      await page.close();
    } finally { await app.stop(); }
  });
});

describe('one job per click', () => {
  for (const [button, route] of [['#prGo', '/api/print'], ['#prPdf', '/api/pdfstart'], ['#prWord', '/api/docx']]) {
    test(`a double click on ${button} sends one job`, async () => {
      const app = await startApp({ root: rootWith({ docs: [Core.sample('excel')] }) });
      try {
        const { page } = await openEditor(browser, app);
        // The job is held until every click has been made.
        let jobs = 0, answered = false, release;
        const held = new Promise((r) => { release = r; });
        await page.route('**' + route, async (r) => {
          jobs++;
          await held;
          await fulfillProven(r, app.root, { status: 400, contentType: 'application/json', body: '{"error":"לא בבדיקה הזאת"}' });
          answered = true;
        });
        await page.locator('#printBtn').click();
        await page.locator('#prDlg').waitFor();
        await page.locator(button).dblclick();
        await page.locator(button).click({ force: true, trial: false }).catch(() => {});
        release();
        await until(() => answered, STUCK, 'the job\'s answer');
        await page.locator(button + ':enabled').waitFor({ timeout: STUCK })
          .catch(() => assert.fail('the action is there again once the job ended'));
        assert.equal(jobs, 1);
        await page.close();
      } finally { await app.stop(); }
    });
  }
});

describe('lists stay right', () => {
  test('a paste at the end of the names box, after leaving it, starts a line of its own', async () => {
    const app = await startApp({ root: rootWith({ docs: [{ id: 'c', kind: 'cert' }], cur: 'c' }) });
    try {
      const { page } = await openEditor(browser, app);
      await tab(page, 'l');
      await page.locator('#lList').fill('דינה ביטון, ה׳2');
      await page.locator('#lList').blur();
      await paste(page, '#lList', 'אברהם כהן, ה׳1');
      await savedWhen(app, (s) => s.docs[0].students.length === 2, 'two students');
      assert.deepEqual(saved(app).docs[0].students.map((s) => [s.name, s.cls]), [['דינה ביטון', 'ה׳2'], ['אברהם כהן', 'ה׳1']]);
      await page.close();
    } finally { await app.stop(); }
  });

  test('the print dialog warns of a page without a name, and of empty grades', async () => {
    const r = Core.sample('report');
    delete r.students[2].grades[r.subjects[3].id];
    const app = await startApp({ root: rootWith({ docs: [r, { id: 'e', kind: 'cert' }], cur: r.id }) });
    try {
      const { page } = await openEditor(browser, app);
      await page.locator('#printBtn').click();
      assert.match(await page.locator('#prWarn').innerText(), new RegExp('לתלמיד אחד יש ציונים ריקים, למשל ' + r.students[2].name + ': ' + r.subjects[3].name));
      await page.keyboard.press('Escape');
      await page.locator('#dSel').selectOption('e');
      await page.locator('#printBtn').click();
      assert.match(await page.locator('#prWarn').innerText(), /אין שמות ברשימה/);
      await page.close();
    } finally { await app.stop(); }
  });
});
