// Pages as a printer shows them: every frame, theme, orientation and kind
// drawn by headless Chromium from a print kit, then measured on screen and
// printed to PDF.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, newPage, showKit, findChromium, kitHTML } from './browser.mjs';
import { loadCore, coreSource } from './core-loader.mjs';
import { cssImages } from './html-tree.mjs';

const Core = loadCore();
const NOW = new Date(2026, 0, 9, 12).getTime();
const PT = 96 / 72; // CSS px per point
const MM = 96 / 25.4; // CSS px per millimetre
const LONG = 'שמואל אליהו בן אברהם פרידמן'; // 27 units: the smallest name size

let browser, page;

before(async () => {
  assert.ok(findChromium(), 'Chromium must be installed (Debian package "chromium")');
  browser = await launch();
  page = await newPage(browser);
});

after(async () => {
  await browser?.close();
});

/** A document of every feature: three signers, place, both dates, a nameless student. */
function fullDoc(frame, theme, orient, kind) {
  return {
    kind, frame, theme, orient, seal: true, inst: 'תלמוד תורה "אור התורה"', place: 'ירושלים', dateMode: 'both',
    lead: 'מוענקת בזאת לתלמיד היקר', body: 'על התמדה נפלאה בלימוד.\nיישר כח!', year: 'שנת הלימודים תשפ״ו',
    sigs: [{ name: 'הרב ישראל ישראלי', role: 'המלמד' }, { name: 'הרב יעקב יעקבי', role: 'המנהל' },
      { name: 'הרב דן לוי', role: 'המפקח' }],
    // A landscape page leaves room for a short table above the note.
    subjects: [{ id: 'a', name: 'חומש' }, { id: 'b', name: 'משנה' }, { id: 'c', name: 'חשבון' }].slice(0, orient === 'land' ? 1 : 3),
    students: [
      { id: 's1', name: 'משה כהן', cls: 'ג׳1', grades: { a: 'מצוין', b: 'טוב מאוד' }, note: '{שם} היקר,\nכל הכבוד!' },
      { id: 's2', name: '', cls: 'ג׳1' },
      { id: 's3', name: LONG, cls: 'ג׳2', grades: { c: '95' } }
    ]
  };
}

