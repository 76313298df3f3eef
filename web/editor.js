(function () {
  "use strict";

  //====================================================================
  // State
  //====================================================================

  /** The store: every document of the user and the current one's id. */
  var D = Core.blank();
  /** The id of the student the preview shows; "" is the first named one. */
  var curSt = "";
  /** The pending auto-save timer, 0 when none. */
  var saveT = 0;
  /** The pending preview redraw timer, 0 when none. */
  var pvT = 0;
  /** Count the preview's draws and the print dialog's checks, so that a late fitting result is dropped. */
  var pvRun = 0;
  var prRun = 0;
  /** What does not fit on the pages the print dialog would print, from `Core.fitKit`. */
  var prMisfits = [];

  var $ = Base.$;
  var MAX_DOCS = 200;
  var MAX_STUDENTS = 300;
  var MAX_SUBJECTS = 30;
  var MAX_LOGO = 3000000;            // the engine drops pictures from this length on
  var MAX_BODY = 40 * 1024 * 1024;   // the program refuses larger requests
  var MAX_KEEPALIVE = 63 * 1024;     // a request that outlives the page carries at most 64 KiB
  var MM = 96 / 25.4;
  var TOO_BIG = "כל העבודה יחד גדולה מדי לשמירה (עד 40 מגה-בייט). מוחקים מסמכים שלא צריך (אחרי שמירת קובץ גיבוי), או בוחרים לוגו קטן יותר.";

/*@editor/panel.js@*/
/*@editor/docs.js@*/
/*@editor/list.js@*/
/*@editor/design.js@*/
/*@editor/pictures.js@*/
/*@editor/preview.js@*/
/*@editor/merge.js@*/
/*@editor/save.js@*/
/*@editor/print.js@*/
/*@editor/import.js@*/
/*@editor/events.js@*/

  //====================================================================
  // Start-up
  //====================================================================

  var ABOUT = "__TITLE__: בוחרים תעודה (הצטיינות, הוקרה, סיום, השתתפות) או הערכה עם ציונים, כותבים את הנוסח ואת שמות התלמידים, ומדפיסים לכל אחד דף משלו, עם לוגו, תאריך עברי וחתימות.";
  var HOOKS = { firstRunDone: function () { Base.open("newDlg"); } };
  /** The sample shown until the saved work arrives, by document: what typing before then changed. */
  var sampleDocs = {};

  /** Asks for the saved state (again, after a failed start). */
  function startAgain() {
    clearTimeout(retryT);
    retryT = 0;
    Base.start(ABOUT, HOOKS).then(started, startFailed);
  }

  function started(st) {
    clearTimeout(retryT);
    retryT = 0;
    retryMs = 0;
    Base.bar("unsaved");
    var typed = entryOf(sampleDocs, D);
    var present = st && st.data !== undefined && st.data !== null;
    var typedStore = D;
    D = Core.normalize(present ? recover(st.data, st.draft) : recover(null, st && st.draft));
    rev = typeof st.rev === "string" ? st.rev : "";
    baseDocs = docTexts(Core.normalize(present ? st.data : null));
    cleanText = JSON.stringify(Core.normalize(present ? st.data : null));
    loaded = true;
    if (!present) {
      // No saved work yet: the sample, and what was typed into it, is the work.
      if (typed.docs.length && !D.docs.length) D = Core.normalize(typedStore);
      if (!D.docs.length) {
        var s = Core.sample("excel");
        D.docs.push(s);
        D.cur = s.id;
      }
      save();
    } else {
      if (clearDraft) save();
      // What was typed before the saved work arrived is offered back, never
      // put over it unasked.
      if (typed.docs.length) {
        try { localStorage.setItem(localKey, JSON.stringify(typed)); } catch (e) { /* the bar below still offers nothing */ }
      }
    }
    curSt = "";
    newerBar();
    all();
    offerLocal();
  }

  function startFailed(e) {
    if (e && e.status === 403 && e.answer && e.answer.token === "stale") {
      Base.retoken().then(startAgain, function () { retryLater(startAgain); });
      return;
    }
    Base.bar("unsaved", "⚠️ " + (e ? e.message : "") + " העבודה השמורה עוד לא נטענה; מנסים שוב מעצמנו.",
      [{ label: "🔄 לנסות עכשיו", run: function () { retryMs = 0; startAgain(); } }], true);
    retryLater(startAgain);
  }

  saveT = 0;
  curSt = "";
  buildDesign();
  buildPresets();
  attach();
  all();
  sampleDocs = docTexts(D);
  startAgain();
})();
