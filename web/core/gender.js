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
      inGender: inGender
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
   * document and the student as that student's page prints them: the
   * wording fields and the note in the student's gender, each signer's
   * role in the signer's own. The copies are made once per gender, so a
   * class of hundreds costs three; a student without gendered text is
   * given as it is.
   * @param {Doc} d a drawn document
   * @returns {function(Student): {d: Doc, st: Student, g: string}}
   */
  function inGender(d) {
    var docs = {};
    var sigs = Array.isArray(d.sigs) ? d.sigs.map(function (s) {
      var o = obj(s);
      return o.role && hasBothForms(o.role) ? Object.assign({}, o, { role: resolveGender(o.role, genderOf(o)) }) : o;
    }) : d.sigs;
    return function (st) {
      var g = genderOf(st);
      if (!docs[g]) {
        var copy = Object.assign({}, d, { sigs: sigs });
        for (var i = 0; i < GENDERED_DOC.length; i++) copy[GENDERED_DOC[i]] = resolveGender(d[GENDERED_DOC[i]], g);
        docs[g] = copy;
      }
      var o = obj(st);
      var note = o.note ? resolveGender(o.note, g) : o.note;
      return { d: docs[g], st: note === o.note ? st : Object.assign({}, o, { note: note }), g: g };
    };
  }