/** Measures every page in the window: boxes in mm, stray text, name size, seals. */
function measure() {
  const mm = (px) => px * 25.4 / 96;
  const inside = (b, r, slack = 0.5) =>
    b.left >= r.left - slack && b.right <= r.right + slack && b.top >= r.top - slack && b.bottom <= r.bottom + slack;
  // The area the frame leaves free for the content.
  function free(pg) {
    const fx = pg.querySelector('.fx');
    if (fx) return fx.getBoundingClientRect();
    const bars = pg.querySelectorAll('.bar');
    const r = pg.getBoundingClientRect();
    if (bars.length) {
      const shadow = 3 * 96 / 25.4;
      return { left: bars[1].getBoundingClientRect().right + shadow, right: bars[0].getBoundingClientRect().left - shadow, top: r.top, bottom: r.bottom };
    }
    const fr = pg.querySelector('.fr');
    const f = fr.getBoundingClientRect();
    return { left: f.left + fr.clientLeft, top: f.top + fr.clientTop, right: f.right - fr.clientLeft, bottom: f.bottom - fr.clientTop };
  }
  return [...document.querySelectorAll('.pg')].map((pg) => {
    const r = pg.getBoundingClientRect();
    const room = free(pg);
    const content = pg.querySelector('.in');
    const offPage = [], offFrame = [];
    const walk = document.createTreeWalker(pg, NodeFilter.SHOW_TEXT);
    while (walk.nextNode()) {
      const n = walk.currentNode;
      if (!n.data.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      for (const b of range.getClientRects()) {
        if (!inside(b, r)) offPage.push(n.data);
        if (content.contains(n) && !inside(b, room)) offFrame.push(n.data);
      }
    }
    const nm = pg.querySelector('.nm');
    return {
      w: mm(r.width), h: mm(r.height), offPage, offFrame,
      overflows: pg.scrollHeight > pg.clientHeight + 1,
      name: nm ? { text: nm.textContent, px: parseFloat(getComputedStyle(nm).fontSize) } : null,
      who: pg.querySelector('.who b')?.textContent,
      seals: [...pg.querySelectorAll('.seal')].filter((s) => /^url\("data:image\/svg/.test(getComputedStyle(s).backgroundImage) &&
        Math.abs(s.getBoundingClientRect().height / s.getBoundingClientRect().width - 1.3) < 0.01).length,
      creditOnTop: (() => {
        pg.scrollIntoView();
        const c = pg.querySelector('.cr').getBoundingClientRect();
        const hit = document.elementFromPoint((c.left + c.right) / 2, (c.top + c.bottom) / 2);
        return !!hit && hit.closest('.cr') !== null;
      })()
    };
  });
}

/** Page count, page sizes (pt) and the number of bitmaps of a PDF from Chromium. */
function pdfPages(buf) {
  const s = buf.toString('latin1');
  const boxes = [...s.matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g)].map((m) => [+m[1], +m[2]]);
  const count = (s.match(/\/Type\s*\/Page(?!s)/g) || []).length;
  const images = (s.match(/\/Subtype\s*\/Image/g) || []).length;
  return { count, boxes, images };
}

async function show(job) {
  await showKit(page, job);
}

/** The number of @font-face rules of a font choice. */
const rules = (font) => Core.fontCSS(font).split('@font-face').length - 1;

test('every frame, theme, orientation and kind prints as whole A4 pages', async (t) => {
  for (const frame of Object.keys(Core.FRAMES)) {
    await t.test(frame, async () => {
      for (const theme of Object.keys(Core.THEMES)) {
        for (const orient of ['land', 'port']) {
          for (const kind of ['cert', 'report']) {
            const what = [frame, theme, orient, kind].join(' ');
            const land = orient === 'land';
            await page.setViewportSize({ width: land ? 1123 : 794, height: land ? 794 : 1123 });
            await show({ doc: fullDoc(frame, theme, orient, kind), only: null, now: NOW });
            const pages = await page.evaluate(measure);
            assert.equal(pages.length, 2, what + ': one page per named student');
            for (const p of pages) {
              assert.ok(Math.abs(p.w - (land ? 297 : 210)) < 0.01 && Math.abs(p.h - (land ? 210 : 297)) < 0.01,
                what + ': page box ' + p.w + ' x ' + p.h);
              assert.deepEqual(p.offPage, [], what + ': text outside the page');
              assert.deepEqual(p.offFrame, [], what + ': text over the frame');
              assert.equal(p.overflows, false, what + ': content fits');
              assert.equal(p.seals, kind === 'cert' ? 1 : 0, what + ': seal');
              assert.ok(p.creditOnTop, what + ': credit line not covered');
            }
            if (kind === 'cert') {
              const want = [['משה כהן', land ? 42 : 32], [LONG, land ? 26 : 19.8]];
              assert.deepEqual(pages.map((p) => p.name.text), want.map((w) => w[0]));
              pages.forEach((p, i) => assert.ok(Math.abs(p.name.px - want[i][1] * PT) < 0.05, what + ': name size ' + p.name.px));
            } else {
              assert.deepEqual(pages.map((p) => p.who), ['משה כהן', LONG]);
            }
            const pdf = pdfPages(await page.pdf({ preferCSSPageSize: true }));
            assert.equal(pdf.count, 2, what + ': PDF pages');
            assert.equal(pdf.images, 0, what + ': frame and seal print as vectors');
            for (const [w, h] of pdf.boxes) {
              const [W, H] = land ? [841.89, 595.28] : [595.28, 841.89];
              assert.ok(Math.abs(w - W) < 1 && Math.abs(h - H) < 1, what + ': PDF page ' + w + ' x ' + h);
            }
          }
        }
      }
    });
  }
});

test('a single-student job and a job without names print exactly one page', async () => {
  const d = fullDoc('classic', 'navy', 'land', 'cert');
  for (const job of [{ doc: d, only: 's2' }, { doc: { ...d, students: [] } }, { doc: { ...d, students: [{ name: '' }] }, only: 'x' }]) {
    await show({ ...job, now: NOW });
    const pages = await page.evaluate(measure);
    assert.equal(pages.length, 1);
    assert.equal(pages[0].name.text, '\u00a0'.repeat(20));
    const width = await page.evaluate(() => document.querySelector('.nm').getBoundingClientRect().width);
    assert.ok(width > 40 * MM, 'an empty name still shows a line: ' + width);
    assert.equal(pdfPages(await page.pdf({ preferCSSPageSize: true })).count, 1);
  }
});

test('a report taller than the page stays on its own sheet, its note cut to what fits', async () => {
  const d = fullDoc('simple', 'navy', 'land', 'report');
  d.subjects = Array.from({ length: 30 }, (_, i) => ({ id: 'x' + i, name: 'מקצוע ' + (i + 1) }));
  d.students[0].note = 'שורה\n'.repeat(30);
  await show({ doc: d, now: NOW });
  const pages = await page.evaluate(measure);
  assert.equal(pages.length, 2);
  assert.equal(pages[0].overflows, false);
  assert.equal(pdfPages(await page.pdf({ preferCSSPageSize: true })).count, 2);
});

test('backgrounds print even when the printer would drop them', async () => {
  const zlib = await import('node:zlib');
  await show({ doc: { ...fullDoc('band', 'wine', 'land', 'cert') }, now: NOW });
  const pdf = (await page.pdf({ preferCSSPageSize: true, printBackground: false })).toString('latin1');
  const ops = new Set();
  for (const m of pdf.matchAll(/stream\r?\n([\s\S]*?)endstream/g)) {
    try {
      const z = zlib.inflateSync(Buffer.from(m[1], 'latin1')).toString('latin1');
      for (const c of z.match(/[\d.]+ [\d.]+ [\d.]+ rg/g) || []) ops.add(c);
    } catch { /* not a deflated stream */ }
  }
  const rg = (hex) => [1, 3, 5].map((i) => {
    const v = parseInt(hex.slice(i, i + 2), 16) / 255;
    return v === 1 ? '1' : v.toFixed(4).replace(/^0/, '').replace(/0+$/, '');
  }).join(' ') + ' rg';
  assert.ok(ops.has(rg(Core.THEMES.wine.paper)), 'paper colour printed: ' + [...ops].join(', '));
  assert.ok(ops.has(rg(Core.THEMES.wine.main)), 'band colour printed');
});

test('each font choice sets its Hebrew in its built-in face, and the credit line in Heebo, whatever the machine has', async () => {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const faces = { classic: /^FrankRuhlLibre-/, modern: /^Heebo-/, bold: /^Assistant[A-Za-z]*-(Bold|ExtraBold)$/ };
  for (const [font, face] of Object.entries(faces)) {
    for (const kind of ['cert', 'report']) {
      await show({ doc: { ...fullDoc('simple', 'navy', 'land', kind), font }, now: NOW });
      const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
      const blocks = kind === 'cert' ? ['.tt', '.nm', '.bd', '.sg'] : ['.rtt', '.tbl td', '.nt', '.sg'];
      for (const [selector, want] of [...blocks.map((b) => [b, face]), ['.cr', /^Heebo-Regular$/]]) {
        const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
        const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
        const used = fonts.filter((f) => f.glyphCount > 0);
        assert.ok(used.length > 0 && used.every((f) => f.isCustomFont && want.test(f.postScriptName)),
          font + ' ' + kind + ' ' + selector + ': ' + used.map((f) => f.postScriptName));
      }
    }
  }
  await cdp.detach();
});

test('the print kit puts its pages in only once their faces have loaded', async () => {
  // Before the kit's own script: the faces as the first page goes in.
  const watch = `<script>
    window.seen = null;
    new MutationObserver(() => {
      if (!window.seen && document.querySelector('.pg')) window.seen = [...document.fonts].map((f) => f.family + ' ' + f.status);
    }).observe(document, { childList: true, subtree: true });
  </script>`;
  for (const font of Object.keys(Core.FONTS)) {
    const p = await newPage(browser);
    try {
      await p.setContent(kitHTML({ doc: { ...fullDoc('simple', 'navy', 'land', 'cert'), font }, now: NOW }).replace('<script>', watch + '<script>'));
      await p.evaluate(() => window.kitFitted);
      const seen = await p.evaluate(() => window.seen);
      assert.equal(seen.length, rules(font), font + ': every face declared');
      assert.deepEqual(seen.filter((f) => !f.endsWith(' loaded')), [], font);
    } finally {
      await p.close();
    }
  }
});

test('the preview frame keeps its faces loaded from one drawing to the next, and a font choice asks for its own files alone', async () => {
  const p = await newPage(browser);
  try {
    await p.addScriptTag({ content: coreSource() });
    await p.evaluate(() => {
      const f = document.createElement('iframe');
      f.id = 'sf';
      f.setAttribute('sandbox', 'allow-same-origin');
      f.style.cssText = 'width:1123px;height:794px';
      document.body.appendChild(f);
    });
    const asked = [];
    p.on('request', (r) => { if (r.url().includes('/fonts/')) asked.push(new URL(r.url()).pathname); });
    for (const font of Object.keys(Core.FONTS)) {
      asked.length = 0;
      const files = [...new Set([...Core.fontCSS(font).matchAll(/url\(([^)]+)\)/g)].map((m) => m[1]))].sort();
      const job = { doc: { ...fullDoc('simple', 'navy', 'land', 'cert'), font }, now: NOW };
      const r = await p.evaluate(async (job) => {
        const d = document.getElementById('sf').contentDocument;
        const faces = () => [...d.fonts].map((f) => f.status);
        await Core.useFaces(d, job.doc.font);
        const first = [...d.fonts];
        const drawings = [];
        for (const only of ['s1', 's3', 's1']) {
          Core.showPages(d, Core.kitParts({ ...job, only }));
          // As the pages go in, before anything else runs.
          drawings.push({ faces: faces(), same: [...d.fonts].every((f, i) => f === first[i]), pages: d.querySelectorAll('.pg').length });
          await Core.fit(d.body);
        }
        return { drawings, mode: d.compatMode, dir: d.documentElement.dir };
      }, job);
      assert.equal(r.mode, 'CSS1Compat', font);
      assert.equal(r.dir, 'rtl', font);
      for (const dr of r.drawings) {
        assert.equal(dr.pages, 1, font);
        assert.ok(dr.faces.length === rules(font) && dr.faces.every((s) => s === 'loaded'), font + ': ' + dr.faces);
        assert.ok(dr.same, font + ': the same faces, not new ones to load again');
      }
      // This choice's files and no other, asked for no more than once a
      // face (the page's routes keep nothing in the browser's cache).
      assert.deepEqual([...new Set(asked)].sort(), files, font);
      assert.ok(asked.length <= rules(font), font + ': ' + asked);
    }
  } finally {
    await p.close();
  }
});

