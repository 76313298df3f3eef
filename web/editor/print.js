  // Editor, print: the print dialog's checks and its jobs (print, PDF, a
  // PDF per student, Word).
  //
  // Gives: openPrint, showGaps, showEach, showMisfits, printJob, pdfJob, perPdfJob,
  //   wordJob, failed (an export's failure told, with the offer of the local
  //   Documents folder), outputFrom, folderName

  /** Counts the print dialog's checks, so that a fitting that ends after a newer check started is dropped. */
  var printCheckRun = 0;
  /** What does not fit on the pages the print dialog would print, from `Core.fitKit`. */
  var printMisfits = [];

  function printable() {
    var d = currentDoc();
    if (!d) return false;
    if (d.kind === "report" && !d.subjects.some(function (s) { return s.name !== ""; })) {
      Base.toast("אין מקצועות בהערכה. מוסיפים בלשונית \"רשימה\".", null, true);
      return false;
    }
    return true;
  }

  function openPrint() {
    if (!printable()) return;
    var n = named(currentDoc()).length;
    $("prAllL").textContent = n > 1 ? "כולם (" + n + " דפים)" : "דף אחד";
    $("prOneL").textContent = "רק את המוצג";
    setRadio("prWho", "all");
    printMisfits = [];
    showMisfits();
    showGaps();
    showEach();
    Base.open("prDlg");
    // Every page of the document, fitted out of sight: the dialog names
    // each student whose page loses text.
    var run = ++printCheckRun;
    var scratch = $("fitScratch").contentDocument;
    Core.fitKit({ doc: currentDoc(), only: null }, scratch).then(function (r) {
      if (!r || run !== printCheckRun) return;
      scratch.body.textContent = "";
      printMisfits = r.misfits;
      showMisfits();
    });
  }

  /**
   * Warns, in the print dialog, of pages of the chosen job that would
   * print without a name or, in a report, with empty grades.
   */
  function showGaps() {
    var d = currentDoc();
    var box = $("prWarn");
    box.textContent = "";
    if (!d) return;
    var one = radioValue("prWho") === "one";
    var lines = [];
    var list = one ? [Core.byId(d.students, shownStudent)].filter(Boolean) : named(d);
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
    lines.push.apply(lines, genderGaps(d, list));
    lines.forEach(function (t) {
      var line = document.createElement("div");
      line.textContent = t;
      box.appendChild(line);
    });
    box.hidden = !lines.length;
  }

  /** The document's wording fields that a page prints in its student's gender. */
  var GENDERED_FIELDS = ["title", "lead", "body", "noteLabel"];

  /**
   * The print dialog's lines about the students of `list` without a gender
   * whose page holds both forms (the document's wording, or a report's own
   * note): how many, and their names. Their pages print the text as
   * written, slash and all; the teacher may print all the same.
   */
  function genderGaps(d, list) {
    var both = GENDERED_FIELDS.some(function (k) { return Core.hasBothForms(d[k]); });
    var gaps = list.filter(function (st) {
      return st.name && !Core.genderOf(st) && (both || (d.kind === "report" && Core.hasBothForms(st.note)));
    });
    if (!gaps.length) return [];
    var names = gaps.slice(0, 12).map(function (st) { return st.name; });
    return ["⚠️ " + (gaps.length === 1 ? "לתלמיד אחד" : "ל-" + gaps.length + " תלמידים") + " לא נבחר מין: יודפס הנוסח עם הלוכסן",
      names.join(", ") + (gaps.length > names.length ? " ועוד " + (gaps.length - names.length) : "") + "."];
  }

  /**
   * The print dialog's "a PDF per student", which makes a file for every
   * student: offered only while the whole class is chosen, and otherwise
   * disabled with the reason beside it.
   */
  function showEach() {
    var one = radioValue("prWho") === "one";
    $("prEach").disabled = one;
    $("prEachWhy").hidden = !one;
  }

  /** Lists, in the print dialog, the pages of the chosen job that lose text. */
  function showMisfits() {
    var one = radioValue("prWho") === "one";
    var list = printMisfits.filter(function (m) { return !one || m.id === shownStudent; });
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
  function chosenJob() {
    return { doc: currentDoc(), only: radioValue("prWho") === "one" && shownStudent ? shownStudent : null };
  }

  /** A file's base name for a job: the title, and the student's name for one page. */
  function jobName(j) {
    var s = j.only ? Core.byId(j.doc.students, j.only) : null;
    return j.doc.title + (s ? " - " + s.name : "");
  }

  /** Whether a print, PDF or Word job is under way: further clicks are ignored until it ends. */
  var jobBusy = false;

  /**
   * Runs `start` (which gives a promise) unless a job runs, with the
   * dialog's actions shown disabled meanwhile: marked, not disabled, so
   * that the one with the focus keeps it (clicks are ignored by jobBusy).
   */
  function oneJob(start) {
    if (jobBusy) return;
    jobBusy = true;
    var buttons = ["prGo", "prPdf", "prWord"].map($);
    buttons.forEach(function (b) { b.setAttribute("aria-disabled", "true"); });
    var done = function () {
      jobBusy = false;
      buttons.forEach(function (b) { b.removeAttribute("aria-disabled"); });
    };
    Promise.resolve().then(start).then(done, done);
  }

  function printJob() {
    oneJob(function () {
      return Base.api("/api/print", { data: chosenJob(), parts: [] }).then(function () {
        Base.close("prDlg");
        Base.toast("נפתח חלון ההדפסה.");
      }, function (e) {
        Base.toast(e.message, null, true);
      });
    });
  }

  function pdfJob() {
    var j = chosenJob();
    oneJob(saveJob.bind(null, "מכינים PDF...", "/api/pdf", { name: jobName(j), data: j, parts: [] }, "קובץ ה-PDF"));
  }

  /**
   * One PDF per student, for all students: the program prints the class
   * once and writes "<student>.pdf" files into a new folder named after the
   * document, which it opens at the end. The dialog shows "n מתוך m" from
   * the job's state until it ends; the cancel button stops it before the
   * next file, and the message says how many files were made.
   */
  function perPdfJob() {
    if (radioValue("prWho") === "one") return;
    perPdfRun("");
  }

  /** The job of perPdfJob, into the local Documents folder `local` when it is given (see failed). */
  function perPdfRun(local) {
    var d = currentDoc();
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
        // The cancel button goes with the progress: the button that started the run takes the focus.
        if (run.contains(document.activeElement)) $("prEach").focus();
        run.hidden = true;
        stop.onclick = null;
      };
      var body = {
        name: d.title, data: { doc: d, only: null },
        names: list.map(function (s) { return s.name; }), classes: list.map(function (s) { return s.cls || ""; })
      };
      if (local) body.local = true;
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
          Base.toast("נשמרו " + s.made + " קובצי PDF בתיקייה \"" + folderName(local) + "\" והתיקייה נפתחה.", local ? null : [{ label: "📁 לתיקייה", run: folder }]);
        } else if (s.state === "cancelled") {
          Base.toast("נעצר. נשמרו " + s.made + " קבצים מתוך " + s.total + ".");
        } else {
          Base.toast(s.error + " נשמרו " + s.made + " קבצים מתוך " + s.total + ".", null, true);
        }
      }, function (e) {
        end();
        failed(e, perPdfRun);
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
    var j = chosenJob();
    oneJob(function () {
      Base.busy("מכינים קובץ Word...");
      return Word.prepare(j).then(function (full) {
        var body = { name: jobName(j), doc: Word.describe(full) };
        if (byteSize(JSON.stringify(body)) > MAX_BODY) {
          Base.busy("");
          Base.toast("קובץ ה-Word יוצא גדול מדי (עד 40 מגה-בייט). בוחרים לוגו קטן יותר, או שומרים רק את המוצג.", null, true);
          return;
        }
        return saveJob("מכינים קובץ Word...", "/api/docx", body, "קובץ ה-Word");
      }, function () {
        Base.busy("");
        Base.toast("שמירת קובץ ה-Word לא הצליחה", null, true);
      });
    });
  }

  // Has the program write the file `what` names under the busy overlay, into
  // the local Documents folder `local` when it is given (see failed); on
  // success closes the dialog and tells where the file went (with the folder
  // button for the output folder under Documents).
  function saveJob(busyText, path, body, what, local) {
    Base.busy(busyText);
    return Base.api(path, local ? Object.assign({}, body, { local: true }) : body).then(function () {
      Base.busy("");
      Base.close("prDlg");
      Base.toast(what + " נשמר בתיקייה \"" + folderName(local) + "\" ונפתח.",
        local ? null : [{ label: "📁 לתיקייה", run: folder }]);
    }, function (e) {
      Base.busy("");
      failed(e, function (offered) {
        oneJob(saveJob.bind(null, busyText, path, body, what, offered));
      });
    });
  }

  /** The output folder as the program names it for notices (the state's docsShown); "" until the state is read. */
  var outputShown = "";

  /** Takes the output folder's name from a state answer of the program, and passes the answer on. */
  function outputFrom(state) {
    if (state && typeof state.docsShown === "string" && state.docsShown) outputShown = state.docsShown;
    return state;
  }

  /** The notice's name of the folder the files went into: the program's folder under Documents, or the local folder `local`. */
  function folderName(local) {
    return local || outputShown || "__TITLE__";
  }

  /**
   * Tells that an export failed. When the program could not reach the
   * Documents folder and offers the one on this computer instead (the
   * answer's `local`), the notice says so with a button that runs
   * `retry(local)`: the same export, sent with "local": true.
   */
  function failed(e, retry) {
    var local = e.answer && typeof e.answer.local === "string" ? e.answer.local : "";
    if (!local) {
      Base.toast(e.message, null, true);
      return;
    }
    Base.toast(e.message + " אפשר לשמור במקום זה בתיקייה \"" + local + "\" שבמחשב הזה.",
      [{ label: "💾 לשמור במחשב הזה", run: function () { retry(local); } }], true);
  }

