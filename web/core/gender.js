  // Core, gender: a student's (or a signer's) grammatical gender and the
  // wording a page prints in it. A text may hold both forms of a word:
  // braces, "{masculine|feminine}", or the slash form teachers type, a word
  // followed by "/ה", "/ת", "/ית" (Arabic "/ة"), and a few whole-word pairs
  // ("הוא/היא", "בן/בת", ...). A boy's page prints the first form, a girl's
  // the second; a page of unknown gender prints the text as written, so
  // nothing changes until the teacher sets genders.

  // The members of Core this part gives, by name.
  function genderMembers() {
    return {
      genderOf: genderOf,
      genderWord: genderWord,
      resolveGender: resolveGender,
      hasBothForms: hasBothForms,
      bracesOf: bracesOf,
      inGender: inGender,
      studentText: studentText
    };
  }

  /**
   * The gender a record is drawn in: 'm', 'f', or '' for unknown (no
   * member, '', or a value this version does not know).
   * @param {*} rec a student or a signer
   * @returns {string}
   */
  function genderOf(rec) {
    var g = rec !== null && typeof rec === 'object' ? rec.gender : '';
    return g === 'm' || g === 'f' ? g : '';
  }

  // Cell texts an imported gender column holds, compared whole, case aside.
  var GENDER_WORDS = {
    m: ['ז', "ז'", 'ז׳', 'זכר', 'בן', 'm', 'male', 'boy', 'ذكر'],
    f: ['נ', "נ'", 'נ׳', 'נקבה', 'בת', 'f', 'female', 'girl', 'أنثى', 'انثى']
  };

  /**
   * The gender token a cell of an imported table names: 'm', 'f', or null
   * when it names neither (an empty cell gives '').
   * @param {*} cell
   * @returns {?string}
   */
  function genderWord(cell) {
    var w = clean(cell, 20).toLowerCase().replace(/\.$/, '');
    if (!w) return '';
    if (named(GENDER_WORDS.m, w)) return 'm';
    if (named(GENDER_WORDS.f, w)) return 'f';
    return null;
  }

  // Letters a word is made of: Hebrew (with points and geresh), Arabic
  // (with its marks); the rest of LETTERISH ends a word.
  var HE = '\u0591-\u05C7\u05D0-\u05EA\u05F3';
  var AR = '\u0620-\u065F\u0670-\u06D3';
  var LETTERISH = HE + AR + 'A-Za-z0-9/\u05F4';
  var BRACES = /\{([^{}|\n]*)\|([^{}|\n]*)\}/g;
  // A run of text without blanks that holds a slash.
  var SLASHED = /[^\s]*\/[^\s]*/g;
  // A Hebrew word, a slash and a Hebrew word after it, neither touching
  // another letter, digit or slash.
  var HE_PAIR = new RegExp('(^|[^' + LETTERISH + '])([' + HE + ']+)\\/([' + HE + ']+)(?![' + LETTERISH + '])', 'g');
  var AR_TA = new RegExp('(^|[^' + LETTERISH + '])([' + AR + ']+)\\/\u0629(?![' + LETTERISH + '])', 'g');
  // An address: a scheme, a mail address, or a domain name.
  var ADDRESS = /:\/\/|@|[A-Za-z0-9]\.[A-Za-z]/;
  var ENDINGS = { 'ה': 1, 'ת': 1, 'ית': 1 };
  var MEDIAL = { 'ך': 'כ', 'ם': 'מ', 'ן': 'נ', 'ף': 'פ', 'ץ': 'צ' };
  // Words whose feminine is not the word and its ending, by "word/ending".
  var IRREGULAR = { 'בן/ת': 'בת', 'אחד/ת': 'אחת', 'שני/ה': 'שנייה', 'יקר/ה': 'יקרה' };
  // Whole-word pairs, masculine to feminine; the masculine may carry the
  // prefixes ו, ש, ה, כ, ל, מ, ב ("שהוא/היא").
  var PAIRS = {
    'הוא': 'היא', 'בן': 'בת', 'שלו': 'שלה', 'לו': 'לה', 'אותו': 'אותה', 'בו': 'בה', 'עליו': 'עליה',
    'אליו': 'אליה', 'ממנו': 'ממנה', 'איתו': 'איתה', 'אתה': 'את', 'ידידי': 'ידידתי'
  };
  var PREFIX = /^[ושהכלמב]{0,3}$/;

  /**
   * `text` in the gender `g` ('m', 'f', anything else unknown): each
   * "{a|b}" becomes a for a boy, b for a girl, and "a/b" for unknown, so
   * that braces never reach the page; each slash form becomes the word
   * alone for a boy and the word with its ending for a girl (a final
   * letter takes its medial form first), and stays as written for
   * unknown. A slash with a digit or a Latin letter beside it, "ו/או", and
   * a run of text that is an address are never endings. Placeholders
   * ({שם}) are left for `fill`.
   * @param {*} text
   * @param {string} g
   * @returns {string}
   */
  function resolveGender(text, g) {
    var s = asText(text);
    if (s.indexOf('/') < 0 && s.indexOf('|') < 0) return s;
    var k = g === 'm' || g === 'f' ? g : '';
    // A class's pages resolve the same few texts again and again (a
    // report's note is often one text for all): each is worked out once.
    var known = RESOLVED[k][s];
    if (known !== undefined) return known;
    if (++resolvedCount > RESOLVED_MAX) {
      RESOLVED = freshResolved();
      resolvedCount = 1;
    }
    return (RESOLVED[k][s] = resolveNow(s, k));
  }

  function freshResolved() {
    return { m: Object.create(null), f: Object.create(null), '': Object.create(null) };
  }

  var RESOLVED = freshResolved(), resolvedCount = 0, RESOLVED_MAX = 3000;

  // resolveGender's work, for a text with a slash or a bar and k one of
  // 'm', 'f', ''.
  function resolveNow(s, k) {
    if (s.indexOf('|') >= 0) {
      s = s.replace(BRACES, function (all, a, b) { return k === 'm' ? a : k === 'f' ? b : a + '/' + b; });
    }
    if (!k || s.indexOf('/') < 0) return s;
    return s.replace(SLASHED, function (run) {
      return ADDRESS.test(run) ? run : slashForms(run, k);
    });
  }

  // The slash forms of one run of text without blanks, in the gender k.
  function slashForms(run, k) {
    var out = run.replace(HE_PAIR, function (all, before, a, b) {
      var she = feminine(a, b);
      return she === null ? all : before + (k === 'm' ? a : she);
    });
    return out.indexOf('\u0629') < 0 ? out : out.replace(AR_TA, function (all, before, a) {
      return before + (k === 'm' ? a : a + '\u0629');
    });
  }

  // The feminine of the slash form a/b, or null when it is none.
  function feminine(a, b) {
    for (var i = Math.max(0, a.length - PAIRS_LONGEST); i < a.length; i++) {
      var he = a.slice(i);
      if (has(PAIRS, he) && PAIRS[he] === b && PREFIX.test(a.slice(0, i))) return a.slice(0, i) + b;
    }
    if (!has(ENDINGS, b)) return null;
    if (has(IRREGULAR, a + '/' + b)) return IRREGULAR[a + '/' + b];
    var last = a.charAt(a.length - 1);
    return (has(MEDIAL, last) ? a.slice(0, -1) + MEDIAL[last] : a) + b;
  }

  var PAIRS_LONGEST = Object.keys(PAIRS).reduce(function (n, w) { return Math.max(n, w.length); }, 0);

  /**
   * Whether the text prints differently for a boy and a girl: it holds
   * braces or a slash form.
   * @param {*} text
   * @returns {boolean}
   */
  function hasBothForms(text) {
    var s = asText(text);
    if (s.indexOf('/') < 0 && s.indexOf('|') < 0) return false;
    return resolveGender(s, 'm') !== resolveGender(s, 'f');
  }

  /**
   * The braces form of a text's slash forms ("מצטיין/ת" becomes
   * "{מצטיין|מצטיינת}"), the rest as it is: what the design tab's button
   * makes of a selection.
   * @param {*} text
   * @returns {string}
   */
  function bracesOf(text) {
    var s = asText(text);
    return s.replace(SLASHED, function (run) {
      if (ADDRESS.test(run)) return run;
      var out = run.replace(HE_PAIR, function (all, before, a, b) {
        var she = feminine(a, b);
        return she === null ? all : before + '{' + a + '|' + she + '}';
      });
      return out.replace(AR_TA, function (all, before, a) { return before + '{' + a + '|' + a + '\u0629}'; });
    });
  }

  // The document members the pages print in the student's gender.
  var GENDERED_DOC = ['title', 'lead', 'body', 'noteLabel'];

  /**
   * A function that gives, for a student of the drawn document `d`, the
   * document as that student's page prints it and the student's gender:
   * the wording fields in the student's gender, each signer's role in the
   * signer's own (the student's own note is resolved where it is drawn).
   * A copy is made at most once per gender, so a class of hundreds costs
   * three, and none for a document without both forms.
   * @param {Doc} d a drawn document
   * @returns {function(Student): {d: Doc, g: string}}
   */
  function inGender(d) {
    var docs = {};
    var changed = false;
    var sigs = Array.isArray(d.sigs) ? d.sigs.map(function (s) {
      var o = obj(s);
      var role = o.role ? resolveGender(o.role, genderOf(o)) : o.role;
      if (role === o.role) return s;
      changed = true;
      var copy = copyOf(o);
      copy.role = role;
      return copy;
    }) : d.sigs;
    var out = { d: d, g: '' };
    return function (st) {
      var g = genderOf(st);
      if (!docs[g]) docs[g] = docIn(d, g, changed ? sigs : d.sigs);
      out.d = docs[g];
      out.g = g;
      return out;
    };
  }

  // The document `d` with its wording in the gender g and the signers
  // `sigs`: `d` itself when nothing differs.
  function docIn(d, g, sigs) {
    var copy = null;
    for (var i = 0; i < GENDERED_DOC.length; i++) {
      var k = GENDERED_DOC[i], v = resolveGender(d[k], g);
      if (v === d[k]) continue;
      copy = copy || copyOf(d);
      copy[k] = v;
    }
    if (sigs === d.sigs) return copy || d;
    copy = copy || copyOf(d);
    copy.sigs = sigs;
    return copy;
  }

  // A shallow copy of a record's own members, in their order: what
  // Object.assign({}, o) gives, at a fraction of its cost for the records
  // normalisation makes, whose members the engine keeps as a dictionary.
  function copyOf(o) {
    var out = {};
    var keys = Object.keys(o);
    for (var i = 0; i < keys.length; i++) out[keys[i]] = o[keys[i]];
    return out;
  }

  /**
   * A student's own text (the report's note) as their page prints it.
   * @param {*} text
   * @param {*} st the student
   * @returns {string}
   */
  function studentText(text, st) {
    return text ? resolveGender(text, genderOf(st)) : '';
  }
