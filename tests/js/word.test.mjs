// The Word description of print jobs (web/word.js) against the engine's own
// texts: the same students and pages, placeholders filled, the date line as
// printed, the signers in the footer's order, the grade table.
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { describe, test } from 'node:test';
import { loadCore } from './core-loader.mjs';
import { loadWord } from './word-loader.mjs';

const Core = loadCore();
const Word = loadWord(Core);
const NOW = Date.UTC(2026, 11, 18, 10);

/** Every text of a block (runs, or cells' paragraphs), joined by "|". */
function texts(b) {
  if (b.t === 'table') return b.rows.map((r) => r.map((c) => c.paras.map((p) => p.map((x) => x.text).join('')).join('/')).join('|')).join('\n');
  return (b.runs ?? []).map((r) => r.text ?? '[img]').join('');
}
const pages = (w) => w.blocks.filter((b) => b.t === 'break').length + 1;
const signerRow = (w) => w.blocks.filter((b) => b.t === 'table').at(-1).rows[0].map((c) => c.paras.map((p) => p[0].text).slice(1).join('/'));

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
  test('one page per named student, texts filled, date line and credit as printed', () => {
    const d = cert();
    d.students = [{ id: 'a', name: 'משה כהן', cls: 'ג׳' }, { id: 'b', name: '' }, { id: 'c', name: 'דוד לוי', cls: '' }];
    const w = Word.describe({ doc: d, now: NOW });
    assert.equal(pages(w), 2);
    assert.equal(w.credit, Core.CREDIT);
    assert.equal(w.title, d.title);
    const all = w.blocks.map(texts);
    assert.ok(all.includes('לכבוד משה כהן מכיתה ג׳'));
    assert.ok(all.includes('לכבוד דוד לוי מכיתה '));
    assert.ok(all.includes(Core.doc(d).body));
    const date = 'ירושלים, ' + Core.dateText(Core.doc(d), new Date(NOW));
    assert.equal(all.filter((t) => t.includes(date)).length, 2);
    const h1 = w.blocks.find((b) => b.t === 'h1');
    assert.deepEqual([h1.align, h1.runs[0].text, h1.runs[0].color], ['center', d.title, Core.THEMES[d.theme].main.slice(1).toUpperCase()]);
  });

  test('one student: one page, named in the title; no name: a line to write on', () => {
    const d = cert();
    d.students = [{ id: 'a', name: 'משה כהן' }, { id: 'b', name: '' }];
    assert.deepEqual([pages(Word.describe({ doc: d, only: 'a' })), Word.describe({ doc: d, only: 'a' }).title], [1, d.title + ' - משה כהן']);
    const blank = Word.describe({ doc: d, only: 'b' });
    assert.equal(blank.title, d.title);
    assert.ok(blank.blocks.some((b) => texts(b) === '_'.repeat(20) && b.runs[0].b));
  });

  test('signers and date in the order of the printed footer', () => {
    const s = (name, role) => ({ name, role });
    const cases = [
      { sigs: [], want: [''] },  // the date alone: its line, then "תאריך"
      { sigs: [s('א', 'מלמד')], want: ['א/מלמד', ''] },
      { sigs: [s('א', 'מלמד'), s('', 'מנהל'), s('ג', '')], want: ['א/מלמד', '', 'מנהל', 'ג'] },
      { sigs: [s('', ''), s('ב', 'מנהל')], want: ['ב/מנהל', ''] },
    ];
    for (const c of cases) {
      const w = Word.describe({ doc: cert({ sigs: c.sigs }), now: NOW });
      const row = signerRow(w).map((t, i, all) => (t.endsWith('תאריך') ? '' : t));
      assert.deepEqual(row, c.want, JSON.stringify(c.sigs));
    }
    const none = Word.describe({ doc: cert({ sigs: [], dateMode: 'none', place: '' }), now: NOW });
    assert.equal(none.blocks.filter((b) => b.t === 'table').length, 0);
  });

  test('the institution picture keeps its proportions; pictures Word cannot hold are left out', () => {
    const cases = [
      { logo: pngHead(400, 100), want: { w: 170, h: 43 } },
      { logo: pngHead(100, 400), want: { w: 16, h: 62 } },
      { logo: 'data:image/webp;base64,UklGRiQAAABXRUJQ', want: null },
    ];
    for (const c of cases) {
      const w = Word.describe({ doc: cert({ logo: c.logo }) });
      const img = w.blocks[0].runs[0].img ? w.blocks[0].runs[0] : null;
      assert.deepEqual(img && { w: img.w, h: img.h }, c.want);
    }
    const jpeg = 'data:image/jpeg;base64,' + Buffer.from('ffd8ffe000104a46494600010100000100010000ffc0001108002000400301220002110103110100', 'hex').toString('base64');
    assert.deepEqual(Word.pictureSize(jpeg, 170, 62), { w: 124, h: 62 });
    assert.equal(Word.pictureSize('data:image/png;base64,' + zlib.deflateSync(Buffer.from('x')).toString('base64'), 170, 62), null);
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

  test('student line, grade table with a header row, note filled', () => {
    const w = Word.describe({ doc: report({ scale: 'num' }), now: NOW });
    assert.equal(pages(w), 2);
    const all = w.blocks.map(texts);
    assert.ok(all.includes('שם התלמיד: משה\u2003\u2003כיתה: ג׳'));
    assert.ok(all.includes('שם התלמיד: יוסף'));
    const tables = w.blocks.filter((b) => b.t === 'table' && b.head);
    assert.deepEqual(tables.map(texts), ['מקצוע|ציון\nמשנה|מצוין\nחשבון|90', 'מקצוע|ציון\nמשנה|טוב\nחשבון|']);
    assert.ok(all.includes('דברי המלמד/משה היקר'));
    assert.equal(all.filter((t) => t.includes('היקר')).length, 1, 'no note box for a student without a note');
    assert.equal(texts(Word.describe({ doc: report() }).blocks.find((b) => b.head)).split('\n')[0], 'מקצוע|הערכה');
  });

  test('no named subject: no grade table; no name: underscores', () => {
    const d = report({ subjects: [{ id: 'x', name: '' }] });
    d.students = [{ id: 'a', name: '' }];
    const w = Word.describe({ doc: d });
    assert.equal(w.blocks.filter((b) => b.head).length, 0);
    assert.ok(w.blocks.map(texts).includes('שם התלמיד: ' + '_'.repeat(15)));
  });
});
