  // Editor, design: the boxes of choices of option fields (the Design tab's
  // colours and frames), built from each field's option table, and the
  // grade words.
  //
  // Gives: buildDesign, showLangControls, langChosen

  function buildDesign() {
    fieldControls().forEach(function (el) {
      if (controlKind(el) === "buttons") buildChoices(el, docField(el.getAttribute("data-field")).of);
    });
    var wl = $("wl");
    Core.WORDS.forEach(function (w) {
      var o = document.createElement("option");
      o.value = w;
      wl.appendChild(o);
    });
  }

  /**
   * A button per key of an option table, in its order: the entry's label
   * (an entry is its label, or has one), after a swatch of its colours when
   * it has a main and an accent colour (a theme).
   */
  function buildChoices(box, table) {
    Object.keys(table).forEach(function (k) {
      var t = table[k];
      var b = document.createElement("button");
      b.type = "button";
      b.setAttribute("data-k", k);
      if (t.main && t.accent) {
        var dot = document.createElement("i");
        dot.style.background = "linear-gradient(135deg," + t.main + " 50%," + t.accent + " 50%)";
        b.appendChild(dot);
      }
      b.appendChild(document.createTextNode(typeof t === "string" ? t : t.label));
      box.appendChild(b);
    });
  }

  /** Shows the controls that only a document of their language has (data-lang). */
  function showLangControls(v) {
    var lang = Core.langOf(v);
    document.querySelectorAll("[data-lang]").forEach(function (el) {
      el.hidden = el.getAttribute("data-lang") !== lang;
    });
  }

  /**
   * A language chosen for the current document: its pages' fixed words
   * follow at once (the field itself is set by fieldChanged, after this);
   * texts still as the old language's preset wrote them are replaced by the
   * new language's only when the teacher agrees, and typed text never.
   */
  function langChosen(e) {
    var el = e.target && e.target.closest ? e.target.closest('[data-field="lang"]') : null;
    var d = currentDoc();
    if (!el || !d) return;
    var from = Core.langOf(d);
    setTimeout(function () {
      if (currentDoc() !== d) return;
      syncPanel();
      var to = Core.langOf(d);
      var swap = to === from ? null : presetSwap(d, from, to);
      if (!swap) return;
      Base.ask("להחליף גם את הטקסטים?", "הכותרת והטקסטים שלא שונו מההצעה יוחלפו בנוסח ב" + Core.LANGS[to].label +
        ". טקסט שכתבתם לא ישתנה.", "החלפה", function () {
        if (currentDoc() !== d) return;
        Object.keys(swap).forEach(function (k) { d[k] = swap[k]; });
        syncPanel();
        touch();
      });
    }, 0);
  }

  /**
   * The texts of `d` still as a preset of language `from` of its kind
   * wrote them, each with the same text of the matching preset of `to`
   * (its date mode too, while it is the old preset's); null when none is.
   */
  function presetSwap(d, from, to) {
    var keys = Object.keys(Core.PRESETS);
    for (var i = 0; i < keys.length; i++) {
      var k = keys[i], p = Core.PRESETS[k];
      if (p.kind !== d.kind || Core.presetLang(k) !== from) continue;
      var old = Core.presetTexts(k);
      var same = Object.keys(old).filter(function (f) { return old[f] && d[f] === old[f]; });
      if (!same.length) continue;
      var twin = presetTwin(k, to);
      if (!twin) return null;
      var next = Core.presetTexts(twin), out = {};
      same.forEach(function (f) { if (Object.prototype.hasOwnProperty.call(next, f)) out[f] = next[f]; });
      var mode = Core.sample(k).dateMode;
      if (d.dateMode === mode) out.dateMode = Core.sample(twin).dateMode;
      return Object.keys(out).length ? out : null;
    }
    return null;
  }

  // The preset of language `to` that matches preset `k`: the same key with
  // or without the Arabic mark, else the first of its kind.
  function presetTwin(k, to) {
    var base = k.replace(/Ar$/, "");
    var want = to === "ar" ? base + "Ar" : base;
    if (Core.PRESETS[want] && Core.presetLang(want) === to) return want;
    var keys = Object.keys(Core.PRESETS);
    for (var i = 0; i < keys.length; i++) {
      if (Core.PRESETS[keys[i]].kind === Core.PRESETS[k].kind && Core.presetLang(keys[i]) === to) return keys[i];
    }
    return "";
  }
