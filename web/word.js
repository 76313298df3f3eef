// Word: the description of a Word document (the `doc` of /api/docx) that
// holds a print job's pages, drawn from the same texts as the printed pages:
// the placeholders filled, the date line as printed, the credit line.
//
// One object, built once when the script loads, after Core; it keeps no
// state. A certificate page becomes its institution's picture and name, the
// centred title, lead, name and body, and a table of the signers and the
// date; a report page its picture and institution, title, year, student
// line, grade table with a header row, note and the same signers' table.
// One student a page, with page breaks between them.
var Word = (function () {
  'use strict';

  /**
   * @typedef {{text?: string, img?: string, w?: number, h?: number,
   *   b?: boolean, color?: string, size?: number}} DocRun
   * @typedef {{paras: DocRun[][], shade?: string}} DocCell
   * @typedef {{t: string, runs?: DocRun[], align?: string, rows?: DocCell[][],
   *   head?: boolean, widths?: number[], height?: number, space?: number,
   *   keep?: boolean, center?: boolean}} DocBlock
   * @typedef {{title: string, credit: string, blocks: DocBlock[]}} WordDoc
   */

  var api = {
    describe: describe,
    pictureSize: pictureSize
  };

  // Points per millimetre.
  var MM = 72 / 25.4;

  //====================================================================
  // The job
  //====================================================================

  /**
   * The Word description of a print job ({doc, only, now?}, as for
   * Core.kitParts): the same students, in the same order, one a page.
   * @param {*} job
   * @returns {WordDoc}
   */
  function describe(job) {
    var j = job !== null && typeof job === 'object' ? job : {};
    var d = Core.drawn(Core.doc(j.doc));
    var at = j.now == null || j.now === '' ? new Date() : new Date(j.now);
    var list = Core.people(d, j.only);
    var theme = Core.THEMES[d.theme];
    var colours = { main: hex(theme.main), accent: hex(theme.accent) };
    var blocks = [];
    for (var i = 0; i < list.length; i++) {
      if (i > 0) blocks.push({ t: 'break' });
      var page = d.kind === 'report' ? reportBlocks(d, list[i], at, colours) : certBlocks(d, list[i], at, colours);
      Array.prototype.push.apply(blocks, page);
    }
    var one = j.only != null && list.length === 1 && list[0].name ? ' - ' + list[0].name : '';
    return { title: d.title + one, credit: Core.CREDIT, blocks: blocks };
  }

  //====================================================================
  // Pages
  //====================================================================

  function certBlocks(d, st, at, c) {
    var out = head(d, c, 13, 62);
    out.push({ t: 'h1', align: 'center', runs: [run(d.title, { size: 34, color: c.main })] });
    out.push(ornament(c, 16));
    if (d.lead) out.push(centred(run(Core.fill(d.lead, st), { size: 15, color: '3D4359' }), 12));
    var name = st.name ? st.name : '_'.repeat(20);
    out.push(centred(run(name, { b: true, size: nameSize(st.name), color: '13182A' }), 20));
    if (d.body) out.push(centred(run(Core.fill(d.body, st), { size: 14, color: '2B3045' }), 18));
    return out.concat(signers(d, at, 60));
  }

  function reportBlocks(d, st, at, c) {
    var out = head(d, c, 15, 45);
    out.push({ t: 'h1', align: 'center', runs: [run(d.title, { size: 28, color: c.main })] });
    if (d.year) out.push(centred(run(d.year, { size: 13, color: '535A72' }), 2));
    out.push(ornament(c, 8));
    var who = [run(label('name') + ': ', { size: 16, color: '535A72' }),
      run(st.name || '_'.repeat(15), { b: true, size: 16, color: '13182A' })];
    if (st.cls) {
      who.push(run('\u2003\u2003' + label('cls') + ': ', { size: 16, color: '535A72' }));
      who.push(run(st.cls, { b: true, size: 16, color: '13182A' }));
    }
    out.push({ t: 'p', align: 'center', space: 10, runs: who });
    var table = gradeTable(d, st, c);
    if (table) out.push(table);
    if (st.note) {
      out.push({
        t: 'table', height: Math.round(28 * MM), widths: [100],
        rows: [[{ paras: [[run(d.noteLabel, { b: true, size: 12, color: c.main })],
          [run(Core.fill(st.note, st), { size: 12 })]] }]]
      });
    }
    return out.concat(signers(d, at, 12));
  }

  // The label of a student field, as the page's student line shows it.
  function label(key) {
    for (var i = 0; i < Core.FIELDS.length; i++) if (Core.FIELDS[i].key === key) return Core.FIELDS[i].label;
    return '';
  }

  // The institution's picture and name, centred at the head of the page.
  function head(d, c, instSize, maxHeight) {
    var out = [];
    if (d.logo) {
      var size = pictureSize(d.logo, 170, maxHeight);
      if (size) out.push(centred({ img: d.logo, w: size.w, h: size.h }, 2));
    }
    if (d.inst) out.push(centred(run(d.inst, { b: true, size: instSize, color: c.main }), 2));
    return out;
  }

  function ornament(c, space) {
    return centred(run('\u2500\u2500\u2500\u2500  \u2726  \u2500\u2500\u2500\u2500', { size: 11, color: c.accent }), space);
  }

  // Subjects with a name, each with the student's grade; a header row of
  // "מקצוע" and "ציון" or "הערכה"; every second body row shaded.
  function gradeTable(d, st, c) {
    var rows = [];
    for (var i = 0; i < d.subjects.length; i++) {
      var sub = d.subjects[i];
      if (!sub.name) continue;
      var g = Object.prototype.hasOwnProperty.call(st.grades, sub.id) ? st.grades[sub.id] : '';
      var shade = rows.length % 2 === 1 ? 'F7F7F7' : '';
      rows.push([cell([run(sub.name, { b: true, size: 12, color: '232A40' })], shade), cell([run(g, { size: 12 })], shade)]);
    }
    if (!rows.length) return null;
    var header = ['מקצוע', d.scale === 'num' ? 'ציון' : 'הערכה'].map(function (t) {
      return cell([run(t, { b: true, size: 12, color: 'FFFFFF' })], c.main);
    });
    return { t: 'table', head: true, keep: true, widths: [58, 42], rows: [header].concat(rows) };
  }

  // The signers and the date in the order of the printed footer: with no
  // signer the date alone; with one, the signer then the date; with more,
  // the first signer, the date, then the others, `gap` points below the
  // page's text. Nothing when all are empty.
  function signers(d, at, gap) {
    var sigs = d.sigs.filter(function (s) { return s.name || s.role; }).map(function (s) {
      var paras = [[run('_'.repeat(18), { color: '535A72' })]];
      if (s.name) paras.push([run(s.name, { b: true })]);
      if (s.role) paras.push([run(s.role, { size: 10, color: '5A6178' })]);
      return { paras: paras };
    });
    var date = Core.dateText(d, at);
    var line = d.place && date ? d.place + ', ' + date : d.place || date;
    var dt = line ? { paras: [[run(line, { size: 12, color: '3D4359' })], [run('תאריך', { size: 10, color: '6A7088' })]] } : null;
    var cells = sigs.length === 0 ? [dt] : sigs.length === 1 ? [sigs[0], dt] : [sigs[0], dt].concat(sigs.slice(1));
    cells = cells.filter(Boolean);
    if (!cells.length) return [];
    return [{ t: 'p', runs: [], space: gap }, { t: 'table', center: true, keep: true, rows: [cells] }];
  }

  //====================================================================
  // Pieces
  //====================================================================

  function run(text, o) {
    var r = { text: String(text) };
    for (var k in o) r[k] = o[k];
    return r;
  }

  function cell(runs, shade) {
    return shade ? { paras: [runs], shade: shade } : { paras: [runs] };
  }

  function centred(r, space) {
    return { t: 'p', align: 'center', space: space || 6, runs: [r] };
  }

  function hex(colour) {
    return String(colour).replace('#', '').toUpperCase();
  }

  // The printed name's size (portrait), in whole points.
  function nameSize(name) {
    var n = name ? name.length : 0;
    return Math.round(32 * (n > 26 ? 0.62 : n > 18 ? 0.8 : 1));
  }

  /**
   * The size in whole points of a PNG or JPEG data address fitted into
   * `maxW` by `maxH` points with its proportions kept; null for any other
   * picture (which Word documents cannot hold) or one whose size cannot be
   * read.
   * @param {string} url
   * @param {number} maxW
   * @param {number} maxH
   * @returns {?{w: number, h: number}}
   */
  function pictureSize(url, maxW, maxH) {
    var m = /^data:image\/(png|jpeg);base64,/.exec(url);
    if (!m) return null;
    var bytes;
    try {
      bytes = atob(url.slice(m[0].length));
    } catch (e) {
      return null;
    }
    var px = m[1] === 'png' ? pngSize(bytes) : jpegSize(bytes);
    if (!px || !px.w || !px.h) return null;
    var scale = Math.min(maxW / px.w, maxH / px.h);
    return { w: Math.max(1, Math.round(px.w * scale)), h: Math.max(1, Math.round(px.h * scale)) };
  }

  function be(bytes, at, n) {
    var v = 0;
    for (var i = 0; i < n; i++) v = v * 256 + bytes.charCodeAt(at + i);
    return v;
  }

  function pngSize(b) {
    if (b.length < 24 || b.slice(12, 16) !== 'IHDR') return null;
    return { w: be(b, 16, 4), h: be(b, 20, 4) };
  }

  // The first start-of-frame marker's size.
  function jpegSize(b) {
    var p = 2;
    while (p + 9 < b.length) {
      if (b.charCodeAt(p) !== 0xFF) return null;
      var marker = b.charCodeAt(p + 1);
      if (marker >= 0xC0 && marker <= 0xCF && marker !== 0xC4 && marker !== 0xC8 && marker !== 0xCC) {
        return { w: be(b, p + 7, 2), h: be(b, p + 5, 2) };
      }
      p += 2 + be(b, p + 2, 2);
    }
    return null;
  }

  return api;
})();

if (typeof module !== 'undefined' && module.exports) module.exports = Word;
