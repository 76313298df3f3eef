// The Word description of print jobs (web/word.js) against the engine's own
// texts: the same students, one section each in the page's size, the
// placeholders filled, the date line as printed, the signers at the foot in
// the footer's order, the grade tables as the page split them, each picture
// once in the table.
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { describe, test } from 'node:test';
import { loadCore } from './core-loader.mjs';
import { loadWord } from './word-loader.mjs';
import { fullCert, fullReport } from './extremes.mjs';
import { classes, parse } from './html-tree.mjs';

const Core = loadCore();
const Word = loadWord(Core);
const NOW = Date.UTC(2026, 11, 18, 10);

/** The text of a block: a paragraph's runs; a table's cells by "|", rows by "\n", a cell's blocks by "/". */
function texts(b) {
  if (b.t === 'table') return b.rows.map((r) => r.map((c) => (c.blocks ?? []).map(texts).filter(Boolean).join('/')).join('|')).join('\n');
  return (b.runs ?? []).map((r) => r.text ?? '[img]').join('');
}
/** Every block of a section, tables and what their cells hold, in reading order. */
function flat(blocks) {
  return blocks.flatMap((b) => [b, ...(b.t === 'table' ? b.rows.flat().flatMap((c) => flat(c.blocks ?? [])) : [])]);
}
const pageOf = (w, i = 0) => w.sections[i].blocks[0];
const paras = (w, i = 0) => flat(w.sections[i].blocks).filter((b) => b.t === 'p').map(texts).filter(Boolean);
const foot = (w, i = 0) => pageOf(w, i).rows.at(-1)[0];
/** The foot's cells from the right: each signer's name/role, '' for the date cell. */
const signerRow = (w) => {
  const t = foot(w).blocks[0];
  return t.rows[0].map((c) => flat(c.blocks).filter((b) => b.t === 'table').map((s) => s.rows[0].map((x) => texts({ t: 'p', runs: x.blocks.flatMap((p) => p.runs) })).join('+')).join('') ||
    (flat(c.blocks).some((b) => texts(b) === 'תאריך') ? '' : '-'));
};

/** A PNG header of the given pixel size (enough for its size to be read). */
function pngHead(w, h) {
  const b = Buffer.alloc(33);
  Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex').copy(b);
  b.writeUInt32BE(w, 16);
  b.writeUInt32BE(h, 20);
  return 'data:image/png;base64,' + b.toString('base64');
}

function cert(over = {}) {
  const d = Core.sample('excel');
  Object.assign(d, { lead: 'לכבוד {שם} מכיתה {כיתה}', place: 'ירושלים', dateMode: 'greg' }, over);
  return d;
}

