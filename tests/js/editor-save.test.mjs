// The editor's save engine in Node (web/editor/save.js alone, made with
// stand-ins for the API, the local storage and the timers): a save
// answered, one request at a time, a stale revision held until the teacher
// merges, a failure retried after a growing pause.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './core-loader.mjs';
import { loadEditorPart } from './editor-loader.mjs';

const Core = loadCore();
const merge = loadEditorPart('merge', { Core, MAX_DOCS: 200 });
const { makeSaver } = loadEditorPart('save', { Core, MAX_BODY: 1e6, MAX_DOCS: 200, MAX_KEEPALIVE: 63 * 1024, TOO_BIG: 'too big', ...merge });

const settle = () => new Promise((r) => setImmediate(r));

/** A saver over stand-ins; `answer(path, body, headers)` gives each API call's promise. */
function rig(saved, answer, maker = makeSaver) {
  const w = {
    store: Core.blank(), calls: [], timers: [], bars: {}, toasts: [], items: new Map(), shown: 0
  };
  let nextTimer = 1;
  const storage = {
    getItem: (k) => (w.items.has(k) ? w.items.get(k) : null),
    setItem: (k, v) => { w.items.set(k, String(v)); },
    removeItem: (k) => { w.items.delete(k); },
    key: (i) => [...w.items.keys()][i] ?? null,
    get length() { return w.items.size; }
  };
  w.saver = maker({
    api: (path, body, headers) => { w.calls.push({ path, body, headers }); return answer(path, body, headers); },
    retoken: () => Promise.resolve({ same: true }),
    start: () => Promise.resolve(saved),
    beacon: () => {},
    storage,
    windowId: 'w1',
    setTimer: (fn, ms) => { const id = nextTimer++; w.timers.push({ id, fn, ms }); return id; },
    clearTimer: (id) => { w.timers = w.timers.filter((t) => t.id !== id); },
    store: () => w.store,
    setStore: (s) => { w.store = s; },
    bar: (key, text, actions) => { if (text === undefined) delete w.bars[key]; else w.bars[key] = { text, actions }; },
    toast: (text) => w.toasts.push(text),
    shown: () => { w.shown++; },
    ready: () => {},
    newer: () => {},
    download: (file) => { w.downloads = (w.downloads || []).concat([file]); },
    reload: () => {},
    hidden: () => false,
    sizeOf: (t) => Buffer.byteLength(t)
  });
  /** Runs the pending timers (and what they start). */
  w.fire = async () => {
    const due = w.timers;
    w.timers = [];
    due.forEach((t) => t.fn());
    await settle();
  };
  w.sends = () => w.calls.filter((c) => c.path === '/api/data');
  w.local = () => (w.items.has('mirvalet.unsaved.w1') ? JSON.parse(w.items.get('mirvalet.unsaved.w1')) : null);
  w.edit = (title) => { w.store.docs[0].title = title; };
  return w;
}

const work = () => Core.normalize({ docs: [Core.doc({ id: 'a', name: 'א', title: 'ראשון' })], cur: 'a' });
/** An answer for each path: a function of the call, or a value to resolve with. */
const answers = (table) => (path, body, headers) => {
  const a = table[path];
  return typeof a === 'function' ? a(body, headers) : Promise.resolve(a ?? {});
};

