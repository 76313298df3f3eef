  // Editor, design: the Design tab's choosers, built from Core's tables.
  //
  // Gives: buildDesign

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
      b.addEventListener("click", function () { set("theme", k); syncPanel(); });
      sw.appendChild(b);
    });
    var ch = $("sFrame");
    Object.keys(Core.FRAMES).forEach(function (k) {
      var b = document.createElement("button");
      b.type = "button";
      b.setAttribute("data-k", k);
      b.textContent = Core.FRAMES[k];
      b.addEventListener("click", function () { set("frame", k); syncPanel(); });
      ch.appendChild(b);
    });
    var wl = $("wl");
    Core.WORDS.forEach(function (w) {
      var o = document.createElement("option");
      o.value = w;
      wl.appendChild(o);
    });
  }

