(function () {
  "use strict";
  var line = document.getElementById("stLine");
  Base.api("/api/ping").then(function () {
    line.textContent = "__TITLE__ פועלת. עורך התעודות יופיע כאן.";
  }, function (e) { line.textContent = e.message; });

  // The spreadsheet and text import: its functions share this scope.
  /*@import.js@*/
})();