describe('certificates', () => {
  test('one section per named student in the page\'s size and face, texts filled, date line and credit as printed', () => {
    const d = cert();
    d.students = [{ id: 'a', name: 'משה כהן', cls: 'ג׳' }, { id: 'b', name: '' }, { id: 'c', name: 'דוד לוי', cls: '' }];
    const w = Word.describe({ doc: d, now: NOW });
    assert.equal(w.sections.length, 2);
    assert.deepEqual(w.blocks, []);
    assert.deepEqual([w.credit, w.title, w.font], [Core.CREDIT, d.title, 'Frank Ruhl Libre']);
    assert.deepEqual([w.page.w, w.page.h], [16838, 11906], 'A4 landscape, as certificates print');
    const all = paras(w).concat(paras(w, 1));
    assert.ok(all.includes('לכבוד משה כהן מכיתה ג׳'));
    assert.ok(all.includes('לכבוד דוד לוי מכיתה '));
    assert.ok(all.includes(Core.resolveGender(Core.doc(d).body, '')), 'students without a gender get the body as written, braces as both forms');
    const date = 'ירושלים, ' + Core.dateText(Core.doc(d), new Date(NOW));
    assert.equal(all.filter((t) => t === date).length, 2);
    const title = flat(w.sections[0].blocks).find((b) => texts(b) === d.title);
    assert.deepEqual([title.align, title.runs[0].b, title.runs[0].color, title.runs[0].half],
      ['center', true, Core.THEMES[d.theme].main.slice(1).toUpperCase(), 92]);
    const name = flat(w.sections[0].blocks).find((b) => texts(b) === 'משה כהן');
    assert.equal(name.under, Core.THEMES[d.theme].accent.slice(1).toUpperCase(), 'the name has its line');
  });

  test('orientation, size and face follow the document', () => {
    for (const [over, size, font] of [[{ orient: 'port' }, [11906, 16838], 'Frank Ruhl Libre'], [{ orient: 'land', font: 'modern' }, [16838, 11906], 'Heebo'],
      [{ kind: 'report', font: 'bold', orient: 'port' }, [11906, 16838], 'Assistant ExtraBold']]) {
      const w = Word.describe({ doc: cert(over) });
      assert.deepEqual([w.page.w, w.page.h, w.font], [...size, font], JSON.stringify(over));
      const page = pageOf(w);
      assert.ok(page.exact && page.border === 'none');
      const room = (size[1] - w.page.top - w.page.bottom);
      const sum = page.heights.reduce((a, b) => a + b, 0);
      assert.ok(sum < room && sum > room - 100, `the page's rows fill its content layer: ${sum} of ${room}`);
    }
  });

  test('one student: one page, named in the title; no name: a line to write on', () => {
    const d = cert();
    d.students = [{ id: 'a', name: 'משה כהן' }, { id: 'b', name: '' }];
    const one = Word.describe({ doc: d, only: 'a' });
    assert.deepEqual([one.sections.length, one.title], [1, d.title + ' - משה כהן']);
    const blank = Word.describe({ doc: d, only: 'b' });
    assert.equal(blank.title, d.title);
    assert.ok(flat(blank.sections[0].blocks).some((b) => texts(b) === '\u00a0'.repeat(20) && b.runs[0].b && b.under));
  });

  test('signers and date at the foot in the order of the printed footer', () => {
    const s = (name, role) => ({ name, role });
    const cases = [
      { sigs: [], want: ['', '-', '-'] },
      { sigs: [s('א', 'מלמד')], want: ['אמלמד', '-', ''] },
      { sigs: [s('א', 'מלמד'), s('', 'מנהל'), s('ג', '')], want: ['אמלמד', '', 'מנהל+ג'] },
      { sigs: [s('', ''), s('ב', 'מנהל')], want: ['במנהל', '-', ''] },
    ];
    for (const c of cases) {
      const w = Word.describe({ doc: cert({ sigs: c.sigs, seal: false }), now: NOW });
      assert.equal(foot(w).valign, 'bottom');
      assert.deepEqual(signerRow(w), c.want, JSON.stringify(c.sigs));
      assert.ok(flat(foot(w).blocks).every((b) => b.t !== 'table' || b.border === 'none'), 'no boxed grid');
    }
    const none = Word.describe({ doc: cert({ sigs: [], dateMode: 'none', place: '', seal: false }), now: NOW });
    assert.equal(flat(foot(none).blocks).filter((b) => b.t === 'table').length, 0);
  });

  test('the foot as printed: a cell of two signers twice as wide as one of one, the page\'s lift kept below', () => {
    const s = (name) => ({ name, role: 'תפקיד' });
    const twips = (t) => t.cols.reduce((a, b) => a + b, 0);
    for (const [sigs, shares] of [[[s('א'), s('ב')], [1, 1]], [[s('א'), s('ב'), s('ג')], [1, 2]]]) {
      const t = foot(Word.describe({ doc: cert({ sigs }), now: NOW })).blocks[0];
      const [first, , last] = t.cols;
      assert.ok(Math.abs(last / first - shares[1] / shares[0]) < 0.01, `${sigs.length} signers: ${t.cols}`);
      assert.ok(Math.abs(twips(t) - Math.round(237 * 72 / 25.4 * 20)) < 3, 'the foot spans the content layer');
    }
    const fit = { step: 2, cols: 1, type: 0.86, space: 0.7, rows: [25, 120, 40] };
    const plain = foot(Word.describe({ doc: cert(), fits: [fit] })).blocks;
    const lifted = foot(Word.describe({ doc: cert(), fits: [{ ...fit, lift: 2.8 }] })).blocks;
    assert.equal(plain.length, 1);
    assert.equal(plain[0].heights, undefined, 'no lift, no row for it');
    // The lift is a last row of the foot's table, empty cells of its height
    // under rows of their own heights, not a paragraph after the table.
    assert.equal(lifted.length, 1);
    const [table] = lifted;
    assert.deepEqual(table.rows.slice(0, -1), plain[0].rows, 'the foot\'s row unchanged');
    assert.deepEqual([table.exact, table.heights], [true, [0, Math.round(2.8 * 72 / 25.4 * 20)]]);
    assert.ok(table.rows.at(-1).every((c) => c.blocks.every((b) => b.t === 'p' && !b.runs.length)), 'the lift row is empty');
  });

  test('the foot where the page measured it: its cells at the printed places, the gaps empty cells; a measure out of order is left', () => {
    const mmTw = (mm) => Math.round(mm * 72 / 25.4 * 20);
    const sigs = [{ name: 'א', role: 'ב' }, { name: 'ג', role: 'ד' }];
    // Landscape: the content layer runs from 30 to 267 mm; cells from the right.
    const boxes = [[190, 170, 70, 15], [130, 175, 40, 10], [40, 170, 70, 15]];
    const t = foot(Word.describe({ doc: cert({ sigs }), now: NOW, fits: [{ step: 0, foot: boxes }] })).blocks[0];
    assert.equal(t.rows[0].length, 5);
    assert.deepEqual(t.rows[0].filter((c, i) => i % 2).map((c) => c.blocks[0].runs), [[], []], 'the gaps hold nothing');
    const [right, gap1, mid, gap2, left] = t.cols;
    assert.deepEqual([right, left], [mmTw(267 - 190), mmTw(110 - 30)], 'the side cells reach the layer\'s edges from the printed ones');
    assert.ok(mid > mmTw(40) && mid <= mmTw(41.1) && Math.abs(gap1 - gap2) <= 1, `the middle cell a hair wider than printed: ${t.cols}`);
    // Signers as wide as printed (a share of the cell, at most 62 mm), the
    // cell's 6 mm between two, centred: the margins and gaps empty columns.
    const three = foot(Word.describe({ doc: cert({ sigs: [...sigs, { name: 'ה', role: 'ו' }] }), now: NOW, fits: [{ step: 0, foot: boxes }] })).blocks[0];
    for (const [cell, width, want, count] of [[t.rows[0][0], 77, [7.5, 62, 7.5], 1], [three.rows[0][4], 80, [37, 6, 37], 2]]) {
      const signer = cell.blocks[0];
      assert.deepEqual(signer.cols, want.map(mmTw), `${width} mm: ${signer.cols}`);
      const kept = signer.rows[0].filter((c) => c.blocks.some((b) => b.runs.length));
      assert.equal(kept.length, count, 'the signers in their columns');
      assert.ok(kept.every((c) => c.blocks.every((b) => !b.indent)), 'a signer\'s column is its width, without indents');
    }
    const bad = foot(Word.describe({ doc: cert({ sigs }), now: NOW, fits: [{ step: 0, foot: [boxes[2], boxes[1], boxes[0]] }] })).blocks[0];
    assert.equal(bad.rows[0].length, 3, 'cells out of order leave the estimate');
    const odd = foot(Word.describe({ doc: cert({ sigs }), now: NOW, fits: [{ step: 0, foot: 'x', head: [1], trs: [[-1]] }] })).blocks[0];
    assert.equal(odd.rows[0].length, 3, 'what is not a measure is left');
  });

  test('pictures: the logo once in the table for every page, in its proportions; backgrounds once per drawing', () => {
    const d = cert({ logo: pngHead(400, 100) });
    const w = Word.describe({ doc: d, backs: [pngHead(10, 7), pngHead(10, 7), pngHead(10, 8)] });
    assert.equal(w.sections.length, 3);
    assert.deepEqual(w.pics.map((p) => p.src), [d.logo, pngHead(10, 7), pngHead(10, 8)]);
    const logos = w.sections.map((s) => flat(s.blocks).flatMap((b) => b.runs ?? []).find((r) => r.pic));
    assert.ok(logos.every((r) => r.pic === w.pics[0].id && r.w === 170 && r.h === 43), JSON.stringify(logos[0]));
    assert.deepEqual(w.sections.map((s) => s.bg), [w.pics[1].id, w.pics[1].id, w.pics[2].id]);
    for (const logo of ['data:image/webp;base64,UklGRiQAAABXRUJQ', 'data:image/png;base64,' + zlib.deflateSync(Buffer.from('x')).toString('base64')]) {
      assert.deepEqual(Word.describe({ doc: cert({ logo }) }).pics, [], 'a picture Word cannot hold is not described');
    }
    const jpeg = 'data:image/jpeg;base64,' + Buffer.from('ffd8ffe000104a46494600010100000100010000ffc0001108002000400301220002110103110100', 'hex').toString('base64');
    assert.deepEqual(Word.pictureSize(jpeg, 170, 62), { w: 124, h: 62 });
  });

  test('the stamp floats over each page, once in the table: where the page measured it, else where the print puts it', () => {
    const stamp = pngHead(40, 20);
    const MM = 72 / 25.4;
    const floating = (w, i = 0) => flat(w.sections[i].blocks).flatMap((b) => b.runs ?? []).filter((r) => r.at);
    const two = cert({ stamp }).sigs.slice(0, 2);
    for (const [name, sigs, right] of [['two signers', two, true], ['one signer', two.slice(0, 1), true], ['no signer', [], false]]) {
      for (const orient of ['land', 'port']) {
        const what = `${name}, ${orient}`;
        const w = Word.describe({ doc: cert({ stamp, sigs, orient }), now: NOW });
        assert.deepEqual(w.pics.map((p) => p.src), [stamp], `${what}: sent once, as stored`);
        const [pw, ph] = [w.page.w / 20, w.page.h / 20];
        w.sections.forEach((_, i) => {
          const runs = flat(w.sections[i].blocks).flatMap((b) => b.runs ?? []).filter((r) => r.pic === w.pics[0].id);
          assert.deepEqual(runs, floating(w, i), `${what}: drawn only as a floating picture`);
          assert.equal(runs.length, 1, `${what}, page ${i + 1}`);
          const r = runs[0];
          assert.equal(r.w, 2 * r.h, `${what}: in its proportions`);
          // The print's side is 24 mm on a certificate's page as drawn, 22 mm standing.
          assert.equal(r.w, Math.round((orient === 'land' ? 24 : 22) * MM), what);
          // Over the first signer's cell (the page's right side), else the last cell (its left), near the foot.
          const [cx, cy] = [r.at[0] + r.w / 2, r.at[1] + r.h / 2];
          assert.equal(cx > pw / 2, right, `${what}: x ${cx} of ${pw}`);
          assert.ok(cy > ph - 60 * MM && r.at[1] + r.h < ph - 17 * MM, `${what}: y ${cy} of ${ph}`);
        });
      }
    }
    const d = cert({ stamp });
    d.students = d.students.slice(0, 2);
    const box = [100, 150, 20, 10];
    const estimated = floating(Word.describe({ doc: d }))[0];
    for (const [bad, stamps] of [[false, [box, box]], [true, [[1, 2, 3], [-1, 150, 20, 10]]], [true, [[100, 150, 0, 10], [100, 'x', 20, 10]]]]) {
      const w = Word.describe({ doc: d, fits: stamps.map((s) => ({ step: 0, stamp: s })) });
      for (const i of [0, 1]) {
        // A 40 x 20 picture contained in 20 x 10 mm, centred: it fills the box.
        assert.deepEqual(floating(w, i)[0], bad ? estimated : { pic: 'p1', w: 57, h: 28, at: [Math.round(100 * MM), Math.round(150 * MM)] },
          `${JSON.stringify(stamps[i])}, page ${i + 1}`);
      }
    }
    const tall = floating(Word.describe({ doc: d, fits: [{ stamp: [100, 150, 20, 20] }] }))[0];
    assert.deepEqual([tall.w, tall.h, tall.at], [57, 28, [Math.round(100 * MM), Math.round(150 * MM + (20 * MM - 28) / 2)]], 'contained in a square, centred');
    assert.deepEqual(Word.describe({ doc: cert({ stamp: 'data:image/webp;base64,UklGRiQAAABXRUJQ' }) }).pics, [], 'a stamp Word cannot hold');
  });

  test('a page set tighter by fitting is set at the same step', () => {
    const d = cert();
    d.students = [{ id: 'a', name: 'משה כהן' }];
    const plain = Word.describe({ doc: d });
    const fit = { step: 4, cols: 1, type: 0.72, space: 0.45, rows: [20, 120, 30], name: 40 };
    const tight = Word.describe({ doc: d, fits: [fit] });
    const size = (w) => flat(w.sections[0].blocks).find((b) => texts(b) === d.title).runs[0].half;
    assert.deepEqual([size(plain), size(tight)], [92, Math.round(46 * 0.72 * 2)]);
    assert.deepEqual(pageOf(tight).heights.slice(0, 1).concat(pageOf(tight).heights.slice(2)), [20, 30].map((mm) => Math.round(mm * 72 / 25.4 * 20)));
  });
});