test('Hebrew words and the spaces, hyphens and no-break spaces between them are set from one file of each face', async () => {
  // Each file a page draws from is a font of its own in the PDF, and each
  // change between them a change of font in the text.
  const words = 'שלום עולם-ומלואו\u00a0יפה';
  const p = await newPage(browser);
  try {
    for (const font of Object.keys(Core.FONTS)) {
      for (const [text, files] of [[words, 1], [words + ' 2026.', 2]]) {
        await p.setContent('<!doctype html><html dir="rtl"><head><meta charset="utf-8"><style>' + Core.fontCSS(font) +
          'p{font-family:' + Core.FONTS[font] + '}</style></head><body><p>' + text + '</p></body></html>');
        await p.addScriptTag({ content: coreSource() });
        await p.evaluate(() => Core.fontsReady(document));
        const pdf = (await p.pdf()).toString('latin1');
        const fonts = new Set([...pdf.matchAll(/\/BaseFont\s*\/([A-Z]{6}\+[^\s/]+)/g)].map((m) => m[1]));
        assert.equal(fonts.size, files, font + ' "' + text + '": ' + [...fonts]);
      }
    }
  } finally {
    await p.close();
  }
});

/** Decodes screenshots in the browser and gives their pixels to `fn`. */
async function pixels(pngs, fn) {
  const helper = await browser.newPage();
  try {
    return await helper.evaluate(async ([srcs, body]) => {
      const data = [];
      for (const src of srcs) {
        const img = new Image();
        img.src = 'data:image/png;base64,' + src;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.width;
        c.height = img.height;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        data.push(g.getImageData(0, 0, c.width, c.height));
      }
      return new Function('images', body)(data);
    }, [pngs.map((b) => b.toString('base64')), fn]);
  } finally {
    await helper.close();
  }
}

