  // Editor, docs: the document list and the new-document dialog, and
  // backup files (saved, opened, or downloaded when the program is gone).
  //
  // Gives: chooseDoc, renameDoc, duplicateDoc, deleteDoc, buildPresets,
  //   folder, saveBackup, openBackup, backupChosen, download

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

  function renameDoc() {
    var d = currentDoc();
    if (!d) return;
    var a = window.prompt("שם המסמך (רק בשבילכם, לא מודפס):", d.name);
    if (a === null) return;
    var n = Core.clean(a, docField("name").max);
    if (!n) return;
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

  function buildPresets() {
    var box = $("nwPick");
    Object.keys(Core.PRESETS).forEach(function (k) {
      var p = Core.PRESETS[k];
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


  //====================================================================
  // Backup files
  //====================================================================

  /** The store as a backup file, downloaded by the browser: for when the program cannot be reached. */
  function download() {
    var a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([JSON.stringify(store)], { type: "application/json" }));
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
      return !!d.stamp || (Array.isArray(d.sigs) && d.sigs.some(function (s) { return s && s.pic; }));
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
      (d.sigs || []).forEach(function (s) { if (s) delete s.pic; });
    });
    return c;
  }

  function writeBackup(data) {
    Base.api("/api/backupfile", { name: "גיבוי תעודות", data: data }).then(function () {
      Base.toast("קובץ הגיבוי נשמר בתיקייה \"מסמכים\\__TITLE__\".", [{ label: "📁 לתיקייה", run: folder }]);
    }, function (e) {
      Base.toast(e.message, null, true);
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
    var s = Core.normalize(v);
    if (!s.docs.length) {
      Base.toast("אין תעודות בקובץ.", null, true);
      return;
    }
    var more = isRecord(v) && Array.isArray(v.docs) && v.docs.length > MAX_DOCS;
    Base.ask("לחזור לגיבוי?", "יש בו " + s.docs.length + " מסמכים. מה שיש עכשיו יוחלף." +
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

