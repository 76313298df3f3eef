// The editor's layout in real Chromium against the real program: where the
// preview sits at the window sizes teachers have (a 1366x768 laptop at
// 125 % is 1093x614 CSS px), and the student grid scrolled to its far
// side. One browser and one program serve every case.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { loadCore } from '../js/core-loader.mjs';
import path from 'node:path';
import { STUCK, dialogFocused, framesDrawn, makeRoot, startApp } from './lib.mjs';
import { launch } from '../js/browser.mjs';

const Core = loadCore();
const MM = 96 / 25.4;

/** A report of 8 subjects and 20 students whose grades go through every word. */
function report8() {
  const d = Core.sample('report');
  d.subjects = Array.from({ length: 8 }, (_, i) => Core.subject({ name: `מקצוע ${i + 1}` }));
  d.students = Array.from({ length: 20 }, (_, r) => {
    const grades = {};
    d.subjects.forEach((s, i) => { grades[s.id] = Core.WORDS[(r + i) % Core.WORDS.length]; });
    return Core.student({ name: `תלמיד ${r + 1}`, cls: 'ג׳1', grades, note: 'הערה' });
  });
  return d;
}

const cert = Core.sample('excel');
const report = report8();
let app, browser;
before(async () => {
  const root = makeRoot();
  const dir = path.join(root, 'config', 'MirvaletApp');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'prefs.json'), '{"accepted":true}');
  fs.writeFileSync(path.join(dir, 'data.json'), JSON.stringify({ docs: [cert, report], cur: cert.id }));
  app = await startApp({ root });
  browser = await launch();
});
after(async () => { await browser?.close(); await app?.stop(); });

/** The editor at `width`×`height` with the preview of document `id` drawn. */
async function editor(width, height, id = cert.id) {
  const page = await browser.newPage({ viewport: { width, height } });
  await page.goto(`http://127.0.0.1:${app.port}/`);
  await page.waitForFunction(() => document.querySelector('#sf')?.contentDocument?.querySelector('.pg'));
  await show(page, id);
  return page;
}

/** Shows document `id` and waits for its preview. */
async function show(page, id) {
  await page.locator('#dSel').selectOption(id);
  const portrait = Core.drawn(Core.doc(id === cert.id ? cert : report)).orient === 'port';
  await page.waitForFunction((p) => {
    const s = document.getElementById('sheet');
    return (s.offsetHeight > s.offsetWidth) === p;
  }, portrait);
}

/** Viewport rectangles of the selected elements, by name. */
function rects(page, sel) {
  return page.evaluate((sel) => Object.fromEntries(Object.entries(sel).map(([k, s]) => {
    const e = document.querySelector(s);
    const r = e.getBoundingClientRect();
    return [k, { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height, shown: r.width > 0 }];
  })), sel);
}

const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;

describe('the preview', () => {
  // The least scale at which a sheet's text is still read at a glance; a
  // portrait sheet is bounded by the window's height alone.
  const cases = [
    [1093, 614, 'land', 0.5], [1093, 614, 'port', 0.35],
    [1280, 720, 'land', 0.6], [1280, 720, 'port', 0.45],
  ];
  for (const [w, h, orient, least] of cases) {
    test(`${w}×${h}, ${orient === 'land' ? 'a landscape certificate' : 'a portrait report'}: beside the form, whole in the first screen, clear of the bar and the badge`, async () => {
      const page = await editor(w, h, orient === 'land' ? cert.id : report.id);
      try {
        const r = await rects(page, { form: '.side', sheet: '#sheet', name: '#pvName', bar: '.top', sig: '.sig a', go: '.pvgo' });
        assert.ok(r.form.right <= r.sheet.left || r.sheet.right <= r.form.left, `form ${JSON.stringify(r.form)}, sheet ${JSON.stringify(r.sheet)}`);
        assert.ok(r.form.top >= r.bar.bottom && r.form.top < h - 100, `the form starts at ${r.form.top}`);
        assert.ok(r.name.top >= r.bar.bottom, `the student's name at ${r.name.top}, under a bar ending at ${r.bar.bottom}`);
        assert.ok(r.sheet.top >= r.name.bottom && r.sheet.bottom <= h && r.sheet.left >= 0 && r.sheet.right <= w, JSON.stringify(r.sheet));
        assert.ok(apart(r.sheet, r.sig), `the badge ${JSON.stringify(r.sig)} covers the sheet ${JSON.stringify(r.sheet)}`);
        const scale = r.sheet.width / ((orient === 'land' ? 297 : 210) * MM);
        assert.ok(scale >= least, `scale ${scale.toFixed(3)}`);
        assert.equal(r.go.shown, false, 'no preview button when the preview is in sight');
      } finally { await page.close(); }
    });
  }

  test('below 900 px it is under the form, and the preview button brings it into sight', async () => {
    const page = await editor(800, 700);
    try {
      const inSight = async () => {
        const r = await rects(page, { sheet: '#sheet', name: '#pvName', bar: '.top' });
        return r.name.top >= r.bar.bottom && r.sheet.top < 700 && r.sheet.bottom > r.bar.bottom;
      };
      const r = await rects(page, { sheet: '#sheet', form: '.side' });
      assert.ok(r.sheet.top >= r.form.bottom && r.sheet.top >= 700, `the sheet starts at ${r.sheet.top}`);
      assert.equal(await inSight(), false);
      await page.locator('.pvgo').click();
      const end = Date.now() + STUCK;
      while (!(await inSight())) {
        if (Date.now() > end) assert.fail(`not in sight: ${JSON.stringify(await rects(page, { sheet: '#sheet', name: '#pvName', bar: '.top' }))}`);
        await page.waitForTimeout(50);
      }
    } finally { await page.close(); }
  });
});