describe('reports', () => {
  function report(over = {}) {
    const d = Core.sample('report');
    d.subjects = [{ id: 'm', name: 'משנה' }, { id: 'x', name: '' }, { id: 'h', name: 'חשבון' }];
    d.students = [
      { id: 'a', name: 'משה', cls: 'ג׳', grades: { m: 'מצוין', x: 'לא יודפס', h: '90' }, note: '{שם} היקר' },
      { id: 'b', name: 'יוסף', grades: { m: 'טוב' } },
    ];
    return Object.assign(d, over);
  }
  const grades = (w, i = 0) => flat(w.sections[i].blocks).filter((b) => b.t === 'table' && b.head);

  test('measured: the head\'s picture and school name side by side as printed, the grade rows at least as high', () => {
    const logo = pngHead(40, 40);
    const head = [[120, 25, 16, 16], [70, 28, 45, 8]];  // portrait: the layer runs from 27 to 183 mm
    const w = Word.describe({ doc: report({ logo }), now: NOW, fits: [{ step: 0, head, trs: [[9, 8.5, 8.5]] }] });
    const row = pageOf(w).rows[0][0].blocks[0];
    assert.equal(row.t, 'table');
    const mm = (t) => Math.round(t / (72 / 25.4 * 20) * 10) / 10;
    assert.deepEqual(row.cols.map(mm), [183 - 136, 16, 120 - 115, 156 - 47 - 16 - 5]);
    const [, pic, , text] = row.rows[0];
    assert.equal(pic.blocks[0].runs[0].pic, w.pics[0].id);
    assert.deepEqual(text.blocks[0].runs.map((r) => r.text), [Core.sample('report').inst], 'the name without the space that set it off');
    assert.deepEqual([row.exact, row.heights.map(mm), pic.valign, text.valign], [true, [16], 'top', 'center'],
      'as high as printed, the name centred on the picture');
    assert.deepEqual(grades(w)[0].heights.map(mm), [9, 8.5, 8.5]);
    // Rows the page did not measure as many as Word's keep their own heights.
    assert.equal(grades(Word.describe({ doc: report(), now: NOW, fits: [{ step: 0, trs: [[9]] }] }))[0].heights, undefined);
  });

  test('student line, grade table with a header row, note filled', () => {
    const w = Word.describe({ doc: report({ scale: 'num' }), now: NOW });
    assert.equal(w.sections.length, 2);
    assert.deepEqual([w.page.w, w.page.h], [11906, 16838]);
    assert.ok(paras(w).includes('שם התלמיד: משה\u2003\u2003כיתה: ג׳'));
    assert.ok(paras(w, 1).includes('שם התלמיד: יוסף'));
    assert.deepEqual([0, 1].map((i) => texts(grades(w, i)[0])), ['מקצוע|ציון\nמשנה|מצוין\nחשבון|90', 'מקצוע|ציון\nמשנה|טוב\nחשבון|']);
    assert.ok(paras(w).includes('משה היקר') && paras(w).includes(Core.doc(report()).noteLabel));
    assert.ok(!paras(w, 1).some((t) => t.includes('היקר')), 'no note box for a student without a note');
    assert.equal(texts(grades(Word.describe({ doc: report() }))[0]).split('\n')[0], 'מקצוע|הערכה');
  });

  test('a long table split side by side as the page split it', () => {
    const d = report();
    d.subjects = Array.from({ length: 30 }, (_, i) => ({ id: 's' + i, name: 'מקצוע ' + i }));
    d.students = [{ id: 'a', name: 'משה', grades: {} }];
    for (const cols of [1, 2, 3]) {
      const parts = grades(Word.describe({ doc: d, fits: [{ step: 6, cols, type: 0.58, space: 0.28 }] }));
      assert.deepEqual(parts.map((t) => t.rows.length - 1), Array(cols).fill(30 / cols), `${cols} tables`);
      assert.ok(parts.every((t) => t.rows[0].every((c) => c.shade)), 'each with its header row');
    }
  });

  test('no named subject: no grade table; no name: underscores', () => {
    const d = report({ subjects: [{ id: 'x', name: '' }] });
    d.students = [{ id: 'a', name: '' }];
    const w = Word.describe({ doc: d });
    assert.equal(grades(w).length, 0);
    assert.ok(paras(w).includes('שם התלמיד: ' + '_'.repeat(15)));
  });
});

