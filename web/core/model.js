  // Core, model: The data model of the user's work: the option tables, the student
  // field table, presets and samples, the text and value rules every record
  // goes by, the records themselves and the store.

  // The members of Core this part gives, by name.
  function modelMembers() {
    return {
      clean: clean,
      cutWords: cutWords,
      num: num,
      uid: uid,
      byId: byId,
      THEMES: THEMES,
      FRAMES: FRAMES,
      FONTS: FONTS,
      GENDERS: GENDERS,
      WORDS: WORDS,
      PRESETS: PRESETS,
      FIELDS: FIELDS,
      DOC_FIELDS: DOC_FIELDS,
      SUBJECT_NAME_MAX: SUBJECT_NAME_MAX,
      VERSION: VERSION,
      doc: doc,
      drawn: drawn,
      student: student,
      subject: subject,
      sig: sig,
      blank: blank,
      normalize: normalize,
      sample: sample,
      CREDIT: CREDIT
    };
  }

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
   * A student's or a signer's gender: the stored tokens of a known one, to
   * their label; '' (or any other value) is unknown (see Core.genderOf).
   */
  var GENDERS = { m: 'זכר', f: 'נקבה' };

  /** Verbal grades, best first: suggestions only, any text is a grade. */
  var WORDS = ['מצוין', 'טוב מאוד', 'טוב', 'כמעט טוב', 'מספיק', 'לא מספיק'];

  /**
   * A student's fields after its id, in their saved order; every reader of
   * a student (normalisation, the names box, the grid, import, the Word
   * description) goes by this table, so a new field is one entry here.
   * - `key`: the member of the record.
   * - `rule`: 'line' one line of text, 'text' text with line breaks,
   *   'grades' the object from subject id to grade text (at most
   *   GRADES_MAX keys), whose values `max` limits; 'option' a key of the
   *   table `of`, '' when unset, or a newer version's value kept as stored
   *   (and drawn as unset).
   * - `max`: the length limit in UTF-16 units.
   * - `label`: its Hebrew name (column heading, the report's student line);
   *   `title`, when given, is the document field whose text heads it
   *   instead; `short`, when given, its name where the heading is in view
   *   (a grid cell's accessible label).
   * - `words`: header words of an imported table that name its column
   *   (compared whole, case aside).
   * - `box`: its place in a line of the names box ("name, class"), from 0.
   * - `all`: an import reads it into every document, certificates too
   *   (else only the names-box fields are read into a certificate).
   * - `read`: an imported cell's value, or null when the cell names none
   *   (the import leaves it unset and tells it); without it, the cell.
   * - `she`: its label on a girl's page, where it differs.
   * - `parts`: columns an import joins into the field when its own cell is
   *   empty, in the order joined: by meaning, their `label` and `words`.
   *   A meaning is no key of a field.
   * The first field is the student's name: a student is listed by it, and
   * a row of an imported table that leaves it empty gives no student.
   */
  var FIELDS = [
    { key: 'name', rule: 'line', max: 70, label: 'שם התלמיד', she: 'שם התלמידה', short: 'שם', words: ['שם', 'שמות', 'שם התלמיד', 'שם תלמיד', 'תלמיד', 'שם מלא', 'name',
      'الاسم', 'اسم الطالب', 'اسم الطالبة', 'اسم الطالب/ة', 'الطالب', 'الطالب/ة', 'الاسم الكامل', 'الاسم الثلاثي'], box: 0,
      parts: {
        first: { label: 'שם פרטי', words: ['שם פרטי', 'פרטי', 'first name', 'first', 'given name', 'الاسم الشخصي', 'الاسم الأول'] },
        family: { label: 'שם משפחה', words: ['שם משפחה', 'משפחה', 'family name', 'family', 'last name', 'surname', 'اسم العائلة', 'العائلة'] }
      } },
    { key: 'cls', rule: 'line', max: 30, label: 'כיתה', words: ['כיתה', 'class', 'الصف', 'الشعبة', 'الصف والشعبة'], box: 1 },
    { key: 'gender', rule: 'option', of: GENDERS, max: 1, label: 'מין', words: ['מין', 'מגדר', 'בן/בת', 'ז/נ', 'الجنس', 'gender', 'sex'],
      all: true, read: genderWord },
    { key: 'grades', rule: 'grades', max: 30, label: 'ציונים', words: [] },
    { key: 'note', rule: 'text', max: 900, label: 'הערה', title: 'noteLabel', words: ['הערה', 'הערות', 'note', 'ملاحظة', 'ملاحظات', 'ملاحظة شخصية'] }
  ];
  var GRADES_MAX = 40;
  /** The length limit of a subject's name, wherever one is typed, read or compared. */
  var SUBJECT_NAME_MAX = 40;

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
   * Their wording holds both forms (see Core.resolveGender), so a class
   * whose genders are set prints right from the first page.
   */
  var PRESETS = {
    excel: {
      icon: '🏆', label: 'תעודת הצטיינות', kind: 'cert',
      fields: {
        title: 'תעודת הצטיינות',
        lead: 'מוענקת בזאת לתלמיד/ה היקר/ה',
        body: 'על התמדה נפלאה בלימוד, מידות טובות והשתתפות פעילה בכיתה.\nיישר כח, {והמשך|והמשיכי} לעלות ולהצליח!',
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
        body: 'לרגל סיום הלימוד בהצלחה רבה.\nיהי רצון {שתזכה|שתזכי} להמשיך ולעלות מעלה מעלה.',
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
    },
    // The same kinds for the schools that teach in Arabic: their pages in
    // Arabic, dated by the civil date in words. A text may name both of a
    // student's grammatical genders, {masculine|feminine}, or add the
    // feminine ending as "/ة".
    excelAr: {
      icon: '🏆', label: 'شهادة تفوّق', kind: 'cert',
      fields: {
        lang: 'ar', dateMode: 'words',
        title: 'شهادة تفوّق',
        lead: 'تُمنح هذه الشهادة {للطالب المتفوّق|للطالبة المتفوّقة}',
        body: 'تقديرًا {لاجتهاده ومثابرته في الدراسة، وحسن أخلاقه، ومشاركته|لاجتهادها ومثابرتها في الدراسة، وحسن أخلاقها، ومشاركتها} الفعّالة في الصف.\nمع أطيب التمنيات بدوام التقدّم والنجاح!',
        seal: true
      }
    },
    thanksAr: {
      icon: '🤝', label: 'شهادة تقدير', kind: 'cert',
      fields: {
        lang: 'ar', dateMode: 'words',
        title: 'شهادة تقدير',
        lead: 'تُقدَّم مع الشكر والتقدير إلى',
        body: 'تقديرًا {لعطائه المخلص وروحه الطيبة|لعطائها المخلص وروحها الطيبة} في خدمة الصف والمدرسة.\nشكرًا من القلب!',
        theme: 'green',
        frame: 'ornate'
      }
    },
    finishAr: {
      icon: '📜', label: 'شهادة تخرّج', kind: 'cert',
      fields: {
        lang: 'ar', dateMode: 'words',
        title: 'شهادة تخرّج',
        lead: 'تُمنح هذه الشهادة إلى',
        body: '{لإتمامه|لإتمامها} المرحلة الدراسية بنجاح وتميّز.\nمع أطيب التمنيات بمستقبل مشرق ودوام التوفيق.',
        theme: 'wine',
        frame: 'band'
      }
    },
    partAr: {
      icon: '⭐', label: 'شهادة مشاركة', kind: 'cert',
      fields: {
        lang: 'ar', dateMode: 'words',
        title: 'شهادة مشاركة',
        lead: 'تُمنح هذه الشهادة إلى',
        body: 'تقديرًا {لمشاركته|لمشاركتها} الفعّالة والمميّزة.',
        theme: 'royal',
        frame: 'modern',
        seal: false
      }
    },
    reportAr: {
      icon: '📋', label: 'تقييم مع علامات', kind: 'report',
      fields: { lang: 'ar', dateMode: 'words', title: 'التقييم السنوي', lead: '', body: '' }
    }
  };

  var DATE_MODES = { heb: 1, greg: 1, both: 1, words: 1, none: 1, custom: 1 };
  var KINDS = { cert: 1, report: 1 };
  var ORIENTS = { land: 1, port: 1 };
  var SCALES = { words: 1, num: 1 };

  /**
   * A document's fields in their saved order; normalisation (`doc`), the
   * copy as drawn (`drawn`) and the samples go by this table, so a new
   * document field is one entry here (and its control in the editor).
   * - `key`: the member of the record.
   * - `rule`: 'id' a text (a fresh id when empty); 'line' one line of
   *   text; 'text' text with line breaks; 'option' a key of the table
   *   `of`, or a newer version's value kept as stored and drawn as the
   *   default; 'bool' true or false; 'picture' the data address of a
   *   picture, else ''; 'list' an array whose records `of` normalises.
   * - `max`: the length limit in UTF-16 units, for a list its length.
   * - `def`: what an empty or invalid value becomes ('' when not given,
   *   [] for a list): one value, or one per kind ({cert, report}). A
   *   preset sets its own in `PRESETS`; every other field takes this one.
   * - `held`: the field is a member only of documents whose input has it
   *   (a picture once chosen), so a document without stays as stored.
   */
  var DOC_FIELDS = [
    { key: 'id', rule: 'id', max: 30 },
    { key: 'kind', rule: 'option', of: KINDS, def: 'cert' },
    { key: 'name', rule: 'line', max: 80, def: { cert: 'תעודה', report: 'הערכה' } },
    { key: 'inst', rule: 'line', max: 90 },
    { key: 'logo', rule: 'picture' },
    { key: 'title', rule: 'line', max: 60, def: { cert: 'תעודת הצטיינות', report: 'הערכה שנתית' } },
    { key: 'lead', rule: 'line', max: 80 },
    { key: 'body', rule: 'text', max: 700 },
    { key: 'dateMode', rule: 'option', of: DATE_MODES, def: 'heb' },
    { key: 'dateText', rule: 'line', max: 60 },
    { key: 'place', rule: 'line', max: 40 },
    { key: 'theme', rule: 'option', of: THEMES, def: 'navy' },
    { key: 'frame', rule: 'option', of: FRAMES, def: 'classic' },
    { key: 'font', rule: 'option', of: FONTS, def: 'classic' },
    { key: 'orient', rule: 'option', of: ORIENTS, def: { cert: 'land', report: 'port' } },
    { key: 'seal', rule: 'bool', def: { cert: true, report: false } },
    { key: 'sigs', rule: 'list', max: 3, of: sig },
    { key: 'year', rule: 'line', max: 60 },
    { key: 'scale', rule: 'option', of: SCALES, def: 'words' },
    { key: 'noteLabel', rule: 'line', max: 40, def: 'הערה אישית' },
    { key: 'subjects', rule: 'list', max: 30, of: subject },
    { key: 'students', rule: 'list', max: 300, of: student },
    { key: 'stamp', rule: 'picture', held: true },
    // The stamp's picture as chosen (a JPEG, its longer side at most
    // 2,000 px), kept only while the editor's picture dialog cleans it: the
    // dialog removes it when it closes. Never drawn.
    { key: 'stampScan', rule: 'picture', held: true },
    // The pages' language (a key of LANGS), and for an Arabic document the
    // month names and digits of its date: members only once chosen, so
    // that work saved before them stays as stored.
    { key: 'lang', rule: 'option', of: LANGS, def: 'he', held: true },
    { key: 'arMonths', rule: 'option', of: AR_MONTH_STYLES, def: 'levant', held: true },
    { key: 'digits', rule: 'option', of: DIGITS, def: 'western', held: true },
    // For each student printed, saved as PDF or Word: the mark of what
    // their page was made of at that time (the editor's printMark), so the
    // print dialog can offer those changed since. A member once printed.
    { key: 'printed', rule: 'marks', max: 300, held: true },
    // Printing on paper whose frame, crest and signatures are printed
    // already: the pages draw their texts alone (see pageRules). A member
    // once chosen.
    { key: 'textOnly', rule: 'bool', def: false, held: true }
  ];

  var SAMPLE_INST = 'תלמוד תורה לדוגמה';
  var SAMPLE_SIGS = [
    { name: 'הרב ישראל ישראלי', role: 'המלמד' },
    { name: 'הרב יעקב יעקבי', role: 'המנהל' }
  ];
  var SAMPLE_CLASS = 'ג׳1';
  var SAMPLE_SUBJECTS = ['חומש', 'משנה', 'דינים', 'קריאה', 'חשבון', 'לשון', 'התנהגות'];
  var SAMPLE_STUDENTS = [
    { name: 'משה כהן', gender: 'm', grades: ['מצוין', 'מצוין', 'טוב מאוד', 'מצוין', 'טוב מאוד', 'מצוין', 'מצוין'] },
    { name: 'יוסף לוי', gender: 'm', grades: ['טוב מאוד', 'מצוין', 'מצוין', 'טוב מאוד', 'טוב', 'טוב מאוד', 'מצוין'] },
    { name: 'אברהם פרידמן', gender: 'm', grades: ['מצוין', 'טוב מאוד', 'טוב מאוד', 'מצוין', 'מצוין', 'טוב', 'טוב מאוד'] }
  ];
  var SAMPLE_NOTE = '{שם} היקר/ה, ראינו השנה התמדה יפה ורצון אמיתי לדעת. {המשך|המשיכי} כך, ובעזרת ה׳ {תעלה ותצליח|תעלי ותצליחי}!';

  // The sample institution, signers, class, subjects, students and note of
  // each language's presets.
  var SAMPLES = {
    he: {
      inst: SAMPLE_INST, sigs: SAMPLE_SIGS, cls: SAMPLE_CLASS, subjects: SAMPLE_SUBJECTS, students: SAMPLE_STUDENTS,
      note: SAMPLE_NOTE, noteLabel: 'דברי המלמד'
    },
    ar: {
      inst: 'المدرسة الابتدائية النموذجية',
      sigs: [{ name: 'أ. سمير خوري', role: 'مربي الصف' }, { name: 'د. رنا حداد', role: 'مديرة المدرسة' }],
      cls: 'الرابع 2',
      subjects: ['العربية', 'العبرية', 'الإنجليزية', 'الرياضيات', 'العلوم', 'الجغرافيا', 'السلوك'],
      students: [
        { name: 'محمد أحمد مصاروة', gender: 'm', grades: ['ممتاز', 'ممتاز', 'جيد جدًا', 'ممتاز', 'جيد جدًا', 'ممتاز', 'ممتاز'] },
        { name: 'ليان خالد عودة', gender: 'f', grades: ['جيد جدًا', 'ممتاز', 'ممتاز', 'جيد جدًا', 'جيد', 'جيد جدًا', 'ممتاز'] },
        { name: 'يوسف إبراهيم زعبي', gender: 'm', grades: ['ممتاز', 'جيد جدًا', 'جيد جدًا', 'ممتاز', 'ممتاز', 'جيد', 'جيد جدًا'] }
      ],
      note: '{الاسم} {العزيز|العزيزة}، رأينا هذا العام مثابرة جميلة ورغبة صادقة في التعلّم. {واصل|واصلي} على هذا النحو!',
      noteLabel: 'كلمة المربّي'
    }
  };

  /** The credit line printed at the foot of every page. */
  var CREDIT = LANGS.he.credit;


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
    // The picture as chosen, only while the editor's picture dialog cleans
    // it (see the document's `stampScan`). Never drawn.
    if (has(o, 'picScan')) out.picScan = picture(o.picScan);
    // The signer's gender, which their role is printed in, is a member
    // only of signers that have been given one.
    if (has(o, 'gender')) out.gender = opt(o.gender, GENDERS, '');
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
    return keep({ id: str(o.id, 30) || uid(), name: clean(o.name, SUBJECT_NAME_MAX) }, o);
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
    if (f.rule === 'option') return opt(v, f.of, '');
    return (FIELD_RULES[f.rule] || str)(v, f.max);
  }

  // The entry of DOC_FIELDS whose key is `key`, else null.
  function docField(key) {
    for (var i = 0; i < DOC_FIELDS.length; i++) if (DOC_FIELDS[i].key === key) return DOC_FIELDS[i];
    return null;
  }

  // A document field's value by its rule in DOC_FIELDS, for a document of
  // the kind `kind` (a key of KINDS).
  var DOC_RULES = {
    id: function (v, f) { return str(v, f.max) || uid(); },
    line: function (v, f, kind) { return clean(v, f.max) || defaultOf(f, kind); },
    text: function (v, f, kind) { return str(v, f.max) || defaultOf(f, kind); },
    option: function (v, f, kind) { return opt(v, f.of, defaultOf(f, kind)); },
    bool: function (v, f, kind) { return bool(v, defaultOf(f, kind)); },
    picture: function (v) { return picture(v); },
    list: function (v, f) { return list(v, f.max).map(function (x) { return f.of(x); }); },
    marks: function (v, f) { return marks(v, f.max); }
  };

  // An object of at most `max` members, each a short id to a short text;
  // other members are dropped.
  function marks(v, max) {
    var out = {};
    if (v === null || typeof v !== 'object' || Array.isArray(v)) return out;
    var keys = Object.keys(v);
    for (var i = 0, n = 0; i < keys.length && n < max; i++) {
      var k = str(keys[i], 30), m = v[keys[i]];
      if (k && typeof m === 'string' && m.length <= 40) {
        put(out, k, m);
        n++;
      }
    }
    return out;
  }

  // The kind a document is drawn as, whose defaults its fields take: a
  // kind this version does not know is a certificate.
  function kindOf(o) {
    return pick(o.kind, KINDS, 'cert');
  }

  // A document field's default for the kind `kind`, '' when it has none.
  function defaultOf(f, kind) {
    var d = f.def;
    if (d !== null && typeof d === 'object') d = has(d, kind) ? d[kind] : d.cert;
    return d === undefined ? '' : d;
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
   * One document: the fields of DOC_FIELDS in their order, every field
   * valid, then what else the input holds. An option value of a newer
   * version stays as stored; `drawn` gives what this version draws for it.
   * @param {*} v
   * @returns {Doc}
   */
  function doc(v) {
    var o = obj(v);
    var kind = kindOf(o);
    var out = {};
    for (var i = 0; i < DOC_FIELDS.length; i++) {
      var f = DOC_FIELDS[i];
      if (f.held && !has(o, f.key)) continue;
      out[f.key] = DOC_RULES[f.rule](o[f.key], f, kind);
    }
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
    var kind = kindOf(o);
    var known = {};
    var same = true;
    for (var i = 0; i < DOC_FIELDS.length; i++) {
      var f = DOC_FIELDS[i];
      if (f.rule !== 'option' || (f.held && !has(o, f.key))) continue;
      known[f.key] = pick(o[f.key], f.of, defaultOf(f, kind));
      if (known[f.key] !== o[f.key]) same = false;
    }
    return same ? o : keep(known, o);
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
    var lang = pick(p.fields.lang, LANGS, 'he');
    var x = SAMPLES[lang];
    var d = { kind: p.kind, name: p.label, inst: x.inst, sigs: x.sigs };
    for (var f in p.fields) d[f] = p.fields[f];
    if (p.kind !== 'report') {
      d.students = x.students.map(function (s) {
        return { name: s.name, cls: x.cls, gender: s.gender };
      });
      return doc(d);
    }
    d.year = LANGS[lang].year + ' ' + (lang === 'ar' ? schoolYear() : heYear());
    d.noteLabel = x.noteLabel;
    d.subjects = x.subjects.map(function (n) {
      return { name: n };
    });
    var r = doc(d);
    r.students = x.students.map(function (s) {
      var grades = {};
      r.subjects.forEach(function (sub, i) {
        grades[sub.id] = s.grades[i];
      });
      return student({ name: s.name, cls: x.cls, gender: s.gender, grades: grades, note: x.note });
    });
    return r;
  }
