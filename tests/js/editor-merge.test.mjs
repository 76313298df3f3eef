// The editor's document-level merge in Node (web/editor/merge.js alone):
// this window's unsaved changes, recorded against the documents the program
// held, put on top of what another window saved since; what the local
// storage may hold; and the diff a draft carries as the page goes away.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './core-loader.mjs';
import { loadEditorPart } from './editor-loader.mjs';

const Core = loadCore();
const MAX_DOCS = 5;
const M = loadEditorPart('merge', { Core, MAX_DOCS });

const doc = (id, name, more = {}) => Core.doc({ id, name, title: 'כותרת ' + name, ...more });
const store = (docs, cur = docs[0]?.id ?? '') => Core.normalize({ docs, cur });
const edited = (d, more) => Core.doc({ ...JSON.parse(JSON.stringify(d)), ...more });
/** The store's documents as [id, name, title], in order. */
const brief = (s) => s.docs.map((d) => [d.id, d.name, d.title]);

const A = doc('a', 'א'), B = doc('b', 'ב'), C = doc('c', 'ג');
const held = store([A, B]);
const base = M.docTexts(held);

describe('an entry put on top of work saved elsewhere', () => {
  // [what, this window's store, the store saved meanwhile, the result, the documents copied]
  const cases = [
    ['a change here on top of another window\'s saved work: each keeps its own',
      store([edited(A, { title: 'כאן' }), B]),
      store([A, edited(B, { title: 'שם' }), C]),
      [['a', 'א', 'כאן'], ['b', 'ב', 'שם'], ['c', 'ג', 'כותרת ג']], []],
    ['a document added here joins the saved work',
      store([A, B, doc('n', 'חדש')]), store([A, B, C]),
      [['a', 'א', 'כותרת א'], ['b', 'ב', 'כותרת ב'], ['c', 'ג', 'כותרת ג'], ['n', 'חדש', 'כותרת חדש']], []],
    ['a document removed elsewhere and changed here comes back with the change',
      store([A, edited(B, { title: 'כאן' })]), store([A]),
      [['a', 'א', 'כותרת א'], ['b', 'ב', 'כאן']], []],
    ['a document removed elsewhere and untouched here stays removed',
      store([edited(A, { title: 'כאן' }), B]), store([A]),
      [['a', 'א', 'כאן']], []],
    ['a document removed here goes when the saved one is as it was',
      store([A]), store([A, B, C]),
      [['a', 'א', 'כותרת א'], ['c', 'ג', 'כותרת ג']], []],
    ['a document removed here stays when it was changed elsewhere',
      store([A]), store([A, edited(B, { title: 'שם' })]),
      [['a', 'א', 'כותרת א'], ['b', 'ב', 'שם']], []],
    ['the same edit on both sides gives one document',
      store([edited(A, { title: 'שניהם' }), B]), store([edited(A, { title: 'שניהם' }), B]),
      [['a', 'א', 'שניהם'], ['b', 'ב', 'כותרת ב']], []]
  ];
  for (const [what, mine, saved, want, copies] of cases) {
    test(what, () => {
      const entry = M.entryOf(base, mine);
      const r = M.applyEntry(saved, entry);
      assert.deepEqual(brief(r.store), want);
      assert.deepEqual(r.copies, copies);
      assert.equal(M.entryPending(r.store, entry), false, 'nothing is left to apply once applied');
    });
  }

  test('conflicting edits to one document: the saved version stays, this window\'s beside it as a copy of its own', () => {
    const mine = store([edited(A, { title: 'כאן' }), B], 'a');
    const saved = store([edited(A, { title: 'שם' }), B], 'b');
    const r = M.applyEntry(saved, M.entryOf(base, mine));
    assert.deepEqual(brief(r.store).slice(0, 2), [['a', 'א', 'שם'], ['b', 'ב', 'כותרת ב']]);
    const copy = r.store.docs[2];
    assert.ok(copy && copy.id !== 'a' && copy.id !== 'b', 'the copy has an id of its own');
    assert.deepEqual([copy.name, copy.title], ['א (מהחלון הזה)', 'כאן']);
    assert.deepEqual(r.copies, ['א']);
    assert.equal(r.store.cur, 'a', 'the current document is this window\'s');
  });

  test('an entry made against an old base counts as a conflict, never as a replacement', () => {
    const old = M.docTexts(store([A]));
    const entry = M.entryOf(old, store([edited(A, { title: 'ישן' })]));
    const saved = store([edited(A, { title: 'חדש יותר' })]);
    assert.equal(M.entryPending(saved, entry), true);
    const r = M.applyEntry(saved, entry);
    assert.deepEqual(r.store.docs.map((d) => d.title), ['חדש יותר', 'ישן']);
    assert.deepEqual(r.copies, ['א']);
    // A removal made against an old base removes nothing and is not pending.
    const gone = M.entryOf(old, store([]));
    assert.equal(M.entryPending(saved, gone), false);
    assert.deepEqual(brief(M.applyEntry(saved, gone).store), brief(saved));
  });

  test('the result keeps the store\'s limit of documents and a current document that exists', () => {
    const full = store([A, B, C, doc('d', 'ד'), doc('e', 'ה')], 'c');
    const entry = M.entryOf(base, store([A, B, doc('n', 'חדש')], 'n'));
    const r = M.applyEntry(full, entry);
    assert.equal(r.store.docs.length, MAX_DOCS);
    assert.equal(r.store.cur, 'c');
  });

  test('a store as the program holds it gives an empty entry', () => {
    assert.deepEqual(M.entryOf(base, held).docs, []);
    assert.deepEqual(M.entryOf(base, held, M.docTextList(held)).docs, [], 'the texts given stand for the store');
  });
});

