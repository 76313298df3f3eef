  // Editor, import: class lists from files, told apart by their content,
  // never by their name: a ZIP container that holds a workbook (.xlsx, .ods) or an OLE
  // compound file that holds one (.xls) is read by SheetJS, which the
  // program serves at /sheets.js and the page loads the first time a
  // workbook is imported; a text (CSV, TSV, a plain list) by Core.parseTable.
  // Anything else is refused with a message and changes nothing. Cells are
  // read as the spreadsheet shows them. The import dialog then shows the
  // first rows and what each column became, the teacher may change that,
  // and the students go into the current document, replacing its list or
  // following it. Nothing is kept between imports.
  //
  // Gives: fileSheets, importEvents
  // Takes: Base, Core, and from the editor only what importEvents is given:
  //   currentDoc, named, save, showDoc, roomFor, removed, MAX_STUDENTS,
  //   MAX_SUBJECTS (tests/js/import-page.mjs holds it with stand-ins for them).

  //====================================================================
  // Reading a file: bytes in, sheets of rows of texts out; touches no page state
  //====================================================================

  var IM_NOT_LIST = "אי אפשר לקרוא את הקובץ הזה: הוא לא גיליון אלקטרוני ולא קובץ טקסט. " +
    "אפשר לטעון קובץ אקסל (xlsx או xls), גיליון ODS, או קובץ CSV או טקסט.";
  var IM_PASSWORD = "הקובץ מוגן בסיסמה, ולכן אי אפשר לקרוא אותו. אפשר לפתוח אותו בתוכנת הגיליונות, " +
    "להסיר את הסיסמה, לשמור, ולטעון אותו שוב.";
  var IM_DAMAGED = "הקובץ פגום או שלא נשמר עד סופו. אפשר לשמור אותו שוב בתוכנת הגיליונות ולנסות שוב.";
  var IM_FAILED = "לא הצלחנו לקרוא את הקובץ.";
  var IM_NO_NAMES = "לא נמצאו שמות בקובץ.";
  /** Where the program serves SheetJS's browser build. */
  var SHEETS_SRC = "/sheets.js";
  /** Rows of the file the import dialog shows, and students it shows as they will be. */
  var IM_SHOWN = 5;
  /** Columns the import dialog offers a choice for; the rest are left out. */
  var IM_COLUMNS = 40;

  /** A failure whose message is written for the user. */
  function imError(text) {
    var e = new Error(text);
    e.name = "ImportError";
    return e;
  }

  /** What the user is told about a failed read: our own message, else the general one. */
  function imMessage(e) {
    return e && e.name === "ImportError" ? e.message : IM_FAILED;
  }

  var sheetsLoad = null;

  /**
   * SheetJS, loaded once per page from the program; a failed load may be
   * tried again by the next import.
   * @returns {Promise<Object>}
   */
  function loadSheets() {
    if (typeof XLSX !== "undefined") return Promise.resolve(XLSX);
    if (!sheetsLoad) {
      sheetsLoad = new Promise(function (resolve, reject) {
        var s = document.createElement("script");
        s.src = SHEETS_SRC;
        s.onload = function () {
          if (typeof XLSX !== "undefined") resolve(XLSX);
          else reject(imError(IM_FAILED));
        };
        s.onerror = function () {
          s.remove();
          sheetsLoad = null;
          reject(imError(IM_FAILED));
        };
        document.head.appendChild(s);
      });
    }
    return sheetsLoad;
  }

  function startsWith(u8, bytes, at) {
    for (var i = 0; i < bytes.length; i++) if (u8[(at || 0) + i] !== bytes[i]) return false;
    return true;
  }

  var ZIP_LOCAL = [0x50, 0x4b, 0x03, 0x04];
  var ZIP_EMPTY = [0x50, 0x4b, 0x05, 0x06];
  var OLE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
  var ODS_TYPE = "application/vnd.oasis.opendocument.spreadsheet";

  /**
   * The entry names of a ZIP container's central directory, or null when
   * it has no end record or its directory runs past the file's end (a
   * file cut short). No entry's data is read.
   * @param {Uint8Array} u8
   * @returns {?string[]}
   */
  function zipNames(u8) {
    var dv = new DataView(u8.buffer, u8.byteOffset, u8.byteLength);
    var end = -1;
    for (var i = u8.length - 22; i >= 0 && i >= u8.length - 22 - 65535; i--) {
      if (dv.getUint32(i, true) === 0x06054b50) { end = i; break; }
    }
    if (end < 0) return null;
    var count = dv.getUint16(end + 10, true);
    var at = dv.getUint32(end + 16, true);
    var utf8 = new TextDecoder();
    var names = [];
    for (var k = 0; k < count; k++) {
      if (at + 46 > u8.length || dv.getUint32(at, true) !== 0x02014b50) return null;
      var n = dv.getUint16(at + 28, true);
      names.push(utf8.decode(u8.subarray(at + 46, at + 46 + n)));
      at += 46 + n + dv.getUint16(at + 30, true) + dv.getUint16(at + 32, true);
    }
    return names;
  }

  /**
   * What a file's bytes hold: "book" (a workbook SheetJS reads: .xlsx,
   * .xlsm or .xlsb in a ZIP container), "ods" (an OpenDocument
   * spreadsheet), "ole" (an OLE compound
   * file, looked into by `oleBook`), or "text". Fails with IM_DAMAGED for
   * a ZIP container cut short and IM_NOT_LIST for anything else: other
   * ZIP containers (.docx), PDF, pictures, programs, and bytes that are no
   * text (NUL or other control bytes, outside a UTF-16 text).
   * @param {Uint8Array} u8
   * @returns {string}
   */
  function fileKind(u8) {
    if (startsWith(u8, ZIP_LOCAL) || startsWith(u8, ZIP_EMPTY)) {
      var names = zipNames(u8);
      if (!names) throw imError(IM_DAMAGED);
      var has = function (n) { return names.indexOf(n) >= 0; };
      if (has("xl/workbook.xml") || has("xl/workbook.bin")) return "book";
      // An OpenDocument file names its type first, stored as it is.
      var head = new TextDecoder().decode(u8.subarray(30, 30 + 8 + ODS_TYPE.length + 8));
      if (has("content.xml") && head.indexOf("mimetype" + ODS_TYPE) === 0) return "ods";
      throw imError(IM_NOT_LIST);
    }
    if (startsWith(u8, OLE)) return "ole";
    if (startsWith(u8, [0xff, 0xfe]) || startsWith(u8, [0xfe, 0xff])) return "text";
    for (var i = 0; i < u8.length; i++) {
      var b = u8[i];
      // Tab, LF, FF and CR are a text's; any other control byte is not.
      if (b < 0x20 && b !== 9 && b !== 10 && b !== 12 && b !== 13) throw imError(IM_NOT_LIST);
    }
    // A PDF's header and an RTF document are text bytes but no list.
    if (startsWith(u8, [0x25, 0x50, 0x44, 0x46]) || startsWith(u8, [0x7b, 0x5c, 0x72, 0x74, 0x66])) throw imError(IM_NOT_LIST);
    return "text";
  }

  /**
   * Why an OLE compound file SheetJS could not read fails: an encrypted
   * Office package with IM_PASSWORD, a file without a Workbook or Book
   * stream (.doc, .msg: no workbook) with IM_NOT_LIST; a workbook returns,
   * and its failure is the caller's.
   */
  function oleBook(sj, u8) {
    var cfb;
    try {
      cfb = sj.CFB.read(u8, { type: "array" });
    } catch (e) {
      throw imError(IM_DAMAGED);
    }
    var names = cfb.FullPaths.map(function (p) { return p.replace(/\/$/, "").split("/").pop().toLowerCase(); });
    var has = function (n) { return names.indexOf(n) >= 0; };
    if (has("encryptioninfo") || has("encryptedpackage")) throw imError(IM_PASSWORD);
    if (!has("workbook") && !has("book")) throw imError(IM_NOT_LIST);
  }

  /**
   * The text of a text file: by its byte-order mark (UTF-8, UTF-16 in
   * either order); without one UTF-8 when the bytes are valid UTF-8, else
   * the Hebrew Windows code page, which is what Excel's plain "CSV" writes
   * on a Hebrew system. Valid UTF-8 is never read any other way.
   */
  function listText(u8) {
    if (startsWith(u8, [0xff, 0xfe])) return new TextDecoder("utf-16le").decode(u8.subarray(2));
    if (startsWith(u8, [0xfe, 0xff])) return new TextDecoder("utf-16be").decode(u8.subarray(2));
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(u8);
    } catch (e) {
      return new TextDecoder("windows-1255").decode(u8);
    }
  }

  /**
   * The sheets of a file to import from: [{name, rows}], rows of texts as
   * the sheet shows them. A workbook gives each visible sheet with a
   * filled cell, in its tab order; a text one sheet named "". Fails with
   * an Error whose message is for the user (see imMessage).
   * @param {ArrayBuffer|Uint8Array} bytes
   * @returns {Promise<Array<{name: string, rows: string[][]}>>}
   */
  function fileSheets(bytes) {
    return Promise.resolve().then(function () {
      var u8 = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
      var kind = fileKind(u8);
      if (kind === "text") return [{ name: "", rows: Core.parseTable(listText(u8)) }];
      return loadSheets().then(function (sj) { return bookSheets(sj, u8, kind); });
    });
  }

  /**
   * The names of an OpenDocument spreadsheet's hidden tables, as keys
   * (SheetJS does not tell them): tables whose style does not display them.
   */
  function odsHidden(sj, u8) {
    var out = {};
    try {
      var entry = sj.CFB.find(sj.CFB.read(u8, { type: "array" }), "content.xml");
      var xml = new TextDecoder().decode(new Uint8Array(entry.content));
      var hiddenStyle = {};
      var attr = function (attrs, name) {
        var m = new RegExp("\\b" + name + "=\"([^\"]*)\"").exec(attrs);
        return m ? m[1].replace(/&quot;/g, "\"").replace(/&apos;/g, "'").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&") : "";
      };
      xml.replace(/<style:style\b([^>]*)>([\s\S]*?)<\/style:style>/g, function (all, attrs, inner) {
        if (attr(attrs, "style:family") === "table" && /table:display="false"/.test(inner)) hiddenStyle[attr(attrs, "style:name")] = true;
        return "";
      });
      xml.replace(/<table:table\b([^>]*)>/g, function (all, attrs) {
        if (hiddenStyle[attr(attrs, "table:style-name")]) out[attr(attrs, "table:name")] = true;
        return "";
      });
    } catch (e) {
      // Without the styles every table counts as shown.
    }
    return out;
  }

  /**
   * A workbook's visible sheets with rows, `kind` as fileKind gives it; see
   * fileSheets. An OLE file is looked into (oleBook) only when SheetJS
   * cannot read it, so a good .xls is parsed once; an OpenDocument file's
   * hidden tables (odsHidden) are looked for only when it has several.
   */
  function bookSheets(sj, u8, kind) {
    var wb;
    try {
      wb = sj.read(u8, { type: "array", dense: true, cellNF: true, cellHTML: false, cellStyles: false });
    } catch (e) {
      if (kind === "ole") oleBook(sj, u8);
      throw imError(/password|encrypt/i.test(String(e && e.message)) ? IM_PASSWORD : IM_FAILED);
    }
    var hidden = kind === "ods" && wb.SheetNames.length > 1 ? odsHidden(sj, u8) : {};
    var states = (wb.Workbook && wb.Workbook.Sheets) || [];
    var out = [];
    wb.SheetNames.forEach(function (name, i) {
      if ((states[i] && states[i].Hidden) || hidden[name]) return;
      var rows = sheetRows(sj, wb.Sheets[name]);
      if (rows.some(function (r) { return r.length; })) out.push({ name: name, rows: rows });
    });
    return out;
  }

  /**
   * Number formats whose look is the system's short date (Excel's 14 and
   * 22): on a Hebrew system day, month, year.
   */
  var LOCAL_DATES = { "m/d/yy": "dd/mm/yyyy", "m/d/yy h:mm": "dd/mm/yyyy h:mm" };

  /**
   * A sheet's rows of texts: each cell's shown text (its number format
   * applied; a formula by its last computed value; a date in the system's
   * short form as day/month/year), one text per column up to the row's
   * last filled cell, '' in the gaps; a merged range holds its text in its
   * first cell only. Rows keep the sheet's order, empty rows stay as [].
   */
  function sheetRows(sj, ws) {
    var data = (ws && ws["!data"]) || [];
    var rows = [];
    for (var r = 0; r < data.length; r++) {
      var cells = data[r] || [];
      var row = [];
      var last = -1;
      for (var c = 0; c < cells.length; c++) {
        var text = cellText(sj, cells[c]);
        row.push(text);
        if (text) last = c;
      }
      row.length = last + 1;
      rows.push(row);
    }
    return rows;
  }

  function cellText(sj, cell) {
    if (!cell || cell.t === "z") return "";
    var fmt = cell.z;
    if (cell.t === "n" && typeof fmt === "string" && LOCAL_DATES[fmt]) return sj.SSF.format(LOCAL_DATES[fmt], cell.v);
    if (cell.w != null) return String(cell.w);
    if (cell.v == null) return "";
    try {
      return sj.utils.format_cell(cell);
    } catch (e) {
      return String(cell.v);
    }
  }

  //====================================================================
  // The import dialog: which sheet, what each column is
  //====================================================================

  /** What the import uses of the editor, as importEvents was given it. */
  var imEditor = null;

  /** The import in the dialog: {d, sheets, sheet, plan}; null when the dialog is closed. */
  var imDialog = null;

  /** Reads a chosen file and shows the import dialog, or says why it cannot. */
  function importFile(file) {
    Base.busy("קוראים את הקובץ...");
    file.arrayBuffer().then(fileSheets).then(function (sheets) {
      Base.busy("");
      importSheets(sheets);
    }, function (e) {
      Base.busy("");
      Base.toast(imMessage(e), null, true);
    });
  }

  /**
   * Sheets read from a file into the import dialog, for the current
   * document; a file without a filled row after its header is told at once.
   */
  function importSheets(sheets) {
    var d = imEditor.currentDoc();
    if (!d) return;
    var usable = sheets.filter(function (s) {
      var plan = Core.importColumns(s.rows, d);
      return s.rows.slice(plan.at + 1).some(function (r) { return r.some(function (c) { return Core.clean(c); }); });
    });
    if (!usable.length) {
      Base.toast(IM_NO_NAMES, null, true);
      return;
    }
    imDialog = { d: d, sheets: usable, sheet: 0, plan: null };
    var pick = Base.$("imSheet");
    pick.textContent = "";
    usable.forEach(function (s, i) {
      var o = document.createElement("option");
      o.value = String(i);
      o.textContent = s.name;
      pick.appendChild(o);
    });
    Base.$("imSheetRow").hidden = usable.length < 2;
    imPlan();
    Base.open("imDlg");
  }

  /** The sheet chosen in the dialog gets the plan Core finds for it. */
  function imPlan() {
    imDialog.plan = Core.importColumns(imDialog.sheets[imDialog.sheet].rows, imDialog.d);
    imDraw();
  }

  /** The subjects the plan adds: names of 'new:' columns the document lacks, once each, within its limit. */
  function imNewSubjects(d, plan) {
    if (d.kind !== "report") return [];
    var have = d.subjects.map(function (s) { return Core.clean(s.name, Core.SUBJECT_NAME_MAX).toLowerCase(); });
    // Subjects that stay: a sample's only those the file has (imSubjectsAfter).
    var stay = !imSampleSubjects(d) ? d.subjects : d.subjects.filter(function (s) { return plan.cols.indexOf("sub:" + s.id) >= 0; });
    var room = imEditor.MAX_SUBJECTS - stay.length;
    var out = [];
    plan.cols.forEach(function (m) {
      if (m.indexOf("new:") !== 0) return;
      var name = Core.clean(m.slice(4), Core.SUBJECT_NAME_MAX);
      var key = name.toLowerCase();
      if (!name || have.indexOf(key) >= 0 || out.length >= room) return;
      have.push(key);
      out.push(Core.subject({ name: name }));
    });
    return out;
  }

  /**
   * The document's subjects after an import of `plan` that adds `added`
   * (imNewSubjects, or none): its own followed by them; but while its
   * subjects are the untouched sample's (imSampleSubjects) and the file
   * brings subjects, the file's alone in the file's order, a subject the
   * sample shares keeping its record. Only read: the caller puts the list in.
   */
  function imSubjectsAfter(d, plan, added) {
    if (!added.length || !imSampleSubjects(d)) return added.length ? d.subjects.concat(added) : d.subjects;
    var out = [];
    plan.cols.forEach(function (m) {
      var s = m.indexOf("sub:") === 0 ? Core.byId(d.subjects, m.slice(4)) : null;
      if (!s && m.indexOf("new:") === 0) {
        s = added.filter(function (a) { return imSameName(a.name, m.slice(4)); })[0] || null;
      }
      if (s && out.indexOf(s) < 0) out.push(s);
    });
    return out;
  }

  /** The document as the import would make it: with the subjects `subs`. */
  function imDocWith(d, subs) {
    return subs === d.subjects ? d : Object.assign({}, d, { subjects: subs });
  }

  //====================================================================
  // The sample a new document starts with
  //====================================================================

  /** The sample document of d's kind: its students and subjects are those every preset of the kind starts with. */
  function imSampleOf(d) {
    return Core.sample(d.kind === "report" ? "report" : "excel");
  }

  /**
   * Whether student `st` of the document `d` is the sample's student `ss`
   * untouched: every field the same, its grades those of the sample's
   * subject in the same place.
   */
  function imSameStudent(st, d, ss, sample) {
    return Core.FIELDS.every(function (f) {
      if (f.rule !== "grades") return String(st[f.key] == null ? "" : st[f.key]) === String(ss[f.key] == null ? "" : ss[f.key]);
      var mine = st[f.key] || {};
      var theirs = ss[f.key] || {};
      var shown = 0;
      var same = d.subjects.every(function (s, i) {
        var want = sample.subjects[i] ? theirs[sample.subjects[i].id] || "" : "";
        if (mine[s.id]) shown++;
        return (mine[s.id] || "") === want;
      });
      return same && shown === Object.keys(mine).filter(function (k) { return mine[k]; }).length;
    });
  }

  /** Whether the document's named students are exactly the sample's, untouched and in its order. */
  function imSampleStudents(d) {
    var sample = imSampleOf(d);
    var mine = imEditor.named(d);
    return mine.length === sample.students.length && mine.every(function (st, i) {
      return imSameStudent(st, d, sample.students[i], sample);
    });
  }

  /**
   * Whether the document's subjects are the sample's, untouched (the same
   * names in the same order) and without a grade typed: each student has
   * none, or is a sample student with the sample's grades.
   */
  function imSampleSubjects(d) {
    if (d.kind !== "report") return false;
    var sample = imSampleOf(d);
    if (d.subjects.length !== sample.subjects.length ||
        !d.subjects.every(function (s, i) { return s.name === sample.subjects[i].name; })) return false;
    return d.students.every(function (st) {
      var g = st.grades || {};
      return !Object.keys(g).some(function (k) { return g[k]; }) ||
        sample.students.some(function (ss) { return imSameStudent(st, d, ss, sample); });
    });
  }

  /**
   * What a column meaning is called in the dialog: a field by its heading
   * (imHeading), a part of one by the part's label, a subject by its name.
   */
  function imLabel(m, d) {
    if (m === "skip") return "— לא לייבא —";
    if (m.indexOf("sub:") === 0) {
      var s = Core.byId(d.subjects, m.slice(4));
      return "מקצוע: " + (s ? s.name : "");
    }
    if (m.indexOf("new:") === 0) return "מקצוע חדש: " + m.slice(4);
    for (var i = 0; i < Core.FIELDS.length; i++) {
      var f = Core.FIELDS[i];
      if (f.key === m) return imHeading(f, d);
      if (f.parts && Object.prototype.hasOwnProperty.call(f.parts, m)) return f.parts[m].label;
    }
    return m;
  }

  /** A field's heading: the document's text its `title` names, when it has one, else its label. */
  function imHeading(f, d) {
    return (f.title && d[f.title]) || f.label;
  }

  /**
   * The meanings a column may be given: what Core reads into the document
   * (its fields and their parts, and a report's subjects), then for a report
   * the column's header as a new subject (unless its cells are dates,
   * `dates`), the column's present meaning when
   * it is none of these, and leaving it out.
   */
  function imChoices(d, header, now, dates) {
    var out = Core.columnMeanings(d);
    if (d.kind === "report" && !dates) {
      var h = Core.clean(header, Core.SUBJECT_NAME_MAX);
      if (h) out.push("new:" + h);
    }
    if (out.indexOf(now) < 0 && now !== "skip") out.push(now);
    out.push("skip");
    return out;
  }

  /** Draws the dialog from `im`: the column choosers over the first rows, and the first students as they will be. */
  function imDraw() {
    var d = imDialog.d;
    var rows = imDialog.sheets[imDialog.sheet].rows;
    var plan = imDialog.plan;
    var header = plan.at >= 0 ? rows[plan.at] : [];
    var width = Math.min(plan.cols.length, IM_COLUMNS);
    var table = Base.$("imTable");
    table.textContent = "";
    var head = table.createTHead();
    var pickRow = head.insertRow();
    for (var c = 0; c < width; c++) {
      var th = document.createElement("th");
      var sel = document.createElement("select");
      sel.setAttribute("aria-label", "מה יש בעמודה " + (c + 1));
      sel.dataset.col = String(c);
      imChoices(d, header[c], plan.cols[c], Core.dateColumn(rows, plan.at, c)).forEach(function (m) {
        var o = document.createElement("option");
        o.value = m;
        o.textContent = imLabel(m, d);
        sel.appendChild(o);
      });
      sel.value = plan.cols[c];
      th.appendChild(sel);
      pickRow.appendChild(th);
    }
    if (plan.at >= 0) {
      var hr = head.insertRow();
      for (var h = 0; h < width; h++) {
        var hc = document.createElement("th");
        hc.textContent = Core.clean(header[h], 60);
        hr.appendChild(hc);
      }
    }
    var body = table.createTBody();
    var shown = 0;
    for (var r = plan.at + 1; r < rows.length && shown < IM_SHOWN; r++) {
      if (!rows[r].some(function (x) { return Core.clean(x); })) continue;
      var tr = body.insertRow();
      for (var k = 0; k < width; k++) tr.insertCell().textContent = Core.clean(rows[r][k], 60);
      shown++;
    }
    var shownDoc = imDocWith(d, imSubjectsAfter(d, plan, imNewSubjects(d, plan)));
    var unknown = [];
    var fresh = Core.fromRows(rows, shownDoc, [], plan, unknown);
    Base.$("imText").textContent = fresh.length ? "בקובץ " + fresh.length + (fresh.length === 1 ? " תלמיד." : " תלמידים.") +
      " אפשר לבחור מעל כל עמודה מה יש בה." + imUnknownText(unknown) : "לא נמצאו שמות. בחרו מעל העמודה של השמות \"שם התלמיד\".";
    Base.$("imGo").disabled = !fresh.length;
    imDrawStudents(shownDoc, plan, fresh.slice(0, IM_SHOWN));
  }

  /**
   * What the preview tells of cells a field does not read (a gender that
   * is neither), by field: how many, their values once each, and that
   * the field stays unset.
   */
  function imUnknownText(unknown) {
    var out = "";
    var labels = [];
    unknown.forEach(function (u) { if (labels.indexOf(u.label) < 0) labels.push(u.label); });
    labels.forEach(function (label) {
      var these = unknown.filter(function (u) { return u.label === label; });
      var values = [];
      these.forEach(function (u) { if (values.indexOf(u.value) < 0) values.push(u.value); });
      var shown = values.slice(0, 5).map(function (v) { return "\"" + Core.clean(v, 20) + "\""; }).join(", ") + (values.length > 5 ? " ועוד" : "");
      out += " " + (these.length === 1 ? "ערך אחד בעמודה \"" + label + "\" לא זוהה" : these.length + " ערכים בעמודה \"" + label + "\" לא זוהו") +
        " (" + shown + "): " + (these.length === 1 ? "התלמיד יישאר" : "התלמידים יישארו") + " בלי " + label + ".";
    });
    return out;
  }

  /**
   * The first students as the import will make them: a column per field of
   * Core.FIELDS the document reads (Core.columnMeanings), in the table's
   * order, the grades one per subject the plan reads.
   */
  function imDrawStudents(d, plan, list) {
    var report = d.kind === "report";
    var subs = report ? d.subjects.filter(function (s) {
      return plan.cols.some(function (m) { return m === "sub:" + s.id || (m.indexOf("new:") === 0 && imSameName(m.slice(4), s.name)); });
    }) : [];
    var reads = Core.columnMeanings(d);
    var fields = Core.FIELDS.filter(function (f) { return f.rule === "grades" || reads.indexOf(f.key) >= 0; });
    var table = Base.$("imOut");
    table.textContent = "";
    var hr = table.createTHead().insertRow();
    var heading = function (text) {
      var th = document.createElement("th");
      th.textContent = text;
      hr.appendChild(th);
    };
    fields.forEach(function (f) {
      if (f.rule === "grades") subs.forEach(function (s) { heading(s.name); });
      else heading(imHeading(f, d));
    });
    var body = table.createTBody();
    list.forEach(function (st) {
      var tr = body.insertRow();
      fields.forEach(function (f) {
        if (f.rule === "grades") subs.forEach(function (s) { tr.insertCell().textContent = st[f.key][s.id] || ""; });
        else tr.insertCell().textContent = f.of && Object.prototype.hasOwnProperty.call(f.of, st[f.key]) ? f.of[st[f.key]] : st[f.key];
      });
    });
  }

  /** Whether two subject names are the same name, as the import compares them. */
  function imSameName(a, b) {
    var max = Core.SUBJECT_NAME_MAX;
    return Core.clean(a, max).toLowerCase() === Core.clean(b, max).toLowerCase();
  }

  /**
   * The dialog's import button: for a report whose plan adds subjects,
   * first the question whether to add them, adding being the choice meant
   * (without them their columns are left out, and a sample's subjects
   * stay); then the students as `importRows` puts them.
   */
  function imGo() {
    var d = imDialog.d;
    var rows = imDialog.sheets[imDialog.sheet].rows;
    var plan = imDialog.plan;
    Base.close("imDlg");
    imDialog = null;
    if (d !== imEditor.currentDoc()) return;
    var added = imNewSubjects(d, plan);
    var run = function (subs) {
      var cuts = [];
      var fresh = Core.fromRows(rows, imDocWith(d, subs), cuts, plan);
      if (!fresh.length) {
        Base.toast(IM_NO_NAMES, null, true);
        return;
      }
      importRows(d, fresh, cuts, subs);
    };
    if (!added.length) {
      run(d.subjects);
      return;
    }
    var after = imSubjectsAfter(d, plan, added);
    var dropped = d.subjects.some(function (s) { return after.indexOf(s) < 0; });
    var names = added.map(function (s) { return "\"" + s.name + "\""; }).join(", ");
    Base.ask("להוסיף מקצועות?", (added.length === 1 ? "בקובץ יש מקצוע שאין במסמך: " : "בקובץ יש " + added.length +
      " מקצועות שאין במסמך: ") + names + ". אפשר להוסיף אותם למסמך עם הציונים שבקובץ." +
      (dropped ? " מקצועות הדוגמה שאינם בקובץ יוסרו, והמקצועות יהיו בסדר שבקובץ." : " המקצועות שכבר יש במסמך נשארים."),
    "➕ להוסיף את המקצועות", function () { run(after); },
    { label: "בלי המקצועות החדשים", run: function () { run(d.subjects); } }, "yes");
  }

  //====================================================================
  // Putting students into the current document
  //====================================================================

  /** The button of a notice about students left out: it keeps the notice up for the longer time. */
  var IMPORT_NOTED = [{ label: "הבנתי", run: function () {} }];

  /**
   * Students into the document: at once when it has no named student,
   * else after the question whether they replace the list or follow it;
   * replacing is the choice meant while the list is the untouched sample's,
   * else the one to think twice about. Cancelling changes nothing. `subs`
   * are the document's subjects afterwards (imSubjectsAfter).
   */
  function importRows(d, fresh, cuts, subs) {
    var have = imEditor.named(d).length;
    if (!have) {
      importPut(d, [], fresh, cuts, subs);
      return;
    }
    var sample = imSampleStudents(d);
    Base.ask("מה עושים עם הרשימה?", (sample ? "ברשימה יש עכשיו רק תלמידי הדוגמה" : "יש כבר " + have + " תלמידים") +
      ", ובקובץ יש " + fresh.length + ".",
      "🔁 להחליף", function () { importPut(d, [], fresh, cuts, subs); },
      { label: "➕ להוסיף בסוף", run: function () { importPut(d, imEditor.named(d), fresh, cuts, subs); } },
      sample ? "yes" : "");
  }

  /**
   * The document's list becomes keep and then fresh, up to MAX_STUDENTS,
   * and its subjects `subs`: saved at once and redrawn. Students
   * that do not fit are not taken, and the notice says how many and from
   * which name on, so that the teacher can put them into another
   * document. A list that would make the store too large to save is
   * refused and the document keeps its list and subjects.
   */
  function importPut(d, keep, fresh, cuts, subs) {
    var taken = fresh.slice(0, Math.max(0, imEditor.MAX_STUDENTS - keep.length));
    if (!taken.length) {
      Base.toast("לא נטען אף תלמיד: ברשימה כבר יש " + keep.length + " תלמידים, ובמסמך אחד יש מקום ל-" +
        imEditor.MAX_STUDENTS + " לכל היותר. אפשר לטעון את הקובץ למסמך נוסף.", IMPORT_NOTED, true);
      return;
    }
    var was = d.students;
    var wasSubs = d.subjects;
    d.students = keep.concat(taken);
    if (subs) d.subjects = subs;
    if (!imEditor.roomFor()) {
      d.students = was;
      d.subjects = wasSubs;
      return;
    }
    imEditor.save(true);
    imEditor.showDoc();
    var done = "✓ נטענו " + taken.length + " תלמידים." + cutText(cuts || []);
    var left = fresh.length - taken.length;
    var replaced = (!keep.length && was.some(function (s) { return s.name; })) ||
      wasSubs.some(function (s) { return d.subjects.indexOf(s) < 0; });
    var tell = function (text, actions, bad) {
      if (!replaced) {
        Base.toast(text, actions, bad);
        return;
      }
      imEditor.removed(text, function () {
        d.students = was;
        d.subjects = wasSubs;
      }, actions, bad);
    };
    if (!left) {
      tell(done, null, !!(cuts && cuts.length));
      return;
    }
    var first = fresh[taken.length].name;
    tell(done + " במסמך אחד יש מקום ל-" + imEditor.MAX_STUDENTS + " תלמידים לכל היותר, ולכן " +
      (left === 1 ? "השם האחרון בקובץ, \"" + first + "\", לא נטען." :
        left + " השמות האחרונים בקובץ לא נטענו, החל מ\"" + first + "\".") +
      " אפשר לטעון אותם למסמך נוסף.", IMPORT_NOTED, true);
  }

  /** The words of the notice for values too long for their fields, cut at a word. */
  function cutText(cuts) {
    if (!cuts.length) return "";
    var c = cuts[0];
    var rest = c.rest.length > 40 ? c.rest.slice(0, 40) + "…" : c.rest;
    return " " + (cuts.length === 1 ? "ערך אחד היה ארוך מדי וקוצר" : cuts.length + " ערכים היו ארוכים מדי וקוצרו") +
      ", למשל " + (c.label ? "\"" + c.label + "\" " : "") + (c.name ? "של " + c.name : "") + ": לא נכנס \"" + rest + "\".";
  }

  //====================================================================
  // Controls of the List tab's import row and of the import dialog
  //====================================================================

  /**
   * The import's controls as rows [id, event, handler] for the editor to
   * attach; `editor` is what the import uses of it (kept as imEditor).
   */
  function importEvents(editor) {
    imEditor = editor;
    return [
      ["lImp", "click", function () {
        var chooser = Base.$("lFile");
        chooser.value = "";
        chooser.click();
      }],
      ["lFile", "change", function () {
        var file = this.files && this.files[0];
        if (file) importFile(file);
      }],
      ["imSheet", "change", function () {
        if (!imDialog) return;
        imDialog.sheet = Number(this.value) || 0;
        imPlan();
      }],
      ["imTable", "change", function (e) {
        var sel = e.target;
        if (!imDialog || !sel.dataset || sel.dataset.col == null) return;
        var c = Number(sel.dataset.col);
        var m = sel.value;
        // One column per meaning (the left-out ones aside): the column that
        // had it before is left out.
        if (m !== "skip") imDialog.plan.cols = imDialog.plan.cols.map(function (x, i) { return x === m && i !== c ? "skip" : x; });
        imDialog.plan.cols[c] = m;
        imDraw();
      }],
      ["imGo", "click", function () {
        if (imDialog) imGo();
      }]
    ];
  }
