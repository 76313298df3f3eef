  // Core, lang: The languages a document's pages are written in, and the words
  // the pages print whatever the document says, in each.

  // The members of Core this part gives, by name.
  function langMembers() {
    return {
      LANGS: LANGS,
      DIGITS: DIGITS,
      langOf: langOf,
      pageWords: pageWords,
      fieldWords: fieldWords,
      presetLang: presetLang,
      presetTexts: presetTexts
    };
  }

  /**
   * The languages of a document (its `lang`), in the order the editor
   * offers them: the label, the code the page, the PDF and the Word runs
   * are marked with, and the fixed words of the pages:
   * - `date`: the label under the date line;
   * - `subject`: the grades table's subject heading; `grade` its grade
   *   heading, by the document's scale (words or numbers);
   * - `fields`: the labels of the report's student line, by FIELDS key;
   * - `note`: the note's heading when the document has its default;
   * - `year`: the start of the report's year line;
   * - `credit`: the credit line at the foot of every page;
   * - `alt`: the alternative texts of the pages' pictures, which a tagged
   *   PDF and a screen reader give: for the logo, the stamp and a signature
   *   [the start before the institution's name (the signer's role), the
   *   text without one], and the seal's.
   * A document's language this version does not know is drawn as Hebrew.
   */
  var LANGS = {
    he: {
      label: 'עברית', code: 'he', date: 'תאריך', subject: 'מקצוע', grade: { words: 'הערכה', num: 'ציון' },
      fields: { cls: 'כיתה' }, note: 'הערה אישית', year: 'שנת הלימודים',
      credit: 'הופק בתוכנה החינמית "Mirvalet" של Orenbrook · ' + makerHost(),
      alt: { logo: ['סמל', 'סמל בית הספר'], stamp: ['חותמת', 'חותמת בית הספר'], signature: ['חתימת', 'חתימה'], seal: 'חותם התעודה' }
    },
    ar: {
      label: 'ערבית', code: 'ar', date: 'التاريخ', subject: 'الموضوع', grade: { words: 'التقييم', num: 'العلامة' },
      fields: { name: 'اسم الطالب/ة', cls: 'الصف' }, note: 'ملاحظة شخصية', year: 'العام الدراسي',
      credit: 'أُعدّت بالبرنامج المجاني "Mirvalet" من Orenbrook · ' + makerHost(),
      alt: { logo: ['شعار', 'شعار المدرسة'], stamp: ['ختم', 'ختم المدرسة'], signature: ['توقيع', 'توقيع'], seal: 'ختم الشهادة' }
    }
  };

  /** The digits of the date the program writes and of numeric grades: Western (0-9) or Arabic-Indic. */
  var DIGITS = { western: 'ספרות רגילות (123)', indic: 'ספרות הודיות (١٢٣)' };

  /**
   * The key of LANGS a document is drawn in: its `lang` when this version
   * knows it, else Hebrew.
   * @param {*} d
   * @returns {string}
   */
  function langOf(d) {
    return pick(obj(d).lang, LANGS, 'he');
  }

  /**
   * The fixed words of a document's pages (an entry of LANGS).
   * @param {*} d
   * @returns {Object}
   */
  function pageWords(d) {
    return LANGS[langOf(d)];
  }

  /**
   * The label of each field of FIELDS by key, as a document's pages print
   * it on the page of a student of gender `g` (see Core.genderOf; none:
   * unknown): its language's word in that gender, else the field's Hebrew
   * label (its `she` form on a girl's page).
   * @param {*} d
   * @param {string=} g
   * @returns {Object<string, string>}
   */
  function fieldWords(d, g) {
    var words = pageWords(d).fields;
    var out = {};
    for (var i = 0; i < FIELDS.length; i++) {
      var f = FIELDS[i];
      if (has(words, f.key)) out[f.key] = resolveGender(words[f.key], g || '');
      else out[f.key] = (g === 'f' && f.she) || f.label;
    }
    return out;
  }

  /**
   * The language of a preset (a key of PRESETS): its fields' `lang`, else
   * Hebrew.
   * @param {*} key
   * @returns {string}
   */
  function presetLang(key) {
    var p = PRESETS[pick(key, PRESETS, 'excel')];
    return pick(p.fields.lang, LANGS, 'he');
  }

  /**
   * The texts a preset writes into a new document, by field: its title,
   * lead and body, and a report's year line and note heading as `sample`
   * gives them. The editor offers to replace a document's texts that are
   * still these when its language changes.
   * @param {*} key
   * @returns {Object<string, string>}
   */
  function presetTexts(key) {
    var s = sample(key);
    var out = { title: s.title, lead: s.lead, body: s.body };
    if (s.kind === 'report') {
      out.year = s.year;
      out.noteLabel = s.noteLabel;
    }
    return out;
  }
