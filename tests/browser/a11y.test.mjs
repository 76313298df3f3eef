// The editor for keyboard, screen-reader and small-screen users, on the real
// program in Chromium: every state (the terms, each tab, each dialog, a
// lasting bar, a notice with an action, the busy overlay) checked by
// axe-core and by hit tests at 1400x900, 1093x614 and 200 % (a 700x450
// viewport drawn at device scale 2, which lays the page out as 200 % zoom
// of 1400x900 does); where the focus goes after each action that removes or
// rebuilds the focused control; and how often the live regions speak.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import zlib from 'node:zlib';
import { launch } from '../js/browser.mjs';
import { STUCK, dialogFocused, fulfillProven, startApp, stateHandled, watchPage } from '../integration/lib.mjs';

const AXE = fs.readFileSync(new URL('../../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');
const SIZES = [
  { name: '1400x900', viewport: { width: 1400, height: 900 }, deviceScaleFactor: 1 },
  { name: '1093x614', viewport: { width: 1093, height: 614 }, deviceScaleFactor: 1 },
  { name: '200 %', viewport: { width: 700, height: 450 }, deviceScaleFactor: 2 },
];

let browser, app;

before(async () => { browser = await launch(); });
after(async () => {
  await browser?.close();
  await app?.stop?.();
});

/** The editor of a program of its own (one at a time: a second would hand over to the first), in a window of `size`. */
async function editor(size, { accepted = false, clock = false } = {}) {
  await app?.stop?.();
  app = await startApp();
  if (accepted) await app.api('/api/accept', '{}');
  const context = await browser.newContext({ viewport: size.viewport, deviceScaleFactor: size.deviceScaleFactor });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await watchPage(page, { clock });
  await page.goto(`http://127.0.0.1:${app.port}/`);
  await stateHandled(page);
  return { app, page, context, errors };
}

/** A small PNG: dark strokes on white, as a scanned signature or a logo. */
function png(w = 60, h = 24) {
  const raw = Buffer.alloc((w * 3 + 1) * h, 255);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 3 + 1)] = 0;
    for (let x = 0; x < w; x++) {
      if (Math.abs(y - h / 2 - 6 * Math.sin(x / 6)) < 2) raw.fill(20, y * (w * 3 + 1) + 1 + x * 3, y * (w * 3 + 1) + 4 + x * 3);
    }
  }
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4); crc.writeUInt32BE(zlib.crc32(Buffer.concat([Buffer.from(type), data])));
    return Buffer.concat([len, Buffer.from(type), data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 2;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

async function choose(page, opener, name, buffer) {
  const chooser = page.waitForEvent('filechooser');
  await opener.focus();
  await page.keyboard.press('Enter');
  await (await chooser).setFiles({ name, mimeType: name.endsWith('.png') ? 'image/png' : 'text/csv', buffer });
}

async function tab(page, value) {
  await page.locator(`input[name=tab][value=${value}]`).check({ force: true });
}

/** axe-core's violations in the page as it is now (the preview's frame is the printed page, checked apart). */
async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: AXE });
  return page.evaluate(async () => {
    const r = await window.axe.run(document, { iframes: false, resultTypes: ['violations'] });
    return r.violations.map((v) => `${v.id}: ${v.nodes.slice(0, 4).map((n) => n.target.join(' ')).join(', ')}`);
  });
}

// In the page: whether `el` (or, for a hidden radio, its label) is in the
// window and the topmost thing at its centre and inner corners; a reason
// when not.
const COVERED = `(el) => {
  const box = el.matches('.seg input') ? el.closest('label') : el;
  const r = box.getBoundingClientRect();
  const name = (el.id ? '#' + el.id : '') + ' ' + (el.getAttribute('aria-label') || el.textContent || el.value || el.tagName).trim().slice(0, 40);
  if (r.height <= innerHeight && (r.top < -1 || r.bottom > innerHeight + 1)) return name + ': partly out of the window';
  const l = Math.max(r.left, 0), t = Math.max(r.top, 0), w = Math.min(r.right, innerWidth) - l, h = Math.min(r.bottom, innerHeight) - t;
  if (w < 4 || h < 4) return name + ': out of the window';
  // The centre and four points well inside the corners, inside rounded ones too.
  for (const [fx, fy] of [[0.5, 0.5], [0.2, 0.25], [0.8, 0.25], [0.2, 0.75], [0.8, 0.75]]) {
    const x = l + w * fx, y = t + h * fy;
    const hit = document.elementFromPoint(x, y);
    if (hit !== box && !box.contains(hit)) {
      const who = hit ? (hit.id ? '#' + hit.id : hit.tagName.toLowerCase() + '.' + hit.className) : 'nothing';
      return name + ': under ' + who + ' at ' + Math.round(x) + ',' + Math.round(y);
    }
  }
  return '';
}`;

