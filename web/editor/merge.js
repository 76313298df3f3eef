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
   * `store`: {cur, docs: [{id, was, doc, back}]}, one entry per document
   * added (was null), changed (was the hash of its text in base) or removed
   * (doc null). A changed one also holds `back`, the patch (`diff`) that
   * turns `doc` into its base document, so that a merge can tell which
   * fields changed here, at the size of what changed. `texts`, when given,
   * are the store's documents' texts in order (`docTextList`), so that a
   * caller that has them does not make them again.
   */
  function entryOf(base, store, texts) {
    var out = { at: Date.now(), cur: store.cur, docs: [] };
    var seen = {};
    var list = texts || docTextList(store);
    store.docs.forEach(function (d, i) {
      seen[d.id] = true;
      var t = list[i];
      var b = Object.prototype.hasOwnProperty.call(base, d.id) ? base[d.id] : null;
      if (t === b) return;
      var c = { id: d.id, was: b === null ? null : hash(b), doc: d };
      if (b !== null) {
        var back = diff(d, JSON.parse(b));
        c.back = back === undefined ? {} : back;
      }
      out.docs.push(c);
    });
    Object.keys(base).forEach(function (id) {
      if (!seen[id]) out.docs.push({ id: id, was: hash(base[id]), doc: null });
    });
    return out;
  }

  /**
   * The store `store` with the changes of `entry` put on top, document by
   * document (see `outcome`); a document one of whose fields both sides
   * changed to different values keeps the saved version, and the entry's
   * is added beside it as a copy of its own under a name no document has,
   * its original name listed in `copies`. Documents past the store's limit
   * of MAX_DOCS (new ones and copies, which come last) are not in `store`
   * but in `left`, so that the caller can keep them elsewhere.
   */
  function applyEntry(store, entry) {
    var docs = store.docs.slice();
    var copies = [];
    entry.docs.forEach(function (c) {
      var i = docIndex(docs, c.id);
      var o = outcome(i >= 0 ? docs[i] : null, c);
      if (i >= 0 && o.doc) docs[i] = o.doc;
      else if (i >= 0) docs.splice(i, 1);
      else if (o.doc) docs.push(o.doc);
      if (o.copy) {
        o.copy.id = Core.uid();
        o.copy.name = copyName(o.copy.name, docs);
        docs.push(o.copy);
        copies.push(c.doc.name);
      }
    });
    var out = JSON.parse(JSON.stringify(store));
    out.docs = docs.slice(0, MAX_DOCS);
    if (Core.byId(out.docs, entry.cur)) out.cur = entry.cur;
    return { store: Core.normalize(out), copies: copies, left: docs.slice(MAX_DOCS) };
  }

  function docIndex(docs, id) {
    for (var k = 0; k < docs.length; k++) if (docs[k].id === id) return k;
    return -1;
  }

  /**
   * What the change `c` of an entry makes of `now`, the document of that id
   * in the store (null when it has none): {doc, copy}, `doc` the document
   * that stands there (null: none) and `copy` this window's version to add
   * beside it, or null. A removal removes only a document as the change
   * found it. A change on a document changed meanwhile merges field by field
   * against its base (`mergeDoc`); where both changed one field, or the
   * entry holds no base (an older entry: `back` absent), this window's
   * version is the copy.
   */
  function outcome(now, c) {
    var nowText = now ? JSON.stringify(now) : null;
    if (!c.doc) return { doc: nowText !== null && hash(nowText) === c.was ? null : now, copy: null };
    var mine = Core.doc(copyOf(c.doc));
    if (!now || hash(nowText) === c.was || nowText === JSON.stringify(mine)) return { doc: mine, copy: null };
    var merged = isRecord(c.back) ? mergeDoc(Core.doc(patch(copyOf(c.doc), copyOf(c.back))), mine, now) : null;
    return merged ? { doc: merged, copy: null } : { doc: now, copy: mine };
  }

  function copyOf(v) {
    return JSON.parse(JSON.stringify(v));
  }

  var COPY_MARK = "מהחלון הזה";
  var COPY_OF = new RegExp(" \\(" + COPY_MARK + "(?: \\d+)?\\)$");

  /** `name` marked as this window's copy, numbered past every name in `docs` (a copy's own mark is replaced). */
  function copyName(name, docs) {
    var stem = String(name).replace(COPY_OF, "");
    for (var n = 1; ; n++) {
      var mark = " (" + COPY_MARK + (n > 1 ? " " + n : "") + ")";
      var want = Core.clean(stem, 80 - mark.length) + mark;
      if (!docs.some(function (d) { return d.name === want; })) return want;
    }
  }

  //------------------------------------------------------------------
  // The three-way merge of one document
  //------------------------------------------------------------------

  /** Thrown inside a merge where both sides changed one field to different values. */
  var CLASH = { clash: true };

  /**
   * The document `mine` (this window's) and `theirs` (the saved one), both
   * made from `base`, as one: each document field, each student field (each
   * grade cell), subject field and signer field takes the side that changed
   * it; null when both changed one field to different values. Students and
   * subjects are matched by id, signers by position: the order is theirs,
   * with this window's new items at the end; an item removed on one side
   * and changed on the other stays, as changed. Members this version does
   * not know are merged as whole values, and kept.
   */
  function mergeDoc(base, mine, theirs) {
    try {
      return Core.doc(mergeRecord(base, mine, theirs, docRules()));
    } catch (e) {
      if (e === CLASH) return null;
      throw e;
    }
  }

  var rulesOfDoc = null;

  // How each list of DOC_FIELDS merges: the lists whose records the
  // normaliser gives an id by id, the others by position; students by FIELDS.
  function docRules() {
    if (rulesOfDoc) return rulesOfDoc;
    var studentRules = {};
    Core.FIELDS.forEach(function (f) {
      if (f.rule === "grades") studentRules[f.key] = function (b, m, t) { return mergeRecord(b, m, t, {}); };
    });
    rulesOfDoc = {};
    Core.DOC_FIELDS.forEach(function (f) {
      if (f.rule !== "list") return;
      var rules = f.of === Core.student ? studentRules : {};
      var keyed = isRecord(f.of({})) && typeof f.of({}).id === "string";
      rulesOfDoc[f.key] = function (b, m, t) {
        var out = keyed ? mergeById(b, m, t, rules) : mergeByPlace(b, m, t, rules);
        if (out.length > f.max) throw CLASH; // the normaliser would cut what either side added
        return out;
      };
    });
    return rulesOfDoc;
  }

  // Member by member: `rules` by key merges that member, a whole value
  // otherwise; a member that ends absent is left out. Theirs' order, then mine's.
  function mergeRecord(b, m, t, rules) {
    b = isRecord(b) ? b : {};
    m = isRecord(m) ? m : {};
    t = isRecord(t) ? t : {};
    var out = {};
    var keys = Object.keys(t).concat(Object.keys(m), Object.keys(b));
    keys.forEach(function (k) {
      if (Object.prototype.hasOwnProperty.call(out, k)) return;
      var v = Object.prototype.hasOwnProperty.call(rules, k) ? rules[k](ownMember(b, k), ownMember(m, k), ownMember(t, k)) :
        mergeValue(ownMember(b, k), ownMember(m, k), ownMember(t, k));
      if (v !== undefined) Object.defineProperty(out, k, { value: v, enumerable: true, writable: true, configurable: true });
    });
    return out;
  }

  function ownMember(o, k) {
    return Object.prototype.hasOwnProperty.call(o, k) ? o[k] : undefined;
  }

  // One value (undefined: absent) changed on at most one side.
  function mergeValue(b, m, t) {
    if (sameValue(m, t) || sameValue(b, m)) return t;
    if (sameValue(b, t)) return m;
    throw CLASH;
  }

  // One item of a list: one present only on one side is added there, or
  // kept over a removal when it was changed; on both, merged member by member.
  function mergeItem(b, m, t, rules) {
    if (m === undefined || t === undefined) {
      var one = m === undefined ? t : m;
      return one !== undefined && b !== undefined && sameValue(b, one) ? undefined : one;
    }
    return mergeRecord(b, m, t, rules);
  }

  function mergeById(b, m, t, rules) {
    var mb = byIds(listOr(b)), mm = byIds(listOr(m)), mt = byIds(listOr(t));
    if (!mb || !mm || !mt) return mergeValue(b, m, t); // ids not unique: the list is one value
    var out = [];
    listOr(t).forEach(function (it) { putItem(out, mergeItem(mb[it.id], mm[it.id], it, rules)); });
    listOr(m).forEach(function (it) { if (!mt[it.id]) putItem(out, mergeItem(mb[it.id], it, undefined, rules)); });
    return out;
  }

  function mergeByPlace(b, m, t, rules) {
    b = listOr(b); m = listOr(m); t = listOr(t);
    var out = [];
    for (var i = 0; i < Math.max(b.length, m.length, t.length); i++) putItem(out, mergeItem(b[i], m[i], t[i], rules));
    return out;
  }

  function putItem(list, v) {
    if (v !== undefined) list.push(v);
  }

  function listOr(v) {
    return Array.isArray(v) ? v : [];
  }

  /** Whether two JSON values are equal, records member by member in any order. */
  function sameValue(a, b) {
    if (a === b) return true;
    if (Array.isArray(a) || Array.isArray(b)) {
      return Array.isArray(a) && Array.isArray(b) && a.length === b.length &&
        a.every(function (v, i) { return sameValue(v, b[i]); });
    }
    if (!isRecord(a) || !isRecord(b)) return false;
    var ka = Object.keys(a);
    return ka.length === Object.keys(b).length &&
      ka.every(function (k) { return Object.prototype.hasOwnProperty.call(b, k) && sameValue(a[k], b[k]); });
  }

  /**
   * The entry a local storage text holds, or null when it holds none: not
   * JSON, or not of entryOf's shape (each change a record with a text id, a
   * text or null `was`, a record or null `doc`, and a record `back` or
   * none). What another program or a damaged storage left there is never
   * merged; an entry without `back` (an older version's) merges as a copy.
   */
  function readEntry(text) {
    var e = null;
    try { e = JSON.parse(text); } catch (err) { return null; }
    if (!isRecord(e) || !Array.isArray(e.docs)) return null;
    var good = e.docs.every(function (c) {
      return isRecord(c) && typeof c.id === "string" && (c.was === null || typeof c.was === "string") &&
        (c.doc === null || isRecord(c.doc)) && (c.back === undefined || isRecord(c.back));
    });
    return good ? e : null;
  }

  /** Whether applying `entry` to `store` would change anything. */
  function entryPending(store, entry) {
    return entry.docs.some(function (c) {
      var now = Core.byId(store.docs, c.id);
      var o = outcome(now, c);
      return !!o.copy || (o.doc ? !now || JSON.stringify(o.doc) !== JSON.stringify(now) : !!now);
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

