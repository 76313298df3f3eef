// The editor page's script: the side panel, the class list and grid, the
// live preview, print and files, and the save engine that keeps the
// teacher's work. It runs once, in one closure, after Core, Word and Base.
//
// Its parts are web/editor/*.js, joined into this closure at build time
// (tools/join.mjs); each names by a table at its head what it gives the
// rest of the editor. Every part sees the names below and every other
// part's; merge and save take only what their head's "Takes" names, so
// that Node loads them alone (tests/js/editor-loader.mjs), and the import
// is given what it uses of the editor as one object (startImport).
(function () {
  "use strict";

  //====================================================================
  // State every part shares
  //====================================================================

  /** The store: every document of the user and the current one's id. */
  var store = Core.blank();
  /** The id of the student the preview shows; "" is the first named one. */
  var shownStudent = "";

  var $ = Base.$;
  var MAX_DOCS = 200;
  var MAX_STUDENTS = docField("students").max;
  var MAX_SUBJECTS = docField("subjects").max;
  var MAX_LOGO = 3000000;            // the engine drops pictures from this length on
  var MAX_BODY = 40 * 1024 * 1024;   // the program refuses larger requests
  var MAX_KEEPALIVE = 63 * 1024;     // a request that outlives the page carries at most 64 KiB
  var PX_PER_MM = 96 / 25.4;
  /**
   * The entry of Core.DOC_FIELDS whose key is `key`: a document field's
   * limits and options, which every control and check of it reads.
   */
  function docField(key) {
    return Core.DOC_FIELDS.filter(function (f) { return f.key === key; })[0];
  }

  var TOO_BIG = "כל העבודה יחד גדולה מדי לשמירה (עד 40 מגה-בייט). מוחקים מסמכים שלא צריך (אחרי שמירת קובץ גיבוי), או בוחרים לוגו קטן יותר.";

/*@editor/panel.js@*/
/*@editor/docs.js@*/
/*@editor/list.js@*/
/*@editor/design.js@*/
/*@editor/scan.js@*/
/*@editor/pictures.js@*/
/*@editor/preview.js@*/
/*@editor/print.js@*/
/*@editor/merge.js@*/
/*@editor/save.js@*/
/*@editor/import.js@*/
/*@editor/events.js@*/

  //====================================================================
  // Start-up
  //====================================================================

  var ABOUT = "__TITLE__: בוחרים תעודה (הצטיינות, הוקרה, סיום, השתתפות) או הערכה עם ציונים, כותבים את הנוסח ואת שמות התלמידים, ומדפיסים לכל אחד דף משלו, עם לוגו, תאריך עברי וחתימות.";
  var HOOKS = { firstRunDone: function () { Base.open("newDlg"); } };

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

  function localStore() {
    try { return localStorage; } catch (e) { return null; }
  }

  /**
   * A request that outlives the page (a keepalive fetch): nothing is known
   * of its answer, so no proof can be checked. It goes only while the last
   * round found this user's program (the heartbeat proves it every few
   * seconds), and only sealed (Base.sealedNow); else the local copy alone
   * keeps the changes.
   */
  function beacon(path, text, headers) {
    if (!Base.proven()) return;
    var sealed = Base.sealedNow(path, text);
    if (!sealed) return;
    try {
      fetch(path, {
        method: "POST", keepalive: true, body: sealed.body,
        headers: Object.assign({ "X-Token": TOKEN }, headers, sealed.headers)
      }).catch(function () {});
    } catch (e) { /* the page is going away: nothing more can be done */ }
  }

  var saver = makeSaver({
    api: Base.api,
    retoken: Base.retoken,
    start: function () { return Base.start(ABOUT, HOOKS).then(outputFrom); },
    beacon: beacon,
    storage: localStore(),
    windowId: windowId(),
    setTimer: function (fn, ms) { return setTimeout(fn, ms); },
    clearTimer: function (id) { clearTimeout(id); },
    store: function () { return store; },
    setStore: function (s) { store = s; },
    bar: Base.bar,
    toast: Base.toast,
    shown: showDoc,
    ready: function () {
      shownStudent = "";
      newerBar();
      showWork();
    },
    newer: newerBar,
    download: download,
    reload: function () { location.reload(); },
    hidden: function () { return document.hidden; },
    // A bar said the work was not saved: its going is said too, once.
    saved: function () {
      if ($("bars").querySelector('[data-bar="unsaved"]')) Base.toast("✓ העבודה נשמרה.");
    },
    sizeOf: byteSize
  });

  /** Saves the store: SAVE_PAUSE_MS after the last call, or at once with `now`; every edit ends in one. */
  function save(now) {
    saver.save(now);
  }

  limitFields();
  buildDesign();
  buildPresets();
  attachAll();
  showWork();
  saver.start(docTexts(store));
})();
