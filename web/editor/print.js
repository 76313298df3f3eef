  // Editor, print: the print dialog's checks and its jobs (print, PDF, a
  // PDF per student, Word).
  //
  // Gives: openPrint, showGaps, showPick, showMisfits, pickAll, pickNone, pickChanged,
  //   pickRange, printJob, pdfJob, perPdfJob,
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
    fillPick(currentDoc());
    printMisfits = [];
    showPick();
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
    var lines = [];
    var only = chosenJob().only;
    var list = only === null ? named(d) : Core.people(d, only).filter(function (st) { return !!Core.byId(d.students, st.id); });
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

  //====================================================================
  // The students chosen
  //====================================================================

  /**
   * Fills the dialog's list of students with a box for each named student
   * of `d`, all checked, and the range with the list's ends.
   */
  function fillPick(d) {
    var box = $("prList");
    box.textContent = "";
    var list = d ? named(d) : [];
    list.forEach(function (st, i) {
      var li = document.createElement("li");
      var label = document.createElement("label");
      label.className = "check";
      var c = document.createElement("input");
      c.type = "checkbox";
      c.checked = true;
      c.value = st.id;
      label.appendChild(c);
      label.appendChild(document.createTextNode((i + 1) + ". " + st.name));
      li.appendChild(label);
      box.appendChild(li);
    });
    $("prFrom").max = $("prTo").max = String(Math.max(1, list.length));
    $("prFrom").value = "1";
    $("prTo").value = String(Math.max(1, list.length));
    var known = !!(d && d.printed);
    $("prPickNew").setAttribute("aria-disabled", known ? "false" : "true");
    $("prPickNewWhy").hidden = known;
  }

  function pickBoxes() {
    return Array.prototype.slice.call($("prList").querySelectorAll("input[type=checkbox]"));
  }

  /** The ids of the students checked in the dialog's list, in its order. */
  function pickedIds() {
    return pickBoxes().filter(function (c) { return c.checked; }).map(function (c) { return c.value; });
  }

  /** Shows the list while "a choice" is the dialog's answer, and what depends on the choice. */
  function showPick() {
    $("prPick").hidden = radioValue("prWho") !== "some";
    $("prPickN").textContent = "נבחרו " + pickedIds().length + " מתוך " + pickBoxes().length;
    showMisfits();
    showGaps();
  }

  /** Checks the boxes for which `keep(student id, position from 1)` holds, and clears the others. */
  function pickWhere(keep) {
    pickBoxes().forEach(function (c, i) { c.checked = !!keep(c.value, i + 1); });
    showPick();
  }

  function pickAll() { pickWhere(function () { return true; }); }

  function pickNone() { pickWhere(function () { return false; }); }

  /** Checks the students from the range's first position to its last (either way round). */
  function pickRange() {
    var a = Math.floor(Number($("prFrom").value)), b = Math.floor(Number($("prTo").value));
    if (!isFinite(a) || !isFinite(b) || a < 1 || b < 1) {
      Base.toast("כותבים מספרים מ-1 עד " + pickBoxes().length + ".", null, true);
      return;
    }
    var lo = Math.min(a, b), hi = Math.max(a, b);
    pickWhere(function (id, at) { return at >= lo && at <= hi; });
  }

  /** Checks the students whose page changed since it was last printed (or who were never printed). */
  function pickChanged() {
    var d = currentDoc();
    if (!d || !d.printed) {
      Base.toast($("prPickNewWhy").textContent, null, true);
      return;
    }
    var marks = printMarks(d, named(d));
    pickWhere(function (id) { return d.printed[id] !== marks[id]; });
    if (!pickedIds().length) Base.toast("מאז ההדפסה האחרונה לא השתנה דבר.");
  }

  //====================================================================
  // What was printed
  //====================================================================

  /**
   * The mark of what each student of `list` has on their page: the
   * document's fields but its students and these marks, and the student's
   * own record. A change to the document changes every mark.
   */
  function printMarks(d, list) {
    var rest = {};
    Object.keys(d).forEach(function (k) { if (k !== "students" && k !== "printed") rest[k] = d[k]; });
    var base = hash(sortedJSON(rest));
    var out = {};
    list.forEach(function (st) { out[st.id] = hash(base + sortedJSON(st)); });
    return out;
  }

  /** JSON of `v` with every object's members in sorted order: the same for a record however its members were added. */
  function sortedJSON(v) {
    if (Array.isArray(v)) return "[" + v.map(sortedJSON).join(",") + "]";
    if (v === null || typeof v !== "object") return JSON.stringify(v === undefined ? null : v);
    return "{" + Object.keys(v).sort().filter(function (k) { return v[k] !== undefined; }).map(function (k) {
      return JSON.stringify(k) + ":" + sortedJSON(v[k]);
    }).join(",") + "}";
  }

  /**
   * Records, once a job has printed, the marks it was made with (taken when
   * it started, so an edit during the job still counts as changed); marks
   * of students no longer in the document are dropped.
   */
  function notePrinted(docId, marks) {
    var d = Core.byId(store.docs, docId);
    if (!d) return;
    var kept = {};
    d.students.forEach(function (st) {
      if (Object.prototype.hasOwnProperty.call(marks, st.id)) kept[st.id] = marks[st.id];
      else if (d.printed && Object.prototype.hasOwnProperty.call(d.printed, st.id)) kept[st.id] = d.printed[st.id];
    });
    d.printed = kept;
    save();
  }

  /** The marks for the pages of the job `j`: its students that are in the document. */
  function jobMarks(j) {
    var list = Core.people(j.doc, j.only).filter(function (st) { return !!Core.byId(j.doc.students, st.id); });
    return printMarks(j.doc, list);
  }

  /** Lists, in the print dialog, the pages of the chosen job that lose text. */
  function showMisfits() {
    var only = chosenJob().only;
    var ids = only === null ? null : [].concat(only);
    var list = printMisfits.filter(function (m) { return !ids || ids.indexOf(m.id) >= 0; });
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

  /**
   * The print job: the current document and the students chosen: `only`
   * is null for all, the shown student's id, or the ids checked in the list.
   */
  function chosenJob() {
    var who = radioValue("prWho");
    var only = who === "one" && shownStudent ? shownStudent : who === "some" ? pickedIds() : null;
    return { doc: currentDoc(), only: only };
  }

  /** The chosen job, or null (told) when the list is the choice and nobody is checked in it. */
  function readyJob() {
    var j = chosenJob();
    if (Array.isArray(j.only) && !j.only.length) {
      Base.toast("לא נבחר אף תלמיד. מסמנים ברשימה את מי להדפיס.", null, true);
      return null;
    }
    return j;
  }

  /** A file's base name for a job: the title, and the student's name for one page. */
  function jobName(j) {
    var one = Array.isArray(j.only) ? (j.only.length === 1 ? j.only[0] : null) : j.only;
    var s = one ? Core.byId(j.doc.students, one) : null;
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
    var j = readyJob();
    if (!j) return;
    oneJob(function () {
      var marks = jobMarks(j);
      return Base.api("/api/print", { data: j, parts: [] }).then(function () {
        notePrinted(j.doc.id, marks);
        Base.close("prDlg");
        Base.toast("נפתח חלון ההדפסה.");
      }, function (e) {
        Base.toast(e.message, null, true);
      });
    });
  }

  /**
   * The job's pages as one PDF, made by the program in the background: the
   * dialog shows "n מתוך m" as the class's parts are printed ("מכינים את
   * הקובץ…" for a class printed in one part) with the cancel button, until
   * the run ends; a stopped run leaves no file.
   */
  function pdfJob() {
    var j = readyJob();
    if (j) pdfRun(j, jobMarks(j), "");
  }

  /** The routes of the class PDF's and the per-student PDFs' runs (see backgroundRun). */
  var PDF_RUN = { start: "/api/pdfstart", state: "/api/pdfstate", cancel: "/api/pdfcancel" };
  var PER_PDF_RUN = { start: "/api/perpdf", state: "/api/perpdfstate", cancel: "/api/perpdfcancel" };

  /** The run of pdfJob with the marks taken when it was asked for, into the local Documents folder `local` when it is given (see failed). */
  function pdfRun(j, marks, local) {
    oneJob(function () {
      var bar = $("prEachBar"), count = $("prEachN");
      var show = function (made, total) {
        if (total > 1) {
          bar.max = total;
          bar.value = made;
          count.textContent = made + " מתוך " + total;
        } else {
          bar.removeAttribute("value");
          count.textContent = "מכינים את הקובץ…";
        }
      };
      show(0, 0);
      var body = { name: jobName(j), data: j, parts: [] };
      if (local) body.local = true;
      return backgroundRun(PDF_RUN, body, show, "prPdf", 0).then(function (s) {
        if (s.state === "done") {
          notePrinted(j.doc.id, marks);
          Base.close("prDlg");
          Base.toast("קובץ ה-PDF נשמר בתיקייה \"" + folderName(local) + "\" ונפתח.", local ? null : [{ label: "📁 לתיקייה", run: folder }]);
        } else if (s.state === "cancelled") {
          Base.toast("נעצר. קובץ ה-PDF לא נשמר.");
        } else {
          Base.toast(s.error, null, true);
        }
      }, function (e) {
        failed(e, pdfRun.bind(null, j, marks));
      });
    });
  }

  /**
   * A run the program makes in the background, in the dialog's progress
   * line with its stop button: started by `routes.start` with `body`,
   * followed by `routes.state` until it is neither printing nor writing,
   * stopped by `routes.cancel`. Each
   * state is drawn by `show(made, total)`; when the line goes, the button
   * `from` takes the focus back if the line had it. Resolves the last state
   * ({state: "failed", made: 0, total, error} when following it failed);
   * rejects as the start does.
   */
  function backgroundRun(routes, body, show, from, total) {
    var run = $("prEachRun"), stop = $("prEachStop");
    var id = null, asked = false;
    var cancel = function () { Base.api(routes.cancel, { id: id }).catch(function () {}); };
    stop.disabled = false;
    stop.onclick = function () {
      asked = true;
      stop.disabled = true;
      if (id) cancel();
    };
    run.hidden = false;
    var end = function () {
      // The cancel button goes with the progress: the button that started the run takes the focus.
      if (run.contains(document.activeElement)) $(from).focus();
      run.hidden = true;
      stop.onclick = null;
    };
    return Base.api(routes.start, body).then(function (r) {
      id = r.id;
      if (asked) cancel();
      return new Promise(function (resolve) {
        (function poll() {
          Base.api(routes.state, { id: id }).then(function (s) {
            show(s.made, s.total);
            if (s.state === "print" || s.state === "write") setTimeout(poll, 250);
            else resolve(s);
          }, function (e) {
            resolve({ state: "failed", made: 0, total: total, error: e.message });
          });
        })();
      });
    }).then(function (s) {
      end();
      return s;
    }, function (e) {
      end();
      throw e;
    });
  }

  /**
   * One PDF per student, for all students: the program prints the class
   * once and writes "<student>.pdf" files into a new folder named after the
   * document, which it opens at the end. The dialog shows "n מתוך m" from
   * the job's state until it ends; the cancel button stops it before the
   * next file, and the message says how many files were made.
   */
  function perPdfJob() {
    var j = readyJob();
    if (j) perPdfRun(j, "");
  }

  /** The job of perPdfJob for the job `j`, into the local Documents folder `local` when it is given (see failed). */
  function perPdfRun(j, local) {
    var d = j.doc;
    var list = Core.people(d, j.only);
    var marks = jobMarks(j);
    oneJob(function () {
      var bar = $("prEachBar"), count = $("prEachN");
      var show = function (made, total) {
        bar.max = total;
        bar.value = made;
        count.textContent = made + " מתוך " + total;
      };
      show(0, list.length);
      var body = {
        name: d.title, data: { doc: d, only: j.only },
        names: list.map(function (s) { return s.name; }), classes: list.map(function (s) { return s.cls || ""; })
      };
      if (local) body.local = true;
      return backgroundRun(PER_PDF_RUN, body, show, "prEach", list.length).then(function (s) {
        if (s.state === "done") {
          notePrinted(d.id, marks);
          Base.close("prDlg");
          Base.toast("נשמרו " + s.made + " קובצי PDF בתיקייה \"" + folderName(local) + "\" והתיקייה נפתחה.", local ? null : [{ label: "📁 לתיקייה", run: folder }]);
        } else if (s.state === "cancelled") {
          Base.toast("נעצר. נשמרו " + s.made + " קבצים מתוך " + s.total + ".");
        } else {
          Base.toast(s.error + " נשמרו " + s.made + " קבצים מתוך " + s.total + ".", null, true);
        }
      }, function (e) {
        failed(e, perPdfRun.bind(null, j));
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
    var j = readyJob();
    if (!j) return;
    var marks = jobMarks(j);
    oneJob(function () {
      Base.busy("מכינים קובץ Word...");
      return Word.prepare(j).then(function (full) {
        var body = { name: jobName(j), doc: Word.describe(full) };
        if (byteSize(JSON.stringify(body)) > MAX_BODY) {
          Base.busy("");
          Base.toast("קובץ ה-Word יוצא גדול מדי (עד 40 מגה-בייט). בוחרים לוגו קטן יותר, או שומרים רק את המוצג.", null, true);
          return;
        }
        return saveJob("מכינים קובץ Word...", "/api/docx", body, "קובץ ה-Word", notePrinted.bind(null, j.doc.id, marks));
      }, function () {
        Base.busy("");
        Base.toast("שמירת קובץ ה-Word לא הצליחה", null, true);
      });
    });
  }

  // Has the program write the file `what` names under the busy overlay, into
  // the local Documents folder `local` when it is given (see failed); on
  // success runs `saved`, closes the dialog and tells where the file went
  // (with the folder button for the output folder under Documents).
  function saveJob(busyText, path, body, what, saved, local) {
    Base.busy(busyText);
    return Base.api(path, local ? Object.assign({}, body, { local: true }) : body).then(function () {
      Base.busy("");
      saved();
      Base.close("prDlg");
      Base.toast(what + " נשמר בתיקייה \"" + folderName(local) + "\" ונפתח.",
        local ? null : [{ label: "📁 לתיקייה", run: folder }]);
    }, function (e) {
      Base.busy("");
      failed(e, function (offered) {
        oneJob(saveJob.bind(null, busyText, path, body, what, saved, offered));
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

