// Pages that fit their content, in real Chromium: content at the model's
// limits stays inside the content area without overlaps and never under
// the type floor; pages that fitted before are unchanged to the pixel; the
// editor's script-free preview shows the same steps as the print kit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, newPage, showKit, showUnfitted, findChromium } from './browser.mjs';
import { loadCore, coreSource } from './core-loader.mjs';
import { fullCert, fullReport, SIGNERS, arWords } from './extremes.mjs';
import { sampleJobs, pageHashes, viewport, readShots, SHOTS_PATH, RECORD_SHOTS } from './page-shots.mjs';

const Core = loadCore();
// The blocks fitting checks, each to lie in the content layer clear of the
// others: every block the fitting measures, but the stamp, which is put over
// the first signer's line as a stamp is.
const AUDITED = Core.BLOCKS.filter((b) => b.fit && b.key !== 'stamp').map((b) => '.in .' + b.cls).join(',');
const NOW = new Date(2026, 0, 9, 12).getTime();
const FLOOR_PX = 9 * 96 / 72;

let browser, page;

before(async () => {
  assert.ok(findChromium(), 'Chromium must be installed (Debian package "chromium")');
  browser = await launch();
  page = await newPage(browser);
});

after(async () => {
  await browser?.close();
});

/**
 * Checks every page in the window, on its own terms (not Core's): blocks
 * of content inside the content layer, clear of each other and of the
 * classic frame's corner drawings, text at or above the floor, and, on a
 * page of which nothing was cut, every line of text inside its block.
 * Gives one list of faults per page.
 */
function audit([cutPages, floorPx, audited]) {
  const px = 96 / 25.4;
  const faults = [];
  const pages = [...document.querySelectorAll('.pg')];
  pages.forEach((pg, n) => {
    const bad = [];
    const o = pg.getBoundingClientRect();
    const rel = (b) => ({ l: b.left - o.left, t: b.top - o.top, r: b.right - o.left, b: b.bottom - o.top });
    const area = rel(pg.querySelector('.in').getBoundingClientRect());
    const within = (b, a) => b.l >= a.l - 0.5 && b.r <= a.r + 0.5 && b.t >= a.t - 0.5 && b.b <= a.b + 0.5;
    const meet = (a, b) => Math.min(a.r, b.r) - Math.max(a.l, b.l) > 0.5 && Math.min(a.b, b.b) - Math.max(a.t, b.t) > 0.5;
    const art = [];
    if (pg.classList.contains('f-classic')) {
      // Corner squares of 21 mm, 4 mm inside the 2.2 mm border of the
      // layer 9 mm in, drawn on 60 units: their lines run along the
      // square's outer 12.6 units, out to 56 units along the head and foot.
      const W = pg.offsetWidth, H = pg.offsetHeight, e = (9 + 2.2 + 4) * px, s = 21 * px;
      const band = s * 12.6 / 60, reach = s * 56 / 60;
      for (const top of [true, false]) {
        for (const left of [true, false]) {
          const x = left ? e : W - e - reach, y = top ? e : H - e - band;
          art.push({ l: x, r: x + reach, t: y, b: y + band });
        }
      }
    }
    const blocks = [...pg.querySelectorAll(audited)]
      .filter((el) => el.offsetWidth || el.offsetHeight);
    const boxes = blocks.map((el) => [el.className, rel(el.getBoundingClientRect())]);
    for (const [name, b] of boxes) if (!within(b, area)) bad.push(name + ' outside the content area');
    // What is drawn in the footer: its text and the signing lines.
    const ink = [...pg.querySelectorAll('.sl')].map((l) => ({ ...rel(l.getBoundingClientRect()), t: rel(l.getBoundingClientRect()).b - 1 }));
    const texts = document.createTreeWalker(pg.querySelector('.ft'), NodeFilter.SHOW_TEXT);
    while (texts.nextNode()) {
      const r = document.createRange();
      r.selectNodeContents(texts.currentNode);
      for (const b of r.getClientRects()) ink.push(rel(b));
    }
    for (const b of ink) for (const a of art) if (meet(a, b)) bad.push('footer over a corner');
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        if (meet(boxes[i][1], boxes[j][1])) bad.push(boxes[i][0] + ' overlaps ' + boxes[j][0]);
      }
    }
    const walk = document.createTreeWalker(pg.querySelector('.in'), NodeFilter.SHOW_TEXT);
    while (walk.nextNode()) {
      const t = walk.currentNode;
      if (!t.data.trim() || !t.parentElement.offsetParent) continue;
      const size = parseFloat(getComputedStyle(t.parentElement).fontSize);
      if (size < floorPx - 0.01) bad.push('text at ' + size + 'px: ' + t.data.slice(0, 20));
      if (cutPages.includes(n)) continue;
      const r = document.createRange();
      r.selectNodeContents(t);
      const home = rel(t.parentElement.closest('.lg,.inst,.tt,.orl,.ld,.nm,.bd,.rtt,.yr,.who,.tbl,.nt,.sg,.seal,.dt').getBoundingClientRect());
      // Glyphs may stand taller than a tight line: the line's middle must
      // lie in its block, its ends inside the block's sides.
      for (const c of r.getClientRects()) {
        const b = rel(c), mid = (b.t + b.b) / 2;
        if (b.l < home.l - 1 || b.r > home.r + 1 || mid < home.t || mid > home.b) { bad.push('text outside its block: ' + t.data.slice(0, 20)); break; }
      }
    }
    const foot = pg.querySelectorAll('.ft .sg, .ft .dt');
    if (!foot.length) bad.push('no signatures or date');
    faults.push(bad);
  });
  return faults;
}

