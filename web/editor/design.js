  // Editor, design: the boxes of choices of option fields (the Design tab's
  // colours and frames), built from each field's option table, and the
  // grade words.
  //
  // Gives: buildDesign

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