describe('the save engine', () => {
  test('a save is sent after the pause with the revision, kept locally until answered, and one request goes at a time', async () => {
    const pending = [];
    const w = rig({ data: work(), rev: 'r1' }, answers({ '/api/data': () => new Promise((res) => pending.push(res)) }));
    w.saver.start({});
    await settle();
    assert.equal(w.saver.loaded(), true);
    w.edit('שני');
    w.saver.save();
    assert.equal(w.sends().length, 0, 'nothing before the pause');
    assert.deepEqual(w.timers.map((t) => t.ms), [500]);
    await w.fire();
    assert.deepEqual(w.sends().map((c) => c.headers), [{ raw: '1', 'X-Rev': 'r1' }]);
    assert.equal(w.local().docs[0].doc.title, 'שני', 'the change is kept in the local storage while in flight');
    w.edit('שלישי');
    w.saver.save(true);
    w.saver.save(true);
    assert.equal(w.sends().length, 1, 'a newer store waits for the request in flight');
    pending.shift()({ rev: 'r2' });
    await settle();
    assert.equal(w.sends().length, 2, 'then only the newest goes');
    assert.equal(JSON.parse(w.sends()[1].body).docs[0].title, 'שלישי');
    assert.equal(w.sends()[1].headers['X-Rev'], 'r2', 'made on the revision the first answer named');
    pending.shift()({ rev: 'r3' });
    await settle();
    assert.equal(w.local(), null, 'once on disk, the local entry goes');
    assert.equal(w.bars.unsaved, undefined);
  });

  test('a stale revision holds every save until the teacher loads the new work, which then takes this window\'s change on top', async () => {
    const other = work();
    other.docs.push(Core.doc({ id: 'b', name: 'ב' }));
    const w = rig({ data: work(), rev: 'r1' }, answers({
      '/api/data': (body, h) => (h['X-Rev'] === 'r1'
        ? Promise.reject(Object.assign(new Error('stale'), { status: 409, answer: { rev: 'r9' } }))
        : Promise.resolve({ rev: 'r10' })),
      '/api/state': { data: other, rev: 'r9' }
    }));
    w.saver.start({});
    await settle();
    w.edit('כאן');
    w.saver.save(true);
    await settle();
    assert.ok(w.bars.stale, 'the teacher is told');
    w.edit('עוד');
    w.saver.save(true);
    await w.fire();
    assert.equal(w.sends().length, 1, 'no save goes while held');
    assert.equal(w.local().docs[0].doc.title, 'עוד', 'the newest change is kept locally');
    w.bars.stale.actions[0].run();
    await settle();
    assert.deepEqual(w.store.docs.map((d) => [d.id, d.title]), [['a', 'עוד'], ['b', other.docs[1].title]]);
    assert.equal(w.bars.stale, undefined);
    assert.deepEqual(w.sends().map((c) => c.headers['X-Rev']), ['r1', 'r9'], 'saved again on the new revision');
    await settle();
    assert.equal(w.local(), null);
  });

  test('a failed save is tried again after a pause that grows, and the bar goes once it holds', async () => {
    let fails = 2;
    const w = rig({ data: work(), rev: 'r1' }, answers({
      '/api/data': () => (fails-- > 0
        ? Promise.reject(Object.assign(new Error('gone'), { status: 0, answer: {} }))
        : Promise.resolve({ rev: 'r2' }))
    }));
    w.saver.start({});
    await settle();
    w.edit('שני');
    w.saver.save(true);
    await settle();
    assert.match(w.bars.unsaved.text, /gone/);
    assert.equal(w.bars.unsaved.actions.length, 2, 'with no program, a copy as a file is offered too');
    assert.deepEqual(w.timers.map((t) => t.ms), [1000]);
    await w.fire();
    await settle();
    assert.deepEqual(w.timers.map((t) => t.ms), [2000]);
    await w.fire();
    await settle();
    assert.equal(w.sends().length, 3);
    assert.equal(w.bars.unsaved, undefined);
    assert.equal(w.local(), null);
  });

  test('at start, what another window left unsaved is offered back; garbage under the same prefix is dropped', async () => {
    const w = rig({ data: work(), rev: 'r1' }, answers({ '/api/data': { rev: 'r2' } }));
    const mine = work();
    mine.docs[0].title = 'מחלון שנסגר';
    // The garbage comes first: dropping it must not skip the entry after it.
    w.items.set('mirvalet.unsaved.bad', '{"docs":[null]}');
    w.items.set('mirvalet.unsaved.old', JSON.stringify(merge.entryOf(merge.docTexts(work()), mine)));
    w.items.set('other.key', 'x');
    w.saver.start({});
    await settle();
    assert.ok(w.bars.offer, 'offered');
    assert.deepEqual([...w.items.keys()].sort(), ['mirvalet.unsaved.old', 'other.key']);
    w.bars.offer.actions[0].run();
    await settle();
    assert.equal(w.store.docs[0].title, 'מחלון שנסגר');
    assert.equal(w.sends().length, 1);
    assert.deepEqual([...w.items.keys()], ['other.key']);
  });
  test('changes given back to a work that has no room left are named, offered as a file and kept for later', async () => {
    const small = loadEditorPart('merge', { Core, MAX_DOCS: 2 });
    const { makeSaver: smallSaver } = loadEditorPart('save', { Core, MAX_BODY: 1e6, MAX_DOCS: 2, MAX_KEEPALIVE: 63 * 1024, TOO_BIG: 'too big', ...small });
    const full = work();
    full.docs.push(Core.doc({ id: 'b', name: 'ב' }));
    const w = rig({ data: full, rev: 'r1' }, answers({ '/api/data': { rev: 'r2' } }), smallSaver);
    const mine = work();
    mine.docs.push(Core.doc({ id: 'n', name: 'חדש', title: 'מחלון שנסגר' }));
    w.items.set('mirvalet.unsaved.old', JSON.stringify(small.entryOf(small.docTexts(work()), mine)));
    w.saver.start({});
    await settle();
    w.bars.offer.actions[0].run();
    await settle();
    assert.deepEqual(w.store.docs.map((d) => d.id), ['a', 'b']);
    assert.match(w.bars.left?.text ?? '', /חדש/, 'the document left out is named');
    assert.ok(w.items.has('mirvalet.unsaved.old'), 'and kept for when there is room');
    w.bars.left.actions[0].run();
    assert.deepEqual(w.downloads.map((f) => f.docs.map((d) => [d.id, d.title])), [[['n', 'מחלון שנסגר']]]);
  });

  test('a saved work that cannot be read is not a first start: nothing is sent, the bar says why, and the start is tried again', async () => {
    const state = { data: null, rev: '', held: 'The process cannot access the file' };
    const w = rig(state, answers({ '/api/data': { rev: 'r2' } }));
    w.saver.start({});
    await settle();
    assert.equal(w.saver.loaded(), false);
    assert.match(w.bars.held.text, /The process cannot access the file/);
    assert.equal(w.store.docs.length, 0, 'no sample is put in its place');
    w.saver.save(true);
    await w.fire();
    assert.equal(w.sends().length, 0, 'nothing is saved over it');
    delete state.held;
    state.data = work();
    state.rev = 'r1';
    await w.fire();
    assert.equal(w.saver.loaded(), true, 'the retry loads it once it can be read');
    assert.equal(w.bars.held, undefined);
    assert.equal(w.store.docs[0].title, 'ראשון');
  });

  test('damaged saved work: nothing is sent until the teacher chooses what it offers, the whole part or the backup', async () => {
    const part = { docs: [Core.doc({ id: 'p', name: 'חלק' })], cur: 'p' };
    const backup = work();
    for (const [pick, title] of [[0, null], [1, 'ראשון']]) {
      const w = rig({ data: null, rev: '', damaged: { kept: 'data.json.damaged-2025-03-01', part, backup: '2025-02-28' } },
        answers({ '/api/data': { rev: 'r2' }, '/api/backupread': backup }));
      w.saver.start({});
      await settle();
      assert.match(w.bars.damaged.text, /data\.json\.damaged-2025-03-01/);
      assert.deepEqual(w.bars.damaged.actions.map((a) => a.label),
        ['↩️ להחזיר את החלק השלם (1 מסמכים)', '↩️ להחזיר את הגיבוי מ-28.02.2025', 'להתחיל עבודה חדשה']);
      assert.equal(w.store.docs.length, 0, 'neither the sample nor an offer is applied unasked');
      w.saver.save(true);
      await w.fire();
      assert.equal(w.sends().length, 0, 'nothing is written before the choice');
      w.bars.damaged.actions[pick].run();
      await settle();
      await w.fire();
      assert.equal(w.bars.damaged, undefined);
      assert.equal(w.sends().length, 1);
      assert.equal(w.sends()[0].headers['X-Rev'], '');
      const sent = JSON.parse(w.sends()[0].body);
      assert.equal(sent.docs[0].name, pick === 0 ? 'חלק' : 'א');
      if (title) assert.equal(sent.docs[0].title, title);
    }
  });
});
