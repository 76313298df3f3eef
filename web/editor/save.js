  //====================================================================
  // Saving
  //====================================================================
  //
  // The program keeps the revision of data.json (a hash of its bytes); a
  // save names the revision it was made on, and the program refuses it when
  // another window has saved since (409). What is not yet on disk also lives
  // in this window's own entry of the page's local storage, written before
  // each save and when the page goes away, and removed once a save holds it:
  // a refused save, a lost one, a program that went away or a closed window
  // loses nothing, and the next start offers it back.

  /** Whether the saved work has been loaded: until then nothing is sent. */
  var loaded = false;
  /** The text of the store the program last confirmed, as it holds it. */
  var savedText = "null";
  /** The revision of data.json that savedText is, as the program names it. */
  var rev = "";
  /** The store's text as last loaded or confirmed, normalised: what "no changes of its own" is. */
  var cleanText = "";
  /** The text of the store of the one /api/data request in flight, or null. */
  var sending = null;
  /** Whether a newer store waits for the request in flight. */
  var queued = false;
  /** Whether a recovered draft is to be cleared after the next good save. */
  var clearDraft = false;
  /** Why saves wait for the teacher: "" none, "stale" another window saved, "other" another program answers. */
  var held = "";
  /** The pending retry of a failed save or start, and its pause. */
  var retryT = 0;
  var retryMs = 0;
  var RETRY_FIRST_MS = 1000;
  var RETRY_MOST_MS = 30000;
  var SAVE_PAUSE_MS = 500;
  /** The store as the program holds it, by document id: each document's JSON text. */
  var baseDocs = {};
  /** This window's key in the local storage, kept across reloads of the window. */
  var localKey = "mirvalet.unsaved." + windowId();
  var LOCAL_PREFIX = "mirvalet.unsaved.";

  /** Sends the store now, or SAVE_PAUSE_MS after the last call. */
  function save(now) {
    clearTimeout(saveT);
    saveT = 0;
    if (!loaded) {
      keepLocal();
      unsavedBar("העבודה השמורה עוד לא נטענה, ולכן מה שמקלידים עוד לא נשמר בקובץ. הוא שמור בחלון הזה.");
      return;
    }
    if (now) send();
    else saveT = setTimeout(send, SAVE_PAUSE_MS);
  }

  // One request at a time, so an older store can never be written after a
  // newer one; the newest store goes out when the one in flight returns.
  function send() {
    clearTimeout(saveT);
    saveT = 0;
    clearTimeout(retryT);
    retryT = 0;
    if (!loaded) return;
    if (sending !== null) {
      queued = true;
      return;
    }
    queued = false;
    var text = JSON.stringify(D);
    if (text === savedText) {
      doneSaving();
      return;
    }
    var texts = docTextList(D);
    keepLocal(texts);
    if (held) return;
    if (byteSize(text) > MAX_BODY) {
      unsavedBar("השמירה לא הצליחה: " + TOO_BIG);
      return;
    }
    sending = text;
    var docs = byDocId(D, texts);
    Base.api("/api/data", text, { raw: "1", "X-Rev": rev }).then(function (a) {
      confirmed(text, typeof a.rev === "string" ? a.rev : "", docs);
      if (clearDraft) {
        clearDraft = false;
        Base.api("/api/draft", {}).catch(function () {});
      }
    }, saveFailed).then(function () {
      sending = null;
      if (queued) send();
    });
  }

  /** The program holds `text` under revision `r`. */
  function confirmed(text, r, docs) {
    savedText = text;
    cleanText = text;
    rev = r;
    baseDocs = docs;
    retryMs = 0;
    if (JSON.stringify(D) === text) doneSaving();
  }

  /** Everything is on disk: this window's entry and its bar go. */
  function doneSaving() {
    dropLocal(localKey);
    Base.bar("unsaved");
  }

  function saveFailed(e) {
    if (e.status === 409) {
      if (typeof e.answer.rev === "string") staleFrom(e.answer.rev);
      return;
    }
    if (e.status === 403 && e.answer.token === "stale") {
      findProgram();
      return;
    }
    unsavedBar("השמירה לא הצליחה: " + e.message, e.status === 0);
    retryLater(send);
  }

  /** Runs `fn` again after a pause that grows with each failure in a row. */
  function retryLater(fn) {
    clearTimeout(retryT);
    retryMs = Math.min(RETRY_MOST_MS, retryMs ? retryMs * 2 : RETRY_FIRST_MS);
    retryT = setTimeout(fn, retryMs);
  }

  /** The lasting word that the last change is not on disk, with what can be done. */
  function unsavedBar(why, gone) {
    var acts = [{ label: "🔄 לנסות עכשיו", run: function () { retryMs = 0; loaded ? send() : startAgain(); } }];
    if (gone) acts.push({ label: "💾 לשמור עותק כקובץ", run: download });
    Base.bar("unsaved", "⚠️ " + why + " מנסים שוב מעצמנו.", acts, true);
  }

  /** Another window saved since this one last loaded or saved: saves wait for the teacher. */
  function staleFrom(newRev) {
    if (newRev === rev) return;
    held = "stale";
    clearTimeout(retryT);
    keepLocal();
    Base.bar("unsaved");
    Base.bar("stale", "העבודה נשמרה בינתיים מחלון אחר, ולכן השינויים בחלון הזה עוד לא נשמרו. הם שמורים כאן ולא יאבדו.",
      [{ label: "🔄 לטעון את העבודה החדשה ולצרף אליה את השינויים", run: loadAndMerge }], true);
  }

  /** Loads the work as saved now and puts this window's unsaved changes on top of it. */
  function loadAndMerge() {
    Base.api("/api/state").then(function (st) {
      var mine = entryOf(baseDocs, D);
      adopt(st);
      var r = applyEntry(D, mine);
      D = r.store;
      held = "";
      Base.bar("stale");
      shown();
      save(true);
      Base.toast(r.copies.length ? "העבודה החדשה נטענה. " + copiesText(r.copies) :
        "✓ העבודה החדשה נטענה, והשינויים מהחלון הזה נוספו לה.", null, !!r.copies.length);
    }, function (e) { Base.toast(e.message, null, true); });
  }

  function copiesText(names) {
    return "המסמכים ששונו גם כאן וגם בחלון האחר נשמרו פעמיים, כל גרסה כמסמך משלה: " + names.join(", ") + ".";
  }

  /** Takes the state answer's saved work as the store and as what the program holds. */
  function adopt(st) {
    var data = st && st.data !== undefined ? st.data : null;
    D = Core.normalize(data);
    savedText = JSON.stringify(data);
    rev = typeof st.rev === "string" ? st.rev : "";
    baseDocs = docTexts(Core.normalize(data));
    cleanText = JSON.stringify(D);
  }

  /**
   * The page's token is dead: the program was started again. The page is
   * read again from this address; a program of this version lends its
   * token and the work is saved under the usual rules; another version
   * cannot take this page's saves, so the page reloads once its changes
   * are kept; where nothing answers, it waits and tries again.
   */
  function findProgram() {
    Base.bar("unsaved", "⚠️ התוכנה הופעלה מחדש. מתחברים אליה שוב, והשינויים שמורים בחלון הזה.", null, true);
    keepLocal();
    Base.retoken().then(function (r) {
      if (!r.same) {
        held = "other";
        Base.bar("unsaved", "⚠️ עכשיו פועלת גרסה אחרת של התוכנה. השינויים שמורים בחלון הזה, והחלון נטען מחדש כדי להציע אותם בחזרה.", null, true);
        setTimeout(function () { location.reload(); }, 1500);
        return;
      }
      return Base.api("/api/state").then(function (st) {
        if ((typeof st.rev === "string" ? st.rev : "") !== rev) staleFrom(st.rev);
        else send();
      });
    }).catch(function () {
      unsavedBar("התוכנה לא עונה, ולכן השינויים האחרונים עוד לא נשמרו.", true);
      retryLater(findProgram);
    });
  }

  /** The store as a backup file, downloaded by the browser: for when the program cannot be reached. */
  function download() {
    var a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([JSON.stringify(D)], { type: "application/json" }));
    a.download = "גיבוי תעודות.mirva";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 60000);
  }

  /**
   * An idle window that gets the focus shows newer work saved meanwhile by
   * another window; one with changes of its own gets the bar instead.
   */
  function refreshOnFocus() {
    if (!loaded || held || sending !== null || document.hidden) return;
    Base.api("/api/state").then(function (st) {
      var r = typeof st.rev === "string" ? st.rev : "";
      if (r === rev || held || sending !== null) return;
      if (saveT || JSON.stringify(D) !== cleanText) {
        staleFrom(r);
        return;
      }
      adopt(st);
      newerBar();
      shown();
      Base.toast("נטענה העבודה שנשמרה בחלון אחר.");
    }, function () {});
  }

  //--------------------------------------------------------------------
  // This window's unsaved changes in the local storage
  //--------------------------------------------------------------------

  /** An id of this window that stays with it across reloads. */
  function windowId() {
    try {
      var id = sessionStorage.getItem("mirvalet.window");
      if (!id) sessionStorage.setItem("mirvalet.window", id = Core.uid());
      return id;
    } catch (e) {
      return Core.uid();
    }
  }


  /** Writes this window's unsaved changes to the local storage (nothing when there are none); `texts` as for entryOf. */
  function keepLocal(texts) {
    var e = entryOf(baseDocs, D, texts);
    if (!e.docs.length) {
      dropLocal(localKey);
      return;
    }
    try {
      localStorage.setItem(localKey, JSON.stringify(e));
    } catch (err) { /* over the storage's quota: the bar still says what is not saved */ }
  }

  function dropLocal(key) {
    try { localStorage.removeItem(key); } catch (e) { /* no storage: nothing kept */ }
  }

  /** The unsaved changes of every window, oldest first, as {key, entry}. */
  function localEntries() {
    var out = [];
    try {
      for (var i = 0; i < localStorage.length; i++) {
        var k = localStorage.key(i);
        if (k.indexOf(LOCAL_PREFIX) !== 0) continue;
        var e = readEntry(localStorage.getItem(k));
        if (e) out.push({ key: k, entry: e });
        else dropLocal(k);
      }
    } catch (e) { /* no storage */ }
    return out.sort(function (a, b) { return (a.entry.at || 0) - (b.entry.at || 0); });
  }

  /**
   * At start: changes of earlier windows that the saved work does not hold
   * are offered back in a lasting bar; those it already holds are dropped.
   */
  function offerLocal() {
    var list = localEntries().filter(function (x) {
      if (entryPending(D, x.entry)) return true;
      dropLocal(x.key);
      return false;
    });
    if (!list.length) return;
    var names = [];
    list.forEach(function (x) {
      x.entry.docs.forEach(function (c) { if (c.doc && names.indexOf(c.doc.name) < 0) names.push(c.doc.name); });
    });
    Base.bar("offer", "נמצאו שינויים שעוד לא נשמרו בעבודה" + (names.length ? " (" + names.join(", ") + ")" : "") + ".", [
      { label: "↩️ להחזיר אותם", run: function () {
        var copies = [];
        list.forEach(function (x) {
          var r = applyEntry(D, x.entry);
          D = r.store;
          copies = copies.concat(r.copies);
          dropLocal(x.key);
        });
        Base.bar("offer");
        shown();
        save(true);
        Base.toast(copies.length ? "השינויים הוחזרו. " + copiesText(copies) : "✓ השינויים הוחזרו.");
      } },
      { label: "לוותר עליהם", run: function () {
        list.forEach(function (x) { dropLocal(x.key); });
        Base.bar("offer");
      } }
    ]);
  }


  function keepalive(path, text) {
    try {
      fetch(path, {
        method: "POST", keepalive: true, body: text,
        headers: { "X-Token": TOKEN, "Content-Type": "application/json", "X-Rev": rev }
      }).catch(function () {});
    } catch (e) { /* the page is going away: nothing more can be done */ }
  }

  function draftFor(baseText, bases) {
    var p = diff(JSON.parse(baseText), JSON.parse(JSON.stringify(D)));
    var t = JSON.stringify({ mirvaletDraft: 1, bases: bases, patch: p === undefined ? {} : p });
    return byteSize(t) <= MAX_KEEPALIVE ? t : null;
  }

  // The page is going away. A request sent now must outlive it, and such a
  // request carries at most 64 KiB: a small store goes whole to its file;
  // otherwise only what changed since the last confirmed save goes to the
  // draft file, which the next start applies when the saved work is still
  // the one it was made against.
  function flush() {
    clearTimeout(saveT);
    saveT = 0;
    if (!loaded) {
      keepLocal();
      return;
    }
    var text = JSON.stringify(D);
    if (text === savedText && sending === null) return;
    keepLocal();
    if (held) return;
    if (sending === null && byteSize(text) <= MAX_KEEPALIVE) {
      keepalive("/api/data", text);
      return;
    }
    if (byteSize(text) > MAX_BODY) return;
    var bases = [hash(savedText)];
    if (sending !== null) bases.push(hash(sending));
    var t = draftFor(savedText, bases);
    if (t === null && sending !== null) t = draftFor(sending, [hash(sending)]);
    if (t !== null) keepalive("/api/draft", t);
  }

  /** The saved work with the draft of the last session applied, when it belongs to it. */
  function recover(data, draft) {
    var base = JSON.stringify(data === undefined ? null : data);
    savedText = base;
    if (!isRecord(draft) || draft.mirvaletDraft !== 1) return data;
    clearDraft = true;
    if (!Array.isArray(draft.bases) || draft.bases.indexOf(hash(base)) < 0) return data;
    return patch(data, draft.patch);
  }

