  // Editor, merge: the document-level merge of this window's unsaved
  // changes with work saved elsewhere, and the store's small diff and patch
  // that a draft sent as the page goes away carries. Pure: no page, storage
  // or timer; Node loads this part alone (tests/js/editor-loader.mjs).
  //
  // Gives: entryOf, applyEntry, entryPending, readEntry, docTexts,
  //   docTextList, byDocId, hash, diff, patch, isRecord
  // Takes: Core, MAX_DOCS

  /** Each document's JSON text, by id. */
  function docTexts(store) {
    return byDocId(store, docTextList(store));
  }

  /** Each document's JSON text, in the store's order. */
  function docTextList(store) {
    return store.docs.map(function (d) { return JSON.stringify(d); });
  }

  /** `texts` (one per document of `store`, in order) by document id. */
  function byDocId(store, texts) {
    var out = {};
    store.docs.forEach(function (d, i) { out[d.id] = texts[i]; });
    return out;
  }

  /**
   * What turns the documents `base` (JSON texts by id) into the store
   * `store`: {cur, docs: [{id, was, doc}]}, one entry per document added
   * (was null), changed (was the hash of its text in base) or removed (doc
   * null). `texts`, when given, are the store's documents' texts in order
   * (`docTextList`), so that a caller that has them does not make them again.
   */
  function entryOf(base, store, texts) {
    var out = { at: Date.now(), cur: store.cur, docs: [] };
    var seen = {};
    var list = texts || docTextList(store);
    store.docs.forEach(function (d, i) {
      seen[d.id] = true;
      var t = list[i];
      var b = Object.prototype.hasOwnProperty.call(base, d.id) ? base[d.id] : null;
      if (t !== b) out.docs.push({ id: d.id, was: b === null ? null : hash(b), doc: d });
    });
    Object.keys(base).forEach(function (id) {
      if (!seen[id]) out.docs.push({ id: id, was: hash(base[id]), doc: null });
    });
    return out;
  }

  /**
   * The store `store` with the changes of `entry` put on top, document by
   * document: a document as the changes found it is replaced (or removed);
   * one changed meanwhile elsewhere keeps that version, and the entry's is
   * added beside it as a copy of its own, named in `copies`.
   */
  function applyEntry(store, entry) {
    var docs = store.docs.slice();
    var copies = [];
    entry.docs.forEach(function (c) {
      var i = -1;
      for (var k = 0; k < docs.length; k++) if (docs[k].id === c.id) { i = k; break; }
      var now = i >= 0 ? JSON.stringify(docs[i]) : null;
      if (!c.doc) {
        if (now !== null && hash(now) === c.was) docs.splice(i, 1);
        return;
      }
      var mine = Core.doc(JSON.parse(JSON.stringify(c.doc)));
      if (now === null) docs.push(mine);
      else if (hash(now) === c.was) docs[i] = mine;
      else if (now !== JSON.stringify(mine)) {
        mine.id = Core.uid();
        mine.name = Core.clean(mine.name + " (מהחלון הזה)", 80);
        docs.push(mine);
        copies.push(c.doc.name);
      }
    });
    var out = JSON.parse(JSON.stringify(store));
    out.docs = docs.slice(0, MAX_DOCS);
    if (Core.byId(out.docs, entry.cur)) out.cur = entry.cur;
    return { store: Core.normalize(out), copies: copies };
  }

  /**
   * The entry a local storage text holds, or null when it holds none: not
   * JSON, or not of entryOf's shape (each change a record with a text id, a
   * text or null `was`, a record or null `doc`). What another program or a
   * damaged storage left there is never merged.
   */
  function readEntry(text) {
    var e = null;
    try { e = JSON.parse(text); } catch (err) { return null; }
    if (!isRecord(e) || !Array.isArray(e.docs)) return null;
    var good = e.docs.every(function (c) {
      return isRecord(c) && typeof c.id === "string" && (c.was === null || typeof c.was === "string") &&
        (c.doc === null || isRecord(c.doc));
    });
    return good ? e : null;
  }

  /** Whether applying `entry` to `store` would change anything. */
  function entryPending(store, entry) {
    return entry.docs.some(function (c) {
      var d = Core.byId(store.docs, c.id);
      return c.doc ? !d || JSON.stringify(d) !== JSON.stringify(Core.doc(c.doc)) : !!d && hash(JSON.stringify(d)) === c.was;
    });
  }


  function hash(text) {
    var a = 0x811c9dc5, b = 0x1234567;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      a = Math.imul(a ^ c, 16777619);
      b = Math.imul(b ^ c, 2246822519) + i | 0;
    }
    return (a >>> 0).toString(36) + "." + (b >>> 0).toString(36) + "." + text.length.toString(36);
  }

  function isRecord(v) {
    return v !== null && typeof v === "object" && !Array.isArray(v);
  }

  function byIds(list) {
    var m = Object.create(null);
    for (var i = 0; i < list.length; i++) {
      var it = list[i];
      if (!isRecord(it) || typeof it.id !== "string" || m[it.id]) return null;
      m[it.id] = it;
    }
    return m;
  }

  // What turns store `a` into store `b`, small when little changed:
  // {$v} a new value, {$o, $x} changed and removed members, {$a} a list of
  // records by id, each an unchanged id, {$i, $p} a changed one or {$v}.
  function diff(a, b) {
    if (a === b) return undefined;
    var k, p;
    if (isRecord(a) && isRecord(b)) {
      var o = {}, x = [], any = false;
      for (k in b) {
        p = diff(a[k], b[k]);
        if (p !== undefined) { o[k] = p; any = true; }
      }
      for (k in a) if (!(k in b)) x.push(k);
      return any || x.length ? { $o: o, $x: x } : undefined;
    }
    var ma, mb;
    if (Array.isArray(a) && Array.isArray(b) && (ma = byIds(a)) && (mb = byIds(b))) {
      var same = a.length === b.length;
      var out = b.map(function (it, i) {
        var old = ma[it.id];
        if (!old) { same = false; return { $v: it }; }
        var q = diff(old, it);
        if (q !== undefined || i >= a.length || a[i].id !== it.id) same = false;
        return q === undefined ? it.id : { $i: it.id, $p: q };
      });
      return same ? undefined : { $a: out };
    }
    if (JSON.stringify(a) === JSON.stringify(b)) return undefined;
    return { $v: b === undefined ? null : b };
  }

  function patch(a, p) {
    if (!isRecord(p)) return a;
    if ("$v" in p) return p.$v;
    if (isRecord(p.$o)) {
      var r = {}, k;
      if (isRecord(a)) for (k in a) r[k] = a[k];
      for (k in p.$o) r[k] = patch(r[k], p.$o[k]);
      (Array.isArray(p.$x) ? p.$x : []).forEach(function (k) { delete r[k]; });
      return r;
    }
    if (Array.isArray(p.$a)) {
      var m = Array.isArray(a) ? byIds(a) || {} : {};
      return p.$a.map(function (e) {
        if (typeof e === "string") return m[e];
        if (isRecord(e) && "$v" in e) return e.$v;
        return isRecord(e) ? patch(m[e.$i], e.$p) : undefined;
      }).filter(function (v) { return v !== undefined; });
    }
    return a;
  }