describe('a teacher\'s first screens', () => {
  const inView = (r, w, h) => r.shown && r.top >= 0 && r.left >= 0 && r.bottom <= h && r.right <= w;

  test('at 1093×614 the terms\' check box and the start button are in sight at the first start, on top', async () => {
    const page = await editor(1093, 614);
    try {
      // The about box as the first start shows it (this suite's program has its terms accepted).
      await page.evaluate(() => Base.showAbout(true));
      await page.locator('#firstRun').waitFor();
      const r = await rects(page, { agree: '#agree', start: '#startBtn' });
      for (const k of ['agree', 'start']) {
        assert.ok(inView(r[k], 1093, 614), `${k} at ${JSON.stringify(r[k])}`);
        const topmost = await page.evaluate(([x, y, sel]) => document.elementFromPoint(x, y)?.closest(sel) !== null,
          [(r[k].left + r[k].right) / 2, (r[k].top + r[k].bottom) / 2, k === 'agree' ? '#agree, label' : '#startBtn']);
        assert.ok(topmost, `${k} is not covered`);
      }
      await page.locator('#agree').check();
      await page.locator('#startBtn').click();
      await page.locator('#about').waitFor({ state: 'hidden' });
    } finally { await page.close(); }
  });

  for (const [w, h] of [[1093, 614], [1400, 900]]) {
    test(`${w}×${h}: the preview's name line stays under the bar while the form scrolls, and the characters left cover none of the {שם}/{כיתה} buttons`, async () => {
      const page = await editor(w, h);
      try {
        const most = await page.evaluate(() => document.documentElement.scrollHeight - innerHeight);
        assert.ok(most > 0, 'the form is taller than the window');
        for (const y of [Math.round(most / 2), most]) {
          await page.evaluate((y) => window.scrollTo(0, y), y);
          await framesDrawn(page);
          const r = await rects(page, { bar: '.top', nav: '.pvnav', prev: '#pvPrev', next: '#pvNext' });
          for (const k of ['nav', 'prev', 'next']) assert.ok(r[k].top >= r.bar.bottom, `scrolled ${y}: ${k} at ${r[k].top}, under a bar ending at ${r.bar.bottom}`);
        }
        await page.evaluate(() => window.scrollTo(0, 0));
        const body = page.locator('#fBody');
        await body.focus();
        await body.evaluate((f) => { f.setSelectionRange(f.value.length, f.value.length); });
        await page.keyboard.insertText('א'.repeat(await body.evaluate((f) => f.maxLength - f.value.length - 3)));
        const r = await rects(page, { hint: '#leftHint', name: 'button[data-tok="{שם}"]', cls: 'button[data-tok="{כיתה}"]', body: '#fBody' });
        assert.ok(r.hint.shown, 'the characters left are shown');
        for (const k of ['name', 'cls', 'body']) assert.ok(apart(r.hint, r[k]), `the count ${JSON.stringify(r.hint)} covers ${k} ${JSON.stringify(r[k])}`);
      } finally { await page.close(); }
    });
  }

  test('a long document name shows whole in the document chooser', async () => {
    const page = await editor(1093, 614);
    try {
      const long = 'הערכה שנתית לכיתה ה׳2, מחצית ב׳, תשפ״ז';
      await page.locator('#dRen').click();
      await dialogFocused(page, 'dRenDlg');
      await page.locator('#dRenName').fill(long);
      await page.keyboard.press('Enter');
      const room = await page.locator('#dSel').evaluate((s) => {
        const c = document.createElement('canvas').getContext('2d');
        c.font = getComputedStyle(s).font;
        const st = getComputedStyle(s);
        const inner = s.clientWidth - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight);
        return { text: c.measureText(s.selectedOptions[0].textContent).width, inner, title: s.title };
      });
      assert.ok(room.text <= room.inner, `the name needs ${room.text}px, the chooser shows ${room.inner}px`);
      assert.equal(room.title, long);
      await page.locator('#dRen').click();
      await dialogFocused(page, 'dRenDlg');
      await page.locator('#dRenName').fill(cert.name);
      await page.keyboard.press('Enter');
    } finally { await page.close(); }
  });

  test('the new-document dialog shows a column of presets for each language, one to a line, side by side', async () => {
    const page = await editor(1093, 614);
    try {
      await page.locator('#newBtn').click();
      const cols = await page.locator('#nwPick .pickcol').evaluateAll((cs) => cs.map((c) => ({
        box: c.getBoundingClientRect().toJSON(),
        buttons: [...c.querySelectorAll('button')].map((b) => ({ k: b.dataset.k, ...b.getBoundingClientRect().toJSON() }))
      })));
      assert.equal(cols.length, Object.keys(Core.LANGS).length);
      assert.equal(cols.flatMap((c) => c.buttons).length, Object.keys(Core.PRESETS).length);
      assert.ok(Math.round(cols[0].box.top) === Math.round(cols[1].box.top) && cols[0].box.left !== cols[1].box.left, 'the columns stand side by side');
      for (const c of cols) {
        for (const [i, b] of c.buttons.entries()) {
          assert.ok(Math.abs(b.width - c.box.width) <= 1, `${b.k} takes its column's width`);
          if (i) assert.ok(b.top >= c.buttons[i - 1].bottom, `${b.k} stands under the one before it`);
        }
      }
    } finally { await page.close(); }
  });
});

