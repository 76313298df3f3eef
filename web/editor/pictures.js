  // Editor, pictures: the signers, their signature pictures and the
  // stamp, and the logo; a chosen picture is read and shrunk here, and a
  // signature or stamp cleaned in the picture dialog (scan.js cleans).
  //
  // A chosen signature or stamp is kept as chosen (downscaled to SCAN_SIDE,
  // as a JPEG) in the signer's `picScan` or the document's `stampScan`
  // while the dialog is open, so that a window closed meanwhile loses
  // nothing: the picture row's edit button goes on from it. On done only
  // the cleaned picture stays and the original is dropped, so the store and
  // its daily copies carry no photos; reopening after that (the edit
  // button) works on the cleaned picture, for a crop, a turn or a higher
  // setting. Cancel drops the original and keeps the picture there was.
  //
  // Gives: drawSigs, drawStamp, picClick, picChosen, sigClick, sigInput,
  //   logoChosen, picDialogEvents

  function drawSigs() {
    var d = currentDoc();
    var box = $("sigs");
    box.textContent = "";
    if (!d) return;
    for (var i = 0; i < 3; i++) {
      var s = d.sigs[i] || { name: "", role: "" };
      var cap = document.createElement("p");
      cap.className = "cap";
      cap.textContent = "חתימה " + (i + 1) + ":";
      var row = document.createElement("div");
      row.className = "sg";
      row.appendChild(labelled("שם", sigField(i, "name", s.name, "", "שם החותם " + (i + 1))));
      row.appendChild(labelled("תפקיד", sigField(i, "role", s.role, "למשל: המנהל", "תפקיד החותם " + (i + 1))));
      var rm = document.createElement("button");
      rm.type = "button";
      rm.className = "ib";
      rm.textContent = "×";
      rm.title = "הסרת החותם " + (i + 1);
      rm.setAttribute("aria-label", rm.title);
      rm.setAttribute("data-rm", i);
      rm.disabled = i >= d.sigs.length;
      row.appendChild(rm);
      box.appendChild(cap);
      box.appendChild(row);
      box.appendChild(picRow(s.pic, "✍️ תמונת החתימה", "תמונת החתימה של החותם " + (i + 1), i, s.picScan));
    }
  }

  /**
   * A picture's row in the signers pane: its thumbnail, a button that
   * chooses it and one that removes it; `slot` is a signer's index or
   * "stamp".
   */
  function picRow(pic, text, label, slot, scan) {
    var row = document.createElement("div");
    row.className = "pcrow";
    var img = document.createElement("img");
    img.alt = label;
    img.hidden = !pic;
    if (pic) img.src = pic;
    var pick = document.createElement("button");
    pick.type = "button";
    pick.className = "btn sbtn";
    pick.textContent = text;
    pick.setAttribute("aria-label", "בחירת " + label);
    pick.setAttribute("data-pic", slot);
    var del = document.createElement("button");
    del.type = "button";
    del.className = "ib";
    del.textContent = "×";
    del.title = "הסרת " + label;
    del.setAttribute("aria-label", del.title);
    del.setAttribute("data-picdel", slot);
    del.hidden = !pic;
    var edit = document.createElement("button");
    edit.type = "button";
    edit.className = "ib";
    edit.textContent = "✂️";
    edit.title = (scan ? "להמשיך בניקוי " : "חיתוך וסיבוב של ") + label;
    edit.setAttribute("aria-label", edit.title);
    edit.setAttribute("data-picedit", slot);
    edit.hidden = !pic && !scan;
    row.appendChild(img);
    row.appendChild(pick);
    row.appendChild(edit);
    row.appendChild(del);
    return row;
  }

  function drawStamp() {
    var d = currentDoc();
    var box = $("gStamp");
    box.textContent = "";
    if (d) box.appendChild(picRow(d.stamp, "🔵 חותמת המוסד", "חותמת המוסד", "stamp", d.stampScan));
  }

  /** The signer or document member a picture slot names: [record, member]. */
  function picSlot(d, slot) {
    if (slot === "stamp") return [d, "stamp"];
    var i = +slot;
    while (d.sigs.length <= i) d.sigs.push({ name: "", role: "" });
    return [d.sigs[i], "pic"];
  }

  // The slot the picture chooser was opened for.
  var pickerSlot = null;

  function picClick(e) {
    var d = currentDoc();
    var t = e.target.closest && e.target.closest("button[data-pic],button[data-picdel],button[data-picedit]");
    if (!d || !t) return;
    if (t.hasAttribute("data-picedit")) {
      reopenPicture(t.getAttribute("data-picedit"));
      return;
    }
    if (t.hasAttribute("data-pic")) {
      pickerSlot = t.getAttribute("data-pic");
      $("gFile").value = "";
      $("gFile").click();
      return;
    }
    var slot = t.getAttribute("data-picdel");
    var at = picSlot(d, slot);
    var rec = at[0], key = at[1], was = rec[key];
    if (!was) return;
    delete rec[key];
    trimSigs(d);
    touch();
    syncPanel();
    // The remove button went with the picture: its row's choose button takes the focus.
    focusFirst([(slot === "stamp" ? "#gStamp" : "#sigs") + ' button[data-pic="' + slot + '"]']);
    removed(slot === "stamp" ? "החותמת הוסרה." : "תמונת החתימה הוסרה.", function () {
      if (slot === "stamp") { d.stamp = was; return; }
      if (d.sigs.indexOf(rec) < 0) {
        while (d.sigs.length < +slot) d.sigs.push({ name: "", role: "" });
        d.sigs.splice(+slot, 0, rec);
      }
      rec.pic = was;
    });
  }

  function picChosen() {
    var slot = pickerSlot;
    readPicture($("gFile").files[0], function (img) { openPicture(slot, img, true); });
  }

  var PIC_SIDE = 600;       // the longer side of a signature or stamp, at most
  var CLEAN_SIDE = 1200;    // the side a picture is cleaned at: 60 mm at 300 dpi and more
  var SCAN_SIDE = 2000;     // the side the original is kept at while the dialog is open
  var NO_INK = "לא נמצאו בתמונה קווים כהים מהרקע.";
  var NO_PICTURE = "לא הצלחנו לפתוח את התמונה.";

  /**
   * The picture dialog's state while it is open: the slot, its record and
   * members, the picture at CLEAN_SIDE as pixels (`base`), its quarter
   * turns, the crop (fractions of the turned picture cut from each side:
   * t, r, b, l), the last cleaning, and whether it ended with done.
   */
  var picWork = null;
  // The background setting, kept from one picture to the next.
  var picCutValue = 30;

  /**
   * Opens the picture dialog on `img` for `slot`; a `fresh` choice keeps
   * its original in the record (see the head) and saves it at once.
   */
  function openPicture(slot, img, fresh) {
    var d = currentDoc();
    if (!d || slot == null) return;
    var at = picSlot(d, slot), rec = at[0], key = at[1], scanKey = key === "pic" ? "picScan" : "stampScan";
    if (fresh) {
      var kept = jpegOf(img, SCAN_SIDE);
      if (kept.length >= MAX_LOGO) {
        trimSigs(d);
        Base.toast(NO_PICTURE, null, true);
        return;
      }
      var had = Object.prototype.hasOwnProperty.call(rec, scanKey), was = rec[scanKey];
      rec[scanKey] = kept;
      if (!roomFor()) {
        if (had) rec[scanKey] = was; else delete rec[scanKey];
        trimSigs(d);
        return;
      }
      save(true);
    }
    picWork = { slot: slot, doc: d, rec: rec, key: key, scanKey: scanKey, base: pixelsOf(img, CLEAN_SIDE),
      turn: 0, crop: { t: 0, r: 0, b: 0, l: 0 }, clean: null, done: false };
    $("picTitle").textContent = slot === "stamp" ? "🔵 החותמת" : "✍️ תמונת החתימה " + (+slot + 1);
    $("picCut").value = picCutValue;
    showCrop();
    drawClean();
    Base.open("picDlg");
  }

  /** The edit button: the dialog on the kept original, else on the cleaned picture. */
  function reopenPicture(slot) {
    var d = currentDoc();
    if (!d) return;
    var at = picSlot(d, slot), rec = at[0];
    var src = rec[at[1] === "pic" ? "picScan" : "stampScan"] || rec[at[1]];
    if (!src) { trimSigs(d); return; }
    var img = new Image();
    img.onload = function () { openPicture(slot, img, false); };
    img.onerror = function () { Base.toast(NO_PICTURE, null, true); };
    img.src = src;
  }

  /** The picture's pixels over white, its longer side at most `side`. */
  function pixelsOf(img, side) {
    var c = pictureCanvas(img, side);
    return c.getContext("2d", { willReadFrequently: true }).getImageData(0, 0, c.width, c.height);
  }

  /** A JPEG data URL of the picture over white, its longer side at most `side`. */
  function jpegOf(img, side) {
    return pictureCanvas(img, side).toDataURL("image/jpeg", 0.9);
  }

  function pictureCanvas(img, side) {
    var f = Math.min(1, side / Math.max(img.naturalWidth, img.naturalHeight));
    var c = document.createElement("canvas");
    c.width = Math.max(1, Math.round(img.naturalWidth * f));
    c.height = Math.max(1, Math.round(img.naturalHeight * f));
    var g = c.getContext("2d", { willReadFrequently: true });
    g.fillStyle = "#fff";
    g.fillRect(0, 0, c.width, c.height);
    g.imageSmoothingQuality = "high";
    g.drawImage(img, 0, 0, c.width, c.height);
    return c;
  }

  /** Cleans the turned picture at the dialog's setting and shows it. */
  function drawClean() {
    var p = picWork;
    if (!p) return;
    picCutValue = +$("picCut").value;
    if (!p.turned || p.turned.turn !== p.turn) p.turned = { turn: p.turn, img: turnImage(p.base, p.turn) };
    p.clean = cleanScan(p.turned.img, picCutValue);
    var c = $("picCanvas");
    c.width = p.clean.width;
    c.height = p.clean.height;
    c.getContext("2d").putImageData(new ImageData(p.clean.data, p.clean.width, p.clean.height), 0, 0);
  }

  // The setting redraws once per frame however fast it moves.
  var cleanPending = false;
  function cutMoved() {
    if (cleanPending) return;
    cleanPending = true;
    requestAnimationFrame(function () {
      cleanPending = false;
      drawClean();
    });
  }

  /** Frames the crop over the picture and writes it into the four fields. */
  function showCrop() {
    var k = picWork.crop;
    var f = $("picFrame");
    f.hidden = !(k.t || k.r || k.b || k.l);
    f.style.top = k.t * 100 + "%";
    f.style.bottom = k.b * 100 + "%";
    f.style.right = k.r * 100 + "%";
    f.style.left = k.l * 100 + "%";
    [["picCropT", k.t], ["picCropR", k.r], ["picCropB", k.b], ["picCropL", k.l]].forEach(function (e) {
      if (document.activeElement !== $(e[0])) $(e[0]).value = Math.round(e[1] * 100);
    });
  }

  /** A crop field typed in: its side cut by that share, leaving at least 5 % of the picture. */
  function cropTyped(e) {
    var side = e.target.getAttribute("data-side");
    if (!picWork || !side) return;
    var k = picWork.crop;
    var other = { t: "b", b: "t", r: "l", l: "r" }[side];
    var v = Math.max(0, Math.min(95, +e.target.value || 0)) / 100;
    k[side] = Math.min(v, 0.95 - k[other]);
    showCrop();
  }

  // A rectangle dragged over the picture becomes the crop.
  var dragFrom = null;

  function cropPoint(e) {
    var r = $("picCanvas").getBoundingClientRect();
    return [Math.max(0, Math.min(1, (e.clientX - r.left) / r.width)), Math.max(0, Math.min(1, (e.clientY - r.top) / r.height))];
  }

  function cropDown(e) {
    if (!picWork || e.button !== 0) return;
    e.target.setPointerCapture(e.pointerId);
    dragFrom = cropPoint(e);
    e.preventDefault();
  }

  function cropMove(e) {
    if (!dragFrom || !picWork) return;
    var to = cropPoint(e);
    var x0 = Math.min(dragFrom[0], to[0]), x1 = Math.max(dragFrom[0], to[0]);
    var y0 = Math.min(dragFrom[1], to[1]), y1 = Math.max(dragFrom[1], to[1]);
    // A click without a drag leaves the crop as it was.
    if (x1 - x0 < 0.02 || y1 - y0 < 0.02) return;
    picWork.crop = { t: y0, r: 1 - x1, b: 1 - y1, l: x0 };
    showCrop();
  }

  function cropUp() {
    dragFrom = null;
  }

  /** A quarter turn clockwise; the crop turns with the picture. */
  function turnPicture() {
    var p = picWork;
    if (!p) return;
    p.turn = (p.turn + 1) % 4;
    var k = p.crop;
    p.crop = { t: k.l, r: k.t, b: k.r, l: k.b };
    drawClean();
    showCrop();
  }

  function uncrop() {
    if (!picWork) return;
    picWork.crop = { t: 0, r: 0, b: 0, l: 0 };
    showCrop();
  }

  /**
   * Done: the cleaned picture inside the crop, cut to its ink and shrunk to
   * PIC_SIDE, becomes the slot's picture, and the original goes.
   */
  function pictureDone() {
    var p = picWork;
    if (!p || !p.clean) return;
    var w = p.clean.width, h = p.clean.height, k = p.crop;
    var crop = { x: k.l * w, y: k.t * h, w: (1 - k.l - k.r) * w, h: (1 - k.t - k.b) * h };
    var box = inkBox(p.clean, crop, Math.max(2, Math.round(Math.max(w, h) / 150)));
    var png = box && cleanPng(p.clean, box);
    if (!png || png.length >= MAX_LOGO) {
      Base.toast(png ? NO_PICTURE : NO_INK, null, true);
      return;
    }
    p.rec[p.key] = png;
    delete p.rec[p.scanKey];
    p.done = true;
    Base.close("picDlg");
  }

  function cleanPng(clean, box) {
    var c = document.createElement("canvas");
    c.width = box.w;
    c.height = box.h;
    c.getContext("2d").putImageData(new ImageData(clean.data, clean.width, clean.height), -box.x, -box.y);
    var s = Math.min(1, PIC_SIDE / Math.max(box.w, box.h));
    var out = document.createElement("canvas");
    out.width = Math.max(1, Math.round(box.w * s));
    out.height = Math.max(1, Math.round(box.h * s));
    var g = out.getContext("2d");
    g.imageSmoothingQuality = "high";
    g.drawImage(c, 0, 0, out.width, out.height);
    return out.toDataURL("image/png");
  }

  /**
   * The dialog closed, by done or otherwise (cancel, Esc, its ×): the
   * original leaves the record either way; without done the picture there
   * was stays.
   */
  function pictureClosed() {
    var p = picWork;
    if (!p || !$("picDlg").hidden) return;
    picWork = null;
    delete p.rec[p.scanKey];
    trimSigs(p.doc);
    save(true);
    if (p.done) preview();
    syncPanel();
    // The dialog opened after the busy read of the file, so what it gives
    // the focus back to is not the button that chose the picture: the
    // slot's button (drawn again) takes it, unless the teacher moved on.
    var at = document.activeElement;
    if (!at || at === document.body || at.hasAttribute("data-home")) {
      focusFirst([p.slot === "stamp" ? "#gStamp button[data-pic]" : '#sigs button[data-pic="' + p.slot + '"]']);
    }
  }

  /** The dialog's rows for the events table, and its watch for closing. */
  function picDialogEvents() {
    new MutationObserver(pictureClosed).observe($("picDlg"), { attributes: true, attributeFilter: ["hidden"] });
    return [
      ["picCut", "input", cutMoved],
      ["picCanvas", "pointerdown", cropDown],
      ["picCanvas", "pointermove", cropMove],
      ["picCanvas", "pointerup", cropUp],
      ["picCanvas", "pointercancel", cropUp],
      [$("picCropT").parentNode.parentNode, "input", cropTyped],
      ["picTurn", "click", turnPicture],
      ["picUncrop", "click", uncrop],
      ["picDone", "click", pictureDone]
    ];
  }

  /** Drops the empty signers at the end of the list. */
  function trimSigs(d) {
    while (d.sigs.length && isEmptySig(d.sigs[d.sigs.length - 1])) d.sigs.pop();
  }

  /** `field` under its visible label, so that an empty field still says what it is for. */
  function labelled(text, field) {
    var l = document.createElement("label");
    var t = document.createElement("span");
    t.textContent = text;
    l.appendChild(t);
    l.appendChild(field);
    return l;
  }

  function sigField(i, f, value, ph, label) {
    var el = document.createElement("input");
    el.type = "text";
    el.maxLength = 60;
    el.value = value;
    el.placeholder = ph;
    el.setAttribute("aria-label", label);
    el.setAttribute("data-i", i);
    el.setAttribute("data-f", f);
    return el;
  }

  function sigClick(e) {
    var b = e.target.closest && e.target.closest("button[data-rm]");
    var d = currentDoc();
    if (!b || b.disabled || !d) return;
    var i = +b.getAttribute("data-rm");
    var was = d.sigs[i];
    if (!was) return;
    d.sigs.splice(i, 1);
    drawSigs();
    touch();
    focusFirst(['#sigs button[data-rm="' + i + '"]', '#sigs button[data-rm="' + (i - 1) + '"]',
      '#sigs input[data-i="' + d.sigs.length + '"][data-f="name"]']);
    removed(was.name ? "החותם \"" + was.name + "\" הוסר." : "החותם הוסר.", function () {
      d.sigs.splice(Math.min(i, d.sigs.length), 0, was);
    });
  }

  function sigInput(e) {
    var d = currentDoc();
    var t = e.target;
    if (!d || !t.hasAttribute("data-f")) return;
    var i = +t.getAttribute("data-i");
    while (d.sigs.length <= i) d.sigs.push({ name: "", role: "" });
    d.sigs[i][t.getAttribute("data-f")] = t.value.slice(0, 60);
    trimSigs(d);
    $("sigs").querySelectorAll("button[data-rm]").forEach(function (b) { b.disabled = +b.getAttribute("data-rm") >= d.sigs.length; });
    touch();
  }

  /** Whether a signer holds nothing: no name, no role and no member of a newer version. */
  function isEmptySig(s) {
    return Object.keys(s).every(function (k) { return (k === "name" || k === "role") && !s[k]; });
  }

  /** A PNG data URL of the picture, its longer side at most `side` px, never enlarged. */
  function shrink(img, side) {
    var f = Math.min(1, side / Math.max(img.naturalWidth, img.naturalHeight));
    var c = document.createElement("canvas");
    c.width = Math.max(1, Math.round(img.naturalWidth * f));
    c.height = Math.max(1, Math.round(img.naturalHeight * f));
    c.getContext("2d").drawImage(img, 0, 0, c.width, c.height);
    return c.toDataURL("image/png");
  }

  function logoChosen() {
    readPicture($("lgFile").files[0], setLogo);
  }

  /**
   * Reads a chosen picture file under the busy overlay and hands the loaded
   * picture to `use`; a file that is no picture is told.
   */
  function readPicture(file, use) {
    if (!file) return;
    var url = URL.createObjectURL(file);
    var img = new Image();
    // A large picture takes seconds to read and shrink.
    var back = focusKey(document.activeElement);
    Base.busy("קוראים את התמונה...");
    img.onload = function () {
      URL.revokeObjectURL(url);
      // Shrinking holds the page: the overlay is painted first.
      requestAnimationFrame(function () { setTimeout(function () { pictureRead(img, use, back); }, 0); });
    };
    img.onerror = function () {
      URL.revokeObjectURL(url);
      Base.busy("");
      Base.toast("לא הצלחנו לפתוח את התמונה.", null, true);
    };
    img.src = url;
  }

  /**
   * The chosen picture, loaded, handed to `use`; the overlay goes whatever
   * happens, and the focus goes back to the choose button, drawn again
   * (`back`, a focusKey).
   */
  function pictureRead(img, use, back) {
    try {
      use(img);
    } finally {
      Base.busy("");
      if (back && !back.el.isConnected) {
        var again = back.box.querySelector(back.sel);
        if (again) again.focus();
      }
    }
  }

  function setLogo(img) {
    var side = 800;
    var png = shrink(img, side);
    var smaller = false;
    while (png.length >= MAX_LOGO && side > 16) {
      side = Math.floor(side * Math.min(0.9, Math.sqrt(MAX_LOGO / png.length) * 0.95));
      png = shrink(img, side);
      smaller = true;
    }
    var d = currentDoc();
    if (!d || png.length >= MAX_LOGO) {
      Base.toast("לא הצלחנו לפתוח את התמונה.", null, true);
      return;
    }
    var was = d.logo;
    d.logo = png;
    if (!roomFor()) {
      d.logo = was;
      return;
    }
    // A picture is far above what a request sent as the page goes away may
    // carry, so it is not left waiting for the delayed save.
    save(true);
    preview();
    syncPanel();
    if (smaller) Base.toast("התמונה מפורטת מאוד, ולכן הקטנו אותה ל-" + side + " פיקסלים כדי שתישמר.");
  }


