var TOKEN = "__TOKEN__";
/**
 * The frame shared by every working window: talking to the program, the one
 * notice, the busy overlay, dialogs with their focus stack, the question
 * dialog, the about box with the first-run terms, the version check and the
 * announcement bar, and the page's start (heartbeat and saved state).
 *
 * Loaded after the shared markup: it wires the frame's buttons at once, so
 * every element it names must already be in the page.
 */
var Base = (function () {
  "use strict";

  var base = {
    $: $,
    api: api,
    toast: toast,
    bar: bar,
    busy: busy,
    open: open,
    close: close,
    ask: ask,
    showAbout: showAbout,
    start: start,
    retoken: retoken,
    proven: function () { return proven; },
    sealedNow: sealedNow
  };

  //========================================================================
  // Constants and state
  //========================================================================

  var SITE = "@MAKER_SITE@";
  var MSG_FAILED = "משהו לא הצליח. נסו שוב.";
  var MSG_GONE = "התוכנה לא עונה. אולי היא נסגרה? פתחו אותה שוב.";
  var MSG_STRANGER = "בכתובת של התוכנה עונה עכשיו תוכנה אחרת, ולכן לא נשלח אליה דבר. פתחו את התוכנה שוב.";
  /**
   * This user's secret, as the program that served the page keeps it: an
   * answer counts only with a proof made with it (the program's proof.h),
   * since when the program is gone any account on the computer may listen
   * at its address. Read only here; never sent anywhere.
   */
  var SECRET = "__SECRET__";
  var BEAT_MS = 5000;
  var TOAST_MS = 5000;
  var BUSY_DONE = "✓ מוכן.";
  var FOCUS_DELAY_MS = 30;
  var NEWS_DELAY_MS = 1500;

  /** @type {number|undefined} the notice's pending auto-hide timer */
  var toastTimer;
  /** @type {Element|null} the focus when the notice was shown: where it goes back from the notice */
  var toastFrom = null;
  /** @type {Element|null} the focus before the busy overlay took it */
  var busyFrom = null;
  /** @type {Array<Element|null>} the focus before each open dialog, last opened last */
  var focusStack = [];
  /** @type {{newer?:boolean, latest?:string, notes?:string, url?:string, error?:boolean, ads?:Array<Object>}|null} */
  var news = null;
  /** @type {Worker|number|null} what sends the heartbeat, once started */
  var beat = null;
  /** Whether the last heartbeat found no program. */
  var wasGone = false;
  /** Whether the last answer of any round came with a valid proof. */
  var proven = false;
  /** @type {Promise<CryptoKey>|null} the secret as a key, once imported */
  var proofKey = null;
  /** What seals the bodies this window sends (seal.js). */
  var sealer = makeSeal(SECRET);

  function noop() {}

  //========================================================================
  // Talking to the program
  //========================================================================

  /*@seal.js@*/

  /** @param {string} id @returns {HTMLElement|null} */
  function $(id) {
    return document.getElementById(id);
  }

  /**
   * Calls an endpoint with the run's token: GET without a body, else POST of
   * the body's JSON text (or of `body` itself when it is already a text and
   * `headers` says so with `raw`). Resolves the answer object ({} for an
   * empty or non-JSON body); rejects with an Error whose message is fit to
   * show, whose `status` is the HTTP status (0 when the program did not
   * answer, or when what answered could not prove it is this user's
   * program) and whose `answer` is the answer object.
   *
   * The token and the body go only to a program that has just proved
   * itself: a round without either (GET /alive with a challenge) comes
   * first, and the call itself counts only with its own proof. The body
   * goes sealed for this path and the call's challenge (seal.js), so that
   * what listens there in the moment after the round reads none of it.
   * @param {string} path
   * @param {*} [body]
   * @param {Object<string,string>} [headers] more request headers
   * @returns {Promise<Object>}
   */
  function api(path, body, headers) {
    var h = { "X-Token": TOKEN, "Content-Type": "application/json" };
    var raw = false;
    for (var k in headers || {}) {
      if (k === "raw") raw = true;
      else h[k] = headers[k];
    }
    var init = { method: body === undefined ? "GET" : "POST", headers: h };
    var text = body === undefined ? null : raw ? String(body) : JSON.stringify(body);
    return exchange("/alive", { headers: {} }).then(function () {
      if (text === null) return exchange(path, init);
      var n = nonce();
      return sealer.seal("POST", pathOf(path), n, new TextEncoder().encode(text)).then(function (s) {
        h["X-Seal"] = s.iv;
        h["Content-Type"] = "application/octet-stream";
        init.body = s.bytes;
        return exchange(path, init, n);
      }, function () {
        throw failure(MSG_FAILED, 0, {});
      });
    }).then(function (got) {
      var answer = readJSON(new TextDecoder().decode(got.bytes));
      if (got.status < 200 || got.status > 299) {
        throw failure(typeof answer.error === "string" && answer.error ? answer.error : MSG_FAILED, got.status, answer);
      }
      return answer;
    });
  }

  /**
   * One request with a fresh challenge (`challenge`, when its body was
   * sealed for one). Resolves {status, bytes} of an answer whose proof
   * holds; rejects with status 0: MSG_GONE when nothing answered,
   * MSG_STRANGER when what answered did not prove itself.
   */
  function exchange(path, init, challenge) {
    var n = challenge || nonce();
    init.headers["X-Challenge"] = n;
    init.cache = "no-store";
    return fetch(path, init).then(function (r) {
      return r.arrayBuffer().then(function (b) {
        return { status: r.status, proof: r.headers.get("X-Proof"), bytes: new Uint8Array(b) };
      });
    }).then(function (got) {
      return verify(n, got.status, got.proof, got.bytes).then(function (ok) {
        proven = ok;
        if (!ok) throw failure(MSG_STRANGER, 0, {});
        return got;
      });
    }, function () {
      proven = false;
      throw failure(MSG_GONE, 0, {});
    });
  }

  /** The path part of an address as the request line will carry it. */
  function pathOf(path) {
    return new URL(path, location.href).pathname;
  }

  /**
   * What a request that outlives the page sends for `text` to `path`: the
   * body sealed at once, with the headers that go with it ({body, headers});
   * null when no seal can be made at once (then nothing may go).
   * @param {string} path @param {string} text
   */
  function sealedNow(path, text) {
    var n = nonce();
    var s = sealer.sealNow("POST", pathOf(path), n, new TextEncoder().encode(text));
    if (!s) return null;
    return { body: s.bytes, headers: { "X-Challenge": n, "X-Seal": s.iv, "Content-Type": "application/octet-stream" } };
  }

  /** 16 random bytes as hexadecimal: a challenge no answer can have seen. */
  function nonce() {
    var b = new Uint8Array(16);
    crypto.getRandomValues(b);
    return hexOf(b);
  }

  function hexOf(bytes) {
    var out = "";
    for (var i = 0; i < bytes.length; i++) out += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
    return out;
  }

  /**
   * Resolves whether `proof` is HMAC-SHA256(SECRET, n + "\n" + status +
   * "\n" + body) in hexadecimal; never rejects.
   * @param {string} n @param {number} status @param {?string} proof @param {Uint8Array} bytes
   * @returns {Promise<boolean>}
   */
  function verify(n, status, proof, bytes) {
    if (!proof || !/^[0-9a-f]{64}$/.test(proof) || !window.crypto || !crypto.subtle) return Promise.resolve(false);
    var sig = new Uint8Array(32);
    for (var i = 0; i < 32; i++) sig[i] = parseInt(proof.substr(2 * i, 2), 16);
    var head = new TextEncoder().encode(n + "\n" + status + "\n");
    var all = new Uint8Array(head.length + bytes.length);
    all.set(head);
    all.set(bytes, head.length);
    if (!proofKey) {
      proofKey = crypto.subtle.importKey("raw", new TextEncoder().encode(SECRET),
        { name: "HMAC", hash: "SHA-256" }, false, ["verify"]);
    }
    return proofKey.then(function (key) {
      return crypto.subtle.verify("HMAC", key, sig, all);
    }).then(function (ok) { return ok === true; }, function () { return false; });
  }

  function failure(message, status, answer) {
    var e = new Error(message);
    e.status = status;
    e.answer = answer;
    return e;
  }

  /**
   * Reads the page again from the program now answering at this address,
   * and takes over its token, so that a window outlives a restart of its
   * program. Only a page whose proof holds counts, and only its token is
   * taken: the secret stays this page's own. Resolves {same}: whether that
   * program is of this page's version (only then is its token taken);
   * rejects, as api does, when nothing answers or what answers does not
   * prove itself.
   * @returns {Promise<{same: boolean}>}
   */
  function retoken() {
    return exchange(location.pathname, { headers: {} }).then(function (got) {
      if (got.status < 200 || got.status > 299) throw failure(MSG_GONE, got.status, {});
      var html = new TextDecoder().decode(got.bytes);
      var t = /var TOKEN = "([^"]*)"/.exec(html);
      var v = /data-version="([^"]*)"/.exec(html);
      var same = !!t && !!v && v[1] === document.documentElement.getAttribute("data-version");
      if (same) TOKEN = t[1];
      return { same: same };
    });
  }

  /** @param {string} text @returns {Object} the JSON object, or {} */
  function readJSON(text) {
    var v = null;
    try { v = JSON.parse(text); } catch (e) { /* not JSON: an empty answer */ }
    return v !== null && typeof v === "object" ? v : {};
  }

  /** Asks the program to open an address in the user's own browser. */
  function openLink(url) {
    api("/api/link", { url: url }).catch(noop);
  }

  //========================================================================
  // Notice and busy overlay
  //========================================================================

  /**
   * Shows the one notice, replacing any shown one. A notice with actions
   * stays until it is dismissed or replaced (its actions must stay within
   * reach for as long as anyone needs to read it); one without leaves by
   * itself. Leaving the notice by one of its buttons puts the focus back
   * where it was when the notice came.
   * @param {string} text
   * @param {Array<{label:string, run:function()}>} [actions]
   * @param {*} [bad] truthy for the error look
   */
  function toast(text, actions, bad) {
    var list = actions || [];
    $("toastText").textContent = text == null ? "" : String(text);
    var row = $("toastBtns");
    row.textContent = "";
    list.forEach(function (a) {
      row.appendChild(makeButton("btn", a.label, function () {
        // The action runs before the focus goes back, so that it finds the
        // page as the teacher left it (a field it redraws is not focused).
        var had = $("toast").contains(document.activeElement);
        var from = toastFrom;
        hideToast(true);
        if (a.run) a.run();
        if (had && (!document.activeElement || document.activeElement === document.body || $("toast").contains(document.activeElement))) {
          focusBack(from);
        }
      }));
    });
    var t = $("toast");
    if (!t.contains(document.activeElement)) toastFrom = document.activeElement;
    t.classList.toggle("bad", !!bad);
    t.hidden = false;
    clearTimeout(toastTimer);
    if (!list.length) toastTimer = setTimeout(hideToast, TOAST_MS);
    keepClear();
  }

  /** Hides the notice; focus in it goes back where it came from, unless `stay`. */
  function hideToast(stay) {
    var t = $("toast");
    var had = t.contains(document.activeElement);
    t.hidden = true;
    keepClear();
    if (had && stay !== true) focusBack(toastFrom);
  }

  /**
   * Shows, updates or (without text) removes the lasting bar of `key`: a
   * line that stays until the page removes it, apart from the one notice,
   * so that neither ever hides the other. Bars stand in the order first
   * shown.
   * @param {string} key
   * @param {string} [text]
   * @param {Array<{label:string, run:function()}>} [actions]
   * @param {*} [bad] truthy for the error look
   */
  function bar(key, text, actions, bad) {
    var box = $("bars");
    if (!box) return;
    var line = box.querySelector('[data-bar="' + key + '"]');
    if (!text) {
      if (line) {
        var had = line.contains(document.activeElement);
        line.remove();
        if (had) focusBack(null);
      }
      box.hidden = !box.children.length;
      keepClear();
      return;
    }
    var acts = actions || [];
    // The bars are a live region: a line said again unchanged (a retry
    // failing the same way) takes its new actions without being spoken
    // again.
    var said = [String(text), !!bad].concat(acts.map(function (a) { return a.label; })).join("\n");
    if (!line) {
      line = document.createElement("div");
      line.className = "barline";
      line.setAttribute("data-bar", key);
      box.appendChild(line);
    }
    line.barActions = acts;
    if (line.barSaid !== said) {
      line.barSaid = said;
      line.classList.toggle("bad", !!bad);
      line.textContent = "";
      var p = document.createElement("p");
      p.textContent = String(text);
      line.appendChild(p);
      acts.forEach(function (a, i) {
        line.appendChild(makeButton("btn", a.label, function () {
          var now = line.barActions[i];
          if (now && now.run) now.run();
        }));
      });
    }
    box.hidden = false;
    keepClear();
  }

  /**
   * Shows the busy overlay with `text`, or hides it when the text is empty
   * or absent. While it shows it holds the focus and the page behind it is
   * inert; when it goes, the focus goes back where it was (when that is
   * still there) and the end is said once, as the task was.
   */
  function busy(text) {
    var b = $("busy");
    var was = !b.hidden;
    $("busyText").textContent = text || "רגע...";
    if (text) {
      if (!was) busyFrom = document.activeElement;
      b.hidden = false;
      // The overlay, focused, says its task (it is named by it); the note says the end.
      say("busyNote", "");
      updateInert();
      b.focus({ preventScroll: true });
      return;
    }
    if (!was) return;
    b.hidden = true;
    updateInert();
    say("busyNote", BUSY_DONE);
    if (b.contains(document.activeElement) || document.activeElement === document.body) focusBack(busyFrom);
    busyFrom = null;
  }

  /** Puts `text` in the live region `id` unless it says that already: a region speaks once per change. */
  function say(id, text) {
    var el = $(id);
    if (el && el.textContent !== text) el.textContent = text;
  }

  /**
   * Keeps the fixed layers off the page's controls: the lasting bars get
   * room of their own above the top bar (--bars), and the window scrolls
   * a focused control clear of the sticky top and of what stands at the
   * foot (the notice, the signature badge, a page's own fixed buttons,
   * marked data-foot).
   */
  function keepClear() {
    var root = document.documentElement;
    var bars = $("bars");
    var high = bars && !bars.hidden ? Math.ceil(bars.getBoundingClientRect().height) + 8 : 0;
    root.style.setProperty("--bars", high + "px");
    var top = document.querySelector(".top");
    var over = top ? Math.ceil(top.getBoundingClientRect().height) + high : high;
    var foot = 0;
    Array.prototype.forEach.call(document.querySelectorAll("#toast, .sig, [data-foot]"), function (el) {
      if (!isShown(el) || getComputedStyle(el).position !== "fixed") return;
      foot = Math.max(foot, window.innerHeight - el.getBoundingClientRect().top);
    });
    var was = root.style.scrollPaddingTop + " " + root.style.scrollPaddingBottom;
    root.style.scrollPaddingTop = (over + 8) + "px";
    root.style.scrollPaddingBottom = Math.ceil(foot + 8) + "px";
    // For what a page sizes by the room these layers leave.
    if (was !== root.style.scrollPaddingTop + " " + root.style.scrollPaddingBottom) window.dispatchEvent(new Event("layerschange"));
  }

  //========================================================================
  // Dialogs
  //========================================================================

  /**
   * Shows a dialog and moves the focus into it, remembering where it was.
   * The move comes a moment later; a focus the user has put into the dialog
   * by then (a click on a field of it) stays where it is, so what they type
   * goes where they clicked.
   */
  function open(id, target) {
    var d = $(id);
    if (!d) return;
    // A second open of a shown dialog would leave an entry that no close
    // takes off, and a later close would hand the focus to the wrong place.
    if (d.hidden) focusStack.push(document.activeElement);
    d.hidden = false;
    updateInert();
    target = target || firstFocus(d);
    if (target) {
      setTimeout(function () {
        if (!d.contains(document.activeElement)) target.focus({ preventScroll: target.classList.contains("dlg") });
      }, FOCUS_DELAY_MS);
    }
  }

  /**
   * Makes everything but the topmost layer inert (the busy overlay, else
   * the topmost dialog), so that neither the keyboard nor the
   * accessibility tree reaches the page behind it; the notice and the
   * lasting bars stay within reach, as what they say concerns the dialog
   * too.
   */
  function updateInert() {
    var b = $("busy");
    var top = b && !b.hidden ? b : topDialog();
    Array.prototype.forEach.call(document.body.children, function (el) {
      if (/^(SCRIPT|STYLE)$/.test(el.tagName)) return;
      var off = !!top && el !== top && (top === b || (el.id !== "toast" && el.id !== "bars"));
      if (off) el.setAttribute("inert", "");
      else el.removeAttribute("inert");
    });
  }

  /** Whether the focus can go to `el`: in the page, shown, enabled and not inert. */
  function canFocus(el) {
    return !!el && el !== document.body && el.isConnected && typeof el.focus === "function" &&
      !el.disabled && isShown(el) && !el.closest("[inert]");
  }

  /**
   * Focuses `el` when it can take the focus, else the page's home control
   * (the element marked data-home), so that the focus never falls to the
   * page itself.
   */
  function focusBack(el) {
    if (canFocus(el)) { el.focus(); return; }
    var home = document.querySelector("[data-home]");
    if (canFocus(home)) home.focus();
  }

  /** The first field or non-icon button of a dialog, else its first button. */
  function firstFocus(d) {
    var all = d.querySelectorAll("input, textarea, select, button");
    var firstButton = null;
    for (var i = 0; i < all.length; i++) {
      var el = all[i];
      if (!isShown(el)) continue;
      if (el.tagName === "BUTTON") {
        if (!firstButton) firstButton = el;
        if (!el.classList.contains("x")) return el;
      } else if (!(el.tagName === "INPUT" && el.type === "hidden")) {
        return el;
      }
    }
    return firstButton;
  }

  function isShown(el) {
    return el.getClientRects().length > 0;
  }

  /**
   * Hides a shown dialog and gives the focus back, to the page's home
   * control when what had it is gone; a hidden one is left alone.
   */
  function close(id) {
    var d = $(id);
    if (!d || d.hidden) return;
    var had = d.contains(document.activeElement) || document.activeElement === document.body;
    d.hidden = true;
    updateInert();
    var back = focusStack.pop();
    if (had) focusBack(back);
  }

  /**
   * Asks a yes/no question. The confirm button closes the dialog, then runs
   * `action`; the optional alternative shows a second choice. The confirm
   * button is drawn as a warning and the alternative as the main choice,
   * unless `meant` ("yes" or "alt") names the choice the asker expects:
   * that one is drawn as the main choice and the other plainly.
   * @param {string} title
   * @param {string} text
   * @param {string} [yes]
   * @param {function()} [action]
   * @param {{label:string, run:function()}} [alt]
   * @param {string} [meant]
   */
  function ask(title, text, yes, action, alt, meant) {
    $("askTitle").textContent = title == null ? "" : String(title);
    $("askText").textContent = text == null ? "" : String(text);
    var y = $("askYes");
    y.textContent = yes || "כן";
    y.className = "btn" + (meant === "yes" ? " btn--gold" : meant === "alt" ? "" : " btn--bad");
    y.onclick = function () {
      close("askDlg");
      if (action) action();
    };
    var b = $("askAlt");
    if (b) {
      b.hidden = !alt;
      b.textContent = alt ? alt.label : "";
      b.className = "btn" + (meant === "yes" ? "" : " btn--gold");
      b.onclick = alt ? function () {
        close("askDlg");
        if (alt.run) alt.run();
      } : null;
    }
    // The focus starts on the safe choice.
    open("askDlg", $("askDlg").querySelector(".foot [data-close]"));
  }

  //========================================================================
  // About box, terms, version check and announcements
  //========================================================================

  /** Opens the about box; `first` shows the terms and takes the close button away. */
  function showAbout(first) {
    $("firstRun").hidden = !first;
    $("aboutX").hidden = !!first;
    var box = $("about").querySelector(".dlg");
    box.setAttribute("aria-describedby", first ? "aboutText aboutTerms aboutPrivacy" : "aboutText");
    box.scrollTop = 0;
    // The terms are read first: the focus goes to the dialog itself, at its top.
    open("about", first ? box : null);
  }

  function isFirstRun() {
    return !$("about").hidden && !$("firstRun").hidden;
  }

  /**
   * Asks the program for the version record and announcements. Visible
   * checks report into `updText`; the quiet one shows a notice only when a
   * newer version exists, and nothing on failure.
   * @param {boolean} quiet
   */
  function checkUpdates(quiet) {
    var out = $("updText");
    if (!quiet) {
      out.textContent = "בודקים...";
      out.hidden = false;
    }
    return api("/api/news").then(function (n) {
      news = n;
      var download = function () { openLink(n.url); };
      if (!quiet) {
        out.textContent = n.error ? "לא הצלחנו לבדוק עכשיו. אולי אין חיבור לאינטרנט."
          : n.newer ? "יש גרסה חדשה: " + n.latest + (n.notes ? ". " + n.notes : "")
          : "יש לכם את הגרסה החדשה ביותר.";
        if (n.newer) {
          out.appendChild(document.createElement("br"));
          out.appendChild(makeButton("btn btn--gold", "⬇ להורדת הגרסה החדשה", download));
        }
      } else if (n.newer) {
        toast("יש גרסה חדשה של התוכנה (" + n.latest + "). העבודות השמורות יישארו.",
          [{ label: "⬇ להורדה", run: download }]);
      }
      showAd();
    }, function () {
      if (!quiet) out.textContent = "לא הצלחנו לבדוק עכשיו.";
    });
  }

  /** Shows the first announcement not yet dismissed in the page's bar, or hides the bar. */
  function showAd() {
    var bar = $("news");
    if (!bar) return;
    var ads = news && Array.isArray(news.ads) ? news.ads : [];
    if (!ads.length) {
      bar.hidden = true;
      return;
    }
    var ad = ads[0] || {};
    bar.textContent = "";
    var icon = document.createElement("span");
    icon.style.fontSize = "22px";
    icon.textContent = "📣";
    bar.appendChild(icon);
    var p = document.createElement("p");
    if (ad.title) {
      var b = document.createElement("b");
      b.textContent = ad.title + " ";
      p.appendChild(b);
    }
    p.appendChild(document.createTextNode(ad.text || ""));
    bar.appendChild(p);
    if (ad.link) {
      bar.appendChild(makeButton("btn btn--gold", ad.label || "לפרטים", function () { openLink(ad.link); }));
    }
    var x = makeButton("x", "×", function () {
      api("/api/adseen", { id: ad.id }).catch(noop);
      var i = ads.indexOf(ad);
      if (i >= 0) ads.splice(i, 1);
      showAd();
    });
    x.setAttribute("aria-label", "סגירת ההודעה");
    bar.appendChild(x);
    bar.hidden = false;
  }

  //========================================================================
  // Start
  //========================================================================

  /**
   * Starts the page: the about text, the heartbeat, then the saved state.
   * Resolves the state answer; rejects with its error (the heartbeat goes on).
   * @param {string} aboutText the page's one-sentence description of the program
   * @param {{firstRunDone?: function()}} [hooks]
   * @returns {Promise<Object>}
   */
  function start(aboutText, hooks) {
    $("aboutText").textContent = aboutText == null ? "" : String(aboutText);
    sealer.prepare();
    startHeartbeat();
    return api("/api/state").then(function (state) {
      $("startBtn").onclick = function () {
        api("/api/accept", {}).catch(noop);
        close("about");
        if (hooks && hooks.firstRunDone) hooks.firstRunDone();
      };
      if (!state.prefs || state.prefs.accepted !== true) showAbout(true);
      setTimeout(function () { checkUpdates(true); }, NEWS_DELAY_MS);
      return state;
    });
  }

  /**
   * Sends GET /alive with a challenge every 5 s for the life of the page.
   * The timer runs in a dedicated worker: browsers slow the timers of a
   * page hidden for some minutes to one wake-up a minute, which would let
   * the program end itself under a minimised window; a worker's timers are
   * left alone. The worker only carries the answers here, where their
   * proofs are checked. Where no worker can run, the page's own timer
   * stands in.
   */
  function startHeartbeat() {
    if (beat !== null) return;
    var url = new URL("/alive", location.href).href;
    var pageTimer = function () {
      if (typeof beat === "number") return;
      beat = setInterval(function () {
        exchange(url, { headers: {} }).then(function () { alive(true); }, function (e) { alive(false, e.message); });
      }, BEAT_MS);
    };
    try {
      var src = "setInterval(function () {" +
        " var b = new Uint8Array(16), n = \"\"; crypto.getRandomValues(b);" +
        " for (var i = 0; i < 16; i++) n += (b[i] < 16 ? \"0\" : \"\") + b[i].toString(16);" +
        " fetch(" + JSON.stringify(url) + ", { cache: \"no-store\", headers: { \"X-Challenge\": n } }).then(function (r) {" +
        "   return r.arrayBuffer().then(function (a) { postMessage({ n: n, status: r.status, proof: r.headers.get(\"X-Proof\"), bytes: a }); });" +
        " }).catch(function () { postMessage(null); });" +
        "}, " + BEAT_MS + ");";
      var w = new Worker(URL.createObjectURL(new Blob([src], { type: "text/javascript" })));
      w.onerror = pageTimer;
      w.onmessage = function (e) {
        var got = e.data;
        if (!got) {
          proven = false;
          alive(false, MSG_GONE);
          return;
        }
        verify(got.n, got.status, got.proof, new Uint8Array(got.bytes)).then(function (ok) {
          proven = ok;
          alive(ok, MSG_STRANGER);
        });
      };
      beat = w;
    } catch (e) {
      pageTimer();
    }
  }

  /**
   * While the heartbeat finds no program of this user, a lasting bar says
   * why (`why`: none answers, or another answers in its place); it goes
   * when the program proves itself again, and the window gets the event
   * "programback", for what waited for it.
   */
  function alive(yes, why) {
    bar("gone", yes ? "" : "⚠️ " + (why || MSG_GONE), null, true);
    if (yes && wasGone) window.dispatchEvent(new Event("programback"));
    wasGone = !yes;
  }

  //========================================================================
  // Document-wide handlers and wiring
  //========================================================================

  /** A button of type "button" with plain text and a click action. */
  function makeButton(cls, text, run) {
    var b = document.createElement("button");
    b.type = "button";
    b.className = cls;
    b.textContent = text == null ? "" : String(text);
    b.addEventListener("click", run);
    return b;
  }

  document.addEventListener("click", function (e) {
    var t = e.target;
    if (!(t instanceof Element)) return;
    var closer = t.closest("[data-close]");
    if (closer) {
      close(closer.getAttribute("data-close"));
      return;
    }
    if (t.classList.contains("overlay") && t.id !== "about") close(t.id);
    var a = t.closest("a[href]");
    if (a && a.href.indexOf("https://") === 0) {
      e.preventDefault();
      openLink(a.href);
    }
  });

  /** The topmost shown dialog, or null. */
  function topDialog() {
    var shown = Array.prototype.filter.call(document.querySelectorAll(".overlay"), function (d) {
      return !d.hidden;
    });
    return shown[shown.length - 1] || null;
  }

  // Tab and Shift+Tab go round the fields of the topmost dialog and never
  // reach the page behind it; under the busy overlay they stay put.
  document.addEventListener("keydown", function (e) {
    if (e.key !== "Tab") return;
    if (!$("busy").hidden) {
      e.preventDefault();
      return;
    }
    var d = topDialog();
    if (!d) return;
    var sel = "input, textarea, select, button, a[href], [tabindex]:not([tabindex='-1'])";
    var all = Array.prototype.filter.call(d.querySelectorAll(sel), function (el) { return !el.disabled && isShown(el); });
    if (!all.length) return;
    // The notice's buttons take their turn after the dialog's.
    var extra = Array.prototype.filter.call($("toast").querySelectorAll("button"), isShown);
    var ring = all.concat(extra);
    var first = ring[0], last = ring[ring.length - 1];
    var inside = ring.indexOf(document.activeElement) >= 0 || d.contains(document.activeElement);
    if (!inside || (e.shiftKey && document.activeElement === first) || (!e.shiftKey && document.activeElement === last)) {
      e.preventDefault();
      (e.shiftKey ? last : first).focus();
    }
  });

  document.addEventListener("keydown", function (e) {
    if (e.key !== "Escape") return;
    var shown = Array.prototype.filter.call(document.querySelectorAll(".overlay"), function (d) {
      return !d.hidden;
    });
    var top = shown[shown.length - 1];
    if (top && !(top.id === "about" && isFirstRun())) {
      close(top.id);
      e.preventDefault();
    } else if (!$("toast").hidden) {
      hideToast();
    }
  });

  $("toastX").addEventListener("click", hideToast);
  window.addEventListener("resize", keepClear);
  if (window.ResizeObserver) {
    var watch = new ResizeObserver(function () { keepClear(); });
    ["bars", "toast"].forEach(function (id) { watch.observe($(id)); });
    var head = document.querySelector(".top");
    if (head) watch.observe(head);
  }
  $("agree").addEventListener("change", function () {
    $("startBtn").disabled = !$("agree").checked;
  });
  $("updBtn").addEventListener("click", function () { checkUpdates(false); });
  $("siteBtn").addEventListener("click", function () { openLink(SITE); });

  return base;
})();