/** The fixed layers' controls (top bar, bars, notice) that something covers. */
function layersCovered(page) {
  return page.evaluate(`(() => {
    const covered = ${COVERED};
    return [...document.querySelectorAll('.top button, #bars button, #toast button')]
      .filter((b) => b.getClientRects().length).map(covered).filter(Boolean);
  })()`);
}

/**
 * Tabs through the page (or the dialog's ring) once round; gives each stop
 * where the focused control was covered or out of the window, and a stop
 * where the focus fell to the page inside a dialog.
 */
async function tabRound(page, { max = 160 } = {}) {
  const faults = [];
  const seen = new Set();
  for (let n = 0; n < max; n++) {
    await page.keyboard.press('Tab');
    await scrolled(page);
    const r = await page.evaluate(`(() => {
      const el = document.activeElement;
      const modal = [...document.querySelectorAll('.overlay, #busy')].some((d) => !d.hidden);
      if (!el || el === document.body) return { body: true, modal };
      el.dataset.stop = el.dataset.stop || String(Math.random());
      return { key: el.dataset.stop, why: (${COVERED})(el) };
    })()`);
    if (r.body) {
      if (r.modal) faults.push('the focus fell to the page behind a dialog');
      if (seen.size) break;
      continue;
    }
    if (seen.has(r.key)) break;
    seen.add(r.key);
    // A bar or notice that is still being laid out (its room above the
    // top bar follows it a frame later) may move the page once more: a
    // fault counts when it is still there after the page has settled.
    if (r.why) {
      await page.evaluate(() => new Promise((done) => { let n = 0; const f = () => (++n >= 10 ? done() : requestAnimationFrame(f)); requestAnimationFrame(f); }));
      await scrolled(page);
      const why = await page.evaluate(`(${COVERED})(document.activeElement)`);
      if (why) faults.push(why);
    }
  }
  assert.ok(seen.size > 0, 'Tab reached some control');
  return faults;
}

/**
 * Waits until nothing in the page scrolls any more (a narrow window scrolls
 * smoothly): no scroll position changed over two frames.
 */
function scrolled(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const where = () => [window.scrollX, window.scrollY, ...[...document.querySelectorAll('.gbox, .dlg')].map((b) => b.scrollTop + ',' + b.scrollLeft)].join(' ');
    let last = where(), still = 0;
    const look = () => {
      const now = where();
      still = now === last ? still + 1 : 0;
      last = now;
      if (still >= 2) resolve(); else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }));
}

/** A chosen signature or stamp picture opens the cleaning dialog: it is kept with "✔ סיום", by the keyboard. */
async function keptInDialog(page) {
  await page.locator('#picDlg').waitFor({ state: 'visible', timeout: STUCK });
  await page.locator('#picDone').focus();
  await page.keyboard.press('Enter');
  await page.locator('#picDlg').waitFor({ state: 'hidden', timeout: STUCK });
}

const shown = (page, sel) => page.locator(sel).waitFor({ state: 'visible', timeout: STUCK });

/**
 * The editor's states in the order one session passes through them; each
 * `enter` leaves the page in the state, `leave` takes it back to the page.
 * `dialog` names the dialog that must hold the focus.
 */
