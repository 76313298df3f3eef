  // Editor, list: the List tab's names box, the grid of every field, and
  // the document's subjects.
  //
  // Gives: plainList, showCount, listInput, listPaste, drawGrid, openGrid,
  //   gridScrolled, gridDialogToggled, gridFocus, gridBlur, gridInput,
  //   gridClick, gridKey, gridAdd, drawSubs, subInput, subClick, subAdd

  //====================================================================
  // The names text area and the grid
  //====================================================================

  function plainList(d) {
    var fields = Core.BOX_FIELDS;
    return d.students.map(function (s) {
      var cells = fields.map(function (f) { return s[f.key] || ""; });
      while (cells.length > 1 && !cells[cells.length - 1]) cells.pop();
      return cells.join(", ");
    }).join("\n");
  }

  function showCount() {
    var d = currentDoc();
    var n = d ? named(d).length : 0;
    var text = n ? n + " תלמידים" : "";
    // A live region: written only when the count changes, so it is said once.
    if ($("lCount").textContent !== text) $("lCount").textContent = text;
  }

  /**
   * The students of the names box's lines. Each line takes over the whole
   * record of a student it names (the first of that name not yet taken),
   * else of the unclaimed student at its place, so that grades, the note
   * and every other field stay with their student when lines are
   * inserted, removed or retyped; only the box's fields are set from it.
   */
  function listInput() {
    var d = currentDoc();
    if (!d) return;
    var fields = Core.BOX_FIELDS;
    var old = d.students;
    var lines = [];
    var cuts = [];
    Core.parseText($("lList").value).forEach(function (r) {
      var v = {};
      fields.forEach(function (f, i) {
        var text = Core.clean(r[i] || "", Core.CELL_MAX);
        v[f.key] = Core.cutWords(text, f.max);
        if (v[f.key].length < text.length) cuts.push([f.max, text.slice(v[f.key].length)]);
      });
      var s = Core.student(v);
      if (s[fields[0].key]) lines.push(s);
    });
    var told = cuts.map(function (c) { return c[1]; }).join("\n");
    if (told && told !== listCutTold) tellCut(cuts[0][0], cuts[0][1]);
    listCutTold = told;
    var owner = matchLines(lines, old, fields[0].key, listGone);
    var out = lines.map(function (s, i) {
      var was = owner[i];
      if (!was) return s;
      var kept = Core.student(JSON.parse(JSON.stringify(was)));
      fields.forEach(function (f) { kept[f.key] = s[f.key]; });
      return kept;
    });
    d.students = capStudents(out);
    listRemoved(d, old, owner, fields[0].key);
    showCount();
    touch();
  }

  /** What the names box last said it cut, so that each keystroke does not say it again. */
  var listCutTold = "";

  /**
   * Named students the names box's edits took out of the document `doc`,
   * last first: a line typed or brought back (Ctrl+Z in the box) with the
   * same name takes its whole record again.
   */
  var listGone = [];
  var listGoneDoc = null;
  var LIST_GONE_MAX = 300;

  /**
   * After a names-box edit of `d` whose lines took over `owner` of the
   * students `old`: the named students no line took are kept in listGone,
   * and the notice says who went, with "ביטול", which puts the list back
   * as it was before the edit.
   */
  function listRemoved(d, old, owner, key) {
    if (listGoneDoc !== d) listGone = [];
    listGoneDoc = d;
    var gone = old.filter(function (s) { return s[key] && owner.indexOf(s) < 0; });
    if (!gone.length) return;
    listGone = gone.concat(listGone.filter(function (s) { return owner.indexOf(s) < 0; })).slice(0, LIST_GONE_MAX);
    removed(gone.length === 1 ? "\"" + gone[0][key] + "\" הוסר מהרשימה." : gone.length + " תלמידים הוסרו מהרשימה.", function () {
      d.students = old;
    });
  }

  /** A paste at the end of the names box starts a line of its own. */
  function listPaste(e) {
    var el = e.target;
    var text = e.clipboardData && e.clipboardData.getData("text/plain");
    var a = el.selectionStart;
    if (!text || a !== el.value.length || a !== el.selectionEnd || !el.value || /\n$/.test(el.value) || /^\r?\n/.test(text)) return;
    e.preventDefault();
    typeIn(el, "\n" + text, a, a);
  }

  /**
   * For each line, the old student it takes over (by name, then by place),
   * or null; a line no old student names takes over one of `gone` of its
   * name, if any.
   */
  function matchLines(lines, old, key, gone) {
    var taken = new Array(old.length);
    var back = [];
    var owner = lines.map(function (s) {
      for (var j = 0; j < old.length; j++) {
        if (!taken[j] && old[j][key] === s[key]) {
          taken[j] = true;
          return old[j];
        }
      }
      for (var k = 0; gone && k < gone.length; k++) {
        if (back.indexOf(gone[k]) < 0 && gone[k][key] === s[key]) {
          back.push(gone[k]);
          return gone[k];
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
    var d = currentDoc();
    if (!d) return;
    var esc = Core.esc;
    var subs = d.subjects.filter(function (s) { return s.name !== ""; });
    var h = ['<thead><tr aria-rowindex="1">'];
    var cols = 1;
    gridFields(d).forEach(function (f) {
      if (f.rule === "grades") subs.forEach(function (s) { h.push("<th>" + esc(s.name) + "</th>"); cols++; });
      else { h.push("<th>" + esc((f.title && d[f.title]) || f.label) + "</th>"); cols++; }
    });
    h.push('<th><span class="vh">הסרה</span></th></tr></thead><tbody></tbody>');
    $("grid").innerHTML = h.join("");
    // Only some rows are drawn: the table says how many there are.
    $("grid").setAttribute("aria-rowcount", d.students.length + 1);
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

  /**
   * The fields the grid shows for the document `d`: every field of
   * Core.FIELDS for a report; for a certificate, which prints no grades
   * or note, the names-box fields and those every document reads (the
   * gender).
   */
  function gridFields(d) {
    return Core.FIELDS.filter(function (f) { return d.kind === "report" || typeof f.box === "number" || f.all === true; });
  }

  /** One row of the grid: the student's fields in the order of Core.FIELDS, then the remove button. */
  function gridRow(st, i, subs, words) {
    var esc = Core.esc;
    var h = ['<tr aria-rowindex="' + (i + 2) + '">'];
    gridFields(gridView.d).forEach(function (f, n) {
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
      if (f.rule === "option") {
        h.push("<td>" + optionCell(f, st[f.key], i) + "</td>");
        return;
      }
      var at = ' data-i="' + i + '" data-f="' + esc(f.key) + '" maxlength="' + f.max + '" aria-label="' + esc(f.short || f.label) + '"';
      var value = typeof st[f.key] === "string" ? st[f.key] : "";
      // The name's cell (the first field's) is the row's header.
      var cell = n === 0 ? ['<th scope="row">', "</th>"] : ["<td>", "</td>"];
      h.push(f.rule === "text" ? cell[0] + "<textarea" + at + ' rows="1">' + esc(value) + "</textarea>" + cell[1] :
        cell[0] + "<input" + (GRID_CLASS[f.key] ? ' class="' + GRID_CLASS[f.key] + '"' : "") + at + ' value="' + esc(value) + '">' + cell[1]);
    });
    h.push('<td><button type="button" class="ib" data-i="' + i + '" data-rm="1" title="הסרת התלמיד" aria-label="הסרת התלמיד">×</button></td></tr>');
    return h.join("");
  }

  /**
   * An option field's cell (the gender): a button that shows the value's
   * label, '—' when unset (a newer version's value too, which stays until
   * the teacher sets another).
   */
  function optionCell(f, v, i) {
    var known = Object.prototype.hasOwnProperty.call(f.of, v);
    var label = known ? f.of[v] : "לא נבחר";
    return '<button type="button" class="gopt" data-i="' + i + '" data-o="' + Core.esc(f.key) + '" aria-label="' +
      Core.esc(f.label + ": " + label) + '">' + Core.esc(known ? label : "—") + "</button>";
  }

  /** The keys that set an option cell, by the key's place (event.code), so that the Hebrew and the English layouts both work. */
  var OPTION_KEYS = { KeyZ: "m", KeyM: "m", KeyB: "f", KeyF: "f", Delete: "", Backspace: "" };

  /** The value after `v` when an option cell is clicked or Space pressed: unset, then each of the table's values, then unset. */
  function nextOption(f, v) {
    var order = [""].concat(Object.keys(f.of));
    var at = order.indexOf(v);
    return order[(at < 0 ? 0 : at + 1) % order.length];
  }

  /** Sets an option cell's field of its student, and draws the cell again with the focus kept. */
  function setOption(b, v) {
    var d = currentDoc();
    var st = d && d.students[+b.getAttribute("data-i")];
    var f = Core.FIELDS.filter(function (x) { return x.key === b.getAttribute("data-o"); })[0];
    if (!st || !f) return;
    var value = v === null ? nextOption(f, st[f.key]) : v;
    if (value === st[f.key]) return;
    st[f.key] = value;
    var td = b.parentNode;
    td.innerHTML = optionCell(f, value, +b.getAttribute("data-i"));
    td.firstChild.focus();
    touch();
  }

  /** A key in the grid: an option cell's letters (optionKey), else the arrows between cells (arrowKey). */
  function gridKey(e) {
    optionKey(e);
    if (!e.defaultPrevented) arrowKey(e);
  }

  /**
   * A key on an option cell: ז or m, נ or f set it, Delete clears it.
   * Space and Enter click the button, which goes to the next value.
   */
  function optionKey(e) {
    var b = e.target.closest && e.target.closest("button[data-o]");
    if (!b || e.ctrlKey || e.altKey || e.metaKey) return;
    if (Object.prototype.hasOwnProperty.call(OPTION_KEYS, e.code)) {
      e.preventDefault();
      setOption(b, OPTION_KEYS[e.code]);
    }
  }

  /** The pending redraw of the grid's rows after a scroll (an animation frame), 0 when none. */
  var gridScrollFrame = 0;

  /** The grid's box scrolled: its rows are drawn again at the next frame. */
  function gridScrolled() {
    if (gridScrollFrame) return;
    gridScrollFrame = requestAnimationFrame(function () {
      gridScrollFrame = 0;
      gridRows(false);
    });
  }

  /** Opens the grid; each opening starts at the top of the list and its first column. */
  function openGrid() {
    var box = $("grid").parentNode;
    box.scrollLeft = 0;
    box.scrollTop = 0;
    drawGrid();
    Base.open("gridDlg");
  }

  /** The grid's rows go once the dialog is out of sight, and the preview that waited for it is drawn. */
  function gridDialogToggled() {
    if (!$("gridDlg").hidden) return;
    gridView = null;
    $("grid").textContent = "";
    syncPanel();
    preview();
  }

  /**
   * A focused cell is scrolled clear of what sticks over the grid's box:
   * the head row, the name's column (at the right) and the remove column.
   */
  function gridClear(t) {
    var cell = t.closest && t.closest("#grid tbody td");
    var row = cell && cell.parentNode;
    if (!cell || cell === row.lastElementChild) return;
    var box = $("grid").parentNode;
    var c = cell.getBoundingClientRect();
    var start = row.firstElementChild.getBoundingClientRect(), end = row.lastElementChild.getBoundingClientRect();
    if (c.right > start.left) box.scrollLeft += c.right - start.left;
    else if (c.left < end.right) box.scrollLeft -= end.right - c.left;
    var head = $("grid").tHead.getBoundingClientRect();
    if (c.top < head.bottom) box.scrollTop -= head.bottom - c.top;
  }

  /** The grade words are offered in the grade cell that has the focus. */
  function gridFocus(e) {
    var t = e.target;
    gridReach(e);
    gridClear(t);
    if (t.getAttribute && t.getAttribute("data-wl")) t.setAttribute("list", "wl");
  }

  function gridBlur(e) {
    var t = e.target;
    if (t.getAttribute && t.getAttribute("data-wl")) t.removeAttribute("list");
  }

  function gridInput(e) {
    var t = e.target;
    var d = currentDoc();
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
    var o = e.target.closest && e.target.closest("button[data-o]");
    if (o) return setOption(o, null);
    var b = e.target.closest && e.target.closest("button[data-rm]");
    var d = currentDoc();
    if (!b || !d) return;
    var i = +b.getAttribute("data-i");
    var st = d.students.splice(i, 1)[0];
    if (!st) return;
    drawGrid();
    touch();
    var rm = function (j) { return '#grid tbody button[data-rm][data-i="' + j + '"]'; };
    focusFirst([rm(i), rm(i - 1), "#gAdd"]);
    removed(st.name ? "התלמיד \"" + st.name + "\" הוסר מהרשימה." : "השורה הוסרה מהרשימה.", function () {
      d.students.splice(Math.min(i, d.students.length), 0, st);
    });
  }

  function gridAdd() {
    var d = currentDoc();
    if (!d) return;
    if (d.students.length >= MAX_STUDENTS) {
      Base.toast("אפשר עד " + MAX_STUDENTS + " תלמידים במסמך.", null, true);
      return;
    }
    // A new row takes the last one's names-box fields after the name (its class).
    var last = d.students[d.students.length - 1];
    var fresh = {};
    Core.BOX_FIELDS.slice(1).forEach(function (f) { fresh[f.key] = last ? last[f.key] : ""; });
    d.students.push(Core.student(fresh));
    drawGrid();
    var box = $("grid").parentNode;
    box.scrollTop = box.scrollHeight;
    gridRows(true);
    touch();
    var f = $("grid").querySelector('tbody input[data-f="' + Core.FIELDS[0].key + '"][data-i="' + (d.students.length - 1) + '"]');
    if (f) f.focus();
  }



  /**
   * The arrow keys move between the grid's cells: up and down to the same
   * column of the row above or below, right and left to the cell beside
   * (right to left: left is the next cell) once the caret is at the text's
   * edge on that side. Tab stays as it is; with Alt, Ctrl or Shift an arrow
   * does what it does in the field (Alt+Down opens the grade words).
   */
  function arrowKey(e) {
    var t = e.target;
    var dir = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowRight: [0, -1], ArrowLeft: [0, 1] }[e.key];
    if (!dir || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || !t.hasAttribute || !t.hasAttribute("data-i")) return;
    var text = t.tagName !== "BUTTON";
    var a = text ? t.selectionStart : 0, b = text ? t.selectionEnd : 0, len = text ? t.value.length : 0;
    if (text && a !== b) return;
    if (dir[1] === -1 && text && a > 0) return;
    if (dir[1] === 1 && text && b < len) return;
    if (t.tagName === "TEXTAREA" && ((dir[0] === -1 && a > 0) || (dir[0] === 1 && b < len))) return;
    var i = +t.getAttribute("data-i");
    var cells = function (j) { return $("grid").querySelectorAll('tbody [data-i="' + j + '"]'); };
    var col = Array.prototype.indexOf.call(cells(i), t);
    var j = i + dir[0], c = col + dir[1];
    var v = gridView;
    if (!v || j < 0 || j >= v.d.students.length) return;
    if (!cells(j).length) {
      var box = $("grid").parentNode;
      box.scrollTop = Math.max(0, box.scrollTop + dir[0] * v.rowPx);
      gridRows(true);
    }
    var row = cells(j);
    if (c < 0 || c >= row.length) return;
    e.preventDefault();
    row[c].focus();
    // The caret at the text's end: the next arrow to the left goes on at once.
    if (row[c].setSelectionRange) row[c].setSelectionRange(row[c].value.length, row[c].value.length);
  }

  //====================================================================
  // Subjects
  //====================================================================

  function drawSubs() {
    var d = currentDoc();
    var box = $("subs");
    box.textContent = "";
    if (!d) return;
    d.subjects.forEach(function (s, i) {
      var row = document.createElement("div");
      row.className = "sub";
      var f = document.createElement("input");
      f.type = "text";
      f.maxLength = Core.SUBJECT_NAME_MAX;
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
    var d = currentDoc();
    var s = d && d.subjects[+e.target.getAttribute("data-i")];
    if (!s) return;
    s.name = Core.clean(e.target.value, Core.SUBJECT_NAME_MAX);
    touch();
  }

  function subClick(e) {
    var b = e.target.closest && e.target.closest("button[data-a]");
    var d = currentDoc();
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
    var d = currentDoc();
    if (!d || d.subjects.length >= MAX_SUBJECTS) return;
    d.subjects.push(Core.subject({ name: "" }));
    drawSubs();
    touch();
    var f = $("subs").querySelectorAll("input");
    f[f.length - 1].focus();
  }