describe('every block of the page in Word', () => {
  const STAMP = 'data:image/png;base64,' + Buffer.from(pngHead(40, 40).split(',')[1], 'base64').toString('base64');
  const BY_CLS = new Map(Core.BLOCKS.map((b) => [b.cls, b]));
  const spaced = (t) => t.normalize('NFC').split(/\s+/).filter(Boolean);

  /** A page's content texts in page order, each word with the block it is drawn in. */
  function printed(pg) {
    const out = [];
    const walk = (n, block) => {
      const own = classes(n).map((c) => BY_CLS.get(c)).find(Boolean);
      for (const k of n.kids) {
        if (typeof k === 'string') spaced(k).forEach((word) => out.push({ word, block: (own ?? block)?.key ?? '?' }));
        else walk(k, own ?? block);
      }
    };
    walk(pg.kids.find((k) => typeof k !== 'string' && classes(k).includes('in')), null);
    return out;
  }
  /** Every word of a section's runs, in the order Word reads them. */
  const written = (section) => flat(section.blocks).flatMap((b) => (b.runs ?? []).flatMap((r) => spaced(r.text ?? '')));

  const docs = [
    ...Object.keys(Core.PRESETS).flatMap((k) => ['land', 'port'].map((orient) => [`${k} ${orient}`, { ...Core.sample(k), orient }])),
    ['every text at its limit, a stamp, signature pictures', fullCert({ stamp: STAMP, sigs: fullCert().sigs.map((g) => ({ ...g, pic: STAMP })) })],
    ['a stamp and no signer', { ...Core.sample('excel'), sigs: [], stamp: STAMP }],
    ['30 subjects, a note, three signers and a stamp', fullReport({ stamp: STAMP }, 2)],
  ];

  test('each word a page prints is in its Word page, in the same order', () => {
    for (const [name, d] of docs) {
      for (const fits of [[], Array(3).fill({ step: 6, cols: 2 })]) {
        const job = { doc: Core.doc(d), now: NOW, fits };
        const pages = parse(Core.kitParts(job).body).kids;
        const w = Word.describe(job);
        assert.equal(w.sections.length, pages.length, name);
        pages.forEach((pg, i) => {
          const words = written(w.sections[i]);
          let at = 0;
          for (const { word, block } of printed(pg)) {
            at = words.indexOf(word, at);
            assert.ok(at >= 0, `${name}, page ${i + 1}, step ${fits.length ? 6 : 0}: "${word}" of the ${block} block is not in Word`);
            at++;
          }
        });
      }
    }
  });

  // What the print sets at weight 800 Word sets in the heavy face the file
  // carries (the 800 files as a family's bold), so that it weighs as much.
  test('the print\'s heaviest texts in the heavy face\'s bold, the rest in the page\'s face', () => {
    const heavyIn = (css) => new Set([...css.matchAll(/\.([a-z]+)\{[^}]*font-weight:800/g)].map((m) => BY_CLS.get(m[1])?.key));
    const cases = [['classic', 'Frank Ruhl Libre ExtraBold'], ['modern', 'Heebo ExtraBold'], ['bold', 'Assistant ExtraBold']];
    for (const [font, heavy] of cases) {
      for (const d of [{ ...cert(), font }, { ...Core.sample('report'), font }]) {
        const job = { doc: Core.doc(d), now: NOW };
        const keys = heavyIn(Core.kitParts(job).css);
        const st = Core.people(job.doc, null)[0];
        const want = [d.title, ...(job.doc.kind === 'report' ? [] : [st.name])];
        assert.deepEqual([...keys].sort(), ['name', 'reportTitle', 'title'], `${font}: the blocks the print sets at 800`);
        const runs = flat(Word.describe(job).sections[0].blocks).flatMap((b) => b.runs ?? []).filter((r) => r.text);
        assert.deepEqual(runs.filter((r) => r.font).map((r) => [r.text, r.font, r.b]), want.map((t) => [t, heavy, true]), `${font} ${job.doc.kind}`);
      }
    }
  });

  test('every block has its measures and a Word form; the pictures Word draws as art hold no text', () => {
    for (const b of Core.BLOCKS) {
      assert.equal(typeof b.word, 'function', `${b.key} has a Word form`);
      assert.equal(typeof b.size, 'object', `${b.key} has a size table`);
    }
    const p = { d: Core.drawn(Core.doc({ ...fullCert(), stamp: STAMP })), st: Core.student(), m: new Date(NOW), land: true, labels: {}, date: 'x' };
    for (const b of Core.BLOCKS.filter((x) => x.art)) assert.doesNotMatch(b.draw(p), />[^<]/, `${b.key} draws no text`);
    for (const kind of ['cert', 'report']) {
      const keys = Core.layout({ kind }).flat(2);
      assert.ok(keys.every((k) => Core.BLOCKS.some((b) => b.key === k)), `${kind}: ${keys}`);
    }
  });
});
