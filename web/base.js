var TOKEN = "__TOKEN__";
var Base = (function () {
  "use strict";
  var toastTimer = 0;

  /** Posts `body` to an API route with the run's token; resolves the answer or rejects with the Hebrew message. */
  function api(path, body) {
    return fetch(path, {
      method: "POST",
      headers: { "X-Token": TOKEN, "Content-Type": "application/json" },
      body: JSON.stringify(body === undefined ? {} : body)
    }).then(function (r) {
      return r.json().catch(function () { return {}; }).then(function (j) {
        if (!r.ok) throw new Error((j && j.error) || "התוכנה לא עונה. נסו לסגור ולפתוח אותה מחדש.");
        return j;
      });
    });
  }

  /** Shows a notice for 5 seconds. */
  function toast(text) {
    var t = document.getElementById("toast");
    if (!t) return;
    document.getElementById("toastText").textContent = text;
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { t.hidden = true; }, 5000);
  }

  function heartbeat() {
    setInterval(function () {
      fetch("/alive", { cache: "no-store" }).catch(function () {});
    }, 5000);
  }

  document.addEventListener("click", function (e) {
    var c = e.target.closest && e.target.closest("[data-close]");
    if (c) document.getElementById(c.getAttribute("data-close")).hidden = true;
    var x = e.target.closest && e.target.closest("#toastX");
    if (x) document.getElementById("toast").hidden = true;
    var link = e.target.closest && e.target.closest("a[data-link]");
    if (link) { e.preventDefault(); api("/api/link", { url: link.getAttribute("data-link") }).catch(function () {}); }
  });
  heartbeat();

  return { api: api, toast: toast };
})();