test('the credit line stands out from whatever lies under it on every frame', async () => {
  for (const frame of Object.keys(Core.FRAMES)) {
    await page.setViewportSize({ width: 1123, height: 794 });
    await show({ doc: fullDoc(frame, 'navy', 'land', 'cert'), now: NOW, only: 's1' });
    const box = await page.evaluate(() => {
      const r = document.createRange();
      r.selectNodeContents(document.querySelector('.cr'));
      const b = r.getBoundingClientRect();
      return { x: b.left, y: b.top, width: b.width, height: b.height };
    });
    const shot = await page.screenshot({ clip: box, scale: 'device' });
    const contrast = await pixels([shot], `
      const d = images[0].data; let lo = 255, hi = 0;
      for (let i = 0; i < d.length; i += 4) {
        const l = 0.3 * d[i] + 0.59 * d[i + 1] + 0.11 * d[i + 2];
        lo = Math.min(lo, l); hi = Math.max(hi, l);
      }
      return hi - lo;`);
    assert.ok(contrast > 60, frame + ': credit contrast ' + contrast);
  }
});

test('the band of stars draws what its border image would, as vectors', async () => {
  // The band as it was once drawn: a border image of the star tile.
  const accent = Core.THEMES.navy.accent, main = Core.THEMES.navy.main;
  const tile = '<svg xmlns="http://www.w3.org/2000/svg" width="22" height="22" viewBox="0 0 22 22">' +
    '<polygon points="11,2 13.6,8.4 20,11 13.6,13.6 11,20 8.4,13.6 2,11 8.4,8.4" fill="' + accent + '"/>' +
    '<circle cx="11" cy="11" r="2" fill="' + main + '"/></svg>';
  const url = 'data:image/svg+xml,' + encodeURIComponent(tile);
  for (const orient of ['land', 'port']) {
    const kit = Core.kitParts({ doc: { frame: 'ornate', orient }, now: NOW });
    const [band] = cssImages(kit.css, '.f-ornate .fr');
    const orn = '<div class="orn" style="background:url(&quot;data:image/svg+xml,' + encodeURIComponent(band.svg) +
      '&quot;) 0 0/100% 100% no-repeat"></div>';
    const [w, h] = orient === 'land' ? [297, 210] : [210, 297];
    const inset = 9 + 0.6 + 2;
    const size = 'width:' + (w - 2 * inset) + 'mm;height:' + (h - 2 * inset) + 'mm';
    const view = { width: Math.ceil((w - 2 * inset) * MM) + 20, height: Math.ceil((h - 2 * inset) * MM) + 20 };
    const p = await browser.newPage({ viewport: view, deviceScaleFactor: 2 });
    const shots = [];
    for (const inner of ['<div style="position:absolute;inset:0;border:11px solid transparent;border-image:url(&quot;' +
      url + '&quot;) 7 round"></div>', orn]) {
      await p.setContent('<style>body{margin:0;background:#fff}.orn{position:absolute;inset:0}</style>' +
        '<div style="position:absolute;left:10px;top:10px;' + size + '">' + inner + '</div>');
      shots.push(await p.screenshot());
    }
    await p.close();
    const [ink, differ] = await pixels(shots, `
      const [a, b] = images.map((im) => im.data);
      let ink = 0, differ = 0;
      for (let i = 0; i < a.length; i += 4) {
        const inkA = a[i] + a[i + 1] + a[i + 2] < 600, inkB = b[i] + b[i + 1] + b[i + 2] < 600;
        if (inkA || inkB) ink++;
        if (inkA !== inkB) differ++;
      }
      return [ink, differ];`);
    assert.ok(ink > 10000, orient + ': the band is drawn (' + ink + ' px)');
    assert.ok(differ / ink < 0.12, orient + ': ' + differ + ' of ' + ink + ' inked pixels differ');
  }
});

test('the print kit page script runs Core as the program inlines it', async () => {
  // The script must stand alone in a page (no module system) and define Core.
  await page.setContent('<script>' + coreSource() + '</script>');
  const kind = await page.evaluate(() => typeof Core.kitParts + typeof window.Core + typeof module);
  assert.equal(kind, 'functionobjectundefined');
});
