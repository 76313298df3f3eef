  // Core, rows: Rows of cells from typed, pasted and imported text, and the students
  // they make.

  // The members of Core this part gives, by name.
  function rowsMembers() {
    return {
      parseText: parseText,
      parseTable: parseTable,
      fromRows: fromRows,
      importColumns: importColumns,
      columnMeanings: columnMeanings,
      dateColumn: dateColumn,
      CELL_MAX: CELL_MAX,
      BOX_FIELDS: boxFields()
    };
  }

  //====================================================================
  // Import
  //====================================================================

  /**
   * Rows of cells from typed or pasted lines (the names box): lines at LF
   * (or CRLF); a line with a tab is split at tabs, any other at commas.
   * Quotes are letters. Cells are not trimmed.
   * @param {*} text
   * @returns {string[][]}
   */
  function parseText(text) {
    var s = asText(text);
    if (s.charCodeAt(0) === 0xfeff) s = s.slice(1);
    return s.split(/\r?\n/).map(function (line) {
      return line.split(line.indexOf('\t') >= 0 ? '\t' : ',');
    });
  }

  /**
   * Rows of cells from the text of a CSV, TSV or plain list file, as
   * spreadsheets write them (RFC 4180): one separator for the whole text,
   * the one found in its first lines (tab, semicolon or comma; see
   * `separator`); a field that begins with a double quote runs to the
   * next lone quote and may hold separators, line ends and doubled quotes
   * (one quote each); a quote inside an unquoted field is a letter (י"א).
   * Records end at LF or CRLF, and the text after the last line end is
   * one more record (so a final line end gives a last row ['']). A
   * leading byte-order mark is dropped. Cells are not trimmed.
   * @param {*} text
   * @returns {string[][]}
   */
  function parseTable(text) {
    var s = asText(text);
    if (s.charCodeAt(0) === 0xfeff) s = s.slice(1);
    var sep = separator(s);
    var rows = [];
    var row = [];
    var i = 0;
    var n = s.length;
    for (;;) {
      var field;
      if (s.charCodeAt(i) === 34) {
        // Quoted: up to the quote that is not doubled, then whatever stands
        // before the next separator or line end, as it is.
        field = '';
        var from = i + 1;
        for (;;) {
          var q = s.indexOf('"', from);
          if (q < 0) {
            field += s.slice(from);
            i = n;
            break;
          }
          field += s.slice(from, q);
          if (s.charCodeAt(q + 1) === 34) {
            field += '"';
            from = q + 2;
          } else {
            i = q + 1;
            break;
          }
        }
        var stop = fieldEnd(s, i, sep);
        field += s.slice(i, stop);
        i = stop;
      } else {
        var end = fieldEnd(s, i, sep);
        field = s.slice(i, end);
        i = end;
      }
      if (i < n && s.charAt(i) === sep) {
        row.push(field);
        i++;
        continue;
      }
      // A line end, or the end of the text.
      row.push(field);
      rows.push(row);
      row = [];
      if (i >= n) break;
      i += s.charCodeAt(i) === 13 ? 2 : 1;
    }
    return rows;
  }

  // Where the unquoted text from `i` ends: at the separator, at LF, or at
  // the CR of a CRLF (a lone CR stays in the field).
  function fieldEnd(s, i, sep) {
    var n = s.length;
    for (var k = i; k < n; k++) {
      var c = s.charAt(k);
      if (c === sep || c === '\n' || (c === '\r' && s.charAt(k + 1) === '\n')) return k;
    }
    return n;
  }

  var SEPARATORS = ['\t', ';', ','];

  /**
   * The separator of a delimited text: of tab, semicolon and comma, the
   * one outside quotes on the most of its first 20 lines, ties going to the
   * one that gives more of those lines the same number of fields, then to
   * the earlier in that order. A semicolon list whose names hold commas
   * ("כהן, משה;ה׳1") thus splits at semicolons, and a text with none of
   * them at commas (one column).
   */
  function separator(s) {
    var lines = [];
    var quoted = false;
    var line = '';
    for (var i = 0; i < s.length && lines.length < 20; i++) {
      var c = s.charAt(i);
      if (c === '"') quoted = !quoted;
      else if (!quoted && c === '\n') {
        lines.push(line);
        line = '';
      } else if (!quoted) {
        line += c;
      }
    }
    if (line) lines.push(line);
    var best = ',';
    var bestScore = [-1, -1];
    SEPARATORS.forEach(function (sep) {
      var counts = {};
      var having = 0;
      lines.forEach(function (l) {
        var k = l.split(sep).length - 1;
        if (k) having++;
        counts[k] = (counts[k] || 0) + 1;
      });
      var same = 0;
      Object.keys(counts).forEach(function (k) { if (k !== '0' && counts[k] > same) same = counts[k]; });
      if (having > bestScore[0] || (having === bestScore[0] && same > bestScore[1])) {
        best = sep;
        bestScore = [having, same];
      }
    });
    return bestScore[0] > 0 ? best : ',';
  }

  /**
   * Header words of columns an import leaves out: a serial number, and an
   * identity number while no field of FIELDS takes it (a field's words
   * come first; see `headMeaning`). Compared whole, case aside.
   */
  var SKIP_WORDS = ['מס', 'מס.', "מס'", 'מס׳', 'מספר', 'מס"ד', 'מס״ד', 'מספר סידורי', 'סידורי', "מס' סידורי", 'מס׳ סידורי',
    '#', 'no', 'no.', 'ת"ז', 'ת״ז', 'ת.ז', 'ת.ז.', 'תז', 'תעודת זהות', 'מספר זהות', 'id',
    'الرقم', 'رقم', 'م', 'الرقم التسلسلي', 'رقم الهوية', 'الهوية'];
  /** A cell of typed, pasted or imported rows is read as one line of at most this many units. */
  var CELL_MAX = 300;
  /** Rows searched for a header, from the first. */
  var HEADER_ROWS = 10;
  /** The subjects a document holds at most (Core.doc keeps this many). */
  var IMPORT_SUBJECTS_MAX = docField('subjects').max;

  // A header cell as compared: one line, lower case, without a closing colon.
  function headWord(c) {
    return clean(c, CELL_MAX).toLowerCase().replace(/\s*:$/, '');
  }

  // The subjects a report reads grades into; null for anything else.
  function importSubjects(d) {
    var o = obj(d);
    return o.kind === 'report' && Array.isArray(o.subjects) ? o.subjects.map(obj) : null;
  }

  // What a header word names: a field key, a part of a field ('first',
  // 'family'), 'skip', 'sub:<id>' for a subject of the document, or '' for
  // nothing. A subject's name comes first, then a field's words, its parts'
  // words, and the words of columns left out.
  function headMeaning(word, subs) {
    if (!word) return '';
    for (var j = 0; subs && j < subs.length; j++) {
      if (typeof subs[j].id === 'string' && clean(subs[j].name, SUBJECT_NAME_MAX).toLowerCase() === word) return 'sub:' + subs[j].id;
    }
    var found = '';
    FIELDS.forEach(function (f) {
      if (!found && named(f.words, word)) found = f.key;
    });
    FIELDS.forEach(function (f) {
      eachPart(f, function (m, part) { if (!found && named(part.words, word)) found = m; });
    });
    return found || (named(SKIP_WORDS, word) ? 'skip' : '');
  }

  function named(words, word) {
    for (var k = 0; k < words.length; k++) if (words[k].toLowerCase() === word) return true;
    return false;
  }

  // Calls back with (meaning, part) for each part of the field `f`, in order.
  function eachPart(f, back) {
    var parts = f.parts || {};
    Object.keys(parts).forEach(function (m) { back(m, parts[m]); });
  }

  // The field whose part the meaning `m` is, else null.
  function partOf(m) {
    for (var i = 0; i < FIELDS.length; i++) {
      if (FIELDS[i].parts && has(FIELDS[i].parts, m)) return FIELDS[i];
    }
    return null;
  }

  // The field whose key is `key`, else null.
  function fieldOf(key) {
    for (var i = 0; i < FIELDS.length; i++) if (FIELDS[i].key === key) return FIELDS[i];
    return null;
  }

  // Whether a column of the meaning `m` is read into a document that has
  // the subjects `subs` (a report) or none (null: a certificate, which
  // reads the names-box fields and their parts only).
  function readInto(m, subs) {
    var f = fieldOf(m) || partOf(m);
    return !f || !!subs || isBox(f.key) || f.all === true;
  }

  /**
   * The meanings a column of an imported table may be given for the
   * document `d`, each one `fromRows` reads into it, in the order a chooser
   * offers them: every names-box field followed by its parts, then for a
   * report every other field but the grades and 'sub:<id>' for each of its
   * subjects that has a name; the fields every document reads (`all`)
   * come right after the names-box fields. 'skip' and a report's 'new:<name>' (a header
   * read as a subject to add) are the caller's to offer.
   * @param {*} d
   * @returns {string[]}
   */
  function columnMeanings(d) {
    var subs = importSubjects(d);
    var out = [];
    boxFields().forEach(function (f) {
      out.push(f.key);
      eachPart(f, function (m) { out.push(m); });
    });
    FIELDS.forEach(function (f) {
      if (f.all === true && !isBox(f.key)) out.push(f.key);
    });
    if (!subs) return out;
    FIELDS.forEach(function (f) {
      if (f.rule !== 'grades' && !isBox(f.key) && f.all !== true) out.push(f.key);
    });
    subs.forEach(function (s) {
      if (typeof s.id === 'string' && clean(s.name, SUBJECT_NAME_MAX)) out.push('sub:' + s.id);
    });
    return out;
  }

  /**
   * How rows map to students: `at`, the header row (-1 when there is none),
   * and `cols`, one meaning per column: a field key of FIELDS, a part of a
   * field ('first' and 'family', joined into the name in that order), 'skip', 'sub:<id>' (a grade of the document's subject) or, for
   * a report, 'new:<name>' (a subject the document lacks; `fromRows` reads
   * it into the document's subject of that name, if it has one by then).
   *
   * The header is the first of the first 10 rows in which at least two
   * cells are, whole, header words of FIELDS (with their parts), of columns
   * left out (SKIP_WORDS) or names of
   * the document's subjects, or whose only filled cell is a name word; rows
   * above it are not read. A column headed by nothing known is, for a
   * report, a new subject named by its header unless it holds dates
   * (`dateColumn`), else left out; a column
   * with an empty header takes its names-box field when no column names
   * it; the second column naming the same thing is left out. Without a
   * header the names-box fields are read by their place, and for a report
   * the subjects in order after them, then the other fields; a first column
   * of whole numbers beside names is a serial number and is left out, the
   * others moving one place on. A certificate reads the names-box fields
   * (and the name's parts) only.
   * @param {*} rows
   * @param {*=} d
   * @returns {{at: number, cols: string[]}}
   */
  function importColumns(rows, d) {
    var input = Array.isArray(rows) ? rows : [];
    var subs = importSubjects(d);
    var width = 0;
    for (var r = 0; r < input.length; r++) if (Array.isArray(input[r])) width = Math.max(width, input[r].length);
    for (var h = 0; h < Math.min(HEADER_ROWS, input.length); h++) {
      var heads = Array.isArray(input[h]) ? input[h].map(headWord) : [];
      var known = 0;
      var filled = heads.filter(function (w) { return w; });
      heads.forEach(function (w) { if (headMeaning(w, subs)) known++; });
      if (known >= 2 || (filled.length === 1 && headMeaning(filled[0], subs) === FIELDS[0].key)) {
        return { at: h, cols: headerMeanings(heads, width, subs, input, h) };
      }
    }
    return { at: -1, cols: placeMeanings(input, width, subs) };
  }

  // The meanings of the columns of the header row `at` of `input` (its
  // cells as headWord gives them, `heads`).
  function headerMeanings(heads, width, subs, input, at) {
    var cols = [];
    var used = {};
    var added = subs ? subs.length : 0;
    for (var c = 0; c < width; c++) {
      var w = heads[c] || '';
      var m = headMeaning(w, subs);
      if (!readInto(m, subs)) m = 'skip';
      if (!m && w && subs && dateColumn(input, at, c)) m = 'skip';
      if (!m && w && subs && added < IMPORT_SUBJECTS_MAX) {
        m = 'new:' + clean(w, SUBJECT_NAME_MAX);
        added++;
      }
      if (used[m] && m !== 'skip') m = 'skip';
      if (m) used[m] = true;
      cols.push(m || (w ? 'skip' : ''));
    }
    boxFields().forEach(function (f) {
      var taken = used[f.key];
      eachPart(f, function (part) { if (used[part]) taken = true; });
      if (!taken && f.box < width && cols[f.box] === '') {
        cols[f.box] = f.key;
        used[f.key] = true;
      }
    });
    return cols.map(function (m) { return m || 'skip'; });
  }

  /** A cell shown as a date: day, month and year (or year, month, day), maybe with a time. */
  var DATE_CELL = /^(\d{1,2}[./-]\d{1,2}[./-](\d{2}|\d{4})|\d{4}-\d{1,2}-\d{1,2})(\s+\d{1,2}:\d{2}(:\d{2})?)?$/;

  /**
   * Whether column `c` of the rows after the header row `at` holds dates:
   * it has a filled cell, and every filled one is a date as spreadsheets
   * show them (a birth date, a day of joining). Such a column is no
   * subject, whatever its header says.
   * @param {*} rows
   * @param {number} at
   * @param {number} c
   * @returns {boolean}
   */
  function dateColumn(rows, at, c) {
    var input = Array.isArray(rows) ? rows : [];
    var dates = 0;
    for (var r = Math.max(0, (at | 0) + 1); r < input.length; r++) {
      var cell = Array.isArray(input[r]) ? clean(input[r][c], CELL_MAX) : '';
      if (!cell) continue;
      if (!DATE_CELL.test(cell)) return false;
      dates++;
    }
    return dates > 0;
  }

  function isBox(key) {
    return boxFields().some(function (f) { return f.key === key; });
  }

  // The meanings by place, for rows without a header; a field every
  // document reads (`all`) is read from a named column only.
  function placeMeanings(input, width, subs) {
    var shift = serialFirst(input) ? 1 : 0;
    var cols = [];
    for (var i = 0; i < shift; i++) cols.push('skip');
    boxFields().forEach(function (f) { cols[shift + f.box] = f.key; });
    var at = shift + boxFields().length;
    if (subs) {
      FIELDS.forEach(function (f) {
        if (f.rule === 'grades') {
          subs.forEach(function (s) {
            cols[at++] = typeof s.id === 'string' ? 'sub:' + s.id : 'skip';
          });
        } else if (!isBox(f.key) && f.all !== true) {
          cols[at++] = f.key;
        }
      });
    }
    var out = [];
    for (var c = 0; c < Math.max(width, cols.length); c++) out.push(cols[c] || 'skip');
    return out.slice(0, Math.max(width, shift + boxFields().length));
  }

  // Whether the first column is a serial number: every filled first cell a
  // whole number, and some row with text beside it that is not one.
  function serialFirst(input) {
    var numbers = 0;
    var names = 0;
    for (var r = 0; r < input.length; r++) {
      var row = Array.isArray(input[r]) ? input[r] : [];
      var a = clean(row[0], CELL_MAX);
      if (!a) continue;
      if (!/^\d{1,6}\.?$/.test(a)) return false;
      numbers++;
      var b = clean(row[1], CELL_MAX);
      if (b && !/^[\d.,]+$/.test(b)) names++;
    }
    return numbers > 0 && names > 0;
  }

  /**
   * New students from rows, their fields by the columns' meanings (`plan`,
   * as `importColumns` gives it; when absent, `importColumns(rows, d)`).
   * Rows up to the header are not read; a row without a name (nor first
   * or family name) gives no student. A name column's cell is the name;
   * when it is empty, the first and family names joined. Cells are read as
   * one line each (at most CELL_MAX units), then through the field rules;
   * an empty cell leaves its field or grade out. A grade of 'new:<name>'
   * goes to the document's subject of that name, if it has one. The
   * document is only read. A value longer than its field takes is cut at
   * a word (`cutWords`), and `cuts`, when given, gets {name, label, rest}
   * for each such cut.
   * @param {*} rows
   * @param {*=} d
   * @param {Array<{name: string, label: string, rest: string}>=} cuts
   * @param {{at: number, cols: string[]}=} plan
   * @param {Array<{name: string, label: string, value: string}>=} unknown
   *   gets, when given, each cell its field does not read (a gender that is
   *   neither), which leaves the field unset.
   * @returns {Student[]}
   */
  function fromRows(rows, d, cuts, plan, unknown) {
    var input = Array.isArray(rows) ? rows : [];
    var subs = importSubjects(d);
    var p = plan && Array.isArray(plan.cols) ? plan : importColumns(input, d);
    var cols = readColumns(p.cols, subs);
    var out = [];
    var told = Array.isArray(cuts) ? cuts : [];
    var unread = Array.isArray(unknown) ? unknown : [];
    for (var r = Math.max(0, (p.at | 0) + 1); r < input.length; r++) {
      if (!Array.isArray(input[r])) continue;
      var cells = input[r].map(function (c) { return clean(c, CELL_MAX); });
      var st = readRow(cells, cols, subs, told, unread);
      if (st) out.push(st);
    }
    return out;
  }

  // Meanings as {fields: [[key, column]], parts: {meaning: column},
  // grades: [[subject id, column]]}; of a part, the first column counts.
  function readColumns(meanings, subs) {
    var cols = { fields: [], parts: {}, grades: [] };
    meanings.forEach(function (m, c) {
      m = asText(m);
      if (partOf(m)) {
        if (readInto(m, subs) && !has(cols.parts, m)) cols.parts[m] = c;
      } else if (m.indexOf('sub:') === 0 || m.indexOf('new:') === 0) {
        if (!subs) return;
        var id = m.slice(4);
        var sub = m.charAt(0) === 's' ? byId(subs, id) : null;
        if (!sub) {
          var name = clean(id, SUBJECT_NAME_MAX).toLowerCase();
          for (var i = 0; !sub && i < subs.length; i++) {
            if (m.charAt(0) === 'n' && clean(subs[i].name, SUBJECT_NAME_MAX).toLowerCase() === name) sub = subs[i];
          }
        }
        if (sub && typeof sub.id === 'string') cols.grades.push([sub.id, c]);
      } else {
        var f = fieldOf(m);
        if (f && f.rule !== 'grades' && readInto(m, subs)) cols.fields.push([f.key, c]);
      }
    });
    return cols;
  }

  // A student of a row's cells (each one line, cut at CELL_MAX), through the
  // field rules, or null when the row leaves the name (the first field)
  // empty; a field whose cell is empty takes its parts joined. What is too
  // long for its field is cut at a word and told in `cuts`; a cell its
  // field cannot read (see FIELDS' `read`) is told in `unknown`.
  function readRow(cells, cols, subs, cuts, unknown) {
    var v = {};
    var name = '';
    var unread = [];
    var fit = function (text, max, label) {
      var kept = cutWords(text, max);
      if (kept.length < text.length) cuts.push({ name: name, label: label, rest: text.slice(kept.length).trim() });
      return kept;
    };
    // The grades after the other fields, so that what a cut tells names
    // the student and goes in the order of the row's texts.
    var gradeFields = FIELDS.filter(function (f) { return f.rule === 'grades'; });
    FIELDS.forEach(function (f) {
      if (f.rule === 'grades') return;
      cols.fields.forEach(function (c) {
        if (c[0] !== f.key || !cells[c[1]]) return;
        if (!f.read) return put(v, f.key, fit(cells[c[1]], f.max, f.label));
        var value = f.read(cells[c[1]]);
        if (value === null) unread.push({ name: '', label: f.label, value: cells[c[1]] });
        else put(v, f.key, value);
      });
      if (!v[f.key]) {
        var whole = [];
        eachPart(f, function (m) { if (has(cols.parts, m) && cells[cols.parts[m]]) whole.push(cells[cols.parts[m]]); });
        if (whole.length) put(v, f.key, fit(whole.join(' '), f.max, f.label));
      }
      if (f === FIELDS[0]) name = v[f.key] || '';
    });
    if (!name) return null;
    unread.forEach(function (u) { u.name = name; unknown.push(u); });
    gradeFields.forEach(function (f) { put(v, f.key, rowGrades(cells, cols, subs, f, fit)); });
    return student(v);
  }

  // The grades of a row's cells, for the grades field `f`.
  function rowGrades(cells, cols, subs, f, fit) {
    var out = {};
    cols.grades.forEach(function (c) {
      if (!cells[c[1]]) return;
      var sub = byId(subs || [], c[0]);
      put(out, c[0], fit(cells[c[1]], f.max, sub ? clean(sub.name, SUBJECT_NAME_MAX) : ''));
    });
    return out;
  }

  // The fields of the names box, by their place in a line.
  function boxFields() {
    return FIELDS.filter(function (f) { return typeof f.box === 'number'; }).sort(function (a, b) {
      return a.box - b.box;
    });
  }
