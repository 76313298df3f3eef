  // Editor, events: every control's handler, as one table of rows
  // [target, event, handler, options], attached once at start-up. A target
  // is an element's id, or the element itself (`window` and `document` for
  // what the whole page hears).
  //
  // Gives: attachAll

  /** The editor's rows; the import's own (importEvents) are attached with them. */
  function editorEvents() {
    return [
      ["newBtn", "click", function () { Base.open("newDlg"); }],
      ["printBtn", "click", openPrint],
      ["pdfBtn", "click", openPrint],
      ["bkBtn", "click", openBackups],
      ["updTop", "click", function () {
        Base.showAbout(false);
        $("updBtn").click();
      }],
      ["aboutBtn", "click", function () { Base.showAbout(false); }],
      ["newerGet", "click", function () { $("updTop").click(); }],

      ["dSel", "change", chooseDoc],
      ["dRen", "click", renameDoc],
      ["dRenForm", "submit", renameChosen],
      ["dDup", "click", duplicateDoc],
      ["dDel", "click", deleteDoc]
    ].concat(Array.prototype.map.call(document.querySelectorAll("button[data-tok]"), function (b) {
      return [b, "click", function () { insertToken(b.getAttribute("data-tok")); }];
    }), [
      // Every control of a document field (fieldControls), by its kind.
      [document, "input", fieldInput],
      [document, "change", langChosen],
      [document, "change", fieldChanged],
      [document, "click", fieldClicked],
      [document, "focusin", wordingFocused],
      ["gForms", "mousedown", function (e) { e.preventDefault(); }],
      ["gForms", "click", genderForms],
      ["fDate", "change", function () { $("fDTw").hidden = $("fDate").value !== "custom"; }],
      [document, "change", radioChanged],

      ["lgPick", "click", function () {
        $("lgFile").value = "";
        $("lgFile").click();
      }],
      ["lgFile", "change", logoChosen],
      ["gFile", "change", picChosen],
      ["sigs", "click", picClick],
      ["gStamp", "click", picClick]
    ], picDialogEvents(), [
      ["lgDel", "click", function () {
        set("logo", "");
        syncPanel();
        // The remove button went with the logo: the choose button takes the focus.
        $("lgPick").focus();
      }],

      ["lList", "input", listInput],
      ["lList", "paste", listPaste],
      ["lList", "blur", syncPanel],
      ["gridBtn", "click", openGrid],
      ["grid", "input", gridInput],
      ["grid", "focusin", gridFocus],
      [$("grid").parentNode, "scroll", gridScrolled, { passive: true }],
      ["grid", "focusout", gridBlur],
      ["grid", "click", gridClick],
      ["grid", "keydown", gridKey],
      ["gAdd", "click", gridAdd],

      ["subs", "input", subInput],
      ["subs", "click", subClick],
      ["subAdd", "click", subAdd],
      ["sigs", "input", sigInput],
      ["sigs", "click", sigClick],

      ["pvPrev", "click", function () { stepStudent(-1); }],
      // The focus going into the preview's frame (the window loses it)
      // scrolls nothing by itself: the sheet is brought into sight.
      [window, "blur", function () { if (document.activeElement === $("sf")) $("sheet").scrollIntoView({ block: "nearest" }); }],
      ["pvNext", "click", function () { stepStudent(1); }],
      [window, "resize", preview],
      [window, "layerschange", preview],

      ["bkSave", "click", saveBackup],
      ["bkOpen", "click", openBackup],
      ["bkFile", "change", backupChosen],

      ["prGo", "click", printJob],
      ["prPdf", "click", pdfJob],
      ["prWord", "click", wordJob],
      ["prEach", "click", perPdfJob],
      ["prList", "change", showPick],
      ["prPickAll", "click", pickAll],
      ["prPickNone", "click", pickNone],
      ["prPickNew", "click", pickChanged],
      ["prRange", "click", pickRange],
      ["prFolder", "click", folder],
      ["bkFolder", "click", folder],
      ["dUndo", "click", undoClicked],
      ["lUndo", "click", undoClicked],
      ["gUndo", "click", undoClicked],
      ["gridUndo", "click", undoClicked],

      [window, "pagehide", function () { saver.flush(); }],
      [document, "paste", limitPaste, true],
      [document, "input", function (e) { showLeft(e.target); }],
      [document, "focusin", function (e) { showLeft(e.target); }],
      [document, "focusout", function () { $("leftHint").hidden = true; }],
      [document, "keydown", undoKey],
      [window, "focus", function () { saver.refresh(); }],
      // The program answers again: what waited for it is tried at once.
      [window, "programback", function () { saver.programBack(); }]
    ]);
  }

  /** Attaches every row of the editor's table and the import's, and watches the grid dialog close. */
  function attachAll() {
    importEvents(importHost()).concat(editorEvents()).forEach(function (row) {
      var target = typeof row[0] === "string" ? $(row[0]) : row[0];
      target.addEventListener(row[1], row[2], row[3]);
    });
    new MutationObserver(gridDialogToggled).observe($("gridDlg"), { attributes: true, attributeFilter: ["hidden"] });
  }

  /** The page's radio groups of no document field: the tabs and the print dialog's choice. */
  function radioChanged(e) {
    var t = e.target;
    if (t.type !== "radio") return;
    if (t.name === "tab") {
      document.querySelectorAll("[data-pane]").forEach(function (p) {
        p.hidden = p.getAttribute("data-pane") !== t.value;
      });
    } else if (t.name === "prWho") {
      showPick();
    }
  }

  /** Ctrl+Z with the focus outside a text field takes the last removal back. */
  function undoKey(e) {
    if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && (e.code === "KeyZ" || e.key === "z") &&
        !isTextField(document.activeElement) && undo()) e.preventDefault();
  }

  /** What the import uses of the editor. */
  function importHost() {
    return {
      currentDoc: currentDoc,
      named: named,
      save: save,
      showDoc: showDoc,
      roomFor: roomFor,
      removed: removed,
      MAX_STUDENTS: MAX_STUDENTS,
      MAX_SUBJECTS: MAX_SUBJECTS
    };
  }
