  //====================================================================
  // Handlers
  //====================================================================

  function on(id, type, fn) {
    $(id).addEventListener(type, fn);
  }

  function attach() {
    on("newBtn", "click", function () { Base.open("newDlg"); });
    on("printBtn", "click", openPr);
    on("pdfBtn", "click", openPr);
    on("bkBtn", "click", function () { Base.open("bkDlg"); });
    on("updTop", "click", function () {
      Base.showAbout(false);
      $("updBtn").click();
    });
    on("aboutBtn", "click", function () { Base.showAbout(false); });
    on("newerGet", "click", function () { $("updTop").click(); });

    on("dSel", "change", chooseDoc);
    on("dRen", "click", renameDoc);
    on("dDup", "click", duplicateDoc);
    on("dDel", "click", deleteDoc);

    Object.keys(TEXT_FIELDS).forEach(function (id) {
      on(id, "input", function () { set(TEXT_FIELDS[id], $(id).value); });
    });
    document.querySelectorAll("button[data-tok]").forEach(function (b) {
      b.addEventListener("click", function () { insertToken(b.getAttribute("data-tok")); });
    });
    on("fDate", "change", function () {
      set("dateMode", $("fDate").value);
      $("fDTw").hidden = $("fDate").value !== "custom";
    });

    document.addEventListener("change", function (e) {
      var t = e.target;
      if (t.type !== "radio") return;
      if (t.name === "tab") {
        document.querySelectorAll("[data-pane]").forEach(function (p) {
          p.hidden = p.getAttribute("data-pane") !== t.value;
        });
      } else if (t.name === "prWho") {
        showMisfits();
        showGaps();
      }
      else if (t.name === "sFont") set("font", t.value);
      else if (t.name === "sOr") set("orient", t.value);
      else if (t.name === "sScale") set("scale", t.value);
    });
    on("sSeal", "change", function () { set("seal", $("sSeal").checked); });

    on("lgPick", "click", function () {
      $("lgFile").value = "";
      $("lgFile").click();
    });
    on("lgFile", "change", logoChosen);
    on("gFile", "change", picChosen);
    on("sigs", "click", picClick);
    on("gStamp", "click", picClick);
    on("lgDel", "click", function () {
      set("logo", "");
      sync();
    });

    on("lList", "input", listInput);
    on("lList", "paste", listPaste);
    on("lList", "blur", sync);
    on("gridBtn", "click", function () {
      // Each opening starts at the top of the list and its first column.
      var box = $("grid").parentNode;
      box.scrollLeft = 0;
      box.scrollTop = 0;
      drawGrid();
      Base.open("gridDlg");
    });
    on("grid", "input", gridInput);
    on("grid", "focusin", gridFocus);
    $("grid").parentNode.addEventListener("scroll", function () {
      if (gridScrollF) return;
      gridScrollF = requestAnimationFrame(function () {
        gridScrollF = 0;
        gridRows(false);
      });
    }, { passive: true });
    on("grid", "focusout", gridBlur);
    on("grid", "click", gridClick);
    on("gAdd", "click", gridAdd);
    new MutationObserver(function () {
      if ($("gridDlg").hidden) {
        // The rows go once the dialog is out of sight, and the preview
        // that waited for it is drawn.
        gridView = null;
        $("grid").textContent = "";
        sync();
        preview();
      }
    }).observe($("gridDlg"), { attributes: true, attributeFilter: ["hidden"] });

    on("subs", "input", subInput);
    on("subs", "click", subClick);
    on("subAdd", "click", subAdd);
    on("sigs", "input", sigInput);
    on("sigs", "click", sigClick);

    on("pvPrev", "click", function () { step(-1); });
    on("pvNext", "click", function () { step(1); });
    window.addEventListener("resize", preview);

    on("bkSave", "click", saveBackup);
    on("bkOpen", "click", openBackup);
    on("bkFile", "change", backupChosen);

    on("prGo", "click", printJob);
    on("prPdf", "click", pdfJob);
    on("prWord", "click", wordJob);
    on("prEach", "click", perPdfJob);

    window.addEventListener("pagehide", flush);
    document.addEventListener("paste", limitPaste, true);
    document.addEventListener("input", function (e) { showLeft(e.target); });
    document.addEventListener("focusin", function (e) { showLeft(e.target); });
    document.addEventListener("focusout", function () { $("leftHint").hidden = true; });
    document.addEventListener("keydown", function (e) {
      if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && (e.code === "KeyZ" || e.key === "z") &&
          !isTextField(document.activeElement) && undo()) e.preventDefault();
    });
    window.addEventListener("focus", refreshOnFocus);
    // The program answers again: what waited for it is tried at once.
    window.addEventListener("programback", function () {
      if (!retryT) return;
      retryMs = 0;
      clearTimeout(retryT);
      retryT = 0;
      if (!loaded) startAgain();
      else if (held !== "stale") send();
    });
  }