describe('the student grid of 8 subjects', () => {
  let page;
  before(async () => {
    page = await editor(1093, 614, report.id);
    await page.locator('input[name=tab][value=l]').evaluate((r) => r.click());
    await page.locator('#gridBtn').click();
    // The focus goes to the first row a moment after the dialog opens, and
    // would scroll it back into sight.
    await dialogFocused(page, 'gridDlg');
  });
  after(async () => { await page?.close(); });

  test('every word grade shows whole', async () => {
    const cut = await page.locator('#grid input[data-s]').evaluateAll((l) =>
      l.filter((i) => i.scrollWidth > i.clientWidth).map((i) => `${i.value}: ${i.scrollWidth} > ${i.clientWidth}`));
    const shown = await page.locator('#grid input[data-s]').evaluateAll((l) => new Set(l.map((i) => i.value)).size);
    assert.equal(shown, Core.WORDS.length, 'the fixture holds every word');
    assert.deepEqual(cut, []);
  });

  // At the start the remove button is a whole grid's width from its own
  // place, at the far side the name is.
  for (const side of ['start', 'far side']) {
    test(`scrolled down to its end and sideways to its ${side}, the header, the name and the remove button stay in sight and on top`, async () => {
      const moved = await page.locator('#gridDlg .gbox').evaluate((b, far) => {
        const wide = b.scrollWidth - b.clientWidth;
        b.scrollLeft = far ? -wide : 0;
        if (far && b.scrollLeft === 0) b.scrollLeft = wide;
        b.scrollTop = b.scrollHeight;
        return { wide, left: b.scrollLeft, down: b.scrollTop };
      }, side === 'far side');
      assert.ok(moved.wide > 300 && Math.abs(moved.left) === (side === 'start' ? 0 : moved.wide) && moved.down > 0, JSON.stringify(moved));
      // The rows it uncovered are drawn in the next animation frame.
      await framesDrawn(page);
      const hidden = await page.evaluate(() => {
        const b = document.querySelector('#gridDlg .gbox');
        const o = b.getBoundingClientRect();
        const box = { left: o.left + b.clientLeft, top: o.top + b.clientTop };
        box.right = box.left + b.clientWidth;
        box.bottom = box.top + b.clientHeight;
        const rows = document.querySelectorAll('#grid tbody tr');
        const last = rows[rows.length - 1];
        const heads = document.querySelectorAll('#grid thead th');
        const parts = { 'first header': heads[0], 'last header': heads[heads.length - 1], name: last.querySelector('input.gn'), remove: last.querySelector('button[data-rm]') };
        return Object.entries(parts).map(([k, e]) => {
          const r = e.getBoundingClientRect();
          const top = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
          const inside = r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5;
          return { k, inside, onTop: e === top || e.contains(top) };
        }).filter((p) => !p.inside || !p.onTop);
      });
      assert.deepEqual(hidden, []);
    });
  }
});