const STATES = [
  { name: 'the terms', dialog: 'about', enter: async (page) => {
    await shown(page, '#firstRun');
    await page.waitForFunction(() => document.activeElement === document.querySelector('#about .dlg'));
    assert.equal(await page.evaluate(() => document.querySelector('#about .dlg').scrollTop), 0, 'the terms open at their top');
  }, leave: async (page) => {
    await page.locator('#agree').check();
    await page.locator('#startBtn').click();
  } },
  { name: 'the new-document dialog', dialog: 'newDlg', enter: () => {}, leave: async (page) => {
    await page.locator('#nwPick button', { hasText: 'הערכה עם ציונים' }).click();
    // Opened after the terms, it had nothing to give the focus back to: the document chooser takes it.
    await page.waitForFunction(() => document.activeElement?.id === 'dSel', null, { timeout: STUCK });
  } },
  ...['t', 's', 'l', 'g'].map((t) => ({ name: `the ${t} tab`, enter: (page) => tab(page, t) })),
  { name: 'the grid', dialog: 'gridDlg', enter: async (page) => { await tab(page, 'l'); await page.locator('#gridBtn').click(); } },
  { name: 'the print dialog', dialog: 'prDlg', enter: (page) => page.locator('#printBtn').click() },
  { name: 'the backup dialog', dialog: 'bkDlg', enter: (page) => page.locator('#bkBtn').click() },
  { name: 'the about box', dialog: 'about', enter: (page) => page.locator('#aboutBtn').click() },
  { name: 'the delete question', dialog: 'askDlg', enter: async (page) => {
    await page.locator('#dDel').click();
    await page.waitForFunction(() => document.activeElement?.matches('#askDlg .foot [data-close]'));
  } },
  { name: 'the import dialog', dialog: 'imDlg', enter: async (page) => {
    await tab(page, 'l');
    await choose(page, page.locator('#lImp'), 'כיתה.csv', Buffer.from('שם,כיתה\nדנה לוי,ג1\nנועה כהן,ג1\n'));
  } },
  { name: 'a notice with an action', enter: async (page) => {
    await tab(page, 'g');
    await page.locator('#sigs button[data-rm="0"]').click();
    await shown(page, '#toastBtns button');
  }, leave: (page) => page.locator('#toastX').click() },
  { name: 'a lasting bar', enter: async (page) => {
    await page.route('**/api/data', (r) => r.abort());
    await tab(page, 't');
    await page.locator('#fInst').fill('בית הספר הלא נשמר');
    await shown(page, '#bars [data-bar=unsaved]');
  }, leave: async (page) => {
    await page.unroute('**/api/data');
    await page.locator('#bars button', { hasText: 'לנסות עכשיו' }).click();
    await page.locator('#bars [data-bar=unsaved]').waitFor({ state: 'detached', timeout: STUCK });
    await page.locator('#toastX').click();
  } },
  { name: 'the busy overlay', busy: true, enter: async (page, app) => {
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route('**/api/docx', async (r) => { await held; await fulfillProven(r, app.root, { body: '{"path":"x.docx"}' }); });
    await page.locator('#pdfBtn').click();
    await dialogFocused(page, 'prDlg');
    await page.locator('#prWord').click();
    await shown(page, '#busy');
    await page.waitForFunction(() => document.activeElement === document.getElementById('busy'));
    page.releaseWord = release;
  }, leave: async (page) => {
    page.releaseWord();
    await page.locator('#busy').waitFor({ state: 'hidden', timeout: STUCK });
    await page.unroute('**/api/docx');
  } },
  { name: 'the class PDF under way', dialog: 'prDlg', enter: async (page, app) => {
    if (await page.locator('#toast').isVisible()) await page.locator('#toastX').click();
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route('**/api/pdfstart', (r) => fulfillProven(r, app.root, { body: '{"id":"x","path":"x.pdf"}' }));
    await page.route('**/api/pdfstate', async (r) => { await held; await fulfillProven(r, app.root, { body: '{"state":"done","made":3,"total":3}' }); });
    await page.locator('#pdfBtn').click();
    await dialogFocused(page, 'prDlg');
    await page.locator('#prPdf').click();
    await shown(page, '#prEachRun');
    page.releasePdf = release;
  }, leave: async (page) => {
    page.releasePdf();
    await page.locator('#prDlg').waitFor({ state: 'hidden', timeout: STUCK });
    await page.unroute('**/api/pdfstart');
    await page.unroute('**/api/pdfstate');
  } },
];

