  // Core, dates: Hebrew, civil and Arabic dates, and the date line of a page.

  // The members of Core this part gives, by name.
  function datesMembers() {
    return {
      heDate: heDate,
      heYear: heYear,
      dateText: dateText,
      arDate: arDate,
      arDigits: arDigits,
      schoolYear: schoolYear,
      AR_MONTH_STYLES: AR_MONTH_STYLES
    };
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
    if (o.dateMode === 'custom') return clean(o.dateText, 60);
    var text = writtenDate(o, moment(m));
    // An Arabic document may write the digits of its date as Arabic-Indic.
    return o.digits === 'indic' && langOf(o) === 'ar' ? arDigits(text) : text;
  }

  // The date text the program writes for a document's date mode, in
  // Western digits; '' for 'none', 'custom' and a mode it does not know.
  function writtenDate(o, at) {
    switch (o.dateMode) {
      case 'heb': return heDate(at);
      case 'greg': return gDate(at);
      // Where one half cannot be told, the other stands alone.
      case 'both': return [heDate(at), gDate(at)].filter(Boolean).join(' · ');
      case 'words': return langOf(o) === 'ar' ? arDate(at, o.arMonths) : heWords(at);
      default: return '';
    }
  }

  var HE_MONTHS = ['בינואר', 'בפברואר', 'במרץ', 'באפריל', 'במאי', 'ביוני', 'ביולי', 'באוגוסט', 'בספטמבר',
    'באוקטובר', 'בנובמבר', 'בדצמבר'];

  // The civil date in Hebrew words, such as "15 בינואר 2026".
  function heWords(at) {
    if (isNaN(at.getTime())) return '';
    return at.getDate() + ' ' + HE_MONTHS[at.getMonth()] + ' ' + at.getFullYear();
  }

  //====================================================================
  // Arabic dates
  //====================================================================

  // The civil months as the country's Arab schools name them (the Levantine
  // names), and as Egypt and the Gulf do.
  var AR_LEVANT = ['كانون الثاني', 'شباط', 'آذار', 'نيسان', 'أيار', 'حزيران', 'تموز', 'آب', 'أيلول',
    'تشرين الأول', 'تشرين الثاني', 'كانون الأول'];
  var AR_EGYPT = ['يناير', 'فبراير', 'مارس', 'أبريل', 'مايو', 'يونيو', 'يوليو', 'أغسطس', 'سبتمبر',
    'أكتوبر', 'نوفمبر', 'ديسمبر'];

  /**
   * The month-name styles of an Arabic date: 'levant' (كانون الثاني),
   * 'egypt' (يناير) and 'both' (كانون الثاني (يناير)).
   */
  var AR_MONTH_STYLES = { levant: 1, egypt: 1, both: 1 };

  /**
   * The text with its Western digits written as Arabic-Indic ones
   * (٠١٢٣٤٥٦٧٨٩); nothing else changes.
   * @param {string} text
   * @returns {string}
   */
  function arDigits(text) {
    return String(text).replace(/[0-9]/g, function (c) {
      return String.fromCharCode(0x0660 + c.charCodeAt(0) - 48);
    });
  }

  /**
   * The moment's local civil date in Arabic words, such as
   * "15 كانون الثاني 2026": `style` a key of AR_MONTH_STYLES (another value
   * is 'levant'), `indic` true for Arabic-Indic digits. '' for a moment
   * that is not a date.
   * @param {*=} m
   * @param {string=} style
   * @param {boolean=} indic
   * @returns {string}
   */
  function arDate(m, style, indic) {
    var d = moment(m);
    if (isNaN(d.getTime())) return '';
    var i = d.getMonth();
    var month = style === 'egypt' ? AR_EGYPT[i] : style === 'both' ? AR_LEVANT[i] + ' (' + AR_EGYPT[i] + ')' : AR_LEVANT[i];
    var text = d.getDate() + ' ' + month + ' ' + d.getFullYear();
    return indic ? arDigits(text) : text;
  }

  /**
   * The civil school year of the moment's local day, such as "2026/2027":
   * a school year runs from September to August.
   * @param {*=} m
   * @returns {string}
   */
  function schoolYear(m) {
    var d = moment(m);
    if (isNaN(d.getTime())) return '';
    var first = d.getMonth() >= 8 ? d.getFullYear() : d.getFullYear() - 1;
    return first + '/' + (first + 1);
  }
