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

describe('one document changed in two windows', () => {
  const R = Core.doc({
    id: 'r', kind: 'report', name: 'הערכה', title: 'הערכה שנתית', inst: 'בית ספר', later: { from: 'newer' },
    subjects: [{ id: 's1', name: 'חומש' }, { id: 's2', name: 'משנה' }],
    sigs: [{ name: 'הרב א', role: 'המלמד' }, { name: 'הרב ב', role: 'המנהל' }],
    students: ['דן', 'רות', 'נועה'].map((name, i) => ({
      id: 'p' + (i + 1), name, cls: 'ג׳', note: '', grades: { s1: 'טוב', s2: 'טוב' }, ...(i ? {} : { extra: [1] })
    }))
  });
  /** A copy of R changed by `fn`, normalised. */
  const change = (fn) => { const d = JSON.parse(JSON.stringify(R)); fn(d); return Core.doc(d); };
  const pupil = (d, id) => d.students.find((x) => x.id === id);
  const rBase = M.docTexts(store([R]));
  /** This window's `mine` (made on R) put on top of `theirs`, saved meanwhile. */
  const mergeOf = (mine, theirs, baseTexts = rBase) => {
    const entry = M.entryOf(baseTexts, store([mine]));
    return { entry, ...M.applyEntry(store([theirs]), entry) };
  };

  // [what, this window's change, the other window's change, the merged document's change]
  const merges = [
    ['different document fields', (d) => { d.title = 'כאן'; }, (d) => { d.inst = 'שם'; },
      (d) => { d.title = 'כאן'; d.inst = 'שם'; }],
    ['different students\' fields', (d) => { d.students[0].name = 'דני'; }, (d) => { d.students[1].note = 'יפה'; },
      (d) => { d.students[0].name = 'דני'; d.students[1].note = 'יפה'; }],
    ['one student, different fields', (d) => { d.students[0].cls = 'ד׳'; }, (d) => { d.students[0].note = 'יפה'; },
      (d) => { d.students[0].cls = 'ד׳'; d.students[0].note = 'יפה'; }],
    ['a grade cell each, of one student', (d) => { d.students[0].grades.s1 = 'מצוין'; }, (d) => { d.students[0].grades.s2 = 'מספיק'; },
      (d) => { d.students[0].grades.s1 = 'מצוין'; d.students[0].grades.s2 = 'מספיק'; }],
    ['a student added in each: the other window\'s order, this window\'s new one last',
      (d) => { d.students.push({ id: 'm', name: 'מכאן' }); }, (d) => { d.students.unshift({ id: 't', name: 'משם' }); },
      (d) => { d.students.unshift({ id: 't', name: 'משם' }); d.students.push({ id: 'm', name: 'מכאן' }); }],
    ['a student removed here and changed there stays, changed',
      (d) => { d.students.splice(1, 1); d.title = 'כאן'; }, (d) => { d.students[1].note = 'יפה'; },
      (d) => { d.students[1].note = 'יפה'; d.title = 'כאן'; }],
    ['a student changed here and removed there stays, changed, at the end',
      (d) => { d.students[0].note = 'כאן'; }, (d) => { d.students.shift(); },
      (d) => { const [p1] = d.students.splice(0, 1); p1.note = 'כאן'; d.students.push(p1); }],
    ['a student removed here and untouched there goes, another one changed there stays',
      (d) => { d.students.splice(2, 1); }, (d) => { d.students[0].note = 'יפה'; },
      (d) => { d.students.splice(2, 1); d.students[0].note = 'יפה'; }],
    ['students reordered there, one changed here',
      (d) => { d.students[0].note = 'כאן'; }, (d) => { d.students.reverse(); },
      (d) => { d.students[0].note = 'כאן'; d.students.reverse(); }],
    ['a subject renamed here, one added with its grades there',
      (d) => { d.subjects[0].name = 'תורה'; },
      (d) => { d.subjects.push({ id: 's3', name: 'דינים' }); d.students[2].grades.s3 = 'טוב מאוד'; },
      (d) => { d.subjects[0].name = 'תורה'; d.subjects.push({ id: 's3', name: 'דינים' }); d.students[2].grades.s3 = 'טוב מאוד'; }],
    ['signers by place: a field of each, and one added here',
      (d) => { d.sigs[0].name = 'הרב ג'; d.sigs.push({ name: 'הרב ד', role: 'המפקח' }); }, (d) => { d.sigs[1].role = 'המנהלת'; },
      (d) => { d.sigs[0].name = 'הרב ג'; d.sigs[1].role = 'המנהלת'; d.sigs.push({ name: 'הרב ד', role: 'המפקח' }); }],
    ['one field changed to the same value on both sides', (d) => { d.title = 'שניהם'; }, (d) => { d.title = 'שניהם'; d.place = 'שם'; },
      (d) => { d.title = 'שניהם'; d.place = 'שם'; }],
    ['members of a newer version: changed there, kept beside a change here',
      (d) => { d.students[0].note = 'כאן'; }, (d) => { d.later = { from: 'newer', more: 2 }; d.students[0].extra = [1, 2]; },
      (d) => { d.students[0].note = 'כאן'; d.later = { from: 'newer', more: 2 }; d.students[0].extra = [1, 2]; }],
    ['a picture chosen here, the title changed there', (d) => { d.stamp = 'data:image/png;base64,AAAA'; }, (d) => { d.title = 'שם'; },
      (d) => { d.stamp = 'data:image/png;base64,AAAA'; d.title = 'שם'; }]
  ];
  for (const [what, here, there, want] of merges) {
    test('merges in place: ' + what, () => {
      const r = mergeOf(change(here), change(there));
      assert.deepEqual(r.store.docs, [change(want)]);
      assert.deepEqual(r.copies, []);
      assert.equal(M.entryPending(r.store, r.entry), false, 'nothing is left to apply once applied');
    });
  }

  // [what, this window's change, the other window's change]: one field changed to two values.
  const clashes = [
    ['a document field', (d) => { d.title = 'כאן'; }, (d) => { d.title = 'שם'; d.inst = 'שם'; }],
    ['a grade cell', (d) => { d.students[0].grades.s1 = 'מצוין'; }, (d) => { d.students[0].grades.s1 = 'מספיק'; }],
    ['a signer\'s field', (d) => { d.sigs[1].role = 'א'; }, (d) => { d.sigs[1].role = 'ב'; }],
    ['a subject\'s name', (d) => { d.subjects[1].name = 'א'; }, (d) => { d.subjects[1].name = 'ב'; }],
    ['a member of a newer version', (d) => { d.later = 1; }, (d) => { d.later = 2; }],
    ['a student added on both sides under one id', (d) => { d.students.push({ id: 'n', name: 'א' }); }, (d) => { d.students.push({ id: 'n', name: 'ב' }); }],
    ['subjects added on both sides past the limit, which would cut one', (d) => {
      for (let i = 0; i < 27; i++) d.subjects.push({ id: 'x' + i, name: 'מקצוע ' + i });
      d.subjects.push({ id: 'mine', name: 'כאן' });
    }, (d) => {
      for (let i = 0; i < 27; i++) d.subjects.push({ id: 'x' + i, name: 'מקצוע ' + i });
      d.subjects.push({ id: 'theirs', name: 'שם' });
    }]
  ];
  for (const [what, here, there] of clashes) {
    test('one field changed to two values makes this window\'s document a copy: ' + what, () => {
      const mine = change(here), theirs = change(there);
      const r = mergeOf(mine, theirs);
      assert.equal(r.store.docs.length, 2);
      assert.deepEqual(r.store.docs[0], theirs, 'the saved version stays as it is');
      assert.deepEqual({ ...r.store.docs[1], id: 'r', name: R.name }, mine, 'the copy is this window\'s whole document');
      assert.equal(r.store.docs[1].name, 'הערכה (מהחלון הזה)');
      assert.deepEqual(r.copies, ['הערכה']);
    });
  }

  test('each copy gets a name of its own: a second round numbers it, a copy of a copy too, a long name keeps the mark', () => {
    /** One round from the work `held`: document `at` changed here by `here` and saved elsewhere by `there`. */
    const round = (held, at, here, there) => {
      const by = (fn) => store(held.docs.map((d, i) => (i === at ? edited(d, fn(d)) : d)), held.cur);
      return M.applyEntry(by(there), M.entryOf(M.docTexts(held), by(here)));
    };
    const first = round(store([R]), 0, () => ({ title: 'א' }), () => ({ title: 'ב' }));
    const second = round(first.store, 0, () => ({ title: 'ג' }), () => ({ title: 'ד' }));
    const third = round(second.store, 1, () => ({ body: 'כאן' }), () => ({ body: 'שם' }));
    assert.deepEqual(third.store.docs.map((d) => d.name),
      ['הערכה', 'הערכה (מהחלון הזה)', 'הערכה (מהחלון הזה 2)', 'הערכה (מהחלון הזה 3)']);
    assert.deepEqual([first.copies, second.copies, third.copies], [['הערכה'], ['הערכה'], ['הערכה (מהחלון הזה)']]);
    const long = store([Core.doc({ ...R, name: 'ש'.repeat(80) })]);
    const r = round(long, 0, () => ({ title: 'א' }), () => ({ title: 'ב' }));
    assert.equal(r.store.docs[1].name, 'ש'.repeat(80 - ' (מהחלון הזה)'.length) + ' (מהחלון הזה)');
  });

  test('an entry of an older version, which holds no base, makes a copy even for different fields', () => {
    const entry = M.entryOf(rBase, store([change((d) => { d.title = 'כאן'; })]));
    for (const c of entry.docs) delete c.back;
    const old = M.readEntry(JSON.stringify(entry));
    assert.ok(old, 'an older entry still reads');
    assert.equal(M.entryPending(store([change((d) => { d.inst = 'שם'; })]), old), true);
    const r = M.applyEntry(store([change((d) => { d.inst = 'שם'; })]), old);
    assert.deepEqual(r.store.docs.map((d) => [d.name, d.title, d.inst]),
      [['הערכה', 'הערכה שנתית', 'שם'], ['הערכה (מהחלון הזה)', 'כאן', 'בית ספר']]);
  });

  test('the base an entry carries is what changed, not a second copy of the document', () => {
    const big = Core.doc({ ...R, logo: 'data:image/png;base64,' + 'A'.repeat(20000) });
    const entry = M.entryOf(M.docTexts(store([big])), store([edited(big, { title: 'כאן' })]));
    assert.ok(JSON.stringify(entry.docs[0].back).length < 200);
    const r = M.applyEntry(store([edited(big, { inst: 'שם' })]), M.readEntry(JSON.stringify(entry)));
    assert.deepEqual(r.store.docs, [edited(big, { title: 'כאן', inst: 'שם' })]);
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
    ['a base that is no text', '{"docs":[{"id":"a","was":7,"doc":null}]}'],
    ['what turns the document back into its base is no record', '{"docs":[{"id":"a","was":"x","doc":{},"back":[]}]}']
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
