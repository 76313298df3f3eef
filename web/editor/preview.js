  // Editor, preview: the live preview of the shown student's page, drawn
  // and fitted as the print kit draws it.
  //
  // Gives: preview, stepStudent

  /** The pending preview redraw timer, 0 when none: preview() sets it, drawPreview() runs 90 ms later. */
  var previewTimer = 0;
  /** The student the preview line last told of (null before the first draw): it is said when another is shown. */
  var pvSaidFor = null;
  /** Counts the preview's draws, so that a fitting that ends after a newer draw started is dropped. */
  var previewRun = 0;

  /** Redraws the preview 90 ms after the last call; while the grid is open, once it closes. */
  function preview() {
    clearTimeout(previewTimer);
    previewTimer = 0;
    // The preview's frame gets the faces now and starts loading them, so
    // that the page drawn 90 ms later is laid out once, in them; after the
    // saved work, whose load they would otherwise hold up.
    if (saver.loaded() && currentDoc() && $("sf").contentDocument) Core.useFaces($("sf").contentDocument, currentDoc().font, Core.langOf(currentDoc()));
    if (!$("gridDlg").hidden) return;
    previewTimer = setTimeout(drawPreview, 90);
  }

  /** The named students of the current document, or one empty place. */
  function previewList() {
    var d = currentDoc();
    var l = d ? named(d) : [];
    return l.length ? l : [null];
  }

  function shownIndex(list) {
    for (var i = 0; i < list.length; i++) if (list[i] && list[i].id === shownStudent) return i;
    return 0;
  }

  function drawPreview() {
    clearTimeout(previewTimer);
    previewTimer = 0;
    var d = currentDoc();
    if (!d) return;
    var list = previewList();
    var i = shownIndex(list);
    var s = list[i];
    shownStudent = s ? s.id : "";
    var name = s ? s.name : "בלי שם";
    var place = s ? (i + 1) + " מתוך " + list.length : "מוסיפים שמות בלשונית \"רשימה\"";
    var label = $("pvName");
    if (label.firstChild === null || label.firstChild.textContent !== name || label.lastChild.textContent !== place) {
      label.textContent = name;
      var sub = document.createElement("small");
      sub.textContent = place;
      label.appendChild(sub);
    }
    // The line is not live (it changes as names are typed); the reader is
    // told once each time another student is shown.
    if (pvSaidFor !== null && pvSaidFor !== shownStudent) $("pvSay").textContent = name + ", " + place;
    pvSaidFor = shownStudent;
    $("pvPrev").disabled = i === 0;
    $("pvNext").disabled = i === list.length - 1;

    var land = Core.drawn(d).orient === "land";
    var W = (land ? 297 : 210) * PX_PER_MM;
    var H = (land ? 210 : 297) * PX_PER_MM;
    // The height the window keeps for everything but the sheet, as the
    // style sheet gives it for the window's size.
    var room = parseFloat(getComputedStyle($("sheet").parentNode).getPropertyValue("--room")) || 190;
    var free = window.innerHeight - room;
    if (getComputedStyle($("pv")).position !== "sticky") {
      // Below the form, the sheet fits between the top bar and what stands
      // at the window's foot, so that it shows whole when it has the focus.
      var pad = document.documentElement.style;
      free = Math.min(free, window.innerHeight - (parseFloat(pad.scrollPaddingTop) || 0) - (parseFloat(pad.scrollPaddingBottom) || 0));
    }
    var S = Math.max(0.2, Math.min(($("sheet").parentNode.clientWidth - 10) / W, free / H, 1.2));
    var sheet = $("sheet").style;
    sheet.width = (W * S) + "px";
    sheet.height = (H * S) + "px";
    var f = $("sf");
    f.style.width = W + "px";
    f.style.height = H + "px";
    f.style.transform = "scale(" + S.toFixed(4) + ")";

    var k = Core.kitParts({ doc: d, only: shownStudent || null }, []);
    var doc = f.contentDocument;
    if (!doc) return;
    // The frame keeps its faces from one drawing to the next.
    Core.showPages(doc, k);
    // The frame may not run scripts, but this page may reach into it: the
    // page is fitted there exactly as the print kit fits it.
    var run = ++previewRun;
    var who = s ? s.name : "";
    Core.fit(doc.body).then(function (res) {
      if (run !== previewRun) return;
      var cut = res.length ? res[0].cut : [];
      var note = $("pvFit");
      note.textContent = cut.length ? "⚠️ " + Core.fitNotice(who, cut) : "";
      note.hidden = !cut.length;
    });
  }

  function stepStudent(n) {
    var list = previewList();
    var i = Math.max(0, Math.min(list.length - 1, shownIndex(list) + n));
    shownStudent = list[i] ? list[i].id : "";
    drawPreview();
  }

