  // Editor, save: the save engine, one object that makeSaver makes from
  // what it is given (the API, the local storage, the timers, the store and
  // the page's bars and redraws), so that it runs in Node as in the page.
  //
  // The program keeps the revision of data.json (a hash of its bytes); a
  // save names the revision it was made on, and the program refuses it when
  // another window has saved since (409). What is not yet on disk also lives
  // in this window's own entry of the local storage, written before each
  // save and when the page goes away, and removed once a save holds it: a
  // refused save, a lost one, a program that went away or a closed window
  // loses nothing, and the next start offers it back.
  //
  // Gives: makeSaver
  // Takes: Core, MAX_BODY, MAX_DOCS, MAX_KEEPALIVE, TOO_BIG, entryOf, applyEntry,
  //   entryPending, readEntry, docTexts, docTextList, byDocId, hash, diff,
  //   patch, isRecord

  /** Where every window's unsaved changes are kept in the local storage, each under its own key. */
  var LOCAL_PREFIX = "mirvalet.unsaved.";
  var RETRY_FIRST_MS = 1000;
  var RETRY_MOST_MS = 30000;
  var SAVE_PAUSE_MS = 500;

  /**
   * The save engine. `io` gives what it works with:
   * - api(path, body, headers) and retoken(), as Base has them; start(), the
   *   start-up request (Base.start), which answers the state;
   * - beacon(path, text, headers): a request that outlives the page;
   * - storage: the local storage (null, or throwing, when there is none);
   *   windowId: this window's id, kept across its reloads;
   * - setTimer(fn, ms) and clearTimer(id);
   * - store() and setStore(s): the editor's store of documents;
   * - bar(key, text, actions, bad) and toast(text, actions, bad), as Base;
   * - shown(): redraw after the store was replaced; ready(): the saved work
   *   is the store now, show it; newer(): say when it was saved by a newer
   *   version; download(): offer the store as a file; reload(); hidden():
   *   whether the page is out of sight; sizeOf(text): its size in bytes;
   * - saved() (optional): everything is on disk, told just before the
   *   "unsaved" bar is taken away, so that its going can be said.
   * Nothing is sent before start() has answered.
   */
  function makeSaver(io) {
    /** Whether the saved work has been loaded: until then nothing is sent. */
    var loaded = false;
    /** The text of the store the program last confirmed, as it holds it. */
    var savedText = "null";
    /** The revision of data.json that savedText is, as the program names it (sent as X-Rev). */
    var savedRev = "";
    /** Each document's JSON text by id as the program holds it: what entries and merges are made against. */
    var savedDocs = {};
    /** The store's text as last loaded or confirmed, normalised: what "no changes of its own" is. */
    var cleanText = "";
    /** The text of the store of the one /api/data request in flight, or null. */
    var sending = null;
    /** Whether a newer store waits for the request in flight. */
    var queued = false;
    /** Whether a recovered draft is to be cleared after the next good save. */
    var clearDraft = false;
    /**
     * Why saves wait for the teacher: "" none, "stale" another window saved,
     * "other" another version answers, "damaged" the saved work was not whole
     * and the teacher has not yet chosen what to go on with.
     */
    var holdReason = "";
    /** The pending delayed save, 0 when none. */
    var saveTimer = 0;
    /** The pending retry of a failed save or start (0 when none), and the pause it waited. */
    var retryTimer = 0;
    var retryPause = 0;
    /** This window's key in the local storage. */
    var localKey = LOCAL_PREFIX + io.windowId;

    function stopSaveTimer() {
      io.clearTimer(saveTimer);
      saveTimer = 0;
    }

    function stopRetry() {
      io.clearTimer(retryTimer);
      retryTimer = 0;
    }

    /** Sends the store now, or SAVE_PAUSE_MS after the last call. */
    function save(now) {
      stopSaveTimer();
      if (!loaded) {
        keepLocal();
        unsavedBar("העבודה השמורה עוד לא נטענה, ולכן מה שמקלידים עוד לא נשמר בקובץ. הוא שמור בחלון הזה.");
        return;
      }
      if (now) send();
      else saveTimer = io.setTimer(send, SAVE_PAUSE_MS);
    }

    // One request at a time, so an older store can never be written after a
    // newer one; the newest store goes out when the one in flight returns.
    function send() {
      stopSaveTimer();
      stopRetry();
      if (!loaded) return;
      if (sending !== null) {
        queued = true;
        return;
      }
      queued = false;
      var store = io.store();
      var text = JSON.stringify(store);
      if (text === savedText) {
        doneSaving();
        return;
      }
      var texts = docTextList(store);
      keepLocal(texts);
      if (holdReason) return;
      if (io.sizeOf(text) > MAX_BODY) {
        unsavedBar("השמירה לא הצליחה: " + TOO_BIG);
        return;
      }
      sending = text;
      var docs = byDocId(store, texts);
      io.api("/api/data", text, { raw: "1", "X-Rev": savedRev }).then(function (a) {
        confirmed(text, typeof a.rev === "string" ? a.rev : "", docs);
        if (clearDraft) {
          clearDraft = false;
          io.api("/api/draft", {}).catch(function () {});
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
      savedRev = r;
      savedDocs = docs;
      retryPause = 0;
      if (JSON.stringify(io.store()) === text) doneSaving();
    }

    /** Everything is on disk: this window's entry and its bar go. */
    function doneSaving() {
      dropLocal(localKey);
      if (io.saved) io.saved();
      io.bar("unsaved");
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
      io.clearTimer(retryTimer);
      retryPause = Math.min(RETRY_MOST_MS, retryPause ? retryPause * 2 : RETRY_FIRST_MS);
      retryTimer = io.setTimer(fn, retryPause);
    }

    /** The lasting word that the last change is not on disk, with what can be done. */
    function unsavedBar(why, gone) {
      var acts = [{ label: "🔄 לנסות עכשיו", run: function () { retryPause = 0; if (loaded) send(); else startAgain(); } }];
      if (gone) acts.push({ label: "💾 לשמור עותק כקובץ", run: io.download });
      io.bar("unsaved", "⚠️ " + why + " מנסים שוב מעצמנו.", acts, true);
    }

    /** Another window saved since this one last loaded or saved: saves wait for the teacher. */
    function staleFrom(newRev) {
      if (newRev === savedRev) return;
      holdReason = "stale";
      io.clearTimer(retryTimer);
      keepLocal();
      io.bar("unsaved");
      io.bar("stale", "העבודה נשמרה בינתיים מחלון אחר, ולכן השינויים בחלון הזה עוד לא נשמרו. הם שמורים כאן ולא יאבדו.",
        [{ label: "🔄 לטעון את העבודה החדשה ולצרף אליה את השינויים", run: loadAndMerge }], true);
    }

    /** Loads the work as saved now and puts this window's unsaved changes on top of it. */
    function loadAndMerge() {
      io.api("/api/state").then(function (st) {
        var mine = entryOf(savedDocs, io.store());
        adopt(st);
        var r = applyEntry(io.store(), mine);
        io.setStore(r.store);
        holdReason = "";
        io.bar("stale");
        io.shown();
        save(true);
        keepLeft(r.left);
        io.toast(r.copies.length ? "העבודה החדשה נטענה. " + copiesText(r.copies) :
          "✓ העבודה החדשה נטענה, והשינויים מהחלון הזה נוספו לה.", null, !!r.copies.length);
      }, function (e) { io.toast(e.message, null, true); });
    }

    /**
     * Documents that found no room in the work (applyEntry's `left`): a
     * lasting bar names them and offers them as a backup file of their own,
     * so that none goes without a word. Resolves whether there were any.
     */
    function keepLeft(left) {
      if (!left.length) return false;
      var names = left.map(function (d) { return d.name; });
      var file = { v: Core.VERSION, cur: left[0].id, docs: left };
      io.bar("left", "אין מקום ליותר מ-" + MAX_DOCS + " מסמכים, ולכן המסמכים האלה מהחלון הזה לא נוספו לעבודה: " +
        names.join(", ") + ". אפשר לשמור אותם כקובץ גיבוי ולהחזיר אותם אחרי שיימחקו מסמכים אחרים.",
        [{ label: "💾 לשמור אותם כקובץ", run: function () { io.download(file); io.bar("left"); } }], true);
      return true;
    }

    /** The word on documents whose same field both windows changed (`names`: applyEntry's copies). */
    function copiesText(names) {
      return "במסמכים האלה שונה אותו פרט גם כאן וגם בחלון האחר, ולכן הגרסה מהחלון הזה נשמרה לידם כמסמך נוסף: " + names.join(", ") + ".";
    }

    /** Takes the state answer's saved work as the store and as what the program holds. */
    function adopt(st) {
      var data = st && st.data !== undefined ? st.data : null;
      io.setStore(Core.normalize(data));
      savedText = JSON.stringify(data);
      savedRev = typeof st.rev === "string" ? st.rev : "";
      savedDocs = docTexts(Core.normalize(data));
      cleanText = JSON.stringify(io.store());
    }

    /**
     * The page's token is dead: the program was started again. The page is
     * read again from this address; a program of this version lends its
     * token and the work is saved under the usual rules; another version
     * cannot take this page's saves, so the page reloads once its changes
     * are kept; where nothing answers, it waits and tries again.
     */
    function findProgram() {
      io.bar("unsaved", "⚠️ התוכנה הופעלה מחדש. מתחברים אליה שוב, והשינויים שמורים בחלון הזה.", null, true);
      keepLocal();
      io.retoken().then(function (r) {
        if (!r.same) {
          holdReason = "other";
          io.bar("unsaved", "⚠️ עכשיו פועלת גרסה אחרת של התוכנה. השינויים שמורים בחלון הזה, והחלון נטען מחדש כדי להציע אותם בחזרה.", null, true);
          io.setTimer(io.reload, 1500);
          return;
        }
        return io.api("/api/state").then(function (st) {
          if ((typeof st.rev === "string" ? st.rev : "") !== savedRev) staleFrom(st.rev);
          else send();
        });
      }).catch(function () {
        unsavedBar("התוכנה לא עונה, ולכן השינויים האחרונים עוד לא נשמרו.", true);
        retryLater(findProgram);
      });
    }

    /**
     * An idle window that gets the focus shows newer work saved meanwhile by
     * another window; one with changes of its own gets the bar instead.
     */
    function refresh() {
      if (!loaded || holdReason || sending !== null || io.hidden()) return;
      io.api("/api/state").then(function (st) {
        var r = typeof st.rev === "string" ? st.rev : "";
        if (r === savedRev || holdReason || sending !== null) return;
        if (saveTimer || JSON.stringify(io.store()) !== cleanText) {
          staleFrom(r);
          return;
        }
        adopt(st);
        io.newer();
        io.shown();
        io.toast("נטענה העבודה שנשמרה בחלון אחר.");
      }, function () {});
    }

    /** The program answers again: what waited for it is tried at once. */
    function programBack() {
      if (!retryTimer) return;
      retryPause = 0;
      stopRetry();
      if (!loaded) startAgain();
      else if (holdReason !== "stale") send();
    }

    //------------------------------------------------------------------
    // This window's unsaved changes in the local storage
    //------------------------------------------------------------------

    /** Writes this window's unsaved changes to the local storage (nothing when there are none); `texts` as for entryOf. */
    function keepLocal(texts) {
      var e = entryOf(savedDocs, io.store(), texts);
      if (!e.docs.length) {
        dropLocal(localKey);
        return;
      }
      try {
        io.storage.setItem(localKey, JSON.stringify(e));
      } catch (err) { /* over the storage's quota, or none: the bar still says what is not saved */ }
    }

    function dropLocal(key) {
      try { io.storage.removeItem(key); } catch (e) { /* no storage: nothing kept */ }
    }

    /** The unsaved changes of every window, oldest first, as {key, entry}; what is no entry is dropped. */
    function localEntries() {
      var keys = [];
      try {
        for (var i = 0; i < io.storage.length; i++) {
          var k = io.storage.key(i);
          if (k.indexOf(LOCAL_PREFIX) === 0) keys.push(k);
        }
      } catch (e) { /* no storage */ }
      var out = [];
      keys.forEach(function (k) {
        var e = null;
        try { e = readEntry(io.storage.getItem(k)); } catch (err) { /* gone meanwhile */ }
        if (e) out.push({ key: k, entry: e });
        else dropLocal(k);
      });
      return out.sort(function (a, b) { return (+a.entry.at || 0) - (+b.entry.at || 0); });
    }

    /**
     * At start: changes of earlier windows that the saved work does not hold
     * are offered back in a lasting bar; those it already holds are dropped.
     */
    function offerLocal() {
      var list = localEntries().filter(function (x) {
        if (entryPending(io.store(), x.entry)) return true;
        dropLocal(x.key);
        return false;
      });
      if (!list.length) return;
      var names = [];
      list.forEach(function (x) {
        x.entry.docs.forEach(function (c) { if (c.doc && names.indexOf(c.doc.name) < 0) names.push(c.doc.name); });
      });
      io.bar("offer", "נמצאו שינויים שעוד לא נשמרו בעבודה" + (names.length ? " (" + names.join(", ") + ")" : "") + ".", [
        { label: "↩️ להחזיר אותם", run: function () {
          var copies = [];
          var left = [];
          list.forEach(function (x) {
            var r = applyEntry(io.store(), x.entry);
            io.setStore(r.store);
            copies = copies.concat(r.copies);
            left = left.concat(r.left);
            if (!r.left.length) dropLocal(x.key);  // else kept for when there is room
          });
          keepLeft(left);
          io.bar("offer");
          io.shown();
          save(true);
          io.toast(copies.length ? "השינויים הוחזרו. " + copiesText(copies) : "✓ השינויים הוחזרו.");
        } },
        { label: "לוותר עליהם", run: function () {
          list.forEach(function (x) { dropLocal(x.key); });
          io.bar("offer");
        } }
      ]);
    }

    //------------------------------------------------------------------
    // The page going away
    //------------------------------------------------------------------

    function draftFor(baseText, bases) {
      var p = diff(JSON.parse(baseText), JSON.parse(JSON.stringify(io.store())));
      var t = JSON.stringify({ mirvaletDraft: 1, bases: bases, patch: p === undefined ? {} : p });
      return io.sizeOf(t) <= MAX_KEEPALIVE ? t : null;
    }

    // The page is going away. A request sent now must outlive it, and such a
    // request carries at most 64 KiB: a small store goes whole to its file;
    // otherwise only what changed since the last confirmed save goes to the
    // draft file, which the next start applies when the saved work is still
    // the one it was made against.
    function flush() {
      stopSaveTimer();
      if (!loaded) {
        keepLocal();
        return;
      }
      var text = JSON.stringify(io.store());
      if (text === savedText && sending === null) return;
      keepLocal();
      if (holdReason) return;
      var headers = { "X-Rev": savedRev };
      if (sending === null && io.sizeOf(text) <= MAX_KEEPALIVE) {
        io.beacon("/api/data", text, headers);
        return;
      }
      if (io.sizeOf(text) > MAX_BODY) return;
      var bases = [hash(savedText)];
      if (sending !== null) bases.push(hash(sending));
      var t = draftFor(savedText, bases);
      if (t === null && sending !== null) t = draftFor(sending, [hash(sending)]);
      if (t !== null) io.beacon("/api/draft", t, headers);
    }

    //------------------------------------------------------------------
    // Start-up
    //------------------------------------------------------------------

    /** The sample shown until the saved work arrives, by document: what typing before then changed. */
    var sampleDocs = {};

    /** The saved work with the draft of the last session applied, when it belongs to it. */
    function recover(data, draft) {
      var base = JSON.stringify(data === undefined ? null : data);
      savedText = base;
      if (!isRecord(draft) || draft.mirvaletDraft !== 1) return data;
      clearDraft = true;
      if (!Array.isArray(draft.bases) || draft.bases.indexOf(hash(base)) < 0) return data;
      return patch(data, draft.patch);
    }

    /** Asks for the saved state (again, after a failed start). */
    function startAgain() {
      stopRetry();
      io.start().then(started, startFailed);
    }

    function started(st) {
      stopRetry();
      if (st && typeof st.held === "string") {
        heldAtStart(st.held);
        return;
      }
      retryPause = 0;
      io.bar("unsaved");
      io.bar("held");
      if (st && isRecord(st.damaged)) {
        damagedAtStart(st.damaged);
        return;
      }
      var typedStore = io.store();
      var typed = entryOf(sampleDocs, typedStore);
      var present = st && st.data !== undefined && st.data !== null;
      io.setStore(Core.normalize(present ? recover(st.data, st.draft) : recover(null, st && st.draft)));
      savedRev = typeof st.rev === "string" ? st.rev : "";
      savedDocs = docTexts(Core.normalize(present ? st.data : null));
      cleanText = JSON.stringify(Core.normalize(present ? st.data : null));
      loaded = true;
      if (!present) {
        // No saved work yet: the sample, and what was typed into it, is the work.
        if (typed.docs.length && !io.store().docs.length) io.setStore(Core.normalize(typedStore));
        if (!io.store().docs.length) {
          var s = Core.sample("excel");
          io.store().docs.push(s);
          io.store().cur = s.id;
        }
        save();
      } else {
        if (clearDraft) save();
        // What was typed before the saved work arrived is offered back, never
        // put over it unasked.
        if (typed.docs.length) {
          try { io.storage.setItem(localKey, JSON.stringify(typed)); } catch (e) { /* the bar below still offers nothing */ }
        }
      }
      io.ready();
      offerLocal();
    }

    /**
     * The saved work is there but cannot be read now (another program holds
     * it, a share does not answer): nothing is loaded or sent, and the start
     * is tried again until it can be read.
     */
    function heldAtStart(why) {
      keepLocal();
      io.bar("held", "⚠️ קובץ העבודה השמורה קיים, אבל אי אפשר לקרוא אותו כרגע (" + why + "). " +
        "ייתכן שתוכנה אחרת פותחת אותו. לא נשמר עליו דבר, ומנסים שוב מעצמנו.",
        [{ label: "🔄 לנסות עכשיו", run: function () { retryPause = 0; startAgain(); } }], true);
      retryLater(startAgain);
    }

    /**
     * The saved work was not whole. The program kept it beside; saves wait
     * until the teacher chooses what to go on with: the part of it that is
     * whole, the newest whole backup, or a new start. Nothing is chosen for
     * her.
     */
    function damagedAtStart(d) {
      savedText = "null";
      savedRev = "";
      savedDocs = {};
      var typed = entryOf(sampleDocs, io.store());
      io.setStore(Core.normalize(typed.docs.length ? io.store() : null));
      cleanText = JSON.stringify(io.store());
      loaded = true;
      holdReason = "damaged";
      var acts = [];
      var part = d.part !== undefined && d.part !== null ? Core.normalize(d.part) : null;
      if (part && part.docs.length) {
        acts.push({ label: "↩️ להחזיר את החלק השלם (" + part.docs.length + " מסמכים)", run: function () { chosen(part); } });
      }
      if (typeof d.backup === "string" && d.backup) {
        acts.push({ label: "↩️ להחזיר את הגיבוי מ-" + d.backup.split("-").reverse().join("."), run: function () {
          io.api("/api/backupread", { day: d.backup }).then(chosen, function (e) { io.toast(e.message, null, true); });
        } });
      }
      acts.push({ label: "להתחיל עבודה חדשה", run: function () {
        var s = io.store();
        if (!s.docs.length) {
          var sample = Core.sample("excel");
          s.docs.push(sample);
          s.cur = sample.id;
        }
        chosen(s);
      } });
      io.bar("damaged", "⚠️ קובץ העבודה השמורה נפגע, ולכן לא נטען." +
        (d.kept ? " הוא נשמר כמו שהוא בתיקיית ההגדרות בשם " + d.kept + ", ולא יימחק." : "") +
        " עד שבוחרים איך להמשיך, לא נשמר דבר:", acts, true);
      io.ready();
      offerLocal();
    }

    /** The teacher's choice after damaged work: it is the work now, and saves go on. */
    function chosen(data) {
      io.setStore(Core.normalize(data));
      holdReason = "";
      io.bar("damaged");
      io.shown();
      save(true);
      io.toast("✓ העבודה נטענה ונשמרת.");
    }

    function startFailed(e) {
      if (e && e.status === 403 && e.answer && e.answer.token === "stale") {
        io.retoken().then(startAgain, function () { retryLater(startAgain); });
        return;
      }
      io.bar("unsaved", "⚠️ " + (e ? e.message : "") + " העבודה השמורה עוד לא נטענה; מנסים שוב מעצמנו.",
        [{ label: "🔄 לנסות עכשיו", run: function () { retryPause = 0; startAgain(); } }], true);
      retryLater(startAgain);
    }

    return {
      /** Saves the store SAVE_PAUSE_MS after the last call, or at once with `now`. */
      save: save,
      /** Keeps what is not yet on disk as the page goes away. */
      flush: flush,
      /** On the window's focus: shows work saved meanwhile elsewhere, or holds saves. */
      refresh: refresh,
      /** The program answers again: a waiting retry runs now. */
      programBack: programBack,
      /** Loads the saved work; `sample` is the documents shown meanwhile (docTexts), what typing changed is kept. */
      start: function (sample) {
        sampleDocs = sample;
        startAgain();
      },
      /** Whether the saved work has been loaded. */
      loaded: function () { return loaded; }
    };
  }