for (const size of SIZES) {
  test(`at ${size.name}: axe finds nothing and nothing covers a control or the focus, in every state`, async () => {
    const { app, page, context, errors } = await editor(size);
    const faults = [];
    try {
      for (const s of STATES) {
        await s.enter(page, app);
        if (s.dialog) await dialogFocused(page, s.dialog);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        for (const v of await axeViolations(page)) faults.push(`${s.name}: ${v}`);
        if (!s.dialog && !s.busy) for (const c of await layersCovered(page)) faults.push(`${s.name}: ${c}`);
        if (s.dialog) {
          const inert = await page.evaluate((id) => [...document.body.children].filter((el) =>
            !/^(SCRIPT|STYLE)$/.test(el.tagName) && el.id !== id && !['toast', 'bars'].includes(el.id) && !el.inert).map((el) => el.id || el.className), s.dialog);
          if (inert.length) faults.push(`${s.name}: not inert behind the dialog: ${inert.join(', ')}`);
        }
        if (!s.busy) for (const f of await tabRound(page)) faults.push(`${s.name}: ${f}`);
        else {
          await page.keyboard.press('Tab');
          assert.equal(await page.evaluate(() => document.activeElement.id), 'busy', 'Tab stays on the busy overlay');
        }
        if (s.leave) await s.leave(page);
        else if (s.dialog) await page.keyboard.press('Escape');
        if (s.dialog) await page.locator(`#${s.dialog}`).waitFor({ state: 'hidden', timeout: STUCK }).catch(() => {});
      }
      assert.deepEqual(faults, []);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}

test('the printed credit line reads at 4.5:1 at least on the paper', async () => {
  const { page, context } = await editor(SIZES[0], { accepted: true });
  try {
    const frame = page.frameLocator('#sf');
    await frame.locator('.cr').first().waitFor({ state: 'attached', timeout: STUCK });
    const ratio = await page.locator('#sf').evaluate((f) => {
      const doc = f.contentDocument;
      const cr = doc.querySelector('.cr');
      const rgb = (s) => s.match(/[\d.]+/g).map(Number);
      const [r, g, b, a = 1] = rgb(getComputedStyle(cr).color);
      const mix = [r, g, b].map((v) => v * a + 255 * (1 - a));
      const lum = (c) => { const [x, y, z] = c.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }); return 0.2126 * x + 0.7152 * y + 0.0722 * z; };
      return 1.05 / (lum(mix) + 0.05);
    });
    assert.ok(ratio >= 4.5, `the credit's contrast on white paper is ${ratio.toFixed(2)}:1`);
  } finally {
    await context.close();
  }
});

// Each row: what is done (with the focus on the control that does it, by
// keyboard) and the control that must have the focus afterwards.
const SUCCESSORS = [
  { name: 'a preset chosen in the new-document dialog', run: async (page) => {
    await page.locator('#newBtn').focus();
    await page.keyboard.press('Enter');
    await dialogFocused(page, 'newDlg');
    await page.locator('#nwPick button', { hasText: 'הערכה עם ציונים' }).focus();
    await page.keyboard.press('Enter');
  }, then: '#newBtn' },
  ...[['the print dialog', 'printBtn', 'prDlg'], ['the backup dialog', 'bkBtn', 'bkDlg'], ['the about box', 'aboutBtn', 'about']].map(([name, button, dialog]) => ({
    name: `${name} closed`, run: async (page) => {
      await page.locator(`#${button}`).focus();
      await page.keyboard.press('Enter');
      await dialogFocused(page, dialog);
      await page.keyboard.press('Escape');
    }, then: `#${button}`,
  })),
  { name: 'the delete question opened, then cancelled', run: async (page) => {
    await page.locator('#dDel').focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.matches('#askDlg .foot [data-close]'), null, { timeout: STUCK });
    await page.keyboard.press('Enter');
  }, then: '#dDel' },
  { name: 'the grid closed', run: async (page) => {
    await tab(page, 'l');
    await page.locator('#gridBtn').focus();
    await page.keyboard.press('Enter');
    await dialogFocused(page, 'gridDlg');
    await page.locator('#gridDlg .foot .btn--gold').click();
  }, then: '#gridBtn' },
  { name: 'a student in the middle removed in the grid', run: async (page) => {
    await page.locator('#gridBtn').click();
    await dialogFocused(page, 'gridDlg');
    await page.locator('#grid button[data-rm][data-i="1"]').focus();
    await page.keyboard.press('Enter');
  }, then: '#grid button[data-rm][data-i="1"]' },
  { name: 'the last student removed in the grid', run: async (page) => {
    const last = await page.locator('#grid tbody button[data-rm]').count() - 1;
    await page.locator(`#grid button[data-rm][data-i="${last}"]`).focus();
    await page.keyboard.press('Enter');
    page.lastRow = last - 1;
  }, then: (page) => `#grid button[data-rm][data-i="${page.lastRow}"]` },
  { name: 'the undo button beside the grid', run: async (page) => {
    const rows = await page.locator('#grid tbody button[data-rm]').count();
    await page.locator('#gridUndo').focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => document.querySelectorAll('#grid tbody button[data-rm]').length === n + 1, rows);
    await page.keyboard.press('Escape');
  }, then: '#gridBtn' },
  { name: 'the first signer removed', run: async (page) => {
    await tab(page, 'g');
    await page.locator('#sigs input[data-i="1"][data-f="name"]').fill('שני');
    await page.locator('#sigs button[data-rm="0"]').focus();
    await page.keyboard.press('Enter');
  }, then: '#sigs button[data-rm="0"]' },
  { name: 'the one signer left removed', run: async (page) => {
    while (await page.locator('#sigs button[data-rm="1"]:enabled').count()) await page.locator('#sigs button[data-rm="1"]').click();
    await page.locator('#sigs button[data-rm="0"]').focus();
    await page.keyboard.press('Enter');
  }, then: '#sigs input[data-i="0"][data-f="name"]' },
  { name: 'a signature picture chosen', run: async (page) => {
    await choose(page, page.locator('#sigs button[data-pic="0"]'), 'חתימה.png', png());
    await keptInDialog(page);
    await shown(page, '#sigs button[data-picdel="0"]');
  }, then: '#sigs button[data-pic="0"]' },
  { name: 'the signature picture removed', run: async (page) => {
    await page.locator('#sigs button[data-picdel="0"]').focus();
    await page.keyboard.press('Enter');
  }, then: '#sigs button[data-pic="0"]' },
  { name: 'the stamp chosen, then removed', run: async (page) => {
    await choose(page, page.locator('#gStamp button[data-pic]'), 'חותמת.png', png());
    await keptInDialog(page);
    await shown(page, '#gStamp button[data-picdel]');
    await page.locator('#gStamp button[data-picdel]').focus();
    await page.keyboard.press('Enter');
  }, then: '#gStamp button[data-pic]' },
  { name: 'the logo removed', run: async (page) => {
    await tab(page, 't');
    await choose(page, page.locator('#lgPick'), 'לוגו.png', png());
    await shown(page, '#lgDel');
    await page.locator('#lgDel').focus();
    await page.keyboard.press('Enter');
  }, then: '#lgPick' },
  { name: 'the PDF run, failed', run: async (page, app) => {
    await page.route('**/api/pdfstart', (r) => fulfillProven(r, app.root, { status: 500, body: '{"error":"לא הצליח"}' }));
    await page.locator('#pdfBtn').focus();
    await page.keyboard.press('Enter');
    await dialogFocused(page, 'prDlg');
    await page.locator('#prPdf').focus();
    await page.keyboard.press('Enter');
    await page.locator('#toastText', { hasText: 'לא הצליח' }).waitFor({ timeout: STUCK });
  }, then: '#prPdf' },
  { name: 'the PDF run, done', run: async (page, app) => {
    await page.unroute('**/api/pdfstart');
    await page.route('**/api/pdfstart', (r) => fulfillProven(r, app.root, { body: '{"id":"x","path":"x.pdf"}' }));
    await page.route('**/api/pdfstate', (r) => fulfillProven(r, app.root, { body: '{"state":"done","made":1,"total":1}' }));
    await page.locator('#toastX').click();
    await page.locator('#prPdf').focus();
    await page.keyboard.press('Enter');
    await page.locator('#prDlg').waitFor({ state: 'hidden', timeout: STUCK });
  }, then: '#pdfBtn' },
];

