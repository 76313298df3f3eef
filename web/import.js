  // Class lists from files: .xlsx read inside the page by a small ZIP
  // reader, the platform's raw-deflate decompressor and its XML parser;
  // .csv, .tsv and .txt read as UTF-8 text (or the Hebrew Windows code page). Rows become students through
  // Core.fromRows and go into the current document, replacing its list or
  // following it. Nothing is kept between imports.
  //
  // This text is joined into the editor's function: it uses the editor's
  // $, on, X, named, save, shown, roomFor and MAX_STUDENTS, and Base and Core.

  //====================================================================
  // Spreadsheet reading: bytes in, rows out; touches no page state
  //====================================================================

  var XL_NOT_ZIP = "הקובץ לא נראה כמו קובץ אקסל תקין.";
  var XL_NO_SHEET = "לא נמצא גיליון בקובץ.";
  var XL_FAILED = "לא הצלחנו לקרוא את הקובץ.";
  var XL_STRINGS = "xl/sharedStrings.xml";
  var XL_BOOK = "xl/workbook.xml";
  var XL_BOOK_RELS = "xl/_rels/workbook.xml.rels";
  var XL_SHEET = /^xl\/worksheets\/sheet[0-9]+\.xml$/;
  /** The last column a spreadsheet may have (XFD); a cell past it marks a damaged file. */
  var XL_MAX_COLUMN = 16384;

  /**
   * The rows of a chosen .xlsx file's first worksheet.
   * Fails with an Error whose message is for the user (see xlMessage).
   * @param {Blob} file
   * @returns {Promise<string[][]>}
   */
  function readXlsx(file) {
    return file.arrayBuffer().then(xlsxRows);
  }

  /**
   * The rows of the first worksheet of a workbook's bytes: the first tab of
   * the workbook that is a worksheet and not hidden, or, when the workbook's
   * own records do not name one, the worksheet entry whose name sorts first.
   * A row holds one text per column up to its last filled cell, with empty
   * texts in the gaps; rows keep the file's order, missing row numbers
   * leave no empty rows. Numbers and dates arrive as written (dates as day
   * counts).
   * @param {ArrayBuffer|Uint8Array} bytes
   * @returns {Promise<string[][]>}
   */
  function xlsxRows(bytes) {
    return unzip(bytes).then(function (entries) {
      var sheet = xlFirstSheet(entries);
      var strings = entries[XL_STRINGS] ? xlStrings(entries[XL_STRINGS]) : [];
      return xlSheetRows(xlParse(entries[sheet]), strings);
    });
  }

  /**
   * The entries of a ZIP container that a workbook needs: the shared
   * strings, the worksheets and the workbook's sheet list with its
   * relations, by name. Other entries are skipped without touching their
   * data. Sizes come from the central directory; no checksum is read.
   * Fails with XL_NOT_ZIP when there is no end record, and with a
   * platform error when the directory or compressed data is damaged.
   * @param {ArrayBuffer|Uint8Array} bytes
   * @returns {Promise<Object<string, Uint8Array>>}
   */
  function unzip(bytes) {
    return new Promise(function (resolve) {
      var u8 = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
      var dv = new DataView(u8.buffer, u8.byteOffset, u8.byteLength);
      var end = -1;
      for (var i = u8.length - 22; i >= 0; i--) {
        if (dv.getUint32(i, true) === 0x06054b50) { end = i; break; }
      }
      if (end < 0) throw xlError(XL_NOT_ZIP);
      var count = dv.getUint16(end + 10, true);
      var at = dv.getUint32(end + 16, true);
      var utf8 = new TextDecoder();
      var names = [];
      var parts = [];
      for (var k = 0; k < count; k++) {
        var method = dv.getUint16(at + 10, true);
        var size = dv.getUint32(at + 20, true);
        var n = dv.getUint16(at + 28, true);
        var local = dv.getUint32(at + 42, true);
        var name = utf8.decode(u8.subarray(at + 46, at + 46 + n));
        var next = at + 46 + n + dv.getUint16(at + 30, true) + dv.getUint16(at + 32, true);
        if (name === XL_STRINGS || name === XL_BOOK || name === XL_BOOK_RELS || XL_SHEET.test(name)) {
          var start = local + 30 + dv.getUint16(local + 26, true) + dv.getUint16(local + 28, true);
          var data = u8.subarray(start, start + size);
          names.push(name);
          parts.push(method === 0 ? data : inflateRaw(data));
        }
        at = next;
      }
      resolve(Promise.all(parts).then(function (done) {
        var entries = {};
        for (var j = 0; j < names.length; j++) entries[names[j]] = done[j];
        return entries;
      }));
    });
  }

  /** Raw deflate data (RFC 1951) inflated by the platform. */
  function inflateRaw(data) {
    var ds = new DecompressionStream("deflate-raw");
    var w = ds.writable.getWriter();
    // A failure shows in the readable side, which the caller awaits.
    w.write(data).catch(function () {});
    w.close().catch(function () {});
    return new Response(ds.readable).arrayBuffer().then(function (b) { return new Uint8Array(b); });
  }

  /**
   * An entry's bytes as an XML document, without the parts that `drop`
   * matches, if given; a document that is not well formed fails.
   */
  function xlParse(bytes, drop) {
    var text = new TextDecoder().decode(bytes);
    var doc = new DOMParser().parseFromString(drop ? text.replace(drop, "") : text, "application/xml");
    if (doc.getElementsByTagNameNS("http://www.w3.org/1999/xhtml", "parsererror").length) {
      throw new SyntaxError("not well-formed XML");
    }
    return doc;
  }

  /** The joined texts of every "t" element inside el: one string, formatted runs included. */
  function xlText(el) {
    var ts = el.getElementsByTagName("t");
    var s = "";
    for (var i = 0; i < ts.length; i++) s += ts[i].textContent;
    return s;
  }

  /**
   * The shared strings, numbered from 0 in document order. The runs' format
   * records (rPr) hold no text and are dropped before parsing: in files that
   * mark a font on every run they are most of the entry's elements, and the
   * parser's time goes by elements.
   */
  function xlStrings(bytes) {
    var si = xlParse(bytes, /<rPr>[\s\S]*?<\/rPr>/g).getElementsByTagName("si");
    var out = new Array(si.length);
    for (var i = 0; i < si.length; i++) out[i] = xlText(si[i]);
    return out;
  }

  /**
   * The name of the worksheet entry to read. REQUIRES: entries from unzip.
   * Fails with XL_NO_SHEET when there is no worksheet entry.
   */
  function xlFirstSheet(entries) {
    var sheets = Object.keys(entries).filter(function (n) { return XL_SHEET.test(n); }).sort();
    if (!sheets.length) throw xlError(XL_NO_SHEET);
    var tab = entries[XL_BOOK] && entries[XL_BOOK_RELS] ? xlFirstTab(entries) : "";
    return tab || sheets[0];
  }

  /**
   * The entry of the workbook's first visible tab that is a worksheet we
   * hold, or the empty string. The sheet list names each tab's entry
   * through a relation id; targets are relative to xl/ unless absolute.
   */
  function xlFirstTab(entries) {
    var rels = xlParse(entries[XL_BOOK_RELS]).getElementsByTagName("Relationship");
    var target = {};
    for (var i = 0; i < rels.length; i++) target[rels[i].getAttribute("Id")] = rels[i].getAttribute("Target") || "";
    var tabs = xlParse(entries[XL_BOOK]).getElementsByTagName("sheet");
    for (var j = 0; j < tabs.length; j++) {
      var state = tabs[j].getAttribute("state");
      if (state === "hidden" || state === "veryHidden") continue;
      var id = xlRelId(tabs[j]);
      var t = Object.prototype.hasOwnProperty.call(target, id) ? target[id] : "";
      var name = t.charAt(0) === "/" ? t.slice(1) : "xl/" + t.replace(/^\.\//, "");
      if (XL_SHEET.test(name) && entries[name]) return name;
    }
    return "";
  }

  /** The relation id of a sheet element: its namespaced attribute "id" (written r:id). */
  function xlRelId(el) {
    for (var i = 0; i < el.attributes.length; i++) {
      var a = el.attributes[i];
      if (a.localName === "id" && a.namespaceURI) return a.value;
    }
    return "";
  }

  /** The column of a cell reference such as "B7": letters in base 26, A = 0; none gives 0. */
  function xlColumn(ref) {
    var m = /^[A-Z]+/.exec(ref || "");
    var col = 0;
    if (m) for (var i = 0; i < m[0].length && col <= XL_MAX_COLUMN; i++) col = col * 26 + m[0].charCodeAt(i) - 64;
    if (col > XL_MAX_COLUMN) throw new RangeError("column past the last one");
    return Math.max(0, col - 1);
  }

  /** One row of texts per "row" element of a worksheet document. */
  function xlSheetRows(doc, strings) {
    var rowEls = doc.getElementsByTagName("row");
    var rows = [];
    for (var r = 0; r < rowEls.length; r++) {
      var cells = rowEls[r].getElementsByTagName("c");
      var row = [];
      for (var c = 0; c < cells.length; c++) {
        var cell = cells[c];
        var col = xlColumn(cell.getAttribute("r"));
        var type = cell.getAttribute("t");
        var v = cell.getElementsByTagName("v")[0];
        var value;
        if (type === "s" && v) {
          value = strings[v.textContent];
          if (typeof value !== "string") value = "";
        } else if (type === "inlineStr") {
          value = xlText(cell);
        } else {
          value = v ? v.textContent : "";
        }
        while (row.length < col) row.push("");
        row[col] = value;
      }
      rows.push(row);
    }
    return rows;
  }

  /** A failure whose message is written for the user. */
  function xlError(text) {
    var e = new Error(text);
    e.name = "ImportError";
    return e;
  }

  /** What the user is told about a failed read: our own message, else the general one. */
  function xlMessage(e) {
    return e && e.name === "ImportError" ? e.message : XL_FAILED;
  }

  //====================================================================
  // Putting students into the current document
  //====================================================================

  /** The button of a notice about students left out: it keeps the notice up for the longer time. */
  var IMPORT_NOTED = [{ label: "הבנתי", run: function () {} }];

  /**
   * A text file's characters: UTF-8 when the bytes are valid UTF-8, else the
   * Hebrew Windows code page, which is what Excel's plain "CSV" writes on a
   * Hebrew system. Valid UTF-8 is never read any other way.
   */
  function listText(buf) {
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(buf);
    } catch (e) {
      return new TextDecoder("windows-1255").decode(buf);
    }
  }

  /** Reads a chosen file, by its name's extension, and puts its students in. */
  function importFile(file) {
    if (/\.xlsx$/.test(String(file.name).toLowerCase())) {
      Base.busy("קוראים את קובץ האקסל...");
      readXlsx(file).then(function (rows) {
        Base.busy("");
        importRows(rows);
      }, function (e) {
        Base.busy("");
        Base.toast(xlMessage(e), null, true);
      });
      return;
    }
    // A text file that cannot be read at all changes nothing and shows nothing.
    file.arrayBuffer().then(function (buf) { importRows(Core.parseText(listText(buf))); }, function () {});
  }

  /**
   * Students from rows into the current document: at once when it has no
   * named student, else after the question whether they replace the list
   * or follow it. Cancelling changes nothing.
   */
  function importRows(rows) {
    var d = X();
    if (!d) return;
    var cuts = [];
    var fresh = Core.fromRows(rows, d, cuts);
    if (!fresh.length) {
      Base.toast("לא נמצאו שמות בקובץ.", null, true);
      return;
    }
    var have = named(d).length;
    if (!have) {
      importPut(d, [], fresh, cuts);
      return;
    }
    Base.ask("מה עושים עם הרשימה?", "יש כבר " + have + " תלמידים, ובקובץ יש " + fresh.length + ".",
      "🔁 להחליף", function () { importPut(d, [], fresh, cuts); },
      { label: "➕ להוסיף בסוף", run: function () { importPut(d, named(d), fresh, cuts); } });
  }

  /**
   * The document's list becomes keep and then fresh, up to MAX_STUDENTS:
   * saved at once and redrawn. Students that do not fit are not taken, and
   * the notice says how many and from which name on, so that the teacher
   * can put them into another document. A list that would make the store
   * too large to save is refused and the document keeps its list.
   */
  function importPut(d, keep, fresh, cuts) {
    var taken = fresh.slice(0, Math.max(0, MAX_STUDENTS - keep.length));
    if (!taken.length) {
      Base.toast("לא נטען אף תלמיד: ברשימה כבר יש " + keep.length + " תלמידים, ובמסמך אחד יש מקום ל-" +
        MAX_STUDENTS + " לכל היותר. אפשר לטעון את הקובץ למסמך נוסף.", IMPORT_NOTED, true);
      return;
    }
    var was = d.students;
    d.students = keep.concat(taken);
    if (!roomFor()) {
      d.students = was;
      return;
    }
    save(true);
    shown();
    var done = "✓ נטענו " + taken.length + " תלמידים." + cutText(cuts || []);
    var left = fresh.length - taken.length;
    var replaced = !keep.length && was.some(function (s) { return s.name; });
    var tell = function (text, actions, bad) {
      if (!replaced) {
        Base.toast(text, actions, bad);
        return;
      }
      removed(text, function () { d.students = was; }, actions, bad);
    };
    if (!left) {
      tell(done, null, !!(cuts && cuts.length));
      return;
    }
    var first = fresh[taken.length].name;
    tell(done + " במסמך אחד יש מקום ל-" + MAX_STUDENTS + " תלמידים לכל היותר, ולכן " +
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
  // Controls of the List tab's import row
  //====================================================================

  on("lImp", "click", function () {
    var chooser = $("lFile");
    chooser.value = "";
    chooser.click();
  });
  on("lFile", "change", function () {
    var file = this.files && this.files[0];
    if (file) importFile(file);
  });
