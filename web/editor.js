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

  //====================================================================
  // The current document and the controls bound to it
  //====================================================================

  /** The current document: the one named by D.cur, else the first, else null. */
  function X() {
    return Core.byId(D.docs, D.cur) || D.docs[0] || null;
  }

  /** Stores a value under a field of the current document; every edit ends in touch(). */
  function set(field, value) {
    var d = X();
    if (!d) return;
    d[field] = value;
    touch();
  }

  function touch() {
    save();
    preview();
  }

  /** The students of d whose name is not empty, in order. */
  function named(d) {
    return d.students.filter(function (s) { return s.name !== ""; });
  }

  function radios(group) {
    return document.querySelectorAll('input[type=radio][name="' + group + '"]');
  }

  /** The value of the checked radio button of a group, or "". */
  function rval(group) {
    var r = document.querySelector('input[type=radio][name="' + group + '"]:checked');
    return r ? r.value : "";
  }

  function setR(group, value) {
    radios(group).forEach(function (r) { if (r.value === value) r.checked = true; });
  }

  /** Makes sure the store holds a document, then redraws the panel and the preview. */
  function all() {
    if (!D.docs.length) {
      var s = Core.sample("excel");
      D.docs.push(s);
      D.cur = s.id;
    }
    sync();
    preview();
  }

  var TEXT_FIELDS = {
    fInst: "inst", fTitle: "title", fLead: "lead", fBody: "body",
    fYear: "year", fNoteL: "noteLabel", fPlace: "place", fDT: "dateText"
  };

  /** Redraws every control of the side panel from the current document. */
  function sync() {
    var d = X();
    if (!d) return;
    var sel = $("dSel");
    sel.textContent = "";
    D.docs.forEach(function (o) {
      var opt = document.createElement("option");
      opt.value = o.id;
      opt.textContent = (o.kind === "report" ? "📋 " : "🏆 ") + o.name;
      opt.selected = o === d;
      sel.appendChild(opt);
    });
    // A value of a newer version shows as the default it is drawn with,
    // and stays stored until the teacher picks another.
    var v = Core.drawn(d);
    var report = v.kind === "report";
    document.querySelectorAll("[data-only]").forEach(function (el) {
      el.hidden = el.getAttribute("data-only") !== (report ? "report" : "cert");
    });
    Object.keys(TEXT_FIELDS).forEach(function (id) { $(id).value = d[TEXT_FIELDS[id]] || ""; });
    $("fDate").value = v.dateMode;
    $("fDTw").hidden = v.dateMode !== "custom";
    $("lgImg").hidden = $("lgDel").hidden = !d.logo;
    if (d.logo) $("lgImg").src = d.logo; else $("lgImg").removeAttribute("src");
    mark("sTheme", v.theme);
    mark("sFrame", v.frame);
    setR("sFont", v.font);
    setR("sOr", v.orient);
    setR("sScale", v.scale);
    $("sSeal").checked = !!d.seal;
    if (document.activeElement !== $("lList")) $("lList").value = plainList(d);
    count();
    drawSubs();
    drawSigs();
    drawStamp();
  }

  function mark(box, key) {
    $(box).querySelectorAll("button").forEach(function (b) {
      var on = b.getAttribute("data-k") === key;
      b.classList.toggle("on", on);
      b.setAttribute("aria-pressed", on ? "true" : "false");
    });
  }

  /**
   * Shows, for as long as the page is open, that the work was saved by a
   * newer version of the program (its format is newer than this one's).
   */
  function newerBar() {
    if (D.v > Core.VERSION) $("newer").hidden = false;
  }

  /** Redraws the panel and the preview after the current document changed. */
  function shown() {
    curSt = "";
    sync();
    preview();
  }

  //====================================================================
  // Limits the store keeps, told to the teacher instead of dropped
  //====================================================================

  function byteSize(text) {
    return new Blob([text]).size;
  }

  /** Whether the store can still be saved; says why not when it cannot. */
  function roomFor() {
    if (byteSize(JSON.stringify(D)) <= MAX_BODY) return true;
    Base.toast("אין מקום לשינוי הזה. " + TOO_BIG, null, true);
    return false;
  }

  /** Whether one more document may be added; says why not when it may not. */
  function docRoom() {
    if (D.docs.length < MAX_DOCS) return true;
    Base.toast("אפשר לשמור עד " + MAX_DOCS + " מסמכים. כדי להוסיף, מוחקים מסמך שלא צריך.", null, true);
    return false;
  }

  /** Adds a document at the end and makes it current, unless a limit forbids it. */
  function addDoc(n) {
    if (!docRoom()) return false;
    D.docs.push(n);
    var was = D.cur;
    D.cur = n.id;
    if (!roomFor()) {
      D.docs.pop();
      D.cur = was;
      return false;
    }
    return true;
  }

  /** Cuts a student list at the limit, telling the teacher what was left out. */
  function capStudents(list) {
    if (list.length <= MAX_STUDENTS) return list;
    Base.toast("אפשר עד " + MAX_STUDENTS + " תלמידים במסמך. " + (list.length - MAX_STUDENTS) +
      " השמות שאחרי ה-" + MAX_STUDENTS + " לא נשמרו.", null, true);
    return list.slice(0, MAX_STUDENTS);
  }

  //====================================================================
  // Taking a removal back
  //====================================================================

  /** Puts back the last removal, or null when there is none to take back. */
  var undoLast = null;

  /**
   * Tells of a removal in the notice, with "ביטול", which (like Ctrl+Z with
   * the focus outside a text field) puts back exactly what was there.
   */
  function removed(text, restore, more, bad) {
    undoLast = restore;
    Base.toast(text, [{ label: "ביטול", run: undo }].concat(more || []), bad);
  }

  function undo() {
    var r = undoLast;
    undoLast = null;
    if (!r) return false;
    r();
    save(true);
    sync();
    preview();
    if (!$("gridDlg").hidden) drawGrid();
    Base.toast("✓ הוחזר.");
    return true;
  }

  function isTextField(el) {
    if (!el) return false;
    if (el.isContentEditable || el.tagName === "TEXTAREA" || el.tagName === "SELECT") return true;
    return el.tagName === "INPUT" && !/^(button|checkbox|radio|file|submit|reset|range|color)$/.test(el.type);
  }

  //====================================================================
  // Length limits, told instead of cut without a word
  //====================================================================

  /** Shows under a limited field how many characters remain, once few do. */
  function showLeft(el) {
    var hint = $("leftHint");
    var max = el && el.maxLength > 0 ? el.maxLength : 0;
    var left = max ? max - el.value.length : Infinity;
    if (!max || left > Math.max(5, Math.round(max * 0.1)) || document.activeElement !== el) {
      hint.hidden = true;
      return;
    }
    hint.textContent = left > 0 ? "נותרו " + left + " תווים (עד " + max + ")" : "הגעתם למגבלה: עד " + max + " תווים";
    hint.classList.toggle("full", left <= 0);
    var r = el.getBoundingClientRect();
    hint.style.top = Math.round(r.bottom + 2) + "px";
    hint.style.right = Math.round(document.documentElement.clientWidth - r.right) + "px";
    hint.hidden = false;
  }

  /**
   * A paste into a limited field that would pass its limit: what fits, cut
   * at a word, goes in as the browser would put it, and the notice says
   * what was left out.
   */
  function limitPaste(e) {
    var el = e.target;
    if (!el || !(el.maxLength > 0) || !e.clipboardData) return;
    var text = e.clipboardData.getData("text/plain");
    var a = el.selectionStart, b = el.selectionEnd;
    if (typeof a !== "number") return;
    var room = el.maxLength - (el.value.length - (b - a));
    if (el.tagName === "INPUT") text = text.replace(/\s*[\r\n]+\s*/g, " ");
    if (text.length <= room) return;
    e.preventDefault();
    var kept = Core.cutWords(text, Math.max(0, room));
    el.setRangeText(kept, a, b, "end");
    el.dispatchEvent(new Event("input", { bubbles: true }));
    tellCut(el.maxLength, text.slice(kept.length));
  }

  function tellCut(max, rest) {
    var shown = rest.trim();
    if (shown.length > 60) shown = shown.slice(0, 60) + "…";
    Base.toast("הטקסט ארוך מהמקום בשדה (עד " + max + " תווים), ולכן נכנס רק חלקו. לא נכנס: \"" + shown + "\"", null, true);
  }

  //====================================================================
  // The document list
  //====================================================================

  function chooseDoc() {
    D.cur = $("dSel").value;
    curSt = "";
    save();
    sync();
    preview();
  }

  function renameDoc() {
    var d = X();
    if (!d) return;
    var a = window.prompt("שם המסמך (רק בשבילכם, לא מודפס):", d.name);
    if (a === null) return;
    var n = Core.clean(a, 80);
    if (!n) return;
    d.name = n;
    save();
    sync();
  }

  function duplicateDoc() {
    var d = X();
    if (!d) return;
    var n = Core.doc(JSON.parse(JSON.stringify(d)));
    n.id = Core.uid();
    n.name = d.name + " (עותק)";
    if (!addDoc(n)) return;
    curSt = "";
    save(true);
    shown();
  }

  function deleteDoc() {
    var d = X();
    if (!d) return;
    Base.ask("למחוק את \"" + d.name + "\"?", "המסמך והרשימה שבו יימחקו.", "🗑 מחיקה", function () {
      var i = D.docs.indexOf(d);
      if (i < 0) return;
      D.docs.splice(i, 1);
      var stand = null;
      if (!D.docs.length) D.docs.push(stand = Core.sample("excel"));
      var standText = stand && JSON.stringify(stand);
      D.cur = D.docs[0].id;
      save(true);
      shown();
      removed("המסמך \"" + d.name + "\" נמחק.", function () {
        // The sample that stood in for an empty list goes again, unless it was edited.
        if (stand && D.docs.length === 1 && JSON.stringify(D.docs[0]) === standText) D.docs.pop();
        D.docs.splice(Math.min(i, D.docs.length), 0, d);
        D.cur = d.id;
        curSt = "";
      });
    });
  }

  /** A new document of preset k, taking the institution, logo and signers of the current one. */
  function newDoc(k) {
    var n = Core.sample(k);
    var o = X();
    if (o) {
      n.inst = o.inst;
      n.logo = o.logo;
      n.sigs = JSON.parse(JSON.stringify(o.sigs));
      if (o.students.length && n.kind !== "report") {
        n.students = o.students.map(function (s) {
          var c = Core.student(JSON.parse(JSON.stringify(s)));
          c.id = Core.uid();
          return c;
        });
      }
    }
    Base.close("newDlg");
    if (!addDoc(n)) return;
    save(true);
    shown();
  }

  function buildPresets() {
    var box = $("nwPick");
    Object.keys(Core.PRESETS).forEach(function (k) {
      var p = Core.PRESETS[k];
      var b = document.createElement("button");
      b.type = "button";
      b.setAttribute("data-k", k);
      var icon = document.createElement("span");
      icon.textContent = p.icon;
      var note = document.createElement("small");
      note.textContent = p.kind === "report" ? "לאורך · עם טבלת ציונים" : "לרוחב · לכל שם דף";
      b.appendChild(icon);
      b.appendChild(document.createTextNode(p.label));
      b.appendChild(note);
      b.addEventListener("click", function () { newDoc(k); });
      box.appendChild(b);
    });
  }

  //====================================================================
  // The Text tab
  //====================================================================

  function insertToken(tok) {
    var f = $("fBody");
    var v = f.value;
    var a = typeof f.selectionStart === "number" ? f.selectionStart : v.length;
    var b = typeof f.selectionEnd === "number" ? f.selectionEnd : a;
    f.value = v.slice(0, a) + tok + v.slice(b);
    f.focus();
    f.setSelectionRange(a + tok.length, a + tok.length);
    set("body", f.value);
  }

  //====================================================================
  // The student list: names text area and grid
  //====================================================================

  function plainList(d) {
    var fields = Core.BOX_FIELDS;
    return d.students.map(function (s) {
      var cells = fields.map(function (f) { return s[f.key] || ""; });
      while (cells.length > 1 && !cells[cells.length - 1]) cells.pop();
      return cells.join(", ");
    }).join("\n");
  }

  function count() {
    var d = X();
    var n = d ? named(d).length : 0;
    $("lCount").textContent = n ? n + " תלמידים" : "";
  }

  /**
   * The students of the names box's lines. Each line takes over the whole
   * record of a student it names (the first of that name not yet taken),
   * else of the unclaimed student at its place, so that grades, the note
   * and every other field stay with their student when lines are
   * inserted, removed or retyped; only the box's fields are set from it.
   */
  function listInput() {
    var d = X();
    if (!d) return;
    var fields = Core.BOX_FIELDS;
    var old = d.students;
    var lines = [];
    var cuts = [];
    Core.parseText($("lList").value).forEach(function (r) {
      var v = {};
      fields.forEach(function (f, i) {
        var text = Core.clean(r[i] || "", 300);
        v[f.key] = Core.cutWords(text, f.max);
        if (v[f.key].length < text.length) cuts.push([f.max, text.slice(v[f.key].length)]);
      });
      var s = Core.student(v);
      if (s[fields[0].key]) lines.push(s);
    });
    var told = cuts.map(function (c) { return c[1]; }).join("\n");
    if (told && told !== listCutTold) tellCut(cuts[0][0], cuts[0][1]);
    listCutTold = told;
    var owner = matchLines(lines, old, fields[0].key);
    var out = lines.map(function (s, i) {
      var was = owner[i];
      if (!was) return s;
      var kept = Core.student(JSON.parse(JSON.stringify(was)));
      fields.forEach(function (f) { kept[f.key] = s[f.key]; });
      return kept;
    });
    d.students = capStudents(out);
    count();
    touch();
  }

  /** What the names box last said it cut, so that each keystroke does not say it again. */
  var listCutTold = "";

  /** A paste at the end of the names box starts a line of its own. */
  function listPaste(e) {
    var el = e.target;
    var text = e.clipboardData && e.clipboardData.getData("text/plain");
    var a = el.selectionStart;
    if (!text || a !== el.value.length || a !== el.selectionEnd || !el.value || /\n$/.test(el.value) || /^\r?\n/.test(text)) return;
    e.preventDefault();
    el.setRangeText("\n" + text, a, a, "end");
    el.dispatchEvent(new Event("input", { bubbles: true }));
  }

  /** For each line, the old student it takes over (by name, then by place), or null. */
  function matchLines(lines, old, key) {
    var taken = new Array(old.length);
    var owner = lines.map(function (s) {
      for (var j = 0; j < old.length; j++) {
        if (!taken[j] && old[j][key] === s[key]) {
          taken[j] = true;
          return old[j];
        }
      }
      return null;
    });
    return owner.map(function (o, i) {
      if (o || i >= old.length || taken[i]) return o;
      taken[i] = true;
      return old[i];
    });
  }

  // The grid's cell classes of the names-box fields (the name's and the
  // class's columns have widths of their own).
  var GRID_CLASS = { name: "gn", cls: "gc" };

  /**
   * The grid holds rows only around what its box shows (GRID_AROUND rows
   * beyond each edge); spacer rows stand in for the others, so a class of
   * hundreds opens, types and scrolls like a short one. `gridView` is the
   * document and the first and end row drawn.
   */
  var gridView = null;
  var GRID_AROUND = 6;
  var GRID_ROW_PX = 46;

  /** Rebuilds the whole grid table from the current document: a column per field of Core.FIELDS, the grades one per named subject. */
  function drawGrid() {
    var d = X();
    if (!d) return;
    var esc = Core.esc;
    var subs = d.subjects.filter(function (s) { return s.name !== ""; });
    var h = ["<thead><tr>"];
    var cols = 1;
    Core.FIELDS.forEach(function (f) {
      if (f.rule === "grades") subs.forEach(function (s) { h.push("<th>" + esc(s.name) + "</th>"); cols++; });
      else { h.push("<th>" + esc((f.title && d[f.title]) || f.label) + "</th>"); cols++; }
    });
    h.push("<th></th></tr></thead><tbody></tbody>");
    $("grid").innerHTML = h.join("");
    gridView = { d: d, subs: subs, words: d.scale !== "num", cols: cols, from: 0, to: 0, rowPx: GRID_ROW_PX };
    gridRows(true);
  }

  /**
   * Draws the rows the grid's box shows now, with their margins, unless they
   * are drawn already. The spacers stand for rows of the height last
   * measured: drawn rows of another height are drawn again at once, so that
   * the next scroll looks for each row where it is, and the row with the
   * focus is not dropped for one the scroll does not show.
   */
  function gridRows(force, remeasured) {
    var v = gridView;
    var box = $("grid").parentNode;
    if (!v || $("grid").tBodies.length === 0) return;
    var n = v.d.students.length;
    var head = $("grid").tHead ? $("grid").tHead.offsetHeight : 0;
    var top = Math.max(0, box.scrollTop - head);
    var first = Math.floor(top / v.rowPx), shown = Math.ceil((box.clientHeight || 600) / v.rowPx);
    var from = Math.max(0, first - GRID_AROUND), to = Math.min(n, first + shown + GRID_AROUND);
    // Drawn rows that still cover what is shown, with a row to spare, stay.
    if (!force && from >= v.from && to <= v.to && (first - v.from > 2 || v.from === 0) && (v.to - (first + shown) > 2 || v.to === n)) return;
    var keep = document.activeElement;
    var keepAt = keep && keep.closest && keep.closest("#grid tbody") ? [keep.getAttribute("data-i"), keep.getAttribute("data-s"), keep.getAttribute("data-f")] : null;
    var rows = [spacer(from * v.rowPx, v.cols)];
    for (var i = from; i < to; i++) rows.push(gridRow(v.d.students[i], i, v.subs, v.words));
    rows.push(spacer((n - to) * v.rowPx, v.cols));
    $("grid").tBodies[0].innerHTML = rows.join("");
    v.from = from;
    v.to = to;
    var real = $("grid").tBodies[0].rows[1];
    var px = real && to > from ? real.offsetHeight : 0;
    if (keepAt) {
      var sel = '[data-i="' + keepAt[0] + '"]' + (keepAt[1] !== null ? '[data-s="' + keepAt[1] + '"]' : keepAt[2] !== null ? '[data-f="' + keepAt[2] + '"]' : "");
      var again = $("grid").querySelector("tbody " + sel);
      if (again) again.focus({ preventScroll: true });
    }
    if (px && px !== v.rowPx) {
      v.rowPx = px;
      if (!remeasured) gridRows(true, true);
    }
  }

  function spacer(px, cols) {
    return px > 0 ? '<tr class="gsp" aria-hidden="true"><td colspan="' + cols + '" style="height:' + px + 'px;padding:0;border:0"></td></tr>' : "";
  }

  /** Keeps the rows next to the focused one drawn, so that Tab goes on from row to row. */
  function gridReach(e) {
    var v = gridView;
    var i = e.target.getAttribute && +e.target.getAttribute("data-i");
    if (!v || isNaN(i) || (i > v.from + 1 && i < v.to - 2) || (i <= v.from + 1 && v.from === 0) || (i >= v.to - 2 && v.to === v.d.students.length)) return;
    var box = $("grid").parentNode;
    var head = $("grid").tHead ? $("grid").tHead.offsetHeight : 0;
    var want = head + i * v.rowPx - box.clientHeight / 2;
    box.scrollTop = Math.max(0, want);
    gridRows(true);
  }

  /** One row of the grid: the student's fields in the order of Core.FIELDS, then the remove button. */
  function gridRow(st, i, subs, words) {
    var esc = Core.esc;
    var h = ["<tr>"];
    Core.FIELDS.forEach(function (f) {
      if (f.rule === "grades") {
        var g = st.grades || {};
        subs.forEach(function (s) {
          var v = Object.prototype.hasOwnProperty.call(g, s.id) ? g[s.id] : "";
          // The list of grade words is given to the cell with the focus
          // only: on thousands of cells at once it costs seconds.
          h.push('<td><input data-i="' + i + '" data-s="' + esc(s.id) + '" maxlength="' + f.max + '" aria-label="' + esc(s.name) + '"' +
            (words ? ' data-wl="1"' : ' inputmode="numeric"') + ' value="' + esc(v) + '"></td>');
        });
        return;
      }
      var at = ' data-i="' + i + '" data-f="' + esc(f.key) + '" maxlength="' + f.max + '" aria-label="' + esc(f.short || f.label) + '"';
      var value = typeof st[f.key] === "string" ? st[f.key] : "";
      h.push(f.rule === "text" ? "<td><textarea" + at + ' rows="1">' + esc(value) + "</textarea></td>" :
        "<td><input" + (GRID_CLASS[f.key] ? ' class="' + GRID_CLASS[f.key] + '"' : "") + at + ' value="' + esc(value) + '"></td>');
    });
    h.push('<td><button type="button" class="ib" data-i="' + i + '" data-rm="1" title="הסרת התלמיד" aria-label="הסרת התלמיד">×</button></td></tr>');
    return h.join("");
  }

  /** The pending redraw of the grid's rows after a scroll, 0 when none. */
  var gridScrollF = 0;

  /** The grade words are offered in the grade cell that has the focus. */
  function gridFocus(e) {
    var t = e.target;
    gridReach(e);
    if (t.getAttribute && t.getAttribute("data-wl")) t.setAttribute("list", "wl");
  }

  function gridBlur(e) {
    var t = e.target;
    if (t.getAttribute && t.getAttribute("data-wl")) t.removeAttribute("list");
  }

  function gridInput(e) {
    var t = e.target;
    var d = X();
    var st = d && d.students[+t.getAttribute("data-i")];
    if (!st) return;
    var sub = t.getAttribute("data-s");
    if (sub !== null) {
      if (!st.grades || typeof st.grades !== "object") st.grades = {};
      st.grades[sub] = t.value.slice(0, +t.getAttribute("maxlength") || undefined);
    } else st[t.getAttribute("data-f")] = t.value;
    touch();
  }

  function gridClick(e) {
    var b = e.target.closest && e.target.closest("button[data-rm]");
    var d = X();
    if (!b || !d) return;
    var i = +b.getAttribute("data-i");
    var st = d.students.splice(i, 1)[0];
    if (!st) return;
    drawGrid();
    touch();
    removed(st.name ? "התלמיד \"" + st.name + "\" הוסר מהרשימה." : "השורה הוסרה מהרשימה.", function () {
      d.students.splice(Math.min(i, d.students.length), 0, st);
    });
  }

  function gridAdd() {
    var d = X();
    if (!d) return;
    if (d.students.length >= MAX_STUDENTS) {
      Base.toast("אפשר עד " + MAX_STUDENTS + " תלמידים במסמך.", null, true);
      return;
    }
    var last = d.students[d.students.length - 1];
    d.students.push(Core.student({ name: "", cls: last ? last.cls : "" }));
    drawGrid();
    var box = $("grid").parentNode;
    box.scrollTop = box.scrollHeight;
    gridRows(true);
    touch();
    var f = $("grid").querySelector('tbody input[data-f="name"][data-i="' + (d.students.length - 1) + '"]');
    if (f) f.focus();
  }

  //====================================================================
  // Subjects, signers, logo and design
  //====================================================================

  function drawSubs() {
    var d = X();
    var box = $("subs");
    box.textContent = "";
    if (!d) return;
    d.subjects.forEach(function (s, i) {
      var row = document.createElement("div");
      row.className = "sub";
      var f = document.createElement("input");
      f.type = "text";
      f.maxLength = 40;
      f.value = s.name;
      f.setAttribute("aria-label", "שם המקצוע");
      f.setAttribute("data-i", i);
      row.appendChild(f);
      [["▲", "למעלה", "up", i === 0], ["▼", "למטה", "down", i === d.subjects.length - 1],
        ["×", "הסרת המקצוע", "rm", false]].forEach(function (k) {
        var b = document.createElement("button");
        b.type = "button";
        b.className = "ib";
        b.textContent = k[0];
        b.title = k[1];
        b.setAttribute("aria-label", k[1]);
        b.setAttribute("data-i", i);
        b.setAttribute("data-a", k[2]);
        b.disabled = k[3];
        row.appendChild(b);
      });
      box.appendChild(row);
    });
  }

  function subInput(e) {
    var d = X();
    var s = d && d.subjects[+e.target.getAttribute("data-i")];
    if (!s) return;
    s.name = Core.clean(e.target.value, 40);
    touch();
  }

  function subClick(e) {
    var b = e.target.closest && e.target.closest("button[data-a]");
    var d = X();
    if (!b || b.disabled || !d) return;
    var i = +b.getAttribute("data-i");
    var a = b.getAttribute("data-a");
    var l = d.subjects;
    if (a === "rm") {
      var sub = l.splice(i, 1)[0];
      removed(sub.name ? "המקצוע \"" + sub.name + "\" הוסר." : "המקצוע הוסר.", function () {
        l.splice(Math.min(i, l.length), 0, sub);
        drawSubs();
      });
    } else {
      var j = a === "up" ? i - 1 : i + 1;
      if (j < 0 || j >= l.length) return;
      var t = l[i];
      l[i] = l[j];
      l[j] = t;
    }
    drawSubs();
    touch();
    var again = $("subs").querySelector('button[data-a="' + a + '"][data-i="' + (a === "rm" ? i : (a === "up" ? i - 1 : i + 1)) + '"]');
    if (again && !again.disabled) again.focus();
  }

  function subAdd() {
    var d = X();
    if (!d || d.subjects.length >= MAX_SUBJECTS) return;
    d.subjects.push(Core.subject({ name: "" }));
    drawSubs();
    touch();
    var f = $("subs").querySelectorAll("input");
    f[f.length - 1].focus();
  }

  function drawSigs() {
    var d = X();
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
      row.appendChild(sigField(i, "name", s.name, "שם", "שם החותם " + (i + 1)));
      row.appendChild(sigField(i, "role", s.role, "תפקיד, למשל: המנהל", "תפקיד החותם " + (i + 1)));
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
    var d = X();
    var box = $("gStamp");
    box.textContent = "";
    if (d) box.appendChild(picRow(d.stamp, "🔵 חותמת המוסד", "החותמת", "stamp"));
  }

  /** The signer or document member a picture slot names: [record, member]. */
  function picSlot(d, slot) {
    if (slot === "stamp") return [d, "stamp"];
    var i = +slot;
    while (d.sigs.length <= i) d.sigs.push({ name: "", role: "" });
    return [d.sigs[i], "pic"];
  }

  // The slot the picture chooser was opened for.
  var picFor = null;

  function picClick(e) {
    var d = X();
    var t = e.target.closest && e.target.closest("button[data-pic],button[data-picdel]");
    if (!d || !t) return;
    if (t.hasAttribute("data-pic")) {
      picFor = t.getAttribute("data-pic");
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
    sync();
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
    var slot = picFor;
    readPicture($("gFile").files[0], function (img) { setPic(slot, img); });
  }

  /**
   * Makes the chosen picture a signature or the stamp: its near-white
   * background cleared at the pane's threshold, cut to its ink and shrunk
   * to PIC_SIDE.
   */
  function setPic(slot, img) {
    var d = X();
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
    sync();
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
    var d = X();
    if (!b || b.disabled || !d) return;
    var i = +b.getAttribute("data-rm");
    var was = d.sigs[i];
    if (!was) return;
    d.sigs.splice(i, 1);
    drawSigs();
    touch();
    removed(was.name ? "החותם \"" + was.name + "\" הוסר." : "החותם הוסר.", function () {
      d.sigs.splice(Math.min(i, d.sigs.length), 0, was);
    });
  }

  function sigInput(e) {
    var d = X();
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
    Base.busy("קוראים את התמונה...");
    img.onload = function () {
      URL.revokeObjectURL(url);
      // Shrinking holds the page: the overlay is painted first.
      requestAnimationFrame(function () { setTimeout(function () { pictureRead(img, use); }, 0); });
    };
    img.onerror = function () {
      URL.revokeObjectURL(url);
      Base.busy("");
      Base.toast("לא הצלחנו לפתוח את התמונה.", null, true);
    };
    img.src = url;
  }

  /** The chosen picture, loaded, handed to `use`; the overlay goes whatever happens. */
  function pictureRead(img, use) {
    try {
      use(img);
    } finally {
      Base.busy("");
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
    var d = X();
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
    sync();
    if (smaller) Base.toast("התמונה מפורטת מאוד, ולכן הקטנו אותה ל-" + side + " פיקסלים כדי שתישמר.");
  }


  function buildDesign() {
    var sw = $("sTheme");
    Object.keys(Core.THEMES).forEach(function (k) {
      var t = Core.THEMES[k];
      var b = document.createElement("button");
      b.type = "button";
      b.setAttribute("data-k", k);
      var dot = document.createElement("i");
      dot.style.background = "linear-gradient(135deg," + t.main + " 50%," + t.accent + " 50%)";
      b.appendChild(dot);
      b.appendChild(document.createTextNode(t.label));
      b.addEventListener("click", function () { set("theme", k); sync(); });
      sw.appendChild(b);
    });
    var ch = $("sFrame");
    Object.keys(Core.FRAMES).forEach(function (k) {
      var b = document.createElement("button");
      b.type = "button";
      b.setAttribute("data-k", k);
      b.textContent = Core.FRAMES[k];
      b.addEventListener("click", function () { set("frame", k); sync(); });
      ch.appendChild(b);
    });
    var wl = $("wl");
    Core.WORDS.forEach(function (w) {
      var o = document.createElement("option");
      o.value = w;
      wl.appendChild(o);
    });
  }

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

  /** Each document's JSON text, by id. */
  function docTexts(store) {
    return byDocId(store, docTextList(store));
  }

  /** Each document's JSON text, in the store's order. */
  function docTextList(store) {
    return store.docs.map(function (d) { return JSON.stringify(d); });
  }

  /** `texts` (one per document of `store`, in order) by document id. */
  function byDocId(store, texts) {
    var out = {};
    store.docs.forEach(function (d, i) { out[d.id] = texts[i]; });
    return out;
  }

  /**
   * What turns the documents `base` (JSON texts by id) into the store
   * `store`: {cur, docs: [{id, was, doc}]}, one entry per document added
   * (was null), changed (was the hash of its text in base) or removed (doc
   * null). `texts`, when given, are the store's documents' texts in order
   * (`docTextList`), so that a caller that has them does not make them again.
   */
  function entryOf(base, store, texts) {
    var out = { at: Date.now(), cur: store.cur, docs: [] };
    var seen = {};
    var list = texts || docTextList(store);
    store.docs.forEach(function (d, i) {
      seen[d.id] = true;
      var t = list[i];
      var b = Object.prototype.hasOwnProperty.call(base, d.id) ? base[d.id] : null;
      if (t !== b) out.docs.push({ id: d.id, was: b === null ? null : hash(b), doc: d });
    });
    Object.keys(base).forEach(function (id) {
      if (!seen[id]) out.docs.push({ id: id, was: hash(base[id]), doc: null });
    });
    return out;
  }

  /**
   * The store `store` with the changes of `entry` put on top, document by
   * document: a document as the changes found it is replaced (or removed);
   * one changed meanwhile elsewhere keeps that version, and the entry's is
   * added beside it as a copy of its own, named in `copies`.
   */
  function applyEntry(store, entry) {
    var docs = store.docs.slice();
    var copies = [];
    entry.docs.forEach(function (c) {
      var i = -1;
      for (var k = 0; k < docs.length; k++) if (docs[k].id === c.id) { i = k; break; }
      var now = i >= 0 ? JSON.stringify(docs[i]) : null;
      if (!c.doc) {
        if (now !== null && hash(now) === c.was) docs.splice(i, 1);
        return;
      }
      var mine = Core.doc(JSON.parse(JSON.stringify(c.doc)));
      if (now === null) docs.push(mine);
      else if (hash(now) === c.was) docs[i] = mine;
      else if (now !== JSON.stringify(mine)) {
        mine.id = Core.uid();
        mine.name = Core.clean(mine.name + " (מהחלון הזה)", 80);
        docs.push(mine);
        copies.push(c.doc.name);
      }
    });
    var out = JSON.parse(JSON.stringify(store));
    out.docs = docs.slice(0, MAX_DOCS);
    if (Core.byId(out.docs, entry.cur)) out.cur = entry.cur;
    return { store: Core.normalize(out), copies: copies };
  }

  /** Whether applying `entry` to `store` would change anything. */
  function entryPending(store, entry) {
    return entry.docs.some(function (c) {
      var d = Core.byId(store.docs, c.id);
      return c.doc ? !d || JSON.stringify(d) !== JSON.stringify(Core.doc(c.doc)) : !!d && hash(JSON.stringify(d)) === c.was;
    });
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
        var e = null;
        try { e = JSON.parse(localStorage.getItem(k)); } catch (err) { /* not ours to read */ }
        if (isRecord(e) && Array.isArray(e.docs)) out.push({ key: k, entry: e });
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

  function hash(text) {
    var a = 0x811c9dc5, b = 0x1234567;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      a = Math.imul(a ^ c, 16777619);
      b = Math.imul(b ^ c, 2246822519) + i | 0;
    }
    return (a >>> 0).toString(36) + "." + (b >>> 0).toString(36) + "." + text.length.toString(36);
  }

  function isRecord(v) {
    return v !== null && typeof v === "object" && !Array.isArray(v);
  }

  function byIds(list) {
    var m = Object.create(null);
    for (var i = 0; i < list.length; i++) {
      var it = list[i];
      if (!isRecord(it) || typeof it.id !== "string" || m[it.id]) return null;
      m[it.id] = it;
    }
    return m;
  }

  // What turns store `a` into store `b`, small when little changed:
  // {$v} a new value, {$o, $x} changed and removed members, {$a} a list of
  // records by id, each an unchanged id, {$i, $p} a changed one or {$v}.
  function diff(a, b) {
    if (a === b) return undefined;
    var k, p;
    if (isRecord(a) && isRecord(b)) {
      var o = {}, x = [], any = false;
      for (k in b) {
        p = diff(a[k], b[k]);
        if (p !== undefined) { o[k] = p; any = true; }
      }
      for (k in a) if (!(k in b)) x.push(k);
      return any || x.length ? { $o: o, $x: x } : undefined;
    }
    var ma, mb;
    if (Array.isArray(a) && Array.isArray(b) && (ma = byIds(a)) && (mb = byIds(b))) {
      var same = a.length === b.length;
      var out = b.map(function (it, i) {
        var old = ma[it.id];
        if (!old) { same = false; return { $v: it }; }
        var q = diff(old, it);
        if (q !== undefined || a[i].id !== it.id) same = false;
        return q === undefined ? it.id : { $i: it.id, $p: q };
      });
      return same ? undefined : { $a: out };
    }
    if (JSON.stringify(a) === JSON.stringify(b)) return undefined;
    return { $v: b === undefined ? null : b };
  }

  function patch(a, p) {
    if (!isRecord(p)) return a;
    if ("$v" in p) return p.$v;
    if (isRecord(p.$o)) {
      var r = {}, k;
      if (isRecord(a)) for (k in a) r[k] = a[k];
      for (k in p.$o) r[k] = patch(r[k], p.$o[k]);
      (Array.isArray(p.$x) ? p.$x : []).forEach(function (k) { delete r[k]; });
      return r;
    }
    if (Array.isArray(p.$a)) {
      var m = Array.isArray(a) ? byIds(a) || {} : {};
      return p.$a.map(function (e) {
        if (typeof e === "string") return m[e];
        if (isRecord(e) && "$v" in e) return e.$v;
        return isRecord(e) ? patch(m[e.$i], e.$p) : undefined;
      }).filter(function (v) { return v !== undefined; });
    }
    return a;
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

  //====================================================================
  // Backup files
  //====================================================================

  function folder() {
    Base.api("/api/folder", {}).catch(function () {});
  }

  /**
   * Writes a backup file of the whole work. When the work holds signature
   * or stamp pictures, asks first whether the file, which may be handed to
   * others, is to carry them.
   */
  function saveBackup() {
    var signed = D.docs.some(function (d) {
      return !!d.stamp || (Array.isArray(d.sigs) && d.sigs.some(function (s) { return s && s.pic; }));
    });
    if (!signed) {
      writeBackup(D);
      return;
    }
    Base.ask("לכלול את תמונות החתימות?", "בעבודה יש תמונות של חתימות או חותמת. כשהקובץ עובר לאחרים, אפשר לשמור אותו בלעדיהן.",
      "💾 בלי תמונות החתימות", function () { writeBackup(withoutSignatures(D)); },
      { label: "עם התמונות", run: function () { writeBackup(D); } });
  }

  /** A copy of the store without signature and stamp pictures. */
  function withoutSignatures(store) {
    var c = JSON.parse(JSON.stringify(store));
    c.docs.forEach(function (d) {
      delete d.stamp;
      (d.sigs || []).forEach(function (s) { if (s) delete s.pic; });
    });
    return c;
  }

  function writeBackup(data) {
    Base.api("/api/backupfile", { name: "גיבוי תעודות", data: data }).then(function () {
      Base.toast("קובץ הגיבוי נשמר בתיקייה \"מסמכים\\__TITLE__\".", [{ label: "📁 לתיקייה", run: folder }]);
    }, function (e) {
      Base.toast(e.message, null, true);
    });
  }

  function openBackup() {
    var f = $("bkFile");
    f.value = "";
    f.click();
  }

  function backupChosen() {
    var file = $("bkFile").files[0];
    if (!file) return;
    file.text().then(restore, function () {});
  }

  function restore(text) {
    var v;
    try {
      v = JSON.parse(text);
    } catch (e) {
      Base.toast("הקובץ לא נראה כמו קובץ גיבוי.", null, true);
      return;
    }
    var s = Core.normalize(v);
    if (!s.docs.length) {
      Base.toast("אין תעודות בקובץ.", null, true);
      return;
    }
    var more = isRecord(v) && Array.isArray(v.docs) && v.docs.length > MAX_DOCS;
    Base.ask("לחזור לגיבוי?", "יש בו " + s.docs.length + " מסמכים. מה שיש עכשיו יוחלף." +
      (more ? " בקובץ " + v.docs.length + " מסמכים, ונטענים רק " + MAX_DOCS + " הראשונים." : ""), "📥 שחזור", function () {
      var was = D;
      D = s;
      if (!roomFor()) {
        D = was;
        return;
      }
      curSt = "";
      save(true);
      newerBar();
      Base.close("bkDlg");
      sync();
      preview();
      removed("✓ הגיבוי שוחזר.", function () {
        D = was;
        curSt = "";
      });
    });
  }

  //====================================================================
  // Print and PDF
  //====================================================================

  function check() {
    var d = X();
    if (!d) return false;
    if (d.kind === "report" && !d.subjects.some(function (s) { return s.name !== ""; })) {
      Base.toast("אין מקצועות בהערכה. מוסיפים בלשונית \"רשימה\".", null, true);
      return false;
    }
    return true;
  }

  function openPr() {
    if (!check()) return;
    var n = named(X()).length;
    $("prAllL").textContent = n > 1 ? "כולם (" + n + " דפים)" : "דף אחד";
    $("prOneL").textContent = "רק את המוצג";
    setR("prWho", "all");
    prMisfits = [];
    showMisfits();
    showGaps();
    Base.open("prDlg");
    // Every page of the document, fitted out of sight: the dialog names
    // each student whose page loses text.
    var run = ++prRun;
    var scratch = $("fitScratch").contentDocument;
    Core.fitKit({ doc: X(), only: null }, scratch).then(function (r) {
      if (!r || run !== prRun) return;
      scratch.body.textContent = "";
      prMisfits = r.misfits;
      showMisfits();
    });
  }

  /**
   * Warns, in the print dialog, of pages of the chosen job that would
   * print without a name or, in a report, with empty grades.
   */
  function showGaps() {
    var d = X();
    var box = $("prWarn");
    box.textContent = "";
    if (!d) return;
    var one = rval("prWho") === "one";
    var lines = [];
    var list = one ? [Core.byId(d.students, curSt)].filter(Boolean) : named(d);
    if (!list.length) lines.push("⚠️ אין שמות ברשימה, ולכן יודפס דף אחד עם שורת שם ריקה. מוסיפים שמות בלשונית \"רשימה\".");
    if (d.kind === "report") {
      var subs = d.subjects.filter(function (s) { return s.name !== ""; });
      var gaps = list.filter(function (st) {
        return subs.some(function (s) { return !(st.grades && st.grades[s.id]); });
      });
      if (gaps.length) {
        var st = gaps[0];
        var missing = subs.filter(function (s) { return !(st.grades && st.grades[s.id]); }).map(function (s) { return s.name; });
        lines.push("⚠️ " + (gaps.length === 1 ? "לתלמיד אחד" : "ל-" + gaps.length + " תלמידים") + " יש ציונים ריקים, למשל " +
          st.name + ": " + missing.slice(0, 4).join(", ") + (missing.length > 4 ? " ועוד" : "") + ".");
      }
    }
    lines.forEach(function (t) {
      var line = document.createElement("div");
      line.textContent = t;
      box.appendChild(line);
    });
    box.hidden = !lines.length;
  }

  /** Lists, in the print dialog, the pages of the chosen job that lose text. */
  function showMisfits() {
    var one = rval("prWho") === "one";
    var list = prMisfits.filter(function (m) { return !one || m.id === curSt; });
    var box = $("prFit");
    box.textContent = "";
    var shown = list.slice(0, 6);
    shown.forEach(function (m) {
      var line = document.createElement("div");
      line.textContent = "⚠️ " + m.text;
      box.appendChild(line);
    });
    if (list.length > shown.length) {
      var more = document.createElement("div");
      more.textContent = "ועוד " + (list.length - shown.length) + " דפים שלא הכול נכנס בהם.";
      box.appendChild(more);
    }
    box.hidden = !list.length;
  }

  /** The print job: the current document and, when one is chosen, the shown student. */
  function job() {
    return { doc: X(), only: rval("prWho") === "one" && curSt ? curSt : null };
  }

  /** A file's base name for a job: the title, and the student's name for one page. */
  function jobName(j) {
    var s = j.only ? Core.byId(j.doc.students, j.only) : null;
    return j.doc.title + (s ? " - " + s.name : "");
  }

  /** Whether a print, PDF or Word job is under way: further clicks are ignored until it ends. */
  var jobBusy = false;

  /** Runs `start` (which gives a promise) unless a job runs, with the dialog's actions disabled meanwhile. */
  function oneJob(start) {
    if (jobBusy) return;
    jobBusy = true;
    var buttons = ["prGo", "prPdf", "prWord"].map($);
    buttons.forEach(function (b) { b.disabled = true; });
    var done = function () {
      jobBusy = false;
      buttons.forEach(function (b) { b.disabled = false; });
    };
    Promise.resolve().then(start).then(done, done);
  }

  function printJob() {
    oneJob(function () {
      return Base.api("/api/print", { data: job(), parts: [] }).then(function () {
        Base.close("prDlg");
        Base.toast("נפתח חלון ההדפסה.");
      }, function (e) {
        Base.toast(e.message, null, true);
      });
    });
  }

  function pdfJob() {
    var j = job();
    oneJob(saveJob.bind(null, "מכינים PDF...", "/api/pdf", { name: jobName(j), data: j, parts: [] },
      "קובץ ה-PDF נשמר בתיקייה \"מסמכים\\__TITLE__\" ונפתח."));
  }

  /**
   * One PDF per student, for all students: the program prints the class
   * once and writes "<student>.pdf" files into a new folder named after the
   * document, which it opens at the end. The dialog shows "n מתוך m" from
   * the job's state until it ends; the cancel button stops it before the
   * next file, and the message says how many files were made.
   */
  function perPdfJob() {
    var d = X();
    var list = named(d);
    if (!list.length) list = [{ name: "", cls: "" }];
    oneJob(function () {
      var run = $("prEachRun"), bar = $("prEachBar"), count = $("prEachN"), stop = $("prEachStop");
      var id = null;
      var asked = false;
      var cancel = function () { Base.api("/api/perpdfcancel", { id: id }).catch(function () {}); };
      var show = function (made, total) {
        bar.max = total;
        bar.value = made;
        count.textContent = made + " מתוך " + total;
      };
      show(0, list.length);
      stop.disabled = false;
      stop.onclick = function () {
        asked = true;
        stop.disabled = true;
        if (id) cancel();
      };
      run.hidden = false;
      var end = function () {
        run.hidden = true;
        stop.onclick = null;
      };
      var body = {
        name: d.title, data: { doc: d, only: null },
        names: list.map(function (s) { return s.name; }), classes: list.map(function (s) { return s.cls || ""; })
      };
      return Base.api("/api/perpdf", body).then(function (r) {
        id = r.id;
        if (asked) cancel();
        return new Promise(function (resolve) {
          (function poll() {
            Base.api("/api/perpdfstate", { id: id }).then(function (s) {
              show(s.made, s.total);
              if (s.state === "print" || s.state === "write") setTimeout(poll, 250);
              else resolve(s);
            }, function (e) {
              resolve({ state: "failed", made: 0, total: list.length, error: e.message });
            });
          })();
        });
      }).then(function (s) {
        end();
        if (s.state === "done") {
          Base.close("prDlg");
          Base.toast("נשמרו " + s.made + " קובצי PDF בתיקייה \"מסמכים\\__TITLE__\" והתיקייה נפתחה.", [{ label: "📁 לתיקייה", run: folder }]);
        } else if (s.state === "cancelled") {
          Base.toast("נעצר. נשמרו " + s.made + " קבצים מתוך " + s.total + ".");
        } else {
          Base.toast(s.error + " נשמרו " + s.made + " קבצים מתוך " + s.total + ".", null, true);
        }
      }, function (e) {
        end();
        Base.toast(e.message, null, true);
      });
    });
  }

  /**
   * The job's pages as a Word file, named as its PDF would be: the pages
   * fitted and their backgrounds drawn here first (Word.prepare), under the
   * busy overlay. Each picture is sent once, so only a request that would
   * really pass the program's limit is refused, before sending.
   */
  function wordJob() {
    if (jobBusy) return;
    var j = job();
    oneJob(function () {
      Base.busy("מכינים קובץ Word...");
      return Word.prepare(j).then(function (full) {
        var body = { name: jobName(j), doc: Word.describe(full) };
        if (byteSize(JSON.stringify(body)) > MAX_BODY) {
          Base.busy("");
          Base.toast("קובץ ה-Word יוצא גדול מדי (עד 40 מגה-בייט). בוחרים לוגו קטן יותר, או שומרים רק את המוצג.", null, true);
          return;
        }
        return saveJob("מכינים קובץ Word...", "/api/docx", body, "קובץ ה-Word נשמר בתיקייה \"מסמכים\\__TITLE__\" ונפתח.");
      }, function () {
        Base.busy("");
        Base.toast("שמירת קובץ ה-Word לא הצליחה", null, true);
      });
    });
  }

  // Has the program write a file under the busy overlay; on success closes
  // the dialog and tells where the file went, with the folder button.
  function saveJob(busyText, path, body, saved) {
    Base.busy(busyText);
    return Base.api(path, body).then(function () {
      Base.busy("");
      Base.close("prDlg");
      Base.toast(saved, [{ label: "📁 לתיקייה", run: folder }]);
    }, function (e) {
      Base.busy("");
      Base.toast(e.message, null, true);
    });
  }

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

  //====================================================================
  // Spreadsheet and text import
  //====================================================================

  /*@import.js@*/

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