const signersOf = (say) => [0, 1, 2].map((i) => ({ name: say(60, i), role: say(60, i + 3) }));

// The extremes: every text at its limit, and a body no page can hold.
const EXTREMES = [
  ['certificate at its limits', (o) => fullCert(o), []],
  ['report at its limits', (o) => fullReport(o), []],
  ['certificate of 700 line breaks', (o) => fullCert({ ...o, body: 'שורה\n'.repeat(140) }), ['סוף הטקסט שמתחת לשם']],
  ['sample with three signers', (o) => ({ ...Core.sample('excel'), ...o, sigs: SIGNERS.map((s) => ({ name: s.name.slice(0, 30), role: s.role.slice(0, 30) })) }), []],
  // The same in Arabic, in its own faces.
  ['Arabic certificate at its limits', (o) => fullCert(o, arWords), []],
  ['Arabic report at its limits', (o) => fullReport(o, 1, arWords), []],
  ['Arabic certificate of 700 line breaks', (o) => fullCert({ ...o, body: 'سطر\n'.repeat(175) }, arWords), ['סוף הטקסט שמתחת לשם']],
  ['Arabic sample with three signers', (o) => ({ ...Core.sample('excelAr'), ...o,
    sigs: signersOf(arWords).map((s) => ({ name: s.name.slice(0, 30), role: s.role.slice(0, 30) })) }), []]
];

test('content at the limits stays inside the page, unoverlapped and legible, in every frame, font and orientation', async (t) => {
  const fonts = Object.keys(Core.FONTS);
  let f = 0;
  for (const frame of Object.keys(Core.FRAMES)) {
    for (const orient of ['land', 'port']) {
      // Each frame meets every font across the cases.
      for (const [what, make, mayCut] of EXTREMES) {
        const font = fonts[f++ % fonts.length];
        await t.test([what, frame, orient, font].join(', '), async () => {
          await page.setViewportSize(viewport(orient));
          const res = await showKit(page, { doc: make({ frame, orient, font }), now: NOW });
          const cut = res.flatMap((r, i) => (r.cut.length ? [i] : []));
          const faults = await page.evaluate(audit, [cut, FLOOR_PX, AUDITED]);
          assert.deepEqual(faults, res.map(() => []));
          // Only a body that no step can hold is cut, and then only the body.
          assert.deepEqual(res.map((r) => r.cut), res.map(() => mayCut));
        });
      }
    }
  }
});

test('pages that fit look exactly as before; the sample reports in landscape, and Arabic ones, are set tighter', async (t) => {
  const shots = readShots();
  const sameBrowser = shots.browser === browser.version();
  // MV_PIXELS=unfitted compares with this Chromium's own unfitted pages
  // even where the recording holds, to check that fallback itself.
  const forced = process.env.MV_PIXELS === 'unfitted';
  const stale = (what) => what + ' (' + SHOTS_PATH + '); if the new pages are the reference, record them again: ' + RECORD_SHOTS;
  const changed = [];
  const tighter = [];
  let fellBack = false;
  for (const { key, job } of sampleJobs(Core)) {
    await page.setViewportSize(viewport(job.doc.orient));
    const res = await showKit(page, job);
    const now = await pageHashes(page);
    const recorded = shots.pages[key];
    assert.equal(recorded?.length, now.length, stale(key + ': ' + (recorded ? recorded.length : 'no') + ' pages recorded, ' + now.length + ' drawn'));
    // An Arabic report's sample is set tighter in portrait too: its Naskh lines stand taller.
    if (job.doc.kind === 'report' && (job.doc.orient === 'land' || job.doc.lang === 'ar')) res.forEach((r, i) => tighter.push(key + ' ' + i));
    const unfitted = [];
    res.forEach((r, i) => {
      if (r.step || r.cols > 1 || r.cut.length) changed.push(key + ' ' + i);
      else unfitted.push(i);
    });
    const differs = unfitted.filter((i) => now[i] !== recorded[i]);
    if (!differs.length && !forced) continue;
    if (sameBrowser && !forced) {
      assert.fail(stale(key + ', page ' + (differs[0] + 1) + ' differs from its recorded pixels'));
    }
    // Another Chromium may draw other pixels: the same pages, drawn by it
    // in the same faces after the same waits but not fitted, are then the
    // reference for every page that needed no fitting.
    fellBack = true;
    await showUnfitted(page, job);
    const reference = await pageHashes(page);
    for (const i of unfitted) assert.equal(now[i], reference[i], key + ', page ' + (i + 1) + ' differs from its unfitted drawing');
  }
  if (fellBack) {
    t.diagnostic('pages recorded with Chromium ' + shots.browser + ', this is ' + browser.version() +
      (forced ? ' (MV_PIXELS=unfitted)' : '') + ': pages whose pixels differ from the recording were compared with this Chromium\'s own unfitted pages. ' +
      'To record this Chromium\'s pages: ' + RECORD_SHOTS);
  } else {
    t.diagnostic('every page that needed no fitting is the recorded one to the pixel (recorded with Chromium ' + shots.browser + ', this is ' + browser.version() + ')');
  }
  assert.deepEqual(changed, tighter);
});