test('the focus goes to the natural successor of each control that is removed or drawn again', async () => {
  const { app, page, context, errors } = await editor(SIZES[0], { accepted: true });
  const wrong = [];
  try {
    for (const row of SUCCESSORS) {
      await row.run(page, app);
      const want = typeof row.then === 'function' ? row.then(page) : row.then;
      const ok = await page.waitForFunction((sel) => document.activeElement?.matches(sel), want, { timeout: 5000 }).then(() => true, () => false);
      if (!ok) wrong.push(`${row.name}: the focus is on ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 90))}, not ${want}`);
    }
    assert.deepEqual(wrong, []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the grid is a named table with row headers and its row count, and the arrows move between its cells', async () => {
  const { page, context } = await editor(SIZES[0], { accepted: true });
  try {
    await page.locator('#newBtn').click();
    await page.locator('#nwPick button', { hasText: 'הערכה עם ציונים' }).click();
    await tab(page, 'l');
    await page.locator('#gridBtn').click();
    await dialogFocused(page, 'gridDlg');
    const grid = await page.evaluate(() => {
      const t = document.getElementById('grid');
      const rows = t.querySelectorAll('tbody tr:not(.gsp)');
      return { rows: rows.length, count: +t.getAttribute('aria-rowcount'), index: rows[1].getAttribute('aria-rowindex'), heads: t.querySelectorAll('tbody th[scope=row]').length };
    });
    assert.equal(grid.count, grid.rows + 1);
    assert.equal(grid.index, '3');
    assert.equal(grid.heads, grid.rows);
    const snap = await page.locator('#grid').ariaSnapshot();
    assert.match(snap, /^- table "📊 התלמידים והציונים"/);
    assert.match(snap, /rowheader/);
    const at = () => page.evaluate(() => [document.activeElement.dataset.i, [...document.querySelectorAll(`#grid tbody [data-i="${document.activeElement.dataset.i}"]`)].indexOf(document.activeElement)]);
    await page.locator('#grid [data-i="0"]').first().focus();
    await page.keyboard.press('End');
    for (const [key, want] of [['ArrowDown', ['1', 0]], ['ArrowLeft', ['1', 1]], ['ArrowUp', ['0', 1]], ['ArrowRight', ['0', 1]], ['Home', ['0', 1]], ['ArrowRight', ['0', 0]]]) {
      await page.keyboard.press(key);
      assert.deepEqual(await at(), want, `after ${key}`);
    }
  } finally {
    await context.close();
  }
});

test('live regions speak once per change: not while typing, once per student shown, once for a failed save and once when saved again, the end of a busy task', async () => {
  const { app, page, context } = await editor(SIZES[0], { accepted: true, clock: true });
  try {
    await page.evaluate(() => {
      window.__said = [];
      new MutationObserver((records) => {
        const regions = new Set();
        for (const r of records) {
          if (r.type === 'childList' && !r.addedNodes.length) continue;
          const n = r.target.nodeType === 1 ? r.target : r.target.parentElement;
          const region = n?.closest('[aria-live], [role=status], [role=alert]');
          if (region && region.getClientRects().length) regions.add(region);
        }
        for (const region of regions) window.__said.push(`${region.id}: ${region.textContent.trim()}`);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const said = async () => page.evaluate(() => window.__said.splice(0));
    await page.clock.runFor(2000);
    await said();

    await page.locator('#fInst').focus();
    for (const k of 'אבג') {
      await page.keyboard.type(k);
      await page.clock.runFor(300);
    }
    assert.deepEqual(await said(), [], 'typing says nothing');
    await page.locator('#pvNext').click();
    await page.clock.runFor(300);
    assert.deepEqual((await said()).map((s) => s.replace(/:.*/, '')), ['pvSay']);

    await page.route('**/api/data', (r) => r.abort());
    await page.locator('#fInst').focus();
    await page.keyboard.type('ד');
    await page.clock.runFor(800);
    await shown(page, '#bars [data-bar=unsaved]');
    for (let i = 0; i < 4; i++) await page.clock.runFor(5000);
    const failed = await said();
    assert.equal(failed.length, 1, `the failed save is said once: ${failed}`);
    assert.match(failed[0], /^bars: ⚠️ השמירה לא הצליחה/);
    await page.unroute('**/api/data');
    await page.clock.runFor(31000);
    await page.locator('#bars [data-bar=unsaved]').waitFor({ state: 'detached', timeout: STUCK });
    assert.deepEqual(await said(), ['toast: ✓ העבודה נשמרה.×']);

    await page.route('**/api/docx', (r) => fulfillProven(r, app.root, { body: '{"path":"x.docx"}' }));
    await page.evaluate(() => {
      window.__focus = [];
      document.addEventListener('focusin', (e) => window.__focus.push(e.target.id));
    });
    await page.locator('#pdfBtn').click();
    await page.clock.runFor(100);
    await said();
    await page.locator('#prWord').click();
    await page.locator('#prDlg').waitFor({ state: 'hidden', timeout: STUCK });
    const ended = (await said()).map((s) => s.replace(/:.*/, ''));
    assert.deepEqual(ended.filter((s) => s === 'busyNote'), ['busyNote'], 'the end is said once');
    assert.ok((await page.evaluate(() => window.__focus)).includes('busy'), 'the overlay, named by its task, took the focus');
    const tree = await page.locator('body').ariaSnapshot();
    assert.doesNotMatch(tree, /dialog "מכינים/, 'the overlay left the tree');
  } finally {
    await context.close();
  }
});
