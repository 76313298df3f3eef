// Core: Mirvalet's page engine. The data model of the user's work and its
// normalisation, Hebrew and civil dates, certificate and report pages, the
// print kit, and the import of rows into students.
//
// One object, built once when the script loads; it keeps no state between
// calls, so the editor and the print kit page may call any member at any
// time. Every normalising member is total: any input gives a valid value,
// never an exception. Pages are HTML text for a right-to-left document;
// `fit` then sets drawn pages that cannot hold their content tighter, in
// the browser that shows them.
var Core = (function () {
  'use strict';

  /**
   * Every record below may also hold members this version does not know
   * (written by a newer one): normalisation keeps them, after the known
   * fields, as they are.
   * @typedef {{name: string, role: string, pic?: string}} Sig
   * @typedef {{id: string, name: string}} Subject
   * @typedef {{id: string, name: string, cls: string,
   *   grades: Object<string, string>, note: string}} Student
   * @typedef {{id: string, kind: string, name: string, inst: string,
   *   logo: string, title: string, lead: string, body: string,
   *   dateMode: string, dateText: string, place: string, theme: string,
   *   frame: string, font: string, orient: string, seal: boolean,
   *   sigs: Sig[], year: string, scale: string, noteLabel: string,
   *   subjects: Subject[], students: Student[], stamp?: string}} Doc
   * @typedef {{docs: Doc[], cur: string}} Store
   * @typedef {{doc?: *, only?: (string|null), now?: (number|string)}} Job
   * A print job's pages: `css` is the whole style sheet, `faces` its
   * @font-face rules (fontCSS of the document's font) and `rules` the rest,
   * css being faces + '\n' + rules.
   * @typedef {{title: string, css: string, faces: string, rules: string, body: string, pages: number}} Kit
   */

  var api = {
    esc: esc,
    clean: clean,
    cutWords: cutWords,
    num: num,
    uid: uid,
    byId: byId,
    THEMES: null,
    FRAMES: null,
    FONTS: null,
    fontCSS: fontCSS,
    fontsReady: fontsReady,
    useFaces: useFaces,
    showPages: showPages,
    WORDS: null,
    PRESETS: null,
    FIELDS: null,
    BOX_FIELDS: null,
    BLOCKS: null,
    VERSION: 1,
    doc: doc,
    drawn: drawn,
    student: student,
    subject: subject,
    sig: sig,
    blank: blank,
    normalize: normalize,
    sample: sample,
    fill: fill,
    heDate: heDate,
    heYear: heYear,
    dateText: dateText,
    parseText: parseText,
    parseTable: parseTable,
    fromRows: fromRows,
    importColumns: importColumns,
    kitParts: kitParts,
    pageCSS: pageCSS,
    people: people,
    unpack: unpack,
    fit: fit,
    fitKit: fitKit,
    fitNotice: notice,
    CREDIT: ''
  };

  //====================================================================
  // Option tables
  //====================================================================

  /** Colours of each theme, in the order the editor offers them. */
  var THEMES = {
    navy: { label: 'כחול וזהב', main: '#0b2a6b', accent: '#c39234', paper: '#fffdf7' },
    royal: { label: 'כחול', main: '#1d4fb8', accent: '#7aa6f0', paper: '#ffffff' },
    green: { label: 'ירוק וזהב', main: '#17603e', accent: '#c39a2c', paper: '#fffef8' },
    wine: { label: 'בורדו', main: '#7b1630', accent: '#c8963a', paper: '#fffaf6' },
    brown: { label: 'חום', main: '#5a3518', accent: '#b9873f', paper: '#fffaf1' },
    teal: { label: 'טורקיז', main: '#0d6f72', accent: '#e0a63a', paper: '#f8ffff' },
    black: { label: 'שחור לבן', main: '#151515', accent: '#777777', paper: '#ffffff' }
  };

  /** Frame key to label. */
  var FRAMES = {
    classic: 'קלאסית',
    ornate: 'מעוטרת',
    band: 'פס רחב',
    modern: 'מודרנית',
    simple: 'פשוטה'
  };

  /**
   * Font key to the CSS family list of the pages: the face built into the
   * program first (see FACES), then what a system may have in its place
   * (the Word file names the first only).
   */
  var FONTS = {
    classic: "'Frank Ruhl Libre', David, 'Times New Roman', serif",
    modern: "Heebo, 'Segoe UI', Arial, sans-serif",
    bold: "'Assistant ExtraBold', 'Arial Black', 'Segoe UI', Arial, sans-serif"
  };

  /**
   * The faces built into the program, per font key: the family, and for
   * each weight the pages use (400, 700, 800) the weight of the file it is
   * drawn from. The program serves each file, Hebrew and Latin subsets, at
   * /fonts/<file>-<subset>-<weight>-normal.woff2. The bold choice is
   * Assistant's two heaviest weights standing in for all three: as heavy
   * as a black face, and narrow enough that the fullest pages still fit.
   */
  var FACES = {
    classic: { family: 'Frank Ruhl Libre', file: 'frank-ruhl-libre', weights: { 400: 400, 700: 700, 800: 800 } },
    modern: { family: 'Heebo', file: 'heebo', weights: { 400: 400, 700: 700, 800: 800 } },
    bold: { family: 'Assistant ExtraBold', file: 'assistant', weights: { 400: 700, 700: 800, 800: 800 } }
  };

  // The face of every page's credit line, whatever the document's font.
  var CREDIT_FACE = FACES.modern;

  // The characters of each subset, as the font packages split them, the
  // Hebrew one with the space, hyphen-minus and no-break space that its
  // files hold too. Its rules come last, so they are asked first for what
  // both subsets hold: a line of Hebrew words is set from one file, not
  // split into a run per word and per space (each a font change in a PDF).
  var SUBSETS = {
    latin: 'U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,' +
      'U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD',
    hebrew: 'U+0020,U+002D,U+00A0,U+0307-0308,U+0590-05FF,U+200C-2010,U+20AA,U+25CC,U+FB1D-FB4F'
  };

  /**
   * The @font-face rules of a font key's built-in face (classic for an
   * unknown key), and of the credit line's face at 400. The addresses are
   * the program's own, so they load the same in the editor's preview, the
   * print window and a PDF run.
   * @param {*} key
   * @returns {string}
   */
  function fontCSS(key) {
    return faceRules(key).map(function (r) {
      return "@font-face{font-family:'" + r.family + "';font-style:normal;font-weight:" + r.weight +
        ";font-display:block;src:url(" + r.url + ") format('woff2');unicode-range:" + SUBSETS[r.subset] + '}';
    }).join('\n');
  }

  // One entry per @font-face rule of fontCSS(key): family, weight, subset
  // and the address of its file.
  function faceRules(key) {
    var f = FACES[pick(key, FACES, 'classic')];
    var faces = [];
    if (f !== CREDIT_FACE) faces.push([CREDIT_FACE, '400']);
    Object.keys(f.weights).forEach(function (w) { faces.push([f, w]); });
    var out = [];
    faces.forEach(function (fw) {
      Object.keys(SUBSETS).forEach(function (sub) {
        out.push({ family: fw[0].family, weight: fw[1], subset: sub,
          url: '/fonts/' + fw[0].file + '-' + sub + '-' + fw[0].weights[fw[1]] + '-normal.woff2' });
      });
    });
    return out;
  }

  // The families of the built-in faces, for telling their rules apart
  // from any other in a document's font set.
  var FAMILIES = Object.keys(FACES).map(function (k) { return FACES[k].family; });

  /**
   * Resolves when every built-in face the document's style sheets declare
   * has loaded or failed to, so that measuring its pages measures the
   * printed face and never a fallback. Each face is asked for by name
   * before anything lays the document out, so the loads do not wait for
   * a layout to need them, and pages put in once it resolves are laid out
   * once, in their faces; a face that cannot load leaves its fallback, as
   * the page would print it.
   * @param {Document} d
   * @returns {Promise<void>}
   */
  function fontsReady(d) {
    // Not d.fonts.ready yet: reading it while no face is loading lays the
    // whole document out, in the fallbacks, before a face is asked for.
    if (!d || !d.fonts || !('ready' in d.fonts)) return Promise.resolve();
    var loads = [];
    // Walked, not given a callback: the preview's frame runs no scripts.
    var all = d.fonts.values ? d.fonts.values() : null;
    for (var n = all && all.next(); n && !n.done; n = all.next()) {
      var face = n.value;
      var family = String(face.family).replace(/^["']|["']$/g, '');
      if (FAMILIES.indexOf(family) >= 0 && face.status === 'unloaded') loads.push(face.load().catch(function () {}));
    }
    return Promise.all(loads).then(function () {
      if (d.body) void d.body.offsetHeight;
      return d.fonts.ready;
    }).then(function () {});
  }

  // The ids of the style elements showPages keeps in its document.
  var FACES_ID = 'mvFaces', RULES_ID = 'mvRules';

  // The style element of `d` that holds the faces' rules: made, with the
  // document around it, on first use. The document is written anew (as
  // standards mode, right to left) only then.
  function facesSheet(d) {
    var sheet = d.getElementById(FACES_ID);
    if (sheet) return sheet;
    d.open();
    d.write('<!doctype html><html dir="rtl" lang="he"><head><meta charset="utf-8"><style id="' + FACES_ID +
      '"></style><style id="' + RULES_ID + '"></style></head><body></body></html>');
    d.close();
    return d.getElementById(FACES_ID);
  }

  // Puts @font-face rules into d's faces sheet unless they are there
  // already: faces that stay loaded need no loading again.
  function holdFaces(d, css) {
    var sheet = facesSheet(d);
    if (sheet.textContent !== css) sheet.textContent = css;
  }

  /**
   * Gives document `d`, which runs no script of its own (the editor's
   * preview frame), the faces of a font key and starts loading them, so
   * that pages showPages puts there later find them loaded. The faces stay
   * while the key's faces are the same, loaded once; another key's
   * replace them. On its first use `d` is written anew as an empty page.
   * @param {Document} d
   * @param {*} key
   * @returns {Promise<void>} as fontsReady(d)
   */
  function useFaces(d, key) {
    holdFaces(d, fontCSS(key));
    return fontsReady(d);
  }

  /**
   * Shows a kit's pages in `d` (as useFaces), in place of what it showed:
   * the kit's faces as useFaces keeps them, its other rules and its pages
   * put in anew. Fit them with fit(d.body).
   * @param {Document} d
   * @param {Kit} kit
   */
  function showPages(d, kit) {
    holdFaces(d, kit.faces);
    d.getElementById(RULES_ID).textContent = kit.rules;
    d.body.innerHTML = kit.body;
  }

  /** Verbal grades, best first: suggestions only, any text is a grade. */
  var WORDS = ['מצוין', 'טוב מאוד', 'טוב', 'כמעט טוב', 'מספיק', 'לא מספיק'];

  /**
   * A student's fields after its id, in their saved order; every reader of
   * a student (normalisation, the names box, the grid, import, the Word
   * description) goes by this table, so a new field is one entry here.
   * - `key`: the member of the record.
   * - `rule`: 'line' one line of text, 'text' text with line breaks,
   *   'grades' the object from subject id to grade text (at most
   *   GRADES_MAX keys), whose values `max` limits.
   * - `max`: the length limit in UTF-16 units.
   * - `label`: its Hebrew name (column heading, the report's student line);
   *   `title`, when given, is the document field whose text heads it
   *   instead; `short`, when given, its name where the heading is in view
   *   (a grid cell's accessible label).
   * - `words`: header words of an imported table that name its column
   *   (compared whole, case aside).
   * - `box`: its place in a line of the names box ("name, class"), from 0.
   */
  var FIELDS = [
    { key: 'name', rule: 'line', max: 70, label: 'שם התלמיד', short: 'שם', words: ['שם', 'שמות', 'שם התלמיד', 'שם תלמיד', 'תלמיד', 'שם מלא', 'name'], box: 0 },
    { key: 'cls', rule: 'line', max: 30, label: 'כיתה', words: ['כיתה', 'class'], box: 1 },
    { key: 'grades', rule: 'grades', max: 30, label: 'ציונים', words: [] },
    { key: 'note', rule: 'text', max: 900, label: 'הערה', title: 'noteLabel', words: ['הערה', 'הערות', 'note'] }
  ];
  var GRADES_MAX = 40;

  /**
   * The version of the saved work's format, its top-level member "v" (a
   * store without one is version 1). A version that only adds members or
   * option values keeps it, since every version keeps what it does not
   * know; one that widens a known limit raises it.
   */
  var VERSION = 1;

  /**
   * Document presets: icon, label, kind, and in `fields` the document
   * fields the preset sets (every other field takes the document default).
   */
  var PRESETS = {
    excel: {
      icon: '🏆', label: 'תעודת הצטיינות', kind: 'cert',
      fields: {
        title: 'תעודת הצטיינות',
        lead: 'מוענקת בזאת לתלמיד היקר',
        body: 'על התמדה נפלאה בלימוד, מידות טובות והשתתפות פעילה בכיתה.\nיישר כח, והמשך לעלות ולהצליח!',
        seal: true
      }
    },
    thanks: {
      icon: '🤝', label: 'תעודת הוקרה', kind: 'cert',
      fields: {
        title: 'תעודת הוקרה',
        lead: 'מוגשת בהוקרה ובהערכה ל',
        body: 'על העזרה המסורה והנאמנה, ועל הרצון הטוב לתת מעצמך למען הכלל.\nתודה מקרב לב!',
        theme: 'green',
        frame: 'ornate'
      }
    },
    finish: {
      icon: '📜', label: 'תעודת סיום', kind: 'cert',
      fields: {
        title: 'תעודת סיום',
        lead: 'מוענקת בזאת ל',
        body: 'לרגל סיום הלימוד בהצלחה רבה.\nיהי רצון שתזכה להמשיך ולעלות מעלה מעלה.',
        theme: 'wine',
        frame: 'band'
      }
    },
    part: {
      icon: '⭐', label: 'תעודת השתתפות', kind: 'cert',
      fields: {
        title: 'תעודת השתתפות',
        lead: 'ניתנת בזאת ל',
        body: 'על השתתפות פעילה ומכובדת.',
        theme: 'royal',
        frame: 'modern',
        seal: false
      }
    },
    report: {
      icon: '📋', label: 'הערכה עם ציונים', kind: 'report',
      fields: { title: 'הערכה שנתית', lead: '', body: '' }
    },
    half: {
      icon: '🗒️', label: 'הערכת מחצית', kind: 'report',
      fields: { title: 'הערכת מחצית א׳', lead: '', body: '', theme: 'teal' }
    }
  };

  var DATE_MODES = { heb: 1, greg: 1, both: 1, none: 1, custom: 1 };
  var KINDS = { cert: 1, report: 1 };
  var ORIENTS = { land: 1, port: 1 };
  var SCALES = { words: 1, num: 1 };

  var SAMPLE_INST = 'תלמוד תורה לדוגמה';
  var SAMPLE_SIGS = [
    { name: 'הרב ישראל ישראלי', role: 'המלמד' },
    { name: 'הרב יעקב יעקבי', role: 'המנהל' }
  ];
  var SAMPLE_CLASS = 'ג׳1';
  var SAMPLE_SUBJECTS = ['חומש', 'משנה', 'דינים', 'קריאה', 'חשבון', 'לשון', 'התנהגות'];
  var SAMPLE_STUDENTS = [
    { name: 'משה כהן', grades: ['מצוין', 'מצוין', 'טוב מאוד', 'מצוין', 'טוב מאוד', 'מצוין', 'מצוין'] },
    { name: 'יוסף לוי', grades: ['טוב מאוד', 'מצוין', 'מצוין', 'טוב מאוד', 'טוב', 'טוב מאוד', 'מצוין'] },
    { name: 'אברהם פרידמן', grades: ['מצוין', 'טוב מאוד', 'טוב מאוד', 'מצוין', 'מצוין', 'טוב', 'טוב מאוד'] }
  ];
  var SAMPLE_NOTE = '{שם} היקר, ראינו השנה התמדה יפה ורצון אמיתי לדעת. המשך כך, ובעזרת ה׳ תעלה ותצליח!';

  /** The credit line printed at the foot of every page. */
  var CREDIT = 'הופק בתוכנה החינמית "Mirvalet" של Orenbrook · ' + makerHost();

  api.THEMES = THEMES;
  api.FRAMES = FRAMES;
  api.FONTS = FONTS;
  api.WORDS = WORDS;
  api.PRESETS = PRESETS;
  api.FIELDS = FIELDS;
  /** The fields of a line of the names box, in their order there ("name, class"). */
  api.BOX_FIELDS = boxFields();
  api.VERSION = VERSION;
  api.CREDIT = CREDIT;

  //====================================================================
  // Text and value rules
  //====================================================================

  var CTRL_KEEP_WS = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u200E\u200F\u202A-\u202E]/g;
  var CTRL_ALL = /[\u0000-\u001F\u200E\u200F\u202A-\u202E]/g;
  var PICTURE = /^data:image\/(png|jpeg|jpg|webp|gif);base64,/;
  var PICTURE_MAX = 3000000;

  /**
   * A text with control characters and direction marks removed (tab, line
   * feed and carriage return kept), cut to `max` units (200 when 0 or
   * absent). Anything that is not a text gives ''.
   * @param {*} v
   * @param {number=} max
   * @returns {string}
   */
  function str(v, max) {
    if (typeof v !== 'string') return '';
    return cut(v.replace(CTRL_KEEP_WS, ''), max || 200);
  }

  /**
   * One line of text: controls and direction marks become blanks, runs of
   * white space one blank, the ends trimmed, then cut to `max` units (80
   * when 0 or absent). Nothing gives ''; a number gives its digits.
   * @param {*} v
   * @param {number=} max
   * @returns {string}
   */
  function clean(v, max) {
    var s = asText(v).replace(CTRL_ALL, ' ').replace(/\s+/g, ' ').trim();
    return cut(s, max || 80);
  }

  /**
   * `text` cut to at most `max` units, at the last blank within reach when
   * there is one (a word is split only when it alone is too long), with
   * the blanks at the cut removed. For telling the teacher what a cut left
   * out: `text.slice(cutWords(text, max).length)` is the rest.
   * @param {string} text
   * @param {number} max
   * @returns {string}
   */
  function cutWords(text, max) {
    if (text.length <= max) return text;
    var head = text.slice(0, max + 1);
    var at = Math.max(head.lastIndexOf(' '), head.lastIndexOf('\n'), head.lastIndexOf('\t'));
    return (at > 0 ? text.slice(0, at) : cut(text, max)).replace(/[ \t]+$/, '');
  }

  // Cuts at `max` UTF-16 units. A cut through a surrogate pair would leave
  // half a character, which JSON readers outside the browser reject; the
  // half is dropped, so the result may be one unit shorter.
  function cut(s, max) {
    if (s.length <= max) return s;
    var c = s.charCodeAt(max - 1);
    return s.slice(0, c >= 0xd800 && c <= 0xdbff ? max - 1 : max);
  }

  /**
   * The value as a number clamped to [lo, hi]; `def` when the value is not
   * a finite number (texts of digits count as numbers, blank texts do not).
   * @param {*} v
   * @param {number} lo
   * @param {number} hi
   * @param {number} def
   * @returns {number}
   */
  function num(v, lo, hi, def) {
    var n = NaN;
    if (typeof v === 'number') n = v;
    else if (typeof v === 'string' && v.trim() !== '') n = Number(v);
    if (!isFinite(n)) return def;
    return n < lo ? lo : n > hi ? hi : n;
  }

  // Any value as text; nothing, and objects that cannot be written, as ''.
  function asText(v) {
    if (typeof v === 'string') return v;
    if (v == null) return '';
    try {
      return String(v);
    } catch (e) {
      return '';
    }
  }

  function bool(v, def) {
    return typeof v === 'boolean' ? v : def;
  }

  function pick(v, table, def) {
    return typeof v === 'string' && Object.prototype.hasOwnProperty.call(table, v) ? v : def;
  }

  /**
   * A new id: the time in base 36, then up to 6 random base-36 characters.
   * Ids made later sort after earlier ones by their beginning.
   * @returns {string}
   */
  function uid() {
    return Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
  }

  /**
   * The first record of `list` whose id is `id`, else null.
   * @param {*} list
   * @param {*} id
   * @returns {?Object}
   */
  function byId(list, id) {
    if (!Array.isArray(list)) return null;
    for (var i = 0; i < list.length; i++) {
      if (list[i] && list[i].id === id) return list[i];
    }
    return null;
  }

  function picture(v) {
    return typeof v === 'string' && v.length < PICTURE_MAX && PICTURE.test(v) ? v : '';
  }

  function obj(v) {
    return v !== null && typeof v === 'object' ? v : {};
  }

  function list(v, max) {
    return Array.isArray(v) ? v.slice(0, max) : [];
  }

  // Sets a member even when its name is "__proto__", which plain
  // assignment would swallow.
  function put(o, k, v) {
    if (k === '__proto__') {
      Object.defineProperty(o, k, { value: v, enumerable: true, writable: true, configurable: true });
    } else {
      o[k] = v;
    }
  }

  //====================================================================
  // Records
  //====================================================================

  // A value written by a newer version for an option of this one (a theme,
  // a frame, a kind, ...): a short text of letters, digits, '-', '_', '.'.
  var OPTION_WORD = /^[A-Za-z0-9_.-]{1,40}$/;

  // An option's value: one of the table's keys, or a newer version's value,
  // kept as stored and drawn as `def` (see `drawn`); anything else `def`.
  function opt(v, table, def) {
    return pick(v, table, null) !== null || (typeof v === 'string' && OPTION_WORD.test(v)) ? v : def;
  }

  // Copies onto `out` every own member of `from` that `out` lacks, in its
  // own order and as it is: what a newer version wrote survives this one.
  function keep(out, from) {
    if (from === null || typeof from !== 'object' || Array.isArray(from)) return out;
    var keys = Object.keys(from);
    for (var i = 0; i < keys.length; i++) {
      if (!Object.prototype.hasOwnProperty.call(out, keys[i])) put(out, keys[i], from[keys[i]]);
    }
    return out;
  }

  /**
   * @param {*} v
   * @returns {Sig}
   */
  function sig(v) {
    var o = obj(v);
    var out = { name: clean(o.name, 60), role: clean(o.role, 60) };
    // The signature's picture is a member only of signers that have had
    // one, so that a signer without stays as it was stored.
    if (has(o, 'pic')) out.pic = picture(o.pic);
    return keep(out, o);
  }

  function has(o, k) {
    return Object.prototype.hasOwnProperty.call(o, k);
  }

  /**
   * @param {*} v
   * @returns {Subject}
   */
  function subject(v) {
    var o = obj(v);
    return keep({ id: str(o.id, 30) || uid(), name: clean(o.name, 40) }, o);
  }

  // Grades: a new object of the input's first GRADES_MAX keys, so keys
  // that become equal after cutting keep the later value.
  function grades(g, max) {
    var out = {};
    if (g !== null && typeof g === 'object' && !Array.isArray(g)) {
      var keys = Object.keys(g).slice(0, GRADES_MAX);
      for (var i = 0; i < keys.length; i++) put(out, str(keys[i], 30), clean(g[keys[i]], max));
    }
    return out;
  }

  // A field's value by its rule in FIELDS.
  var FIELD_RULES = { line: clean, text: str, grades: grades };

  function field(f, v) {
    return (FIELD_RULES[f.rule] || str)(v, f.max);
  }

  /**
   * A student: its id, then the fields of FIELDS in their order.
   * @param {*} v
   * @returns {Student}
   */
  function student(v) {
    var o = obj(v);
    var out = { id: str(o.id, 30) || uid() };
    for (var i = 0; i < FIELDS.length; i++) put(out, FIELDS[i].key, field(FIELDS[i], o[FIELDS[i].key]));
    return keep(out, o);
  }

  /**
   * One document, its fields in their saved order, every field valid.
   * An option value of a newer version (kind, theme, frame, font, date
   * mode, orientation, scale) stays as stored; `drawn` gives what this
   * version draws for it.
   * @param {*} v
   * @returns {Doc}
   */
  function doc(v) {
    var o = obj(v);
    var isReport = o.kind === 'report';
    var out = {
      id: str(o.id, 30) || uid(),
      kind: opt(o.kind, KINDS, 'cert'),
      name: clean(o.name, 80) || (isReport ? 'הערכה' : 'תעודה'),
      inst: clean(o.inst, 90),
      logo: picture(o.logo),
      title: clean(o.title, 60) || (isReport ? 'הערכה שנתית' : 'תעודת הצטיינות'),
      lead: clean(o.lead, 80),
      body: str(o.body, 700),
      dateMode: opt(o.dateMode, DATE_MODES, 'heb'),
      dateText: clean(o.dateText, 60),
      place: clean(o.place, 40),
      theme: opt(o.theme, THEMES, 'navy'),
      frame: opt(o.frame, FRAMES, 'classic'),
      font: opt(o.font, FONTS, 'classic'),
      orient: opt(o.orient, ORIENTS, isReport ? 'port' : 'land'),
      seal: bool(o.seal, !isReport),
      sigs: list(o.sigs, 3).map(sig),
      year: clean(o.year, 60),
      scale: opt(o.scale, SCALES, 'words'),
      noteLabel: clean(o.noteLabel, 40) || 'הערה אישית',
      subjects: list(o.subjects, 30).map(subject),
      students: list(o.students, 300).map(student)
    };
    // The stamp's picture, as the signers' pictures: there only once chosen.
    if (has(o, 'stamp')) out.stamp = picture(o.stamp);
    return keep(out, o);
  }

  /**
   * A document as this version draws and edits it: a copy of `d` (a
   * normalised document) whose option values of a newer version are this
   * version's defaults (an unknown kind is a certificate). `d` is not
   * changed, so its stored values stay.
   * @param {Doc} d
   * @returns {Doc}
   */
  function drawn(d) {
    var o = obj(d);
    var isReport = o.kind === 'report';
    var known = {
      kind: isReport ? 'report' : 'cert',
      dateMode: pick(o.dateMode, DATE_MODES, 'heb'),
      theme: pick(o.theme, THEMES, 'navy'),
      frame: pick(o.frame, FRAMES, 'classic'),
      font: pick(o.font, FONTS, 'classic'),
      orient: pick(o.orient, ORIENTS, isReport ? 'port' : 'land'),
      scale: pick(o.scale, SCALES, 'words')
    };
    for (var k in known) if (known[k] !== o[k]) return keep(known, o);
    return o;
  }

  //====================================================================
  // Store
  //====================================================================

  /** @returns {Store} */
  function blank() {
    return { v: VERSION, docs: [], cur: '' };
  }

  /**
   * A whole store from anywhere (saved state, backup file). Its "v" is the
   * newer of the input's format version and this version's.
   * @param {*} v
   * @returns {Store}
   */
  function normalize(v) {
    if (v === null || typeof v !== 'object') return blank();
    var docs = list(v.docs, 200).map(doc);
    var cur = byId(docs, v.cur) ? v.cur : docs.length ? docs[0].id : '';
    var ver = typeof v.v === 'number' && Math.floor(v.v) === v.v && v.v > VERSION ? v.v : VERSION;
    return keep({ v: ver, docs: docs, cur: cur }, v);
  }

  /**
   * A sample document of a preset (the excellence certificate for an
   * unknown key), with the sample institution, signers and students.
   * @param {*} key
   * @returns {Doc}
   */
  function sample(key) {
    var p = PRESETS[pick(key, PRESETS, 'excel')];
    var d = { kind: p.kind, name: p.label, inst: SAMPLE_INST, sigs: SAMPLE_SIGS };
    for (var f in p.fields) d[f] = p.fields[f];
    if (p.kind !== 'report') {
      d.students = SAMPLE_STUDENTS.map(function (s) {
        return { name: s.name, cls: SAMPLE_CLASS };
      });
      return doc(d);
    }
    d.year = 'שנת הלימודים ' + heYear();
    d.noteLabel = 'דברי המלמד';
    d.subjects = SAMPLE_SUBJECTS.map(function (n) {
      return { name: n };
    });
    var r = doc(d);
    r.students = SAMPLE_STUDENTS.map(function (s) {
      var grades = {};
      r.subjects.forEach(function (sub, i) {
        grades[sub.id] = s.grades[i];
      });
      return student({ name: s.name, cls: SAMPLE_CLASS, grades: grades, note: SAMPLE_NOTE });
    });
    return r;
  }

  //====================================================================
  // Dates
  //====================================================================

  var ONES = ['', 'א', 'ב', 'ג', 'ד', 'ה', 'ו', 'ז', 'ח', 'ט'];
  var TENS = ['', 'י', 'כ', 'ל', 'מ', 'נ', 'ס', 'ע', 'פ', 'צ'];
  var HUNDREDS = ['', 'ק', 'ר', 'ש', 'ת', 'תק', 'תר', 'תש', 'תת', 'תתק'];
  var MONTHS = {
    Tishri: 'תשרי', Heshvan: 'חשון', Kislev: 'כסלו', Tevet: 'טבת', Shevat: 'שבט',
    Adar: 'אדר', 'Adar I': 'אדר א׳', 'Adar II': 'אדר ב׳', Nisan: 'ניסן', Iyar: 'אייר',
    Sivan: 'סיון', Tamuz: 'תמוז', Av: 'אב', Elul: 'אלול'
  };

  // Made once: building a formatter costs far more than using one. Null
  // where the host has no Hebrew calendar, and then no Hebrew date prints.
  var HEB_FORMAT = (function () {
    try {
      return new Intl.DateTimeFormat('en-u-ca-hebrew', { day: 'numeric', month: 'long', year: 'numeric' });
    } catch (e) {
      return null;
    }
  })();

  /**
   * A whole number in Hebrew letters with geresh or gershayim; the
   * thousands are dropped (5786 is תשפ״ו). 0 and multiples of 1000 give ''.
   * @param {number} n
   * @returns {string}
   */
  function gem(n) {
    n = Math.floor(Math.abs(Number(n) || 0)) % 1000;
    var rest = n % 100;
    var s = HUNDREDS[Math.floor(n / 100)];
    if (rest === 15) s += 'טו';
    else if (rest === 16) s += 'טז';
    else s += TENS[Math.floor(rest / 10)] + ONES[rest % 10];
    if (s.length === 0) return '';
    if (s.length === 1) return s + '׳';
    return s.slice(0, -1) + '״' + s.slice(-1);
  }

  // A moment from what the date constructor accepts; now when none; an
  // invalid date (no date prints) for what it cannot read.
  function moment(m) {
    if (m == null) return new Date();
    try {
      return new Date(m);
    } catch (e) {
      return new Date(NaN);
    }
  }

  /**
   * Day, Hebrew month name and year number of the moment's local civil
   * day, or null when the host cannot tell.
   * @param {*=} m
   * @returns {?{day: number, month: string, year: number}}
   */
  function heParts(m) {
    if (!HEB_FORMAT) return null;
    var parts;
    try {
      parts = HEB_FORMAT.formatToParts(moment(m));
    } catch (e) {
      return null;
    }
    var day = 0, month = '', year = 0;
    for (var i = 0; i < parts.length; i++) {
      var p = parts[i];
      if (p.type === 'day') day = parseInt(p.value, 10) || 0;
      else if (p.type === 'month') month = MONTHS.hasOwnProperty(p.value) ? MONTHS[p.value] : p.value;
      else if (p.type === 'year' || p.type === 'relatedYear') year = parseInt(p.value, 10) || 0;
    }
    return day ? { day: day, month: month, year: year } : null;
  }

  /**
   * The Hebrew date, such as ה׳ טבת תשפ״ו; '' when unknown.
   * @param {*=} m
   * @returns {string}
   */
  function heDate(m) {
    var p = heParts(m);
    return p ? gem(p.day) + ' ' + p.month + ' ' + gem(p.year) : '';
  }

  /**
   * The Hebrew year in letters, such as תשפ״ו; '' when unknown.
   * @param {*=} m
   * @returns {string}
   */
  function heYear(m) {
    var p = heParts(m);
    return p ? gem(p.year) : '';
  }

  // The civil date as day.month.year without leading zeros; '' for a
  // moment that is not a date.
  function gDate(m) {
    var d = moment(m);
    if (isNaN(d.getTime())) return '';
    return d.getDate() + '.' + (d.getMonth() + 1) + '.' + d.getFullYear();
  }

  /**
   * The date text of a document's date mode for a moment (now when none).
   * @param {*} d a document
   * @param {*=} m
   * @returns {string}
   */
  function dateText(d, m) {
    var o = obj(d);
    switch (o.dateMode) {
      case 'custom': return clean(o.dateText, 60);
      case 'heb': return heDate(moment(m));
      case 'greg': return gDate(moment(m));
      case 'both': {
        // Where one half cannot be told, the other stands alone.
        var at = moment(m);
        return [heDate(at), gDate(at)].filter(Boolean).join(' · ');
      }
      default: return '';
    }
  }

  //====================================================================
  // Page pieces shared by certificates and reports
  //====================================================================

  var ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

  /**
   * A value as HTML text (also safe inside a quoted attribute).
   * @param {*} v
   * @returns {string}
   */
  function esc(v) {
    return asText(v).replace(/[&<>"']/g, function (c) {
      return ESC[c];
    });
  }

  /**
   * Puts the student's name and class in place of every {שם} and {כיתה};
   * text that comes in with them is not looked at again.
   * @param {*} text
   * @param {*} st a student
   * @returns {string}
   */
  function fill(text, st) {
    if (text == null || text === '') return '';
    var o = obj(st);
    var name = asText(o.name);
    var cls = asText(o.cls);
    return asText(text).replace(/\{שם\}|\{כיתה\}/g, function (w) {
      return w === '{שם}' ? name : cls;
    });
  }

  /**
   * The name's type size in points, with one decimal.
   * @param {*} name
   * @param {boolean} land
   * @returns {string}
   */
  function nameSize(name, land) {
    var base = land ? 42 : 32;
    var n = typeof name === 'string' ? name.length : 0;
    return (n > 26 ? base * 0.62 : n > 18 ? base * 0.8 : base).toFixed(1);
  }

  function makerHost() {
    return '@MAKER_HOST@';
  }

  function num2(x) {
    return (Math.round(x * 100) / 100).toString();
  }

  // Art is drawn as SVG pictures in the style sheet, once per job, and put
  // on the pages as backgrounds: Chromium prints such a picture as vectors,
  // like inline SVG, but at a fraction of the cost of an SVG tree on each
  // of hundreds of pages.
  var SVG_OPEN = '<svg xmlns="http://www.w3.org/2000/svg" ';

  // The CSS images of the art, by kind and colours: each is made once, as
  // drawing and encoding one costs more than the rest of a page's style.
  var ART = {
    seal: function (main, accent) { return svgURL(sealSVG(main, accent)); },
    corners: cornersCSS,
    band: function (accent, land) { return svgURL(bandSVG(accent, land)); },
    star: function (accent) { return svgURL(starSVG(accent)); }
  };
  var ART_MADE = {};

  function art(kind, a, b) {
    var k = kind + ' ' + a + ' ' + b;
    return ART_MADE[k] || (ART_MADE[k] = ART[kind](a, b));
  }

  // A CSS image of an SVG document.
  function svgURL(svg) {
    return 'url("data:image/svg+xml,' + svg.replace(/[%#<>"]/g, encodeURIComponent) + '")';
  }

  // The corner drawing, made for the top left corner on a 60 x 60 canvas;
  // `flip` is the matrix that turns it into another corner.
  function cornerSVG(main, accent, flip) {
    return SVG_OPEN + 'viewBox="0 0 60 60"><g transform="matrix(' + flip + ')">' +
      '<path d="M4 56V22C4 12 12 4 22 4H56" fill="none" stroke="' + accent + '" stroke-width="2.4"/>' +
      '<path d="M12 56V26C12 18 18 12 26 12H56" fill="none" stroke="' + main + '" stroke-width="1.2"/>' +
      '<circle cx="22" cy="22" r="4.5" fill="' + accent + '"/>' +
      '<path d="M22 10C25 15 25 17 22 22C19 17 19 15 22 10Z" fill="' + main + '"/>' +
      '<path d="M10 22C15 19 17 19 22 22C17 25 15 25 10 22Z" fill="' + main + '"/>' +
      '</g></svg>';
  }

  // The four corners of the classic frame, 21 mm square and 4 mm in from
  // the frame layer's inner edge: the CSS background layers.
  var CORNERS = [
    ['right 4mm top 4mm', '-1 0 0 1 60 0'],
    ['left 4mm top 4mm', '1 0 0 1 0 0'],
    ['right 4mm bottom 4mm', '-1 0 0 -1 60 60'],
    ['left 4mm bottom 4mm', '1 0 0 -1 0 60']
  ];

  function cornersCSS(main, accent) {
    return CORNERS.map(function (c) {
      return svgURL(cornerSVG(main, accent, c[1])) + ' ' + c[0] + '/21mm 21mm no-repeat';
    }).join(',');
  }

  // --- The band of stars (frame "ornate") ---
  // The band is the picture a border image 11 px wide would give of a
  // 22-unit star tile sliced 7 units from each edge, pieces repeated to fit
  // whole ("round"): along each side the outer point of a star, repeated;
  // the corner pieces and the tile's middle (the star's body and its dot)
  // lie outside the slices and show nothing. It is drawn as one vector
  // path, because print turns border images into blurred bitmaps.
  var PX_PER_MM = 96 / 25.4;
  var BAND_PX = 11;
  var TILE_SLICE = 7;
  var TILE_EDGE = 8; // 22 - 2 * 7: the length of an edge piece in tile units
  // The star's top point cut by the slice line at y = 7: apex (11, 2),
  // base from 8.96875 to 13.03125 (the star's sides run to (8.4, 8.4) and
  // (13.6, 8.4)). Offsets are from the piece's start at x = 7.
  var SPIKE_TIP = 2, SPIKE_L = 8.96875 - 7, SPIKE_M = 11 - 7, SPIKE_R = 13.03125 - 7;

  // The band's path for a box of w x h px: one spike per piece, each
  // pointing out of the box.
  function bandPath(w, h) {
    var k = BAND_PX / TILE_SLICE;
    var depth = BAND_PX; // the spike's base lies on the band's inner edge
    var tip = SPIKE_TIP * k;
    var out = [];
    side(w - 2 * BAND_PX, function (a, b, c) { // top: points up
      out.push('M' + num2(BAND_PX + a) + ' ' + num2(depth) + 'L' + num2(BAND_PX + b) + ' ' + num2(tip) +
        'L' + num2(BAND_PX + c) + ' ' + num2(depth) + 'Z');
    });
    side(w - 2 * BAND_PX, function (a, b, c) { // bottom: points down
      out.push('M' + num2(BAND_PX + a) + ' ' + num2(h - depth) + 'L' + num2(BAND_PX + b) + ' ' + num2(h - tip) +
        'L' + num2(BAND_PX + c) + ' ' + num2(h - depth) + 'Z');
    });
    side(h - 2 * BAND_PX, function (a, b, c) { // right: points right
      out.push('M' + num2(w - depth) + ' ' + num2(BAND_PX + a) + 'L' + num2(w - tip) + ' ' + num2(BAND_PX + b) +
        'L' + num2(w - depth) + ' ' + num2(BAND_PX + c) + 'Z');
    });
    side(h - 2 * BAND_PX, function (a, b, c) { // left: points left
      out.push('M' + num2(depth) + ' ' + num2(BAND_PX + a) + 'L' + num2(tip) + ' ' + num2(BAND_PX + b) +
        'L' + num2(depth) + ' ' + num2(BAND_PX + c) + 'Z');
    });
    return out.join('');
  }

  // Calls `spike(a, b, c)` for each piece along a side of `len` px with
  // the base start, the apex and the base end of its spike.
  function side(len, spike) {
    var natural = TILE_EDGE * BAND_PX / TILE_SLICE;
    var n = Math.max(1, Math.round(len / natural));
    var step = len / n;
    var u = step / TILE_EDGE;
    for (var i = 0; i < n; i++) {
      var x = i * step;
      spike(x + SPIKE_L * u, x + SPIKE_M * u, x + SPIKE_R * u);
    }
  }

  // The band's box: the frame layer (9 mm in) less its 0.6 mm border and
  // the 2 mm inset.
  function bandSVG(accent, land) {
    var inset = 9 + 0.6 + 2;
    var w = ((land ? 297 : 210) - 2 * inset) * PX_PER_MM;
    var h = ((land ? 210 : 297) - 2 * inset) * PX_PER_MM;
    return SVG_OPEN + 'viewBox="0 0 ' + num2(w) + ' ' + num2(h) +
      '" preserveAspectRatio="none"><path fill="' + accent + '" d="' + bandPath(w, h) + '"/></svg>';
  }

  /**
   * The frame layer's inner markup; the frames' drawings are backgrounds
   * that the style sheet gives it.
   * @param {string} frame a frame key
   * @returns {string}
   */
  function frameHTML(frame) {
    switch (frame) {
      case 'classic':
      case 'ornate':
      case 'band':
        return '<div class="fx"></div>';
      case 'modern':
        return '<div class="bar r"></div><div class="bar l"></div>';
      default:
        return '';
    }
  }

  /**
   * The seal: ribbons, a toothed disc, a disc, a ring and a star; no text.
   * @param {string} main
   * @param {string} accent
   * @returns {string}
   */
  function sealSVG(main, accent) {
    var teeth = [];
    for (var i = 0; i < 48; i++) {
      var r = i % 2 ? 41 : 47;
      var a = Math.PI * i / 24;
      teeth.push((50 + r * Math.sin(a)).toFixed(2) + ',' + (50 - r * Math.cos(a)).toFixed(2));
    }
    return SVG_OPEN + 'viewBox="0 0 100 130">' +
      '<polygon fill="' + main + '" points="30,80 18,126 32,118 40,130 50,86"/>' +
      '<polygon fill="' + main + '" points="70,80 82,126 68,118 60,130 50,86"/>' +
      '<polygon fill="' + accent + '" points="' + teeth.join(' ') + '"/>' +
      '<circle cx="50" cy="50" r="35" fill="' + main + '"/>' +
      '<circle cx="50" cy="50" r="30" fill="none" stroke="' + accent + '" stroke-width="1.4"/>' +
      '<polygon fill="' + accent + '" points="50,30 55.9,42 69.1,43.9 59.5,53.2 61.8,66.3 50,60.1 38.2,66.3 40.5,53.2 30.9,43.9 44.1,42"/>' +
      '</svg>';
  }

  // The ornament's four-pointed star, drawn rather than set as a
  // character, which no built-in face holds.
  function starSVG(accent) {
    return SVG_OPEN + 'viewBox="0 0 20 20"><path fill="' + accent +
      '" d="M10 1.5C10.9 6.6 13.4 9.1 18.5 10C13.4 10.9 10.9 13.4 10 18.5C9.1 13.4 6.6 10.9 1.5 10C6.6 9.1 9.1 6.6 10 1.5Z"/></svg>';
  }

  // Decoration is hidden from assistive technology: a tagged PDF then
  // reads as its text alone, and Chromium has fewer nodes to tag.
  var ORNAMENT = '<div class="orl" aria-hidden="true"><i></i><span></span><i></i></div>';

  /**
   * Every block a page draws, declared once, in the order of the style
   * sheet. The page markup, `pageCSS`, the tighter steps and the blocks
   * fitting checks are all made from this table:
   * - `cls`: the block's class (rules write it as '&');
   * - `css(c)`: its rules, [selector, declarations] pairs, for the
   *   context c = {L (landscape value or portrait value), main, accent,
   *   report};
   * - `step(s)`: its rules at a tighter step, for s = {k, L, pt, mm, lh,
   *   seal, last} (see `stepCSS`), each put under the step's page class;
   * - `fits(L)`: rules for pages that fitting has split or cut, as they are;
   * - `fit`: whether fitting keeps its box inside the content layer, clear
   *   of the other such blocks and of the frame's art;
   * - `draw(p, inner)`: its markup for p = {d, st, m, land, labels, date}:
   *   a drawn document, a student, the job's moment, whether the page is
   *   landscape, the fields' labels as HTML by key, and the date text of
   *   the document at the moment; a container gets the markup of its
   *   blocks as `inner`. '' draws nothing.
   */
  var BLOCKS = [
    {
      key: 'picture', cls: 'lg', fit: true,
      css: function (c) {
        return [['&', 'display:block;max-height:' + c.L(20, 22) + 'mm;max-width:60mm;width:auto;height:auto']];
      },
      step: function (s) { return [['&', 'max-height:' + s.mm(s.L(20, 22), s.L(10, 11))]]; },
      draw: function (p) { return p.d.logo ? '<img class="lg" alt="" src="' + esc(p.d.logo) + '">' : ''; }
    },
    {
      key: 'institution', cls: 'inst', fit: true,
      css: function (c) {
        return [['&', 'font-size:13pt;font-weight:700;color:' + c.main + ';letter-spacing:.04em;margin-top:2mm']];
      },
      step: function (s) { return [['&', 'font-size:' + s.pt(13) + ';margin-top:' + s.mm(2)]]; },
      draw: function (p) { return p.d.inst ? '<div class="inst">' + esc(p.d.inst) + '</div>' : ''; }
    },
    {
      // A certificate's middle column: title to body, centred in the
      // height the picture, institution and footer leave.
      key: 'main', cls: 'mc',
      css: function () {
        return [
          ['.in>&', 'flex:1 1 auto;min-height:0;width:100%;display:flex;flex-direction:column;' +
            'justify-content:center;align-items:center;margin-bottom:4mm'],
          ['&>*', 'flex:none;max-width:100%']
        ];
      },
      step: function (s) { return [['.in>&', 'margin-bottom:' + s.mm(4)]]; },
      fits: function () { return [['.pg.zx .in>&', 'overflow:hidden']]; },
      draw: function (p, inner) { return '<div class="mc">' + inner + '</div>'; }
    },
    {
      key: 'title', cls: 'tt', fit: true,
      css: function (c) {
        return [['&', 'font-size:' + c.L(46, 34) + 'pt;font-weight:800;color:' + c.main + ';line-height:1.1;margin:' +
          c.L(5, 6) + 'mm 0 1mm']];
      },
      step: function (s) {
        return [['&', 'font-size:' + s.pt(s.L(46, 34)) + ';margin:' + s.mm(s.L(5, 6)) + ' 0 ' + s.mm(1)]];
      },
      draw: function (p) { return '<div class="tt">' + esc(p.d.title) + '</div>'; }
    },
    {
      key: 'ornament', cls: 'orl', fit: true,
      css: function (c) {
        return [
          ['&', 'display:flex;align-items:center;justify-content:center;gap:3mm;color:' + c.accent +
            ';font-size:11pt;line-height:1;margin:1mm 0 3mm'],
          ['& i', 'display:block;width:28mm;height:.5mm;background:' + c.accent],
          ['& span', 'display:block;width:1em;height:1em;background:' + art('star', c.accent) + ' 50% 50%/contain no-repeat']
        ];
      },
      step: function (s) {
        var out = [['&', 'font-size:' + s.pt(11) + ';margin:' + s.mm(1) + ' 0 ' + s.mm(3)]];
        // The last step drops the ornament, the one piece of decoration
        // that takes a line of its own.
        if (s.last) out.push(['&', 'display:none']);
        return out;
      },
      draw: function () { return ORNAMENT; }
    },
    {
      key: 'lead', cls: 'ld', fit: true,
      css: function (c) { return [['&', 'font-size:' + c.L(18, 15) + 'pt;color:#3d4359']]; },
      step: function (s) { return [['&', 'font-size:' + s.pt(s.L(18, 15))]]; },
      draw: function (p) { return p.d.lead ? '<div class="ld">' + esc(fill(p.d.lead, p.st)) + '</div>' : ''; }
    },
    {
      // Its type size is set on the element, by the name's length, and
      // scaled by fitting.
      key: 'name', cls: 'nm', fit: true,
      css: function (c) {
        return [['&', 'font-weight:800;color:#13182a;line-height:1.15;margin:2mm 0 1mm;padding:0 6mm 1.5mm;' +
          'border-bottom:.5mm solid ' + c.accent]];
      },
      step: function (s) { return [['&', 'margin:' + s.mm(2) + ' 0 ' + s.mm(1) + ';padding:0 6mm ' + s.mm(1.5, 0.8)]]; },
      draw: function (p) {
        var name = p.st.name ? esc(p.st.name) : '\u00a0'.repeat(20);
        return '<div class="nm" style="font-size:' + nameSize(p.st.name, p.land) + 'pt">' + name + '</div>';
      }
    },
    {
      key: 'body', cls: 'bd', fit: true,
      css: function (c) {
        return [['&', 'font-size:' + c.L(17, 14) + 'pt;line-height:1.6;max-width:' + c.L(200, 150) +
          'mm;margin-top:5mm;white-space:pre-line;color:#2b3045']];
      },
      step: function (s) {
        return [['&', 'font-size:' + s.pt(s.L(17, 14)) + ';line-height:' + s.lh + ';margin-top:' + s.mm(5) +
          ';max-width:' + (s.k === 1 ? s.L(220, 165) + 'mm' : '100%')]];
      },
      fits: function () { return [['.pg.zx &', CLAMP]]; },
      draw: function (p) { return p.d.body ? '<div class="bd">' + esc(fill(p.d.body, p.st)) + '</div>' : ''; }
    },
    {
      // Three cells (right, middle, left) of signatures, seal and date; a
      // cell without content stays in place, empty.
      key: 'foot', cls: 'ft',
      css: function () {
        return [
          ['&', 'margin-top:auto;width:100%;display:flex;align-items:flex-end;justify-content:space-between;gap:8mm'],
          ['.fc', 'flex:1 1 0;min-width:0;display:flex;justify-content:center;align-items:flex-end;gap:6mm'],
          ['.fm', 'flex:none;display:flex;flex-direction:column;align-items:center;gap:2mm']
        ];
      },
      step: function (s) {
        return [
          ['&', 'gap:' + s.mm(8, 3)],
          ['.fc', 'gap:' + s.mm(6, 3)],
          // The middle cell gives up width, so that a long date wraps
          // instead of squeezing the signatures into narrow columns.
          ['.fm', 'gap:' + s.mm(2) + ';flex:0 1 auto;min-width:0;max-width:' + s.L(30, 26) + '%'],
          // A cell of two signatures gets twice the width of a cell of one.
          ['.fc:has(.sg+.sg)', 'flex-grow:2']
        ];
      },
      // Lifts the footer clear of the lines of the classic frame's lower corners.
      fits: function (L) { return [['.pg.zc &', 'margin-bottom:' + L(2.8, 1.8) + 'mm']]; },
      draw: function (p) {
        var sigs = BY_KEY.signatures.draw(p);
        var seal = BY_KEY.seal.draw(p);
        var dt = BY_KEY.date.draw(p);
        var first, middle, last;
        if (sigs.length === 0) {
          first = dt; middle = seal; last = BY_KEY.stamp.draw(p);
        } else if (sigs.length === 1) {
          first = sigs[0]; middle = seal; last = dt;
        } else {
          first = sigs[0]; middle = seal + dt; last = sigs.slice(1).join('');
        }
        return '<div class="ft"><div class="fc">' + first + '</div><div class="fm">' + middle +
          '</div><div class="fc">' + last + '</div></div>';
      }
    },
    {
      // One piece per signature that has a name or a role (a list: the
      // footer places them).
      // A signer's picture stands on the signing line, its foot reaching
      // into the line's own height so that the signature meets the line
      // as ink does; the document's stamp sits on the first signer's line
      // (see 'stamp').
      key: 'signatures', cls: 'sg', fit: true,
      css: function (c) {
        return [
          ['&', 'flex:1 1 0;min-width:0;max-width:62mm;text-align:center;font-size:11.5pt'],
          ['.sl', 'display:block;height:11mm;border-bottom:.35mm solid #535a72;margin-bottom:1.5mm'],
          ['& b', 'display:block'],
          ['& span', 'display:block;color:#5a6178;font-size:10pt'],
          ['.sgp', 'display:block;width:100%;height:' + c.L(16, 15) + 'mm;object-fit:contain;object-position:50% 100%;' +
            'margin-bottom:-9.5mm'],
          ['.sls', 'position:relative']
        ];
      },
      step: function (s) {
        return [
          ['.sl', 'height:' + s.mm(11, 4) + ';margin-bottom:' + s.mm(1.5, 0.8)],
          ['&', 'font-size:' + s.pt(11.5)],
          ['& span', 'font-size:' + s.pt(10)],
          // The picture keeps 1.5 mm (at least 0.5) clear above the line.
          ['.sgp', 'height:' + s.mm(s.L(16, 15), 8) + ';margin-bottom:-' +
            (parseFloat(s.mm(11, 4)) - parseFloat(s.mm(1.5, 0.5))).toFixed(2) + 'mm']
        ];
      },
      draw: function (p) {
        var out = [];
        var sigs = Array.isArray(p.d.sigs) ? p.d.sigs : [];
        for (var i = 0; i < sigs.length; i++) {
          var s = obj(sigs[i]);
          var pic = picture(s.pic);
          if (!s.name && !s.role && !pic) continue;
          var stamp = out.length ? '' : BY_KEY.stamp.draw(p);
          out.push('<div class="sg">' + (pic ? '<img class="sgp" alt="" src="' + esc(pic) + '">' : '') +
            (stamp ? '<i class="sl sls" aria-hidden="true">' + stamp + '</i>' : '<i class="sl" aria-hidden="true"></i>') +
            (s.name ? '<b>' + esc(s.name) + '</b>' : '') +
            (s.role ? '<span>' + esc(s.role) + '</span>' : '') + '</div>');
        }
        return out;
      }
    },
    {
      // The document's stamp, centred on the first signer's line at its
      // end toward the page's middle, over the signature as a stamp is put
      // on paper; without signers it stands alone in the footer's last
      // cell.
      key: 'stamp', cls: 'stp', fit: true,
      css: function (c) {
        return [
          ['&', 'display:block;width:' + c.L(24, 22) + 'mm;height:' + c.L(24, 22) + 'mm;object-fit:contain'],
          ['.sls>&', 'position:absolute;left:0;top:100%;transform:translateY(-50%)']
        ];
      },
      step: function (s) {
        return [['&', 'width:' + s.mm(s.L(24, 22), 12) + ';height:' + s.mm(s.L(24, 22), 12)]];
      },
      draw: function (p) {
        var pic = picture(p.d.stamp);
        return pic ? '<img class="stp" alt="" src="' + esc(pic) + '">' : '';
      }
    },
    {
      key: 'date', cls: 'dt', fit: true,
      css: function () {
        return [
          ['&', 'font-size:11.5pt;color:#3d4359;text-align:center'],
          ['& small', 'display:block;font-size:10pt;color:#6a7088;font-weight:400']
        ];
      },
      step: function (s) { return [['& small', 'font-size:' + s.pt(10)], ['&', 'font-size:' + s.pt(11.5)]]; },
      draw: function (p) {
        var date = p.date;
        var line = p.d.place && date ? p.d.place + ', ' + date : p.d.place || date;
        return line ? '<div class="dt">' + esc(line) + '<small>תאריך</small></div>' : '';
      }
    },
    {
      // Certificates only. The seal's picture is 100 x 130.
      key: 'seal', cls: 'seal', fit: true,
      css: function (c) {
        return [['&', 'flex:none;width:' + c.L(30, 28) + 'mm;height:' + c.L(39, 36.4) + 'mm' +
          (c.report ? '' : ';background:' + art('seal', c.main, c.accent) + ' 0 0/100% 100% no-repeat')]];
      },
      step: function (s) {
        return [['&', 'width:' + (s.L(30, 28) * s.seal).toFixed(2) + 'mm;height:' +
          (s.L(39, 36.4) * s.seal).toFixed(2) + 'mm']];
      },
      draw: function (p) { return p.d.seal === true && p.d.kind !== 'report' ? '<div class="seal"></div>' : ''; }
    },
    {
      // At the page's foot, outside the content layer.
      key: 'credit', cls: 'cr',
      css: function () {
        return [
          ['&', 'position:absolute;z-index:3;left:0;right:0;bottom:3mm;text-align:center;' +
            'font:5.5pt ' + FONTS.modern + ';color:rgba(80,90,110,.55)'],
          // White only where it lies on the band's colour: the modern
          // frame's bars leave the foot of the page bare, so its credit
          // stays grey.
          ['.f-band &', 'color:rgba(255,255,255,.75);bottom:4mm'],
          ['.f-modern &', 'bottom:4mm']
        ];
      },
      draw: function () { return CREDIT_HTML; }
    },
    {
      // A report's head row: picture and institution side by side.
      key: 'head', cls: 'hdr',
      css: function () {
        return [['&', 'display:flex;justify-content:center;align-items:center;gap:5mm;width:100%'],
          ['& .inst', 'font-size:15pt']];
      },
      step: function (s) { return [['&', 'gap:' + s.mm(5)], ['& .inst', 'font-size:' + s.pt(15)]]; },
      draw: function (p, inner) { return '<div class="hdr">' + inner + '</div>'; }
    },
    {
      key: 'reportTitle', cls: 'rtt', fit: true,
      css: function (c) {
        return [['&', 'font-size:32pt;font-weight:800;color:' + c.main + ';line-height:1.15;margin:4mm 0 0']];
      },
      step: function (s) { return [['&', 'font-size:' + s.pt(32) + ';margin-top:' + s.mm(4)]]; },
      draw: function (p) { return '<div class="rtt">' + esc(p.d.title) + '</div>'; }
    },
    {
      key: 'year', cls: 'yr', fit: true,
      css: function () { return [['&', 'font-size:12.5pt;color:#535a72;margin-top:1mm']]; },
      step: function (s) { return [['&', 'font-size:' + s.pt(12.5) + ';margin-top:' + s.mm(1)]]; },
      draw: function (p) { return p.d.year ? '<div class="yr">' + esc(p.d.year) + '</div>' : ''; }
    },
    {
      // "Name: …" and, when there is one, "Class: …".
      key: 'student', cls: 'who', fit: true,
      css: function () {
        return [['&', 'display:flex;justify-content:center;gap:12mm;margin:8mm 0 7mm;font-size:16pt;color:#535a72'],
          ['& b', 'color:#13182a']];
      },
      step: function (s) {
        return [['&', 'font-size:' + s.pt(16) + ';margin:' + s.mm(8) + ' 0 ' + s.mm(7) + ';gap:' + s.mm(12, 6)]];
      },
      draw: function (p) {
        var st = p.st;
        return '<div class="who"><span>' + p.labels.name + ': <b>' +
          (st.name ? esc(st.name) : '_'.repeat(15)) + '</b></span>' +
          (st.cls ? '<span>' + p.labels.cls + ': <b>' + esc(st.cls) + '</b></span>' : '') + '</div>';
      }
    },
    {
      // The named subjects in order, each with the student's grade.
      key: 'grades', cls: 'tbl', fit: true,
      css: function (c) {
        return [
          ['&', 'width:100%;font-size:14pt;border:.4mm solid ' + c.accent + ';border-radius:3mm;overflow:hidden;' +
            'border-collapse:separate;border-spacing:0'],
          ['& th', 'background:' + c.main + ';color:#fff;padding:2.8mm 5mm;font-weight:700'],
          ['& td', 'padding:3mm 5mm;border-top:.25mm solid rgba(0,0,0,.1)'],
          ['& tbody tr:nth-child(even) td', 'background:rgba(0,0,0,.03)'],
          ['& th:first-child,& td:first-child', 'text-align:right'],
          ['& td:first-child', 'font-weight:700;color:#232a40'],
          ['& th:last-child,& td:last-child', 'text-align:center;width:42%']
        ];
      },
      step: function (s) {
        return [
          ['&', 'font-size:' + s.pt(14) + ';line-height:' + Math.max(1.05, 1.4 - 0.05 * s.k).toFixed(2)],
          ['& th', 'padding:' + s.mm(2.8, 0.35) + ' ' + s.mm(5, 2)],
          ['& td', 'padding:' + s.mm(3, 0.35) + ' ' + s.mm(5, 2)]
        ];
      },
      // A long table split into two or three side by side.
      fits: function () {
        return [['.tbls', 'display:flex;align-items:flex-start;gap:4mm;width:100%'],
          ['.tbls>&', 'flex:1 1 0;min-width:0;width:auto']];
      },
      draw: function (p) {
        var d = p.d, st = p.st;
        var rows = '';
        for (var i = 0; i < d.subjects.length; i++) {
          var sub = d.subjects[i];
          if (!sub.name) continue;
          var g = Object.prototype.hasOwnProperty.call(st.grades, sub.id) ? st.grades[sub.id] : '';
          rows += '<tr><td>' + esc(sub.name) + '</td><td>' + esc(g) + '</td></tr>';
        }
        return rows ? '<table class="tbl"><thead><tr><th>מקצוע</th><th>' +
          (d.scale === 'num' ? 'ציון' : 'הערכה') + '</th></tr></thead><tbody>' + rows + '</tbody></table>' : '';
      }
    },
    {
      // The note under its heading; a cut note's text is moved into a box
      // of class "ntx" of its own.
      key: 'note', cls: 'nt', fit: true,
      css: function (c) {
        return [
          ['&', 'width:100%;margin-top:6mm;text-align:right;border:.35mm solid rgba(0,0,0,.15);border-radius:3mm;' +
            'padding:3mm 5mm 4mm;font-size:13pt;line-height:1.6;white-space:pre-line;min-height:38mm'],
          ['& b', 'display:block;color:' + c.main + ';font-size:11.5pt;margin-bottom:1mm']
        ];
      },
      step: function (s) {
        return [
          ['&', 'margin-top:' + s.mm(6) + ';padding:' + s.mm(3, 1.5) + ' ' + s.mm(5, 2.5) + ' ' + s.mm(4, 1.5) +
            ';font-size:' + s.pt(13) + ';line-height:' + s.lh + ';min-height:' + s.mm(38)],
          ['& b', 'font-size:' + s.pt(11.5) + ';margin-bottom:' + s.mm(1)]
        ];
      },
      fits: function () { return [['.pg.zx &', 'min-height:0'], ['.pg.zx .ntx', CLAMP]]; },
      draw: function (p) {
        return p.st.note ? '<div class="nt"><b>' + esc(p.d.noteLabel) + '</b>' + esc(fill(p.st.note, p.st)) + '</div>' : '';
      }
    },
    {
      key: 'spacer', cls: 'sp',
      css: function () { return [['&', 'height:6mm']]; },
      step: function (s) { return [['&', 'height:' + s.mm(6)]]; },
      draw: function () { return '<div class="sp"></div>'; }
    }
  ];

  // How text that a cut page clamps is set.
  var CLAMP = 'display:-webkit-box;-webkit-box-orient:vertical;overflow:hidden;overflow-wrap:anywhere';
  var CREDIT_HTML = '<div class="cr">' + esc(CREDIT) + '</div>';

  var BY_KEY = {};
  BLOCKS.forEach(function (b) { BY_KEY[b.key] = b; });
  api.BLOCKS = BLOCKS;

  // The blocks of each kind of page, in page order; a pair is a container
  // and its blocks. The credit is drawn outside the content layer.
  var CERT_LAYOUT = ['picture', 'institution', ['main', ['title', 'ornament', 'lead', 'name', 'body']], 'foot'];
  var REPORT_LAYOUT = [['head', ['picture', 'institution']], 'reportTitle', 'year', 'ornament', 'student',
    'grades', 'note', 'spacer', 'foot'];

  // The CSS selector of a block's element.
  function sel(key) {
    return '.' + BY_KEY[key].cls;
  }

  // The label of each field of FIELDS as HTML, by key.
  function fieldLabels() {
    var out = {};
    for (var i = 0; i < FIELDS.length; i++) out[FIELDS[i].key] = esc(FIELDS[i].label);
    return out;
  }

  // A function from p to the markup of a layout's blocks, made once per
  // layout: pages are drawn by the hundred.
  function compile(layout) {
    var parts = layout.map(function (it) {
      if (!Array.isArray(it)) return BY_KEY[it].draw;
      var box = BY_KEY[it[0]].draw, inner = compile(it[1]);
      return function (p) { return box(p, inner(p)); };
    });
    return function (p) {
      var out = '';
      for (var i = 0; i < parts.length; i++) out += parts[i](p);
      return out;
    };
  }

  var DRAW_CERT = compile(CERT_LAYOUT), DRAW_REPORT = compile(REPORT_LAYOUT);

  // A block's rules as style sheet text: each selector with '&' as the
  // block's class, under `prefix` (a step's page class) when given.
  function rulesCSS(b, rules, prefix) {
    var out = new Array(rules.length);
    for (var i = 0; i < rules.length; i++) out[i] = selector(b.cls, rules[i][0], prefix || '') + '{' + rules[i][1] + '}';
    return out;
  }

  // Selectors as rules write them, made into style sheet text once each.
  var SELECTORS = {};

  function selector(cls, sel, prefix) {
    var k = prefix + '\u0000' + cls + '\u0000' + sel;
    var s = SELECTORS[k];
    if (s === undefined) {
      s = SELECTORS[k] = sel.split(',').map(function (one) { return prefix + one.replace(/&/g, '.' + cls); }).join(',');
    }
    return s;
  }

  // The page's opening: page element, frame layer, content layer start.
  function pageOpen(d, frame) {
    return '<div class="pg f-' + d.frame + '"><div class="fr" aria-hidden="true">' + frame + '</div><div class="in">';
  }

  // One page for p (see BLOCKS), its document drawn. `frame` is the frame
  // layer's drawing, made once per job.
  function drawPage(p, frame) {
    return pageOpen(p.d, frame) + (p.d.kind === 'report' ? DRAW_REPORT : DRAW_CERT)(p) + '</div>' + BY_KEY.credit.draw(p) + '</div>';
  }

  /**
   * The style sheet of every page of a document, certificates and reports.
   * @param {*} v a document
   * @returns {string}
   */
  function pageCSS(v) {
    return fontCSS(obj(v).font) + '\n' + pageRules(v);
  }

  // The style sheet of pageCSS(v) without its @font-face rules.
  function pageRules(v) {
    var o = obj(v);
    var t = THEMES[pick(o.theme, THEMES, 'navy')];
    var font = FONTS[pick(o.font, FONTS, 'classic')];
    var frame = pick(o.frame, FRAMES, 'classic');
    var land = o.orient === 'land' || (o.orient !== 'port' && o.kind !== 'report');
    var L = function (a, b) { return land ? a : b; };
    var main = t.main, accent = t.accent;
    var c = { L: L, main: main, accent: accent, report: o.kind === 'report' };
    var out = [
      '@page{size:A4 ' + L('landscape', 'portrait') + ';margin:0}',
      '*{box-sizing:border-box}',
      'html,body{margin:0;padding:0;background:#fff;-webkit-print-color-adjust:exact;print-color-adjust:exact}',
      '.pg{position:relative;width:' + L(297, 210) + 'mm;height:' + L(210, 297) + 'mm;overflow:hidden;' +
        'background:' + t.paper + ';color:#1d2233;font-family:' + font + ';' +
        'break-after:page;page-break-after:always;-webkit-print-color-adjust:exact;print-color-adjust:exact}',
      '.pg:last-child{break-after:auto;page-break-after:auto}',
      '.fr{position:absolute;inset:9mm;z-index:1}',
      '.fx{position:absolute}',
      '.in{position:absolute;z-index:2;top:' + L(20, 22) + 'mm;bottom:' + L(17, 18) + 'mm;left:' + L(30, 27) +
        'mm;right:' + L(30, 27) + 'mm;display:flex;flex-direction:column;align-items:center;text-align:center}',
      '.in>*{flex:none}',
      // Frames
      '.f-classic .fr{border:2.2mm double ' + accent + '}',
      '.f-classic .fx{inset:2.4mm;border:.45mm solid ' + main + '}',
      frame === 'classic' ? '.f-classic .fr{background:' + art('corners', main, accent) + '}' : '',
      '.f-ornate .fr{border:.6mm solid ' + main + '}',
      '.f-ornate .fx{inset:7mm;border:.35mm solid ' + accent + '}',
      // The band of stars lies 2 mm in from the frame layer's inner edge.
      frame === 'ornate' ? '.f-ornate .fr{background:' + art('band', accent, land) +
        ' 2mm 2mm/calc(100% - 4mm) calc(100% - 4mm) no-repeat}' : '',
      '.f-band .fr{inset:0;border:11mm solid ' + main + '}',
      '.f-band .fx{inset:2.6mm;border:.7mm solid ' + accent + '}',
      '.f-modern .fr{inset:0}',
      '.bar{position:absolute;top:0;bottom:0;width:14mm;background:' + main + '}',
      '.bar.r{right:0;box-shadow:-3mm 0 0 ' + accent + '}',
      '.bar.l{left:0;box-shadow:3mm 0 0 ' + accent + '}',
      '.f-simple .fr{border:.6mm solid ' + main + '}'
    ];
    BLOCKS.forEach(function (b) { out.push.apply(out, rulesCSS(b, b.css(c))); });
    out.push(land ? FIT_CSS.land : FIT_CSS.port);
    return out.filter(Boolean).join('\n');
  }

  //====================================================================
  // Print kit
  //====================================================================

  /**
   * The students a job draws, in order, never none: the one named by
   * `only` (else the first named student, else an empty one), or every
   * student with a name (else one empty student).
   * @param {Doc} d a normalised document
   * @param {?string=} only
   * @returns {Student[]}
   */
  function people(d, only) {
    var all = Array.isArray(obj(d).students) ? d.students : [];
    var named = all.filter(function (s) {
      return s && s.name;
    });
    if (only != null) {
      var hit = byId(all, only) || named[0];
      return [hit || student()];
    }
    return named.length ? named : [student()];
  }

  /**
   * The pages of a print job: one style sheet and the body of all pages.
   * The second argument (the job's parts) has no effect on the pages.
   * @param {*} job
   * @returns {Kit}
   */
  function kitParts(job) {
    return drawKit(job).kit;
  }

  // The kit of a job and the students of its pages, in order.
  function drawKit(job) {
    var j = obj(job);
    var d = drawn(doc(j.doc));
    var at = moment(j.now === '' ? null : j.now);
    var frame = frameHTML(d.frame);
    var list = people(d, j.only);
    var pages = new Array(list.length);
    // The date is the same on every page: told once.
    var p = { d: d, st: null, m: at, land: d.orient === 'land', labels: fieldLabels(), date: dateText(d, at) };
    for (var i = 0; i < list.length; i++) {
      p.st = list[i];
      pages[i] = drawPage(p, frame);
    }
    var faces = fontCSS(d.font), rules = pageRules(d);
    var kit = { title: d.name, css: faces + '\n' + rules, faces: faces, rules: rules, body: pages.join(''), pages: list.length };
    return { kit: kit, people: list, pages: pages };
  }

  //====================================================================
  // Fitting pages to their content
  //====================================================================

  // A page that holds its content is left exactly as it was drawn. One
  // that does not (a long body, many subjects, a long note, three signers
  // against the classic frame's corners) is set tighter in steps, the
  // first step that holds it winning: step k is the class "z" + k on the
  // page, whose rules (in `pageCSS`) scale type by the first factor of
  // STEPS[k - 1] and space by the second. A report's grade table may also
  // be split into two or three tables side by side. No content text is set
  // under FLOOR_PT. A page that even the last step cannot hold gets the
  // class "zx": the body (certificate) or the note (report) is cut at a
  // whole line, then if need be the last grade rows, so that signatures
  // and date always print; `fit` reports what was cut.
  //
  // The steps are chosen by measuring the drawn page in the browser that
  // shows it, and only from that page's own layout, so one document and
  // student get the same steps in a one-page preview as in a 300-page
  // print job, and in every window of the same browser and fonts.

  var FLOOR_PT = 9;
  var STEPS = [
    [0.93, 0.85], [0.86, 0.7], [0.79, 0.55], [0.72, 0.45], [0.65, 0.35],
    [0.58, 0.28], [0.52, 0.22], [0.46, 0.17], [0.4, 0.12], [0.34, 0.08], [0.3, 0.05]
  ];
  var LAST_STEP = STEPS.length;
  var FIT_SLICE = 30;

  // What a cut leaves out, as the editor names it. The note is named by
  // its own heading.
  var CUT_TEXT = {
    body: 'סוף הטקסט שמתחת לשם',
    table: 'השורות האחרונות בטבלת הציונים',
    page: 'חלק מהתוכן'
  };

  // Every block of content whose box must lie inside the content layer,
  // clear of every other block and of the frame's art.
  var FIT_SELECTOR = BLOCKS.filter(function (b) { return b.fit; }).map(function (b) { return sel(b.key); }).join(',');

  // The classic frame's corner squares (21 mm, 4 mm inside the border):
  // the part of the drawing that reaches in along the page's foot and
  // head: its two lines, with their width, from x = 2.8 to 56.6 and y = 2.8
  // to 12.6 of 60 units.
  var CORNER_MM = 21, CORNER_IN = 4, INK_X = [2.8 / 60, 56.6 / 60], INK_Y = [2.8 / 60, 12.6 / 60];

  // The style rules of one step for a page of the orientation: each
  // block's rules for the step, under the step's page class.
  function stepCSS(k, land) {
    var t = STEPS[k - 1][0], sp = STEPS[k - 1][1];
    var s = {
      k: k,
      last: k === LAST_STEP,
      L: function (a, b) { return land ? a : b; },
      pt: function (base) { return Math.max(FLOOR_PT, base * t).toFixed(2) + 'pt'; },
      mm: function (base, least) { return Math.max(least || 0, base * sp).toFixed(2) + 'mm'; },
      lh: Math.max(1.25, 1.6 - 0.04 * k).toFixed(2),
      seal: Math.max(0.55, (1 + sp) / 2)
    };
    var P = '.pg.z' + k + ' ';
    var out = [P + '.in{overflow-wrap:break-word}'];
    BLOCKS.forEach(function (b) {
      if (b.step) out.push.apply(out, rulesCSS(b, b.step(s), P));
    });
    return out.join('\n');
  }

  // The rules of every step, and the blocks' rules for split and cut
  // pages: they touch only pages that carry their classes.
  function fitCSS(land) {
    var L = function (a, b) { return land ? a : b; };
    var out = [];
    for (var k = 1; k <= LAST_STEP; k++) out.push(stepCSS(k, land));
    BLOCKS.forEach(function (b) {
      if (b.fits) out.push.apply(out, rulesCSS(b, b.fits(L)));
    });
    return out.join('\n');
  }

  // The same for every document of an orientation: made once.
  var FIT_CSS = { land: fitCSS(true), port: fitCSS(false) };

  /**
   * Fits every page in `root` (an element or document whose pages, as
   * `kitParts` drew them, are laid out: not under display:none) to its
   * content, and tells how each came out. Call it once, on pages as drawn.
   * Resolves when the pages' pictures and built-in faces have loaded and
   * every page is set.
   * @param {(Document|Element)} root
   * @returns {Promise<Array<{step: number, cols: number, cut: string[]}>>}
   *   one entry per page, in order; `cut` names what could not be kept
   *   (empty when everything prints)
   */
  function fit(root) {
    var pages = root && root.querySelectorAll ? root.querySelectorAll('.pg') : [];
    var imgs = root && root.querySelectorAll ? root.querySelectorAll('img') : [];
    var waits = [];
    for (var i = 0; i < imgs.length; i++) {
      if (imgs[i].decode) waits.push(imgs[i].decode().catch(function () {}));
    }
    // The built-in faces must have loaded before the first measure.
    waits.push(fontsReady(root && (root.ownerDocument || (root.fonts ? root : null))));
    var out = [];
    // Pages are fitted in slices, between which the page's script thread
    // is free again, so that a window fitting a whole class stays alive.
    function slice(from) {
      var to = Math.min(pages.length, from + FIT_SLICE);
      for (var p = from; p < to; p++) out.push(fitPage(pages[p]));
      return to === pages.length ? out : new Promise(function (done) {
        setTimeout(function () { done(slice(to)); }, 0);
      });
    }
    return Promise.all(waits).then(function () {
      return slice(0);
    });
  }

  // The box of an element in the page's own CSS pixels, whatever scale
  // the page is shown at.
  function boxIn(el, origin, scale) {
    return rectIn(el.getBoundingClientRect(), origin, scale);
  }

  function rectIn(b, origin, scale) {
    return {
      l: (b.left - origin.left) / scale, t: (b.top - origin.top) / scale,
      r: (b.right - origin.left) / scale, b: (b.bottom - origin.top) / scale
    };
  }

  function overlaps(a, b) {
    return Math.min(a.r, b.r) - Math.max(a.l, b.l) > 0.5 && Math.min(a.b, b.b) - Math.max(a.t, b.t) > 0.5;
  }

  // The lines of the classic frame's corners, in page pixels.
  function cornerInk(pg, origin, scale) {
    if (!pg.classList.contains('f-classic')) return [];
    var fr = pg.querySelector('.fr');
    if (!fr) return [];
    var f = boxIn(fr, origin, scale);
    var bw = fr.clientLeft;
    var inner = { l: f.l + bw, t: f.t + bw, r: f.r - bw, b: f.b - bw };
    var at = CORNER_IN * PX_PER_MM, size = CORNER_MM * PX_PER_MM;
    var out = [];
    [inner.t + at, inner.b - at - size].forEach(function (top, bottom) {
      [inner.l + at, inner.r - at - size].forEach(function (left, right) {
        // Mirrored copies: the lines lie along the corner's outer edges.
        var x0 = right ? left + size * (1 - INK_X[1]) : left + size * INK_X[0];
        var x1 = right ? left + size * (1 - INK_X[0]) : left + size * INK_X[1];
        var y0 = bottom ? top + size * (1 - INK_Y[1]) : top + size * INK_Y[0];
        var y1 = bottom ? top + size * (1 - INK_Y[0]) : top + size * INK_Y[1];
        out.push({ l: x0, r: x1, t: y0, b: y1 });
      });
    });
    return out;
  }

  // Whether the page holds its content: every block inside the content
  // layer, none overlapping another or the frame's corners, none wider
  // than its own box.
  function holds(pg) {
    return misfit(pg) === FITS;
  }

  var FITS = 0, TOUCHES_CORNERS = 1, OVERFLOWS = 2;

  // FITS when the page holds its content, TOUCHES_CORNERS when only the
  // classic frame's corners meet the footer, else OVERFLOWS.
  function misfit(pg) {
    var origin = pg.getBoundingClientRect();
    var scale = origin.width / pg.offsetWidth || 1;
    var inner = pg.querySelector('.in');
    if (!inner) return FITS;
    var area = boxIn(inner, origin, scale);
    var els = inner.querySelectorAll(FIT_SELECTOR);
    var boxes = [], held = [];
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (!el.offsetWidth && !el.offsetHeight) continue;
      var b = boxIn(el, origin, scale);
      if (b.l < area.l - 0.5 || b.r > area.r + 0.5 || b.t < area.t - 0.5 || b.b > area.b + 0.5) return OVERFLOWS;
      if (el.tagName !== 'IMG' && el.scrollWidth > el.clientWidth + 1) return OVERFLOWS;
      // A block inside another (the stamp on a signer's line) lies over
      // it by design.
      for (var j = 0; j < boxes.length; j++) if (overlaps(b, boxes[j]) && !held[j].contains(el)) return OVERFLOWS;
      boxes.push(b);
      held.push(el);
    }
    var ink = cornerInk(pg, origin, scale);
    return ink.length && footTouches(pg, ink, origin, scale) ? TOUCHES_CORNERS : FITS;
  }

  // Whether a line of the footer's text or a signing line meets one of
  // the boxes `ink`. Only the footer reaches down to the corners.
  function footTouches(pg, ink, origin, scale) {
    var ft = pg.querySelector(sel('foot'));
    if (!ft) return false;
    var doc = pg.ownerDocument;
    var marks = [];
    var lines = ft.querySelectorAll('.sl');
    for (var i = 0; i < lines.length; i++) {
      var b = boxIn(lines[i], origin, scale);
      b.t = b.b - 0.35 * PX_PER_MM;
      marks.push(b);
    }
    var walk = doc.createTreeWalker(ft, 4 /* text */);
    var range = doc.createRange();
    while (walk.nextNode()) {
      range.selectNodeContents(walk.currentNode);
      var rects = range.getClientRects();
      for (var r = 0; r < rects.length; r++) marks.push(rectIn(rects[r], origin, scale));
    }
    for (var m = 0; m < marks.length; m++) {
      for (var c = 0; c < ink.length; c++) if (overlaps(marks[m], ink[c])) return true;
    }
    return false;
  }

  // Sets one page to a step and a number of grade tables and, unless
  // `quiet`, reports whether it then holds its content (each such report
  // costs a layout of the page).
  function fitter(pg) {
    var nm = pg.querySelector(sel('name'));
    var nameBase = nm ? nm.style.fontSize : '';
    var table = pg.querySelector(sel('grades'));
    var rows = table ? [].slice.call(table.tBodies[0].rows) : [];
    var split = null;
    var step = 0, cols = 1;
    function set(k, c, quiet) {
      if (k !== step) {
        if (step) pg.classList.remove('z' + step);
        if (k) pg.classList.add('z' + k);
        if (nm && nameBase) {
          nm.style.fontSize = k ? Math.max(FLOOR_PT, parseFloat(nameBase) * STEPS[k - 1][0]).toFixed(1) + 'pt' : nameBase;
        }
        step = k;
      }
      if (table && c !== cols) {
        if (split) split.parentNode.replaceChild(table, split);
        split = null;
        rows.forEach(function (r) { table.tBodies[0].appendChild(r); });
        if (c > 1) {
          split = pg.ownerDocument.createElement('div');
          split.className = 'tbls';
          table.parentNode.replaceChild(split, table);
          var per = Math.ceil(rows.length / c);
          for (var i = 0; i < c; i++) {
            var part = i ? table.cloneNode(false) : table;
            if (i) {
              part.appendChild(table.tHead.cloneNode(true));
              part.appendChild(pg.ownerDocument.createElement('tbody'));
            }
            rows.slice(i * per, (i + 1) * per).forEach(function (r) { part.tBodies[0].appendChild(r); });
            split.appendChild(part);
          }
        }
        cols = c;
      }
      return !quiet && holds(pg);
    }
    return { set: set, rows: rows };
  }

  // Fits one page: see the section's opening. Each measurement lays the
  // page out again, so they are few: one at the start, then a search
  // from a guess.
  function fitPage(pg) {
    var why = misfit(pg);
    if (why === FITS) return { step: 0, cols: 1, cut: [] };
    var f = fitter(pg);
    // The classic frame's lower corners reach into the content layer's
    // foot: a page that needs any fitting has its footer lifted clear.
    if (pg.classList.contains('f-classic')) {
      pg.classList.add('zc');
      if (why === TOUCHES_CORNERS && holds(pg)) return { step: 0, cols: 1, cut: [] };
    }
    var cols = tableColumns(pg, f.rows.length);
    // The fewest steps that hold the page, holding growing with the step;
    // LAST_STEP + 1 stands for none. The search starts from a guess made
    // from how far the content overflows, and only its speed depends on it.
    var hi = smallest(cols > 1 ? -1 : 0, LAST_STEP + 1, guessStep(pg), function (k) {
      return f.set(k, cols);
    });
    if (hi > LAST_STEP) {
      f.set(LAST_STEP, cols, true);
      return cutPage(pg, f, cols);
    }
    f.set(hi, cols, true);
    return { step: hi, cols: cols, cut: [] };
  }

  // The smallest n in (lo, hi) for which ok(n) holds, else hi, for ok
  // false at lo and growing with n: from `guess`, one step at a time
  // towards the answer, since guesses are seldom more than a step out.
  function smallest(lo, hi, guess, ok) {
    var g = Math.min(Math.max(guess, lo + 1), hi - 1);
    if (g <= lo) return hi;
    if (ok(g)) {
      while (g - 1 > lo && ok(g - 1)) g--;
      return g;
    }
    while (++g < hi) if (ok(g)) return g;
    return hi;
  }

  // A first guess at the step that holds a page, from the ratio of its
  // content's height as drawn to the content layer's (measured on both
  // kinds of page at the limits: reports need more steps for the same
  // ratio, their tables being split first).
  function guessStep(pg) {
    var inner = pg.querySelector('.in');
    if (!inner || !inner.clientHeight) return 1;
    var view = pg.ownerDocument.defaultView;
    var h = 0;
    var add = function (el) {
      var cs = view.getComputedStyle(el);
      h += el.offsetHeight + parseFloat(cs.marginTop) + parseFloat(cs.marginBottom);
    };
    for (var i = 0; i < inner.children.length; i++) {
      var el = inner.children[i];
      if (!el.classList.contains(BY_KEY.main.cls)) add(el);
      else for (var j = 0; j < el.children.length; j++) add(el.children[j]);
    }
    var r = h / inner.clientHeight;
    var report = !!pg.querySelector(sel('reportTitle'));
    return Math.round(report ? 1 + (r - 1.2) * 2.5 : 1 + (r - 1) * 4);
  }

  // How many tables side by side a report's grades take, from the share
  // of the content layer's height that the one table takes as drawn.
  function tableColumns(pg, rows) {
    var table = pg.querySelector(sel('grades'));
    var inner = pg.querySelector('.in');
    if (!table || !inner || rows < 8) return 1;
    var share = table.offsetHeight / inner.clientHeight;
    var land = pg.offsetWidth > pg.offsetHeight;
    return land && rows >= 12 && share > 1.2 ? 3 : share > 0.5 ? 2 : 1;
  }

  // The last step still does not hold the page: cut the body or the note
  // at a whole line, then grade rows from the end, keeping the rest.
  function cutPage(pg, f, cols) {
    pg.classList.add('zx');
    var cut = [];
    var text = pg.querySelector(sel('body')), box = text;
    var note = pg.querySelector(sel('note'));
    if (!text && note) {
      // The note's text is cut inside a box of its own, so that the
      // note keeps its heading and its padding below the last line.
      text = pg.ownerDocument.createElement('div');
      text.className = 'ntx';
      while (note.childNodes.length > 1) text.appendChild(note.childNodes[1]);
      note.appendChild(text);
      box = note;
    }
    if (text && !holds(pg)) {
      var lh = parseFloat(pg.ownerDocument.defaultView.getComputedStyle(text).lineHeight) || 1;
      var clamp = function (n) {
        text.style.webkitLineClamp = String(n);
        box.style.display = n ? '' : 'none';
      };
      var keep = largest(Math.ceil(text.scrollHeight / lh), function (n) {
        clamp(n);
        return holds(pg);
      });
      clamp(keep);
      cut.push(note ? 'סוף "' + note.querySelector('b').textContent + '"' : CUT_TEXT.body);
    }
    if (f.rows.length && !holds(pg)) {
      var all = f.rows.length;
      var shown = largest(all, function (n) {
        f.rows.forEach(function (r, i) { r.style.display = i < n ? '' : 'none'; });
        return holds(pg);
      });
      f.rows.forEach(function (r, i) { r.style.display = i < shown ? '' : 'none'; });
      cut.push(CUT_TEXT.table);
    }
    if (!holds(pg)) cut.push(CUT_TEXT.page);
    return { step: LAST_STEP, cols: cols, cut: cut };
  }

  // The largest n in [0, max] for which ok(n) holds, taking ok(0) as true
  // and ok as falling with n.
  function largest(max, ok) {
    var lo = 0, hi = max + 1;
    while (hi - lo > 1) {
      var mid = (lo + hi) >> 1;
      if (ok(mid)) lo = mid; else hi = mid;
    }
    return lo;
  }

  /**
   * The editor's words for a page of which something is cut.
   * @param {string} name the student's name ('' for a page without one)
   * @param {string[]} cut what `fit` reported cut
   * @returns {string}
   */
  function notice(name, cut) {
    return (name ? 'בדף של ' + name : 'בדף בלי שם') + ' אין מקום לכל התוכן, ולא יודפסו: ' + cut.join('; ') + '.';
  }

  /**
   * A print job's pages fitted in `scratch`, a document of the calling
   * page's own (an iframe laid out out of sight, not under display:none):
   * the kit of `kitParts` with `body` as fitted, which a frame that may
   * not run scripts then shows exactly as the print kit page prints it,
   * and `misfits`, one entry for each page of which something is cut, in
   * page order, with the editor's sentence about it, and `fits`, one entry
   * per page as it was fitted: the step and its type and space factors
   * (1 at step 0), the grade tables side by side, what was cut, the heights
   * in mm of the content layer's regions (a certificate's head, middle
   * column and foot; a report's body and foot) and the name's width with
   * its line. Resolves null when a later call on the same scratch document
   * has begun in the meantime.
   * @param {*} job
   * @param {Document} scratch
   * @returns {Promise<?{kit: Kit, misfits: Array<{id: string, name: string, cut: string[], text: string}>,
   *   fits: Array<{id: string, step: number, cols: number, cut: string[], type: number, space: number,
   *   rows: number[], name: number}>}>}
   */
  function fitKit(job, scratch) {
    var drawn = drawKit(job);
    var kit = drawn.kit;
    var root = scratch.documentElement;
    root.setAttribute('dir', 'rtl');
    root.setAttribute('lang', 'he');
    var style = scratch.getElementById('fitcss');
    if (!style) {
      style = scratch.createElement('style');
      style.id = 'fitcss';
      scratch.head.appendChild(style);
    }
    style.textContent = kit.css;
    // The pages go in and are fitted a few at a time, each slice in a box
    // of its own, so that the calling page stays alive through a class of
    // hundreds; a page is fitted from its own layout alone, so it comes out
    // as it would among all the others.
    var run = scratch.createElement('div');
    scratch.body.textContent = '';
    scratch.body.appendChild(run);
    var res = [];
    var boxes = [];
    var slice = KIT_SLICE;
    function next(from) {
      if (scratch.body.firstChild !== run) return null;
      if (from >= drawn.pages.length) return finish();
      var to = Math.min(drawn.pages.length, from + slice);
      var box = scratch.createElement('div');
      var began = Date.now();
      box.innerHTML = drawn.pages.slice(from, to).join('');
      run.appendChild(box);
      boxes.push(box);
      return fit(box).then(function (r) {
        res = res.concat(r);
        slice = nextSlice(slice, Date.now() - began);
        return new Promise(function (done) { soon(function () { done(next(to)); }); });
      });
    }
    function finish() {
      var misfits = [];
      var fits = [];
      var pgs = scratch.body.querySelectorAll('.pg');
      // The regions of a fitted page, in mm from the content layer's top:
      // head, middle column and foot of a certificate, body and foot of a
      // report; and the name's width with its line.
      var mm = function (px) { return Math.round(px / PX_PER_MM * 10) / 10; };
      for (var i = 0; i < res.length; i++) {
        var st = drawn.people[i];
        if (res[i].cut.length) misfits.push({ id: st.id, name: st.name, cut: res[i].cut, text: notice(st.name, res[i].cut) });
        var pg = pgs[i], o = pg.getBoundingClientRect();
        var inner = boxIn(pg.querySelector('.in'), o, 1);
        var mc = pg.querySelector(sel('main')), ft = pg.querySelector(sel('foot'));
        var m = mc || ft ? boxIn(mc || ft, o, 1) : { t: inner.b, b: inner.b };
        var nm = pg.querySelector(sel('name'));
        var k = res[i].step;
        fits.push({
          id: st.id, step: k, cols: res[i].cols, cut: res[i].cut,
          type: k ? STEPS[k - 1][0] : 1, space: k ? STEPS[k - 1][1] : 1,
          rows: (mc ? [m.t - inner.t, m.b - m.t, inner.b - m.b] : [m.t - inner.t, inner.b - m.t]).map(mm),
          name: nm ? mm(nm.offsetWidth) : 0
        });
      }
      kit.body = boxes.map(function (b) { return b.innerHTML; }).join('');
      return { kit: kit, misfits: misfits, fits: fits };
    }
    return Promise.resolve().then(function () { return next(0); });
  }

  // How many pages `fitKit` puts in and fits first; later slices are sized
  // from the time the last one took, so that each stays near KIT_SLICE_MS
  // (a big report's page takes many times a certificate's), between one
  // page and KIT_SLICE_MOST.
  var KIT_SLICE = 4;
  var KIT_SLICE_MS = 40;
  var KIT_SLICE_MOST = 16;

  function nextSlice(n, took) {
    var m = took > 0 ? Math.floor(n * KIT_SLICE_MS / took) : KIT_SLICE_MOST;
    return Math.max(1, Math.min(KIT_SLICE_MOST, m, n * 2));
  }

  // Runs `f` in a task of its own, without the few milliseconds a nested
  // timer is held back, so that many small slices cost no more than a few.
  function soon(f) {
    if (typeof MessageChannel === 'undefined') return setTimeout(f, 0);
    var ch = new MessageChannel();
    ch.port1.onmessage = function () { ch.port1.close(); f(); };
    ch.port2.postMessage(0);
  }

  /**
   * The job data written into the print kit page, as it is: plain JSON.
   * @param {*} v
   * @returns {*}
   */
  function unpack(v) {
    return v;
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
   * Header words of columns that are no student field of their own (compared
   * whole, case aside): a first name and a family name, which make the name
   * together, and columns an import leaves out (a serial number, an
   * identity number).
   */
  var COLUMN_WORDS = {
    first: ['שם פרטי', 'פרטי', 'first name', 'first', 'given name'],
    family: ['שם משפחה', 'משפחה', 'family name', 'family', 'last name', 'surname'],
    skip: ['מס', 'מס.', "מס'", 'מס׳', 'מספר', 'מס"ד', 'מס״ד', 'מספר סידורי', 'סידורי', "מס' סידורי", 'מס׳ סידורי',
      '#', 'no', 'no.', 'ת"ז', 'ת״ז', 'ת.ז', 'ת.ז.', 'תז', 'תעודת זהות', 'מספר זהות', 'id']
  };
  /** Rows searched for a header, from the first. */
  var HEADER_ROWS = 10;
  /** The subjects a document holds at most (Core.doc keeps this many). */
  var IMPORT_SUBJECTS_MAX = 30;

  // A header cell as compared: one line, lower case, without a closing colon.
  function headWord(c) {
    return clean(c, 300).toLowerCase().replace(/\s*:$/, '');
  }

  // The subjects a report reads grades into; null for anything else.
  function importSubjects(d) {
    var o = obj(d);
    return o.kind === 'report' && Array.isArray(o.subjects) ? o.subjects.map(obj) : null;
  }

  // What a header word names: a field key, 'first', 'family', 'skip',
  // 'sub:<id>' for a subject of the document, or '' for nothing.
  function headMeaning(word, subs) {
    if (!word) return '';
    for (var j = 0; subs && j < subs.length; j++) {
      if (typeof subs[j].id === 'string' && clean(subs[j].name, 40).toLowerCase() === word) return 'sub:' + subs[j].id;
    }
    for (var i = 0; i < FIELDS.length; i++) {
      for (var k = 0; k < FIELDS[i].words.length; k++) {
        if (FIELDS[i].words[k].toLowerCase() === word) return FIELDS[i].key;
      }
    }
    for (var key in COLUMN_WORDS) {
      if (COLUMN_WORDS[key].indexOf(word) >= 0) return key;
    }
    return '';
  }

  /**
   * How rows map to students: `at`, the header row (-1 when there is none),
   * and `cols`, one meaning per column: a field key of FIELDS ('name',
   * 'cls', 'note'), 'first' and 'family' (joined into the name, first name
   * first), 'skip', 'sub:<id>' (a grade of the document's subject) or, for
   * a report, 'new:<name>' (a subject the document lacks; `fromRows` reads
   * it into the document's subject of that name, if it has one by then).
   *
   * The header is the first of the first 10 rows in which at least two
   * cells are, whole, header words of FIELDS or of COLUMN_WORDS or names of
   * the document's subjects, or whose only filled cell is a name word; rows
   * above it are not read. A column headed by nothing known is, for a
   * report, a new subject named by its header, else left out; a column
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
        return { at: h, cols: headerMeanings(heads, width, subs) };
      }
    }
    return { at: -1, cols: placeMeanings(input, width, subs) };
  }

  // The meanings of the columns of a header row (cells as headWord gives them).
  function headerMeanings(heads, width, subs) {
    var cols = [];
    var used = {};
    var added = subs ? subs.length : 0;
    for (var c = 0; c < width; c++) {
      var w = heads[c] || '';
      var m = headMeaning(w, subs);
      if (m && m !== 'skip' && m.indexOf('sub:') < 0 && !subs && !isBox(m) && m !== 'first' && m !== 'family') m = 'skip';
      if (!m && w && subs && added < IMPORT_SUBJECTS_MAX) {
        m = 'new:' + clean(w, 40);
        added++;
      }
      if (used[m] && m !== 'skip') m = 'skip';
      if (m) used[m] = true;
      cols.push(m || (w ? 'skip' : ''));
    }
    var hasName = used[FIELDS[0].key] || used.first || used.family;
    boxFields().forEach(function (f) {
      if (f.key === FIELDS[0].key && hasName) return;
      if (!used[f.key] && f.box < width && cols[f.box] === '') {
        cols[f.box] = f.key;
        used[f.key] = true;
      }
    });
    return cols.map(function (m) { return m || 'skip'; });
  }

  function isBox(key) {
    return boxFields().some(function (f) { return f.key === key; });
  }

  // The meanings by place, for rows without a header.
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
        } else if (!isBox(f.key)) {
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
      var a = clean(row[0], 300);
      if (!a) continue;
      if (!/^\d{1,6}\.?$/.test(a)) return false;
      numbers++;
      var b = clean(row[1], 300);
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
   * one line each (at most 300 characters), then through the field rules;
   * an empty cell leaves its field or grade out. A grade of 'new:<name>'
   * goes to the document's subject of that name, if it has one. The
   * document is only read. A value longer than its field takes is cut at
   * a word (`cutWords`), and `cuts`, when given, gets {name, label, rest}
   * for each such cut.
   * @param {*} rows
   * @param {*=} d
   * @param {Array<{name: string, label: string, rest: string}>=} cuts
   * @param {{at: number, cols: string[]}=} plan
   * @returns {Student[]}
   */
  function fromRows(rows, d, cuts, plan) {
    var input = Array.isArray(rows) ? rows : [];
    var subs = importSubjects(d);
    var p = plan && Array.isArray(plan.cols) ? plan : importColumns(input, d);
    var cols = readColumns(p.cols, subs);
    var out = [];
    var told = Array.isArray(cuts) ? cuts : [];
    for (var r = Math.max(0, (p.at | 0) + 1); r < input.length; r++) {
      if (!Array.isArray(input[r])) continue;
      var cells = input[r].map(function (c) { return clean(c, 300); });
      var st = readRow(cells, cols, subs, told);
      if (st) out.push(st);
    }
    return out;
  }

  // Meanings as {fields: [[key, column]], first, family, grades: [[subject id, column]]}.
  function readColumns(meanings, subs) {
    var cols = { fields: [], first: -1, family: -1, grades: [] };
    meanings.forEach(function (m, c) {
      m = asText(m);
      if (m === 'first' || m === 'family') {
        if (cols[m] < 0) cols[m] = c;
      } else if (m.indexOf('sub:') === 0 || m.indexOf('new:') === 0) {
        if (!subs) return;
        var id = m.slice(4);
        var sub = m.charAt(0) === 's' ? byId(subs, id) : null;
        if (!sub) {
          var name = clean(id, 40).toLowerCase();
          for (var i = 0; !sub && i < subs.length; i++) {
            if (m.charAt(0) === 'n' && clean(subs[i].name, 40).toLowerCase() === name) sub = subs[i];
          }
        }
        if (sub && typeof sub.id === 'string') cols.grades.push([sub.id, c]);
      } else {
        for (var k = 0; k < FIELDS.length; k++) {
          var f = FIELDS[k];
          if (f.key === m && f.rule !== 'grades' && (subs || isBox(f.key))) cols.fields.push([f.key, c]);
        }
      }
    });
    return cols;
  }

  // A student of a row's cells (each one line, cut at 300), through the
  // field rules, or null when the row names no one; what is too long for
  // its field is cut at a word and told in `cuts`.
  function readRow(cells, cols, subs, cuts) {
    var v = { grades: {} };
    var name = '';
    var fit = function (text, max, label) {
      var kept = cutWords(text, max);
      if (kept.length < text.length) cuts.push({ name: name, label: label, rest: text.slice(kept.length).trim() });
      return kept;
    };
    var whole = [cells[cols.first] || '', cells[cols.family] || ''].filter(function (x) { return x; }).join(' ');
    var named = false;
    FIELDS.forEach(function (f) {
      if (f.rule === 'grades') return;
      cols.fields.forEach(function (c) {
        if (c[0] === f.key && cells[c[1]]) put(v, f.key, fit(cells[c[1]], f.max, f.label));
      });
      if (f.key === FIELDS[0].key) {
        if (!v[f.key] && whole) put(v, f.key, fit(whole, f.max, f.label));
        name = v[f.key] || '';
        named = !!name;
      }
    });
    if (!named) return null;
    var gradeMax = 30;
    FIELDS.forEach(function (f) { if (f.rule === 'grades') gradeMax = f.max; });
    cols.grades.forEach(function (c) {
      if (!cells[c[1]]) return;
      var sub = byId(subs || [], c[0]);
      put(v.grades, c[0], fit(cells[c[1]], gradeMax, sub ? clean(sub.name, 40) : ''));
    });
    return student(v);
  }

  // The fields of the names box, by their place in a line.
  function boxFields() {
    return FIELDS.filter(function (f) { return typeof f.box === 'number'; }).sort(function (a, b) {
      return a.box - b.box;
    });
  }

  return api;
})();

if (typeof module !== 'undefined' && module.exports) module.exports = Core;
