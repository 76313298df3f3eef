  // Editor, panel: the current document and the side panel's controls
  // bound to it, the store's limits told to the teacher, taking a removal
  // back, and the length limits of text fields.
  //
  // Gives: currentDoc, set, touch, named, radioValue, setRadio,
  //   fieldControls, controlKind, limitFields, fieldInput, fieldChanged,
  //   fieldClicked, syncPanel, showDoc, showWork, newerBar, byteSize,
  //   roomFor, addDoc, capStudents, removed, undo, isTextField, showLeft,
  //   limitPaste, typeIn, tellCut, insertToken, wordingFocused, genderForms,
  //   focusKey, refocus, focusFirst, undoClicked

  /** The current document: the one named by store.cur, else the first, else null. */
  function currentDoc() {
    return Core.byId(store.docs, store.cur) || store.docs[0] || null;
  }

  /** Stores a value under a field of the current document; every edit ends in touch(). */
  function set(field, value) {
    var d = currentDoc();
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
  function radioValue(group) {
    var r = document.querySelector('input[type=radio][name="' + group + '"]:checked');
    return r ? r.value : "";
  }

  function setRadio(group, value) {
    radios(group).forEach(function (r) { if (r.value === value) r.checked = true; });
  }

  /** Makes sure the store holds a document, then redraws the panel and the preview. */
  function showWork() {
    if (!store.docs.length) {
      var s = Core.sample("excel");
      store.docs.push(s);
      store.cur = s.id;
    }
    syncPanel();
    preview();
  }

  //====================================================================
  // Controls of document fields
  //====================================================================

  /**
   * The controls of document fields: each element whose data-field names an
   * entry of Core.DOC_FIELDS shows that field of the current document and
   * edits it, by its kind (controlKind), so a new field is its entry and its
   * control's markup. A text control's length limit is its entry's `max`.
   */
  function fieldControls() {
    return document.querySelectorAll("[data-field]");
  }

  /**
   * How a control holds its field: "text" (a text input or text area),
   * "select", "check" (a checkbox, for a bool), "radios" (a group of radio
   * buttons, one per value), or "buttons" (a box of buttons whose data-k is
   * the value, built from the option's table by buildDesign).
   */
  function controlKind(el) {
    if (el.tagName === "TEXTAREA" || (el.tagName === "INPUT" && el.type === "text")) return "text";
    if (el.tagName === "SELECT") return "select";
    if (el.tagName === "INPUT" && el.type === "checkbox") return "check";
    return el.querySelector("input[type=radio]") ? "radios" : "buttons";
  }

  function fieldOf(el) {
    return el.getAttribute("data-field");
  }

  /** Gives each text control its field's length limit, once at start-up. */
  function limitFields() {
    fieldControls().forEach(function (el) {
      if (controlKind(el) === "text") el.maxLength = docField(fieldOf(el)).max;
    });
  }

  /** Shows in every control its field of `v` (the document as drawn). */
  function showFields(v) {
    fieldControls().forEach(function (el) {
      var value = v[fieldOf(el)];
      var kind = controlKind(el);
      if (kind === "text") el.value = value || "";
      else if (kind === "select") el.value = value;
      else if (kind === "check") el.checked = !!value;
      else if (kind === "radios") {
        el.querySelectorAll("input[type=radio]").forEach(function (r) { if (r.value === value) r.checked = true; });
      } else markChosen(el, value);
    });
  }

  /** The control of the event's target, when it is one of `kinds`; else null. */
  function controlAt(e, kinds) {
    var el = e.target && e.target.closest ? e.target.closest("[data-field]") : null;
    return el && kinds.indexOf(controlKind(el)) >= 0 ? el : null;
  }

  /** Typing in a text control: its field takes the text. */
  function fieldInput(e) {
    var el = controlAt(e, ["text"]);
    if (el) set(fieldOf(el), el.value);
  }

  /** A choice in a select, radio group or checkbox: its field takes the value chosen. */
  function fieldChanged(e) {
    var el = controlAt(e, ["select", "check", "radios"]);
    if (el) set(fieldOf(el), controlKind(el) === "check" ? el.checked : e.target.value);
  }

  /** A button of a box of choices: its field takes the button's value, and the box shows it chosen. */
  function fieldClicked(e) {
    var el = controlAt(e, ["buttons"]);
    var b = el && e.target.closest("button[data-k]");
    if (!b) return;
    set(fieldOf(el), b.getAttribute("data-k"));
    syncPanel();
  }

  /**
   * Redraws every control of the side panel from the current document; a
   * control it rebuilds keeps the focus it had.
   */
  function syncPanel() {
    var key = focusKey(document.activeElement);
    drawPanel();
    refocus(key);
  }

  function drawPanel() {
    var d = currentDoc();
    if (!d) return;
    var sel = $("dSel");
    sel.textContent = "";
    store.docs.forEach(function (o) {
      var opt = document.createElement("option");
      opt.value = o.id;
      opt.textContent = (o.kind === "report" ? "📋 " : "🏆 ") + o.name;
      opt.selected = o === d;
      sel.appendChild(opt);
    });
    sel.title = d.name;
    // A value of a newer version shows as the default it is drawn with,
    // and stays stored until the teacher picks another.
    var v = Core.drawn(d);
    var report = v.kind === "report";
    document.querySelectorAll("[data-only]").forEach(function (el) {
      el.hidden = el.getAttribute("data-only") !== (report ? "report" : "cert");
    });
    showFields(v);
    showLangControls(v);
    $("fDTw").hidden = v.dateMode !== "custom";
    $("lgImg").hidden = $("lgDel").hidden = !d.logo;
    if (d.logo) $("lgImg").src = d.logo; else $("lgImg").removeAttribute("src");
    if (document.activeElement !== $("lList")) $("lList").value = plainList(d);
    showCount();
    drawSubs();
    drawSigs();
    drawStamp();
  }

  function markChosen(box, key) {
    box.querySelectorAll("button").forEach(function (b) {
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
    if (store.v > Core.VERSION) $("newer").hidden = false;
  }

  /** Redraws the panel and the preview after the current document changed. */
  function showDoc() {
    shownStudent = "";
    syncPanel();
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
    if (byteSize(JSON.stringify(store)) <= MAX_BODY) return true;
    Base.toast("אין מקום לשינוי הזה. " + TOO_BIG, null, true);
    return false;
  }

  /** Whether one more document may be added; says why not when it may not. */
  function docRoom() {
    if (store.docs.length < MAX_DOCS) return true;
    Base.toast("אפשר לשמור עד " + MAX_DOCS + " מסמכים. כדי להוסיף, מוחקים מסמך שלא צריך.", null, true);
    return false;
  }

  /** Adds a document at the end and makes it current, unless a limit forbids it. */
  function addDoc(n) {
    if (!docRoom()) return false;
    store.docs.push(n);
    var was = store.cur;
    store.cur = n.id;
    if (!roomFor()) {
      store.docs.pop();
      store.cur = was;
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
    undoShown();
    Base.toast(text, [{ label: "ביטול", run: undo }].concat(more || []), bad);
  }

  /** The undo buttons beside the list, the grid, the signers and the documents: dimmed while there is nothing to take back. */
  function undoShown() {
    document.querySelectorAll(".undo").forEach(function (b) {
      b.setAttribute("aria-disabled", undoLast ? "false" : "true");
    });
  }

  /** An undo button: the last removal comes back; the button keeps the focus. */
  function undoClicked() {
    undo();
  }

  function undo() {
    var r = undoLast;
    undoLast = null;
    undoShown();
    if (!r) return false;
    r();
    save(true);
    syncPanel();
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
    // Over the field's end corner, on the line of its label, so that it
    // covers none of the controls under the field; under the field when the
    // top bar leaves no room above it.
    var r = el.getBoundingClientRect();
    hint.hidden = false;
    var above = r.top - hint.offsetHeight - 2;
    var bar = document.querySelector(".top");
    var clear = bar ? bar.getBoundingClientRect().bottom : 0;
    hint.style.top = Math.round(above >= clear ? above : r.bottom + 2) + "px";
    hint.style.left = Math.round(r.left) + "px";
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
    typeIn(el, kept, a, b);
    tellCut(el.maxLength, text.slice(kept.length));
  }

  /**
   * Puts `text` in place of the characters a..b of the focused field `el`
   * as typing would: the field hears its input event, and its own undo
   * (Ctrl+Z) brings back what was there.
   */
  function typeIn(el, text, a, b) {
    el.setSelectionRange(a, b);
    if (document.activeElement === el && document.execCommand("insertText", false, text)) return;
    el.setRangeText(text, a, b, "end");
    el.dispatchEvent(new Event("input", { bubbles: true }));
  }

  function tellCut(max, rest) {
    var shown = rest.trim();
    if (shown.length > 60) shown = shown.slice(0, 60) + "…";
    Base.toast("הטקסט ארוך מהמקום בשדה (עד " + max + " תווים), ולכן נכנס רק חלקו. לא נכנס: \"" + shown + "\"", null, true);
  }


  //====================================================================
  // The Text tab
  //====================================================================

  /** The wording fields that may hold both forms, by id; the button {ז|נ} acts on the one last in focus (the body at first). */
  var WORDING = ["fTitle", "fLead", "fBody", "fNoteL"];
  var lastWording = "fBody";

  function wordingFocused(e) {
    if (e.target && WORDING.indexOf(e.target.id) >= 0) lastWording = e.target.id;
  }

  /**
   * The button {ז|נ}: a selection's slash forms become braces ("מצטיין/ת"
   * becomes "{מצטיין|מצטיינת}"), a selection without one becomes the
   * masculine of "{selection|}" with the cursor where the feminine goes,
   * and with nothing selected "{|}" goes in with the cursor inside. What
   * would pass the field's limit is not put in, and told.
   */
  function genderForms() {
    var f = $(lastWording);
    if (!f || f.offsetParent === null) f = $("fBody");
    var v = f.value;
    var a = typeof f.selectionStart === "number" ? f.selectionStart : v.length;
    var b = typeof f.selectionEnd === "number" ? f.selectionEnd : a;
    var picked = v.slice(a, b);
    var made = Core.bracesOf(picked);
    var put = made !== picked ? made : "{" + picked + "|}";
    var caret = made !== picked ? a + put.length : a + put.length - 1;
    if (f.maxLength > 0 && v.length - picked.length + put.length > f.maxLength) {
      Base.toast("אין מקום בשדה לשני הנוסחים (עד " + f.maxLength + " תווים).", null, true);
      return;
    }
    f.focus();
    f.setRangeText(put, a, b, "end");
    f.setSelectionRange(caret, caret);
    f.dispatchEvent(new Event("input", { bubbles: true }));
  }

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
  // The focus across redraws and removals
  //====================================================================

  /**
   * Where `el` stands in a box that is drawn again (the signers, the
   * stamp, the subjects, the grid's rows): the box and a selector of the
   * element's data attributes, which its new copy has too; null for
   * anything else.
   */
  function focusKey(el) {
    var box = el && el.closest ? el.closest("#sigs, #gStamp, #subs, #grid") : null;
    if (!box) return null;
    var sel = el.tagName.toLowerCase() + Array.prototype.filter.call(el.attributes, function (a) {
      return a.name.indexOf("data-") === 0 && a.name !== "data-wl";
    }).map(function (a) { return "[" + a.name + '="' + CSS.escape(a.value) + '"]'; }).join("");
    return { el: el, box: box, sel: sel };
  }

  /** Gives the focus to the new copy of what `key` names, when its old one was taken away with the focus. */
  function refocus(key) {
    if (!key || key.el.isConnected || (document.activeElement && document.activeElement !== document.body)) return;
    var again = key.box.querySelector(key.sel);
    if (again) focusFirst([again]);
  }

  /**
   * Focuses the first of `list` (elements or selectors) that can take the
   * focus: after a removal, the next item, else the previous, else the
   * control that adds one. Returns whether one took it.
   */
  function focusFirst(list) {
    for (var i = 0; i < list.length; i++) {
      var el = typeof list[i] === "string" ? document.querySelector(list[i]) : list[i];
      if (el && !el.disabled && !el.hidden && el.getClientRects().length) {
        el.focus();
        return true;
      }
    }
    return false;
  }
