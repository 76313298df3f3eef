  // Editor, pictures: the signers, their signature pictures and the
  // stamp, and the logo; a chosen picture is read and shrunk here.
  //
  // Gives: drawSigs, drawStamp, picClick, picChosen, sigClick, sigInput,
  //   logoChosen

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
      box.appendChild(picRow(s.pic, "✍️ תמונת החתימה", "תמונת החתימה של החותם " + (i + 1), i));
    }
  }

  /**
   * A picture's row in the signers pane: its thumbnail, a button that
   * chooses it and one that removes it; `slot` is a signer's index or
   * "stamp".
   */
  function picRow(pic, text, label, slot) {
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
    row.appendChild(img);
    row.appendChild(pick);
    row.appendChild(del);
    return row;
  }

  function drawStamp() {
    var d = currentDoc();
    var box = $("gStamp");
    box.textContent = "";
    if (d) box.appendChild(picRow(d.stamp, "🔵 חותמת המוסד", "חותמת המוסד", "stamp"));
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
    var t = e.target.closest && e.target.closest("button[data-pic],button[data-picdel]");
    if (!d || !t) return;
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
    readPicture($("gFile").files[0], function (img) { setPic(slot, img); });
  }

  /**
   * Makes the chosen picture a signature or the stamp: its near-white
   * background cleared at the pane's threshold, cut to its ink and shrunk
   * to PIC_SIDE.
   */
  function setPic(slot, img) {
    var d = currentDoc();
    if (!d || slot == null) return;
    var png = inkOnly(img, +$("gCut").value);
    if (png === null || png.length >= MAX_LOGO) {
      Base.toast(png === null ? "לא נמצאו בתמונה קווים כהים מהרקע." : "לא הצלחנו לפתוח את התמונה.", null, true);
      return;
    }
    var at = picSlot(d, slot);
    var had = Object.prototype.hasOwnProperty.call(at[0], at[1]), was = at[0][at[1]];
    at[0][at[1]] = png;
    if (!roomFor()) {
      if (had) at[0][at[1]] = was; else delete at[0][at[1]];
      trimSigs(d);
      return;
    }
    save(true);
    preview();
    syncPanel();
  }

  var PIC_SIDE = 600;       // the longer side of a signature or stamp, at most
  var PIC_WORK = 1800;      // the side a chosen picture is read at before trimming

  /**
   * The picture as a PNG data URL of its ink alone: pixels near the paper's
   * shade (the median of its edge pixels, when light) made transparent,
   * with a soft edge; `cut` (0 to 100) is how far below the paper's
   * shade the clearing reaches. The margins left empty are cut off and the
   * rest shrunk to PIC_SIDE. Null when nothing is left.
   */
  function inkOnly(img, cut) {
    var f = Math.min(1, PIC_WORK / Math.max(img.naturalWidth, img.naturalHeight));
    var w = Math.max(1, Math.round(img.naturalWidth * f)), h = Math.max(1, Math.round(img.naturalHeight * f));
    var c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    var g = c.getContext("2d", { willReadFrequently: true });
    g.drawImage(img, 0, 0, w, h);
    var data = g.getImageData(0, 0, w, h);
    var px = data.data;
    var lum = function (i) { return px[i + 3] < 16 ? 255 : 0.299 * px[i] + 0.587 * px[i + 1] + 0.114 * px[i + 2]; };
    var edge = [];
    var stepX = Math.max(1, Math.floor(w / 200)), stepY = Math.max(1, Math.floor(h / 200));
    for (var x = 0; x < w; x += stepX) edge.push(lum(x * 4), lum(((h - 1) * w + x) * 4));
    for (var y = 0; y < h; y += stepY) edge.push(lum(y * w * 4), lum((y * w + w - 1) * 4));
    edge.sort(function (a, b) { return a - b; });
    var paper = edge[edge.length >> 1];
    var x0 = w, y0 = h, x1 = -1, y1 = -1;
    var clear = paper >= 150;
    var hi = paper - 6 - Math.max(0, Math.min(100, cut || 0)) * 1.1, lo = hi - 30;
    for (y = 0; y < h; y++) {
      for (x = 0; x < w; x++) {
        var i = (y * w + x) * 4;
        if (clear) {
          var l = lum(i);
          var a = l >= hi ? 0 : l <= lo ? 1 : (hi - l) / (hi - lo);
          px[i + 3] = Math.round(px[i + 3] * a);
        }
        if (px[i + 3] > 24) {
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
        }
      }
    }
    if (x1 < 0) return null;
    g.putImageData(data, 0, 0);
    var pad = 2;
    x0 = Math.max(0, x0 - pad); y0 = Math.max(0, y0 - pad);
    x1 = Math.min(w - 1, x1 + pad); y1 = Math.min(h - 1, y1 + pad);
    var cw = x1 - x0 + 1, ch = y1 - y0 + 1;
    var k = Math.min(1, PIC_SIDE / Math.max(cw, ch));
    var out = document.createElement("canvas");
    out.width = Math.max(1, Math.round(cw * k));
    out.height = Math.max(1, Math.round(ch * k));
    out.getContext("2d").drawImage(c, x0, y0, cw, ch, 0, 0, out.width, out.height);
    return out.toDataURL("image/png");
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