test('the editor\'s script-free preview frame shows the steps the print kit prints', async () => {
  const d = fullReport({ orient: 'land', frame: 'classic' }, 3);
  d.students[1].note = 'קצר';
  d.students[2].note = 'שורה\n'.repeat(200);
  const job = { doc: d, only: null, now: NOW };
  const blocks = () => [...document.querySelectorAll('.pg')].map((pg) => {
    const o = pg.getBoundingClientRect();
    return [pg.className, [...pg.querySelectorAll('.in *')].filter((e) => e.getClientRects().length).map((e) => {
      const b = e.getBoundingClientRect();
      return [b.left - o.left, b.top - o.top, b.width, b.height];
    })];
  });
  await page.setViewportSize(viewport('land'));
  const printed = await showKit(page, job);
  const kitBoxes = await page.evaluate(blocks);

  // The editor: a scratch frame of its own to measure in, and the preview
  // frame, which may not run scripts, shown at a fraction of its size.
  await page.setContent('<!doctype html><html dir="rtl"><head><meta charset="utf-8"><script>' + coreSource() + '</script></head><body>' +
    '<iframe id="scratch" style="position:fixed;left:-5000px;top:0;width:1200px;height:900px;visibility:hidden"></iframe>' +
    '<iframe id="sf" name="sf" sandbox="allow-same-origin" style="width:1123px;height:794px;transform:scale(.4);transform-origin:top right"></iframe></body></html>');
  const shown = [];
  const notices = [];
  for (const st of d.students) {
    const r = await page.evaluate(async ([job, only]) => {
      const out = await Core.fitKit({ ...job, only }, document.getElementById('scratch').contentDocument);
      // Shown and awaited as the editor shows its preview.
      const sf = document.getElementById('sf').contentDocument;
      Core.showPages(sf, out.kit);
      await Core.fontsReady(sf);
      return out.misfits;
    }, [job, st.id]);
    notices.push(...r);
    const frame = page.frames().find((f) => f.parentFrame() && f.name() === 'sf');
    shown.push(...await frame.evaluate(blocks));
  }
  // The same steps, split and cut on every page, each box where the kit
  // has it: a frame lays a glyph of a loaded face out up to a pixel apart
  // from another frame, never a line apart.
  const near = (a, b) => a.length === b.length && a.every((box, i) => box.every((v, j) => Math.abs(v - b[i][j]) <= 1));
  assert.deepEqual(shown.map((p) => p[0]), kitBoxes.map((p) => p[0]));
  shown.forEach((p, i) => assert.ok(near(p[1], kitBoxes[i][1]), 'page ' + (i + 1) + ' is laid out as printed'));
  assert.deepEqual(printed.map((r) => r.cut.length > 0), [false, false, true]);
  assert.deepEqual(notices.map((m) => [m.id, m.name, m.cut]), [[d.students[2].id, d.students[2].name, ['סוף "הערה אישית"']]]);
  assert.ok(notices[0].text.includes(d.students[2].name) && notices[0].text.includes('הערה אישית'), notices[0].text);
});

test('a fitting superseded by a later one on the same scratch frame gives nothing', async () => {
  await page.setContent('<!doctype html><html><head><script>' + coreSource() + '</script></head><body><iframe id="s"></iframe></body></html>');
  const [first, second] = await page.evaluate(async (d) => {
    const s = document.getElementById('s').contentDocument;
    return Promise.all([Core.fitKit({ doc: d }, s), Core.fitKit({ doc: { ...d, orient: 'port' } }, s)]);
  }, fullCert());
  assert.equal(first, null);
  assert.equal(second.kit.pages, 1);
  assert.deepEqual(second.misfits, []);
});
