  // Editor, docs: the document list and the new-document dialog, backup
  // files (saved, opened, or downloaded when the program is gone), and the
  // daily copies the program keeps, each of which can be put back.
  //
  // Gives: chooseDoc, renameDoc, renameChosen, duplicateDoc, deleteDoc, buildPresets, pickColumns,
  //   folder, saveBackup, openBackup, backupChosen, download, openBackups

  //====================================================================
  // The document list
  //====================================================================

  function chooseDoc() {
    store.cur = $("dSel").value;
    shownStudent = "";
    save();
    syncPanel();
    preview();
  }

  /** Opens the rename dialog on the current document's name, whole and chosen, at the name's limit. */
  function renameDoc() {
    var d = currentDoc();
    if (!d) return;
    var f = $("dRenName");
    f.maxLength = docField("name").max;
    f.value = d.name;
    f.classList.remove("bad");
    $("dRenForm").dataset.doc = d.id;
    Base.open("dRenDlg");
    f.focus();
    f.select();
  }

  /**
   * The rename dialog's confirm (its button, or Enter in the field): the
   * name, cleaned to one line within its limit, goes to the document the
   * dialog was opened for; an empty name is refused in place, the dialog
   * staying open.
   */
  function renameChosen(e) {
    e.preventDefault();
    var f = $("dRenName");
    var n = Core.clean(f.value, docField("name").max);
    if (!n) {
      f.classList.add("bad");
      Base.toast("צריך לכתוב שם למסמך.", null, true);
      f.focus();
      return;
    }
    var d = Core.byId(store.docs, $("dRenForm").dataset.doc);
    Base.close("dRenDlg");
    if (!d || d.name === n) return;
    d.name = n;
    save();
    syncPanel();
  }

  function duplicateDoc() {
    var d = currentDoc();
    if (!d) return;
    var n = Core.doc(JSON.parse(JSON.stringify(d)));
    n.id = Core.uid();
    n.name = d.name + " (עותק)";
    if (!addDoc(n)) return;
    shownStudent = "";
    save(true);
    showDoc();
  }

  function deleteDoc() {
    var d = currentDoc();
    if (!d) return;
    Base.ask("למחוק את \"" + d.name + "\"?", "המסמך והרשימה שבו יימחקו.", "🗑 מחיקה", function () {
      var i = store.docs.indexOf(d);
      if (i < 0) return;
      store.docs.splice(i, 1);
      var stand = null;
      if (!store.docs.length) store.docs.push(stand = Core.sample("excel"));
      var standText = stand && JSON.stringify(stand);
      store.cur = store.docs[0].id;
      save(true);
      showDoc();
      removed("המסמך \"" + d.name + "\" נמחק.", function () {
        // The sample that stood in for an empty list goes again, unless it was edited.
        if (stand && store.docs.length === 1 && JSON.stringify(store.docs[0]) === standText) store.docs.pop();
        store.docs.splice(Math.min(i, store.docs.length), 0, d);
        store.cur = d.id;
        shownStudent = "";
      });
    });
  }

  /** A new document of preset k, taking the institution, logo and signers of the current one. */
  function newDoc(k) {
    var n = Core.sample(k);
    var o = currentDoc();
    if (o) {
      n.inst = o.inst;
      n.logo = o.logo;
      n.sigs = JSON.parse(JSON.stringify(o.sigs));
      if (o.students.length && n.kind !== "report") {
        n.students = o.students.map(function (s) {
          var c = Core.student(JSON.parse(JSON.stringify(s)));
          c.id = Core.uid();
          return c;
        });
      }
    }
    Base.close("newDlg");
    if (!addDoc(n)) return;
    save(true);
    showDoc();
  }

  /** The presets of each language side by side, each column under its language's name. */
  function buildPresets() {
    var columns = {};
    Object.keys(Core.LANGS).forEach(function (lang) {
      var col = document.createElement("div");
      col.className = "pickcol";
      var head = document.createElement("h3");
      head.textContent = Core.LANGS[lang].label;
      col.appendChild(head);
      $("nwPick").appendChild(columns[lang] = col);
    });
    Object.keys(Core.PRESETS).forEach(function (k) {
      var p = Core.PRESETS[k];
      var box = columns[Core.presetLang(k)];
      var b = document.createElement("button");
      b.type = "button";
      b.setAttribute("data-k", k);
      var icon = document.createElement("span");
      icon.textContent = p.icon;
      var note = document.createElement("small");
      note.textContent = p.kind === "report" ? "לאורך · עם טבלת ציונים" : "לרוחב · לכל שם דף";
      b.appendChild(icon);
      b.appendChild(document.createTextNode(p.label));
      b.appendChild(note);
      b.addEventListener("click", function () { newDoc(k); });
      box.appendChild(b);
    });
  }

  /**
   * Columns for `n` choices: rows of at most four, as few rows as that
   * allows, and as even as they can be (seven are four and three, never
   * three, three and one); a shorter last row is centred.
   */
  function pickColumns(n) {
    return Math.max(1, Math.ceil(n / Math.ceil(n / 4)));
  }


  //====================================================================
  // Backup files
  //====================================================================

  /**
   * The store (or `work`, a store of some documents) as a backup file,
   * downloaded by the browser: for when the program cannot be reached.
   */
  function download(work) {
    var what = work && Array.isArray(work.docs) ? work : store;
    var a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([JSON.stringify(what)], { type: "application/json" }));
    a.download = "גיבוי תעודות.mirva";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 60000);
  }

  function folder() {
    Base.api("/api/folder", {}).catch(function () {});
  }

  /**
   * Writes a backup file of the whole work. When the work holds signature
   * or stamp pictures, asks first whether the file, which may be handed to
   * others, is to carry them.
   */
  function saveBackup() {
    var signed = store.docs.some(function (d) {
      return !!(d.stamp || d.stampScan) || (Array.isArray(d.sigs) && d.sigs.some(function (s) { return s && (s.pic || s.picScan); }));
    });
    if (!signed) {
      writeBackup(store);
      return;
    }
    Base.ask("לכלול את תמונות החתימות?", "בעבודה יש תמונות של חתימות או חותמת. כשהקובץ עובר לאחרים, אפשר לשמור אותו בלעדיהן.",
      "💾 בלי תמונות החתימות", function () { writeBackup(withoutSignatures(store)); },
      { label: "עם התמונות", run: function () { writeBackup(store); } });
  }

  /** A copy of the store without signature and stamp pictures. */
  function withoutSignatures(store) {
    var c = JSON.parse(JSON.stringify(store));
    c.docs.forEach(function (d) {
      delete d.stamp;
      delete d.stampScan;
      (d.sigs || []).forEach(function (s) { if (s) { delete s.pic; delete s.picScan; } });
    });
    return c;
  }

  // Writes the backup file into the program's folder under Documents, or
  // into the local Documents folder when the teacher chose it after the
  // program could not reach the other (see failed).
  function writeBackup(data, local) {
    var body = { name: "גיבוי תעודות", data: data };
    if (local) body.local = true;
    Base.api("/api/backupfile", body).then(function () {
      Base.toast("קובץ הגיבוי נשמר בתיקייה \"" + folderName(local) + "\".", local ? null : [{ label: "📁 לתיקייה", run: folder }]);
    }, function (e) {
      failed(e, function () { writeBackup(data, true); });
    });
  }


  function openBackup() {
    var f = $("bkFile");
    f.value = "";
    f.click();
  }

  function backupChosen() {
    var file = $("bkFile").files[0];
    if (!file) return;
    file.text().then(restore, function () {});
  }

  function restore(text) {
    var v;
    try {
      v = JSON.parse(text);
    } catch (e) {
      Base.toast("הקובץ לא נראה כמו קובץ גיבוי.", null, true);
      return;
    }
    restoreValue(v, "לחזור לגיבוי?");
  }

  /**
   * Puts the work `v` (a store as read from a backup) in place of the
   * present one once the teacher agrees to the question `title`; the undo
   * toast brings the present work back, and both go to disk through save().
   */
  function restoreValue(v, title) {
    var s = Core.normalize(v);
    if (!s.docs.length) {
      Base.toast("אין תעודות בקובץ.", null, true);
      return;
    }
    var more = isRecord(v) && Array.isArray(v.docs) && v.docs.length > MAX_DOCS;
    Base.ask(title, "יש בו " + s.docs.length + " מסמכים. מה שיש עכשיו יוחלף." +
      (more ? " בקובץ " + v.docs.length + " מסמכים, ונטענים רק " + MAX_DOCS + " הראשונים." : ""), "📥 שחזור", function () {
      var was = store;
      store = s;
      if (!roomFor()) {
        store = was;
        return;
      }
      shownStudent = "";
      save(true);
      newerBar();
      Base.close("bkDlg");
      syncPanel();
      preview();
      removed("✓ הגיבוי שוחזר.", function () {
        store = was;
        shownStudent = "";
      });
    });
  }

  //====================================================================
  // The daily copies the program keeps
  //====================================================================

  var WEEKDAYS = ["ראשון", "שני", "שלישי", "רביעי", "חמישי", "שישי", "שבת"];
  /** Counts the listings asked for, so that only the latest one fills the list. */
  var listings = 0;

  /** The backup dialog, with the daily copies as the program lists them now. */
  function openBackups() {
    Base.open("bkDlg");
    var box = $("bkDays");
    var n = ++listings;
    box.textContent = "";
    $("bkNote").textContent = "רגע...";
    Base.api("/api/backups").then(function (list) {
      if (n !== listings) return;
      var days = (Array.isArray(list) ? list : []).filter(function (b) {
        return isRecord(b) && /^\d{4}-\d{2}-\d{2}$/.test(b.day);
      });
      $("bkNote").textContent = days.length ? "" : "עוד אין עותקים יומיים.";
      days.forEach(function (b) { box.appendChild(dayRow(b)); });
    }, function (e) {
      if (n === listings) $("bkNote").textContent = e.message;
    });
  }

  /** When a copy of the day "YYYY-MM-DD" was made, as the teacher reads dates. */
  function dayWhen(day) {
    var p = day.split("-");
    var at = new Date(+p[0], p[1] - 1, +p[2], 12);
    return "יום " + WEEKDAYS[at.getDay()] + ", " + Core.dateText({ dateMode: "both" }, at);
  }

  function countText(n, one, many) {
    return n === 1 ? one : n + " " + many;
  }

  /** One copy of the list: its day, what it holds, and the button that puts it back. */
  function dayRow(b) {
    var li = document.createElement("li");
    var text = document.createElement("span");
    var when = dayWhen(b.day);
    text.textContent = when;
    var what = document.createElement("small");
    if (b.damaged) {
      what.textContent = "פגום";
      what.className = "bad";
    } else {
      what.textContent = countText(b.docs, "מסמך אחד", "מסמכים") + " · " + countText(b.students, "תלמיד אחד", "תלמידים");
    }
    text.appendChild(what);
    li.appendChild(text);
    if (!b.damaged) {
      var go = document.createElement("button");
      go.type = "button";
      go.className = "btn";
      go.setAttribute("data-day", b.day);
      go.textContent = "📥 שחזור";
      go.setAttribute("aria-label", "שחזור העותק של " + when);
      go.addEventListener("click", function () { putBack(b.day, when); });
      li.appendChild(go);
    }
    return li;
  }

  /** Reads the copy of `day` and offers it in place of the present work. */
  function putBack(day, when) {
    Base.api("/api/backupread", { day: day }).then(function (v) {
      restoreValue(v, "לחזור לעותק של " + when + "?");
    }, function (e) {
      Base.toast(e.message, null, true);
    });
  }