describe('what the local storage holds', () => {
  const good = JSON.stringify(M.entryOf(base, store([edited(A, { title: 'כאן' })])));
  const cases = [
    ['nothing', null],
    ['not JSON', '{"docs":['],
    ['JSON null', 'null'],
    ['a list', '[]'],
    ['docs not a list', '{"docs":{}}'],
    ['a change that is no record', '{"docs":[null]}'],
    ['an id that is no text', '{"docs":[{"id":5,"was":null,"doc":{}}]}'],
    ['a document that is no record', '{"docs":[{"id":"a","was":null,"doc":"א"}]}'],
    ['a base that is no text', '{"docs":[{"id":"a","was":7,"doc":null}]}']
  ];
  for (const [what, text] of cases) {
    test('is no entry: ' + what, () => assert.equal(M.readEntry(text), null));
  }
  test('an entry entryOf made reads back, and applies as it did', () => {
    const e = M.readEntry(good);
    assert.ok(e);
    assert.deepEqual(brief(M.applyEntry(held, e).store), [['a', 'א', 'כאן']]);
  });
});

describe('the draft\'s diff and patch', () => {
  const S = (docs, extra = {}) => ({ v: 1, cur: docs[0]?.id ?? '', docs, ...extra });
  const st = (id, name, more = {}) => ({ id, name, cls: '', grades: {}, note: '', ...more });
  const a = S([{ ...A, students: [st('s1', 'דן'), st('s2', 'רות')] }, B]);
  const cases = [
    ['nothing changed', a],
    ['a student renamed', S([{ ...A, students: [st('s1', 'דני'), st('s2', 'רות')] }, B])],
    ['students reordered and one added', S([{ ...A, students: [st('s2', 'רות'), st('s3', 'נועה'), st('s1', 'דן')] }, B])],
    ['documents reordered, one removed, a member dropped', S([{ ...C }, { ...A, students: [] }], { cur: 'c' })],
    ['a member of a newer version added', S([A, B], { later: { x: [1, 2] } })]
  ];
  for (const [what, b] of cases) {
    test(what, () => {
      const p = M.diff(a, b);
      assert.deepEqual(M.patch(JSON.parse(JSON.stringify(a)), p === undefined ? {} : JSON.parse(JSON.stringify(p))), b);
      if (what === 'nothing changed') assert.equal(p, undefined);
      if (what === 'a student renamed') assert.ok(JSON.stringify(p).length < JSON.stringify(b).length / 4, 'small when little changed');
    });
  }
  test('hash tells texts apart and gives one text the same value', () => {
    assert.equal(M.hash(base.a), M.hash(String(base.a)));
    assert.notEqual(M.hash('ab'), M.hash('ba'));
    assert.notEqual(M.hash(''), M.hash('\u0000'));
  });
});
