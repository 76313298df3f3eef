  //====================================================================
  // Live preview
  //====================================================================

  /** Redraws the preview 90 ms after the last call; while the grid is open, once it closes. */
  function preview() {
    clearTimeout(pvT);
    pvT = 0;
    // The preview's frame gets the faces now and starts loading them, so
    // that the page drawn 90 ms later is laid out once, in them; after the
    // saved work, whose load they would otherwise hold up.
    if (loaded && X() && $("sf").contentDocument) Core.useFaces($("sf").contentDocument, X().font);
    if (!$("gridDlg").hidden) return;
    pvT = setTimeout(draw, 90);
  }

  /** The named students of the current document, or one empty place. */
  function stList() {
    var d = X();
    var l = d ? named(d) : [];
    return l.length ? l : [null];
  }

  function position(list) {
    for (var i = 0; i < list.length; i++) if (list[i] && list[i].id === curSt) return i;
    return 0;
  }

  function draw() {
    clearTimeout(pvT);
    pvT = 0;
    var d = X();
    if (!d) return;
    var list = stList();
    var i = position(list);
    var s = list[i];
    curSt = s ? s.id : "";
    var label = $("pvName");
    label.textContent = s ? s.name : "בלי שם";
    var sub = document.createElement("small");
    sub.textContent = s ? (i + 1) + " מתוך " + list.length : "מוסיפים שמות בלשונית \"רשימה\"";
    label.appendChild(sub);
    $("pvPrev").disabled = i === 0;
    $("pvNext").disabled = i === list.length - 1;

    var land = Core.drawn(d).orient === "land";
    var W = (land ? 297 : 210) * MM;
    var H = (land ? 210 : 297) * MM;
    // The height the window keeps for everything but the sheet, as the
    // style sheet gives it for the window's size.
    var room = parseFloat(getComputedStyle($("sheet").parentNode).getPropertyValue("--room")) || 190;
    var S = Math.max(0.2, Math.min(($("sheet").parentNode.clientWidth - 10) / W, (window.innerHeight - room) / H, 1.2));
    var sheet = $("sheet").style;
    sheet.width = (W * S) + "px";
    sheet.height = (H * S) + "px";
    var f = $("sf");
    f.style.width = W + "px";
    f.style.height = H + "px";
    f.style.transform = "scale(" + S.toFixed(4) + ")";

    var k = Core.kitParts({ doc: d, only: curSt || null }, []);
    var doc = f.contentDocument;
    if (!doc) return;
    // The frame keeps its faces from one drawing to the next.
    Core.showPages(doc, k);
    // The frame may not run scripts, but this page may reach into it: the
    // page is fitted there exactly as the print kit fits it.
    var run = ++pvRun;
    var who = s ? s.name : "";
    Core.fit(doc.body).then(function (res) {
      if (run !== pvRun) return;
      var cut = res.length ? res[0].cut : [];
      var note = $("pvFit");
      note.textContent = cut.length ? "⚠️ " + Core.fitNotice(who, cut) : "";
      note.hidden = !cut.length;
    });
  }

  function step(n) {
    var list = stList();
    var i = Math.max(0, Math.min(list.length - 1, position(list) + n));
    curSt = list[i] ? list[i].id : "";
    draw();
  }

