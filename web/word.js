// Word: the description of a Word document (the `doc` of /api/docx) that
// holds a print job's pages as they print: the same page size and
// orientation, one page per student, each page one section whose
// background is the page's own frame, paper and seal drawn by the browser
// (`prepare`), and on it the page's texts as real text, in the document's
// face, set at the sizes the page's fitting chose.
//
// A page is one borderless table of exact row heights that fills the
// content layer: a certificate's head (picture, institution), its middle
// column (title, ornament, lead, name on its line, body) centred, and its
// foot; a report's body (picture and institution, title, year, student
// line, grade tables side by side as the page split them, note) and its
// foot. The foot holds the signers (line, name, role) and the date as the
// printed footer places them. Text a row cannot hold is hidden by Word, so
// a page never spills onto a second.
//
// One object, built once when the script loads, after Core; it keeps no
// state.
var Word = (function () {
  'use strict';

  /**
   * @typedef {{text?: string, img?: string, pic?: string, w?: number, h?: number,
   *   b?: boolean, color?: string, size?: number, half?: number, spacing?: number}} DocRun
   * @typedef {{paras?: DocRun[][], blocks?: DocBlock[], shade?: string, valign?: string}} DocCell
   * @typedef {Object} DocBlock see src/docx/doc.h
   * @typedef {{title: string, credit: string, font: string, page: Object,
   *   pics: Array<{id: string, src: string}>, sections: Array<{bg?: string, blocks: DocBlock[]}>,
   *   blocks: DocBlock[], creditColor: string, creditHalf: number}} WordDoc
   * @typedef {{step: number, cols: number, type: number, space: number, rows: number[], name: number,
   *   lift: number}} PageFit
   */

  var api = {
    describe: describe,
    prepare: prepare,
    pictureSize: pictureSize,
    upright: upright
  };

  // Points and twips per millimetre.
  var MM = 72 / 25.4;
  var TW = 20 * MM;
  // The resolution of the background pictures, in dots per inch.
  var DPI = 200;
  // The line height CSS calls normal, for the page's faces.
  var NORMAL = 1.2;
  var FLOOR_PT = 9;

  //====================================================================
  // The job
  //====================================================================

  /**
   * The Word description of a print job ({doc, only, now?}, as for
   * Core.kitParts): the same students, in the same order, one a page. The
   * job may carry, as `prepare` gives them, `fits` (one PageFit per page,
   * as Core.fitKit measured it) and `backs` (one background picture per
   * page, a data address); without them a page is set at the first step,
   * with estimated heights, on bare paper.
   * @param {*} job
   * @returns {WordDoc}
   */
  function describe(job) {
    var j = job !== null && typeof job === 'object' ? job : {};
    var d = Core.drawn(Core.doc(j.doc));
    var at = j.now == null || j.now === '' ? new Date() : new Date(j.now);
    var list = Core.people(d, j.only);
    var land = d.orient === 'land';
    var theme = Core.THEMES[d.theme];
    var pics = [];
    var ids = {};
    var picId = function (url) {
      if (!ids[url]) {
        ids[url] = 'p' + (pics.length + 1);
        pics.push({ id: ids[url], src: url });
      }
      return ids[url];
    };
    var ctx = {
      d: d, land: land, at: at, date: Core.dateText(d, at),
      main: hex(theme.main), accent: hex(theme.accent),
      w: land ? 237 : 156, h: land ? 173 : 257,
      logo: d.logo && pictureSize(d.logo, 1, 1) ? picId(d.logo) : '',
      // Signature and stamp pictures: id by address, for those Word holds.
      pic: function (url) { return url && pictureSize(url, 1, 1) ? picId(url) : ''; },
      labels: labels()
    };
    var fits = Array.isArray(j.fits) ? j.fits : [];
    var backs = Array.isArray(j.backs) ? j.backs : [];
    var sections = list.map(function (st, i) {
      var s = { blocks: [page(ctx, st, fitOf(fits[i]))] };
      if (typeof backs[i] === 'string' && pictureSize(backs[i], 1, 1)) s.bg = picId(backs[i]);
      return s;
    });
    var one = j.only != null && list.length === 1 && list[0].name ? ' - ' + list[0].name : '';
    var edge = d.frame === 'band' || d.frame === 'modern' ? 4 : 3;
    return {
      title: d.title + one,
      credit: Core.CREDIT,
      creditColor: d.frame === 'band' ? mix('FFFFFF', 0.75, ctx.main) : mix('505A6E', 0.55, hex(theme.paper)),
      creditHalf: 11,
      font: face(d.font),
      page: {
        w: tw(land ? 297 : 210), h: tw(land ? 210 : 297),
        top: tw(land ? 20 : 22), bottom: tw(land ? 17 : 18), left: tw(land ? 30 : 27), right: tw(land ? 30 : 27),
        header: 0, footer: tw(edge)
      },
      pics: pics,
      blocks: [],
      sections: sections
    };
  }

  // A page's fitting as measured, or the first step's.
  function fitOf(f) {
    var o = f && typeof f === 'object' ? f : {};
    var step = typeof o.step === 'number' && o.step > 0 ? o.step : 0;
    return {
      step: step,
      cols: o.cols === 2 || o.cols === 3 ? o.cols : 1,
      type: step && o.type > 0 ? o.type : 1,
      space: step && o.space > 0 ? o.space : 1,
      rows: Array.isArray(o.rows) && o.rows.every(function (r) { return typeof r === 'number' && r >= 0; }) ? o.rows : null,
      name: typeof o.name === 'number' && o.name > 0 ? o.name : 0,
      lift: typeof o.lift === 'number' && o.lift > 0 && o.lift < 20 ? o.lift : 0
    };
  }

  /** The first face of a page font's list, as Word names it. */
  function face(font) {
    return (Core.FONTS[font] || Core.FONTS.classic).split(',')[0].replace(/['"]/g, '').trim();
  }

  //====================================================================
  // Pages
  //====================================================================

  // The sizes of one page at its step: type in points, space in mm.
  function scale(ctx, f) {
    var L = function (a, b) { return ctx.land ? a : b; };
    return {
      L: L, k: f.step, f: f,
      pt: function (base) { return f.step ? Math.max(FLOOR_PT, base * f.type) : base; },
      mm: function (base, least) { return f.step ? Math.max(least || 0, base * f.space) : base; },
      lh: f.step ? Math.max(1.25, 1.6 - 0.04 * f.step) : 1.6,
      seal: f.step ? Math.max(0.55, (1 + f.space) / 2) : 1
    };
  }

  // The page's one table: its rows' heights as the page measured them
  // (else estimated), a hair under the content layer's height, so that
  // the section's closing line stays on the page.
  function page(ctx, st, f) {
    var s = scale(ctx, f);
    var report = ctx.d.kind === 'report';
    var foot = footCell(ctx, s, f.lift);
    var cells = report ? [bodyCell(ctx, st, s, f), foot] : [headCell(ctx, s), middleCell(ctx, st, s, f), foot];
    var rows = f.rows && f.rows.length === cells.length ? f.rows.slice() : estimate(ctx, s, report);
    var sum = rows.reduce(function (a, b) { return a + b; }, 0);
    var room = ctx.h - 1;
    var grow = report ? 0 : 1;
    rows[grow] = Math.max(0, rows[grow] + room - sum);
    if (rows[grow] === 0) rows = rows.map(function (r) { return r * room / sum; });
    return {
      t: 'table', border: 'none', exact: true, pad: [0, 0], cols: [tw(ctx.w)],
      heights: rows.map(tw),
      rows: cells.map(function (c) { return [c]; })
    };
  }

  // Heights of the regions when the page did not measure them.
  function estimate(ctx, s, report) {
    var foot = footHeight(ctx, s);
    if (report) return [ctx.h - foot, foot];
    var head = (ctx.logo ? s.mm(s.L(20, 22), s.L(10, 11)) : 0) + (ctx.d.inst ? s.mm(2) + s.pt(13) * NORMAL / MM : 0);
    return [head, ctx.h - head - foot, foot];
  }

  function footHeight(ctx, s) {
    var d = ctx.d;
    var sig = named(d).length ? s.mm(11, 4) + s.mm(1.5, 0.8) + (s.pt(11.5) + s.pt(10)) * NORMAL / MM : 0;
    if (named(d).some(function (g) { return ctx.pic(g.pic); })) sig += s.mm(s.L(16, 15), 8) - s.mm(11, 4) + s.mm(1.5, 0.5);
    var date = ctx.date || d.place ? (s.pt(11.5) + s.pt(10)) * NORMAL / MM : 0;
    var seal = hasSeal(d) ? s.L(39, 36.4) * s.seal + s.mm(2) : 0;
    if (ctx.pic(d.stamp)) seal += s.mm(s.L(24, 22), 12);
    return Math.max(sig, date + seal) + 6;
  }

  function hasSeal(d) {
    return d.seal === true && d.kind !== 'report';
  }

  function named(d) {
    return d.sigs.filter(function (g) { return g.name || g.role || g.pic; });
  }

  // A certificate's head: the picture and the institution, centred.
  function headCell(ctx, s) {
    var out = [];
    if (ctx.logo) out.push(pictureLine(ctx, s));
    if (ctx.d.inst) {
      var size = s.pt(13);
      out.push(para(run(ctx.d.inst, size, { b: true, color: ctx.main, spacing: Math.round(0.04 * size * 20) }),
        { before: s.mm(2), lh: NORMAL }));
    }
    return { valign: 'top', blocks: out.length ? out : [para(null, {})] };
  }

  function pictureLine(ctx, s, extra) {
    var size = pictureSize(ctx.d.logo, 60 * MM, s.mm(s.L(20, 22), s.L(10, 11)) * MM);
    var runs = [{ pic: ctx.logo, w: size.w, h: size.h }].concat(extra || []);
    return { t: 'p', align: 'center', after: 0, runs: runs };
  }

  // A certificate's middle column, centred in its height.
  function middleCell(ctx, st, s, f) {
    var d = ctx.d, L = s.L;
    var out = [];
    out.push(para(run(d.title, s.pt(L(46, 34)), { b: true, color: ctx.main }),
      { before: s.mm(L(5, 6)), after: s.mm(1), lh: 1.1 }));
    if (s.k < 11) out.push(ornament(ctx, s), gap(s.mm(2)));
    if (d.lead) out.push(para(run(Core.fill(d.lead, st), s.pt(L(18, 15)), { color: '3D4359' }), { lh: NORMAL }));
    var nameSize = Math.max(FLOOR_PT, nameBase(st.name, ctx.land) * f.type);
    var nameW = f.name || Math.min(ctx.w, (st.name ? st.name.length : 20) * nameSize * 0.5 / MM + 12);
    out.push(para(run(st.name || '\u00a0'.repeat(20), nameSize, { b: true, color: '13182A' }), {
      before: s.mm(2), after: s.mm(1), lh: 1.15, under: ctx.accent, underSize: 11,
      indent: Math.max(0, (ctx.w - nameW) / 2)
    }));
    if (d.body) {
      var max = s.k === 0 ? L(200, 150) : s.k === 1 ? L(220, 165) : ctx.w;
      out.push(para(run(Core.fill(d.body, st), s.pt(L(17, 14)), { color: '2B3045' }),
        { before: s.mm(5), lh: s.lh, indent: Math.max(0, (ctx.w - max) / 2) }));
    }
    return { valign: 'center', blocks: out };
  }

  // The printed name's base size in points (the page's `nameSize`).
  function nameBase(name, land) {
    var base = land ? 42 : 32;
    var n = name ? name.length : 0;
    return n > 26 ? base * 0.62 : n > 18 ? base * 0.8 : base;
  }

  // Two short bars in the accent colour with a star between them, centred.
  function ornament(ctx, s) {
    // Its cells keep the printed space above it; the line after it (2 mm)
    // makes up the printed 3 mm below.
    var bar = 28, star = 8, side = Math.max(0, (ctx.w - 2 * bar - star) / 2);
    var size = s.pt(11);
    var line = { t: 'p', after: 0, line: tw(size * 0.55 / MM), under: ctx.accent, underSize: 11, runs: [] };
    var empty = { blocks: [para(null, {})] };
    var barCell = { valign: 'top', blocks: [line] };
    var starCell = { valign: 'center', blocks: [para(run('\u2726', size, { color: ctx.accent }), { lh: 1 })] };
    return {
      t: 'table', border: 'none', pad: [tw(s.mm(1)), 0], cols: [side, bar, star, bar, side].map(tw),
      rows: [[empty, barCell, starCell, barCell, empty]]
    };
  }

  // An empty line `mm` high.
  function gap(mm) {
    return { t: 'p', after: 0, line: Math.max(20, tw(mm)), runs: [] };
  }

  // A report's body: the head row, title, year, ornament, the student's
  // line, the grades and the note.
  function bodyCell(ctx, st, s, f) {
    var d = ctx.d;
    var out = [];
    var inst = d.inst ? [run((ctx.logo ? '\u2003' : '') + d.inst, s.pt(15), { b: true, color: ctx.main })] : [];
    if (ctx.logo) out.push(pictureLine(ctx, s, inst));
    else if (inst.length) out.push(para(inst[0], { lh: NORMAL }));
    out.push(para(run(d.title, s.pt(32), { b: true, color: ctx.main }), { before: s.mm(4), lh: 1.15 }));
    if (d.year) out.push(para(run(d.year, s.pt(12.5), { color: '535A72' }), { before: s.mm(1), lh: NORMAL }));
    if (s.k < 11) out.push(ornament(ctx, s), gap(s.mm(2)));
    var size = s.pt(16);
    var who = [run(ctx.labels.name + ': ', size, { color: '535A72' }),
      run(st.name || '_'.repeat(15), size, { b: true, color: '13182A' })];
    if (st.cls) {
      who.push(run('\u2003\u2003' + ctx.labels.cls + ': ', size, { color: '535A72' }));
      who.push(run(st.cls, size, { b: true, color: '13182A' }));
    }
    out.push({ t: 'p', align: 'center', before: tw(s.mm(8)), after: tw(s.mm(7)), line: tw(size * NORMAL / MM), runs: who });
    var grades = gradeTables(ctx, st, s, f.cols);
    if (grades) out.push(grades);
    if (st.note) {
      out.push(gap(s.mm(6)));
      out.push(noteTable(ctx, st, s));
    }
    return { valign: 'top', blocks: out };
  }

  // The grade rows of the named subjects, in `cols` tables side by side as
  // the page split them.
  function gradeTables(ctx, st, s, cols) {
    var d = ctx.d;
    var rows = [];
    for (var i = 0; i < d.subjects.length; i++) {
      var sub = d.subjects[i];
      if (!sub.name) continue;
      var g = Object.prototype.hasOwnProperty.call(st.grades, sub.id) ? st.grades[sub.id] : '';
      rows.push([sub.name, g]);
    }
    if (!rows.length) return null;
    var per = Math.ceil(rows.length / cols);
    var gap = 4;
    var width = (ctx.w - gap * (cols - 1)) / cols;
    var parts = [];
    for (var c = 0; c < cols; c++) parts.push(gradeTable(ctx, s, rows.slice(c * per, (c + 1) * per), width));
    if (cols === 1) return parts[0];
    return {
      t: 'table', border: 'none', pad: [0, tw(gap / 2)], cols: parts.map(function () { return tw(ctx.w / cols); }),
      rows: [parts.map(function (p) { return { valign: 'top', blocks: [p] }; })]
    };
  }

  function gradeTable(ctx, s, rows, width) {
    var size = s.pt(14);
    // The print sets no line height at the first step (its face's normal).
    var lh = s.k ? Math.max(1.05, 1.4 - 0.05 * s.k) : NORMAL;
    var line = tw(size * lh / MM);
    var text = function (t, o, align) {
      return { t: 'p', after: 0, line: line, align: align, runs: [run(t, size, o)] };
    };
    var head = [text('מקצוע', { b: true, color: 'FFFFFF' }), text(ctx.d.scale === 'num' ? 'ציון' : 'הערכה', { b: true, color: 'FFFFFF' }, 'center')]
      .map(function (p) { return { shade: ctx.main, valign: 'center', blocks: [p] }; });
    var body = rows.map(function (r, i) {
      var shade = i % 2 === 1 ? 'F7F7F7' : '';
      return [{ shade: shade, valign: 'center', blocks: [text(r[0], { b: true, color: '232A40' })] },
        { shade: shade, valign: 'center', blocks: [text(r[1], {}, 'center')] }];
    });
    return {
      t: 'table', head: true, lineColor: ctx.accent, lineSize: 9, innerColor: 'E3E3E3',
      pad: [tw(s.mm(3, 0.35)), tw(s.mm(5, 2))], cols: [tw(width * 0.58), tw(width * 0.42)],
      rows: [head].concat(body)
    };
  }

  function noteTable(ctx, st, s) {
    var d = ctx.d;
    var size = s.pt(13);
    return {
      t: 'table', lineColor: 'D9D9D9', lineSize: 6, pad: [tw(s.mm(3, 1.5)), tw(s.mm(5, 2.5))],
      cols: [tw(ctx.w)], heights: [tw(s.mm(38))],
      rows: [[{
        valign: 'top', blocks: [
          para(run(d.noteLabel, s.pt(11.5), { b: true, color: ctx.main }), { after: s.mm(1), lh: NORMAL, start: true }),
          para(run(Core.fill(st.note, st), size, { color: '1D2233' }), { lh: s.lh, start: true })
        ]
      }]]
    };
  }

  // The foot: the signers and the date in the order of the printed
  // footer (with no signer the date alone at the start; with one, the
  // signer then the date; with more, the first signer, the date, then the
  // others), each signer a line, the name and the role; the seal's room
  // above the date, where the background shows it; `lift` mm clear of
  // the content layer's foot, as the page lifted it.
  function footCell(ctx, s, lift) {
    var d = ctx.d;
    var sigs = named(d);
    var line = d.place && ctx.date ? d.place + ', ' + ctx.date : d.place || ctx.date;
    var seal = hasSeal(d);
    var midW = seal || line || ctx.pic(d.stamp) ? Math.min(ctx.w * s.L(0.3, 0.26), Math.max(seal ? s.L(30, 28) * s.seal + 8 : 0, 48)) : 0;
    // As on the print, a cell of two signers is twice as wide as one of one.
    var share = (ctx.w - midW) / (sigs.length > 2 ? 3 : 2);
    var firstW = share, lastW = ctx.w - midW - share;
    var mid = [];
    var stamp = stampLine(ctx, s);
    if (stamp) mid.push(stamp);
    if (seal) mid.push({ t: 'p', after: 0, line: tw(s.L(39, 36.4) * s.seal + s.mm(2)), runs: [] });
    var date = line ? [para(run(line, s.pt(11.5), { color: '3D4359' }), { lh: NORMAL }),
      para(run('תאריך', s.pt(10), { color: '6A7088' }), { lh: NORMAL })] : [];
    var first, middle, last;
    if (!sigs.length) {
      first = date; middle = mid; last = [];
    } else if (sigs.length === 1) {
      first = [signers(ctx, s, sigs, firstW)]; middle = mid; last = date;
    } else {
      first = [signers(ctx, s, sigs.slice(0, 1), firstW)]; middle = mid.concat(date);
      last = [signers(ctx, s, sigs.slice(1), lastW)];
    }
    var cell = function (blocks) { return { valign: 'bottom', blocks: blocks.length ? blocks : [para(null, {})] }; };
    if (!first.length && !middle.length && !last.length) return { valign: 'bottom', blocks: [para(null, {})] };
    var blocks = [{
      t: 'table', border: 'none', pad: [0, 0], cols: [firstW, midW, lastW].map(tw),
      rows: [[cell(first), cell(middle), cell(last)]]
    }];
    if (lift >= 0.1) blocks.push(gap(lift));
    return { valign: 'bottom', blocks: blocks };
  }

  // One or two signers side by side in a cell `width` mm wide.
  function signers(ctx, s, list, width) {
    var each = width / list.length;
    var cells = list.map(function (g) {
      var id = ctx.pic(g.pic);
      var blocks = [];
      var line = s.mm(11, 4);
      if (id) {
        // The picture stands 1.5 mm above the line, in the line's height.
        var size = pictureSize(g.pic, Math.min(each, 62) * MM, s.mm(s.L(16, 15), 8) * MM);
        blocks.push({ t: 'p', align: 'center', after: 0, runs: [{ pic: id, w: size.w, h: size.h }] });
        line = s.mm(1.5, 0.5);
      }
      // The line and the texts keep to the signer's column (at most 62 mm),
      // clear of the neighbours as the print's gaps keep them.
      var indent = Math.max(3, (each - 62) / 2);
      blocks.push({
        t: 'p', after: tw(s.mm(1.5, 0.8)), line: tw(line), under: '535A72', underSize: 8,
        indent: tw(indent), runs: []
      });
      if (g.name) blocks.push(para(run(g.name, s.pt(11.5), { b: true }), { lh: NORMAL, indent: indent }));
      if (g.role) blocks.push(para(run(g.role, s.pt(10), { color: '5A6178' }), { lh: NORMAL, indent: indent }));
      return { valign: 'bottom', blocks: blocks };
    });
    return { t: 'table', border: 'none', pad: [0, 0], cols: list.map(function () { return tw(each); }), rows: [cells] };
  }

  // The stamp, in the footer's middle above the seal and date: a Word
  // table cell cannot lay a picture over its neighbour's text.
  function stampLine(ctx, s) {
    var id = ctx.pic(ctx.d.stamp);
    if (!id) return null;
    var side = s.mm(s.L(24, 22), 12) * MM;
    var size = pictureSize(ctx.d.stamp, side, side);
    return { t: 'p', align: 'center', after: 0, runs: [{ pic: id, w: size.w, h: size.h }] };
  }

  function labels() {
    var out = {};
    for (var i = 0; i < Core.FIELDS.length; i++) out[Core.FIELDS[i].key] = Core.FIELDS[i].label;
    return out;
  }

  //====================================================================
  // Pieces
  //====================================================================

  // A run of text at `size` points.
  function run(text, size, o) {
    var r = { text: String(text), half: Math.max(2, Math.round(size * 2)) };
    for (var k in o) if (o[k] !== undefined && o[k] !== '') r[k] = o[k];
    return r;
  }

  // A paragraph of one run (or none), centred unless `o.start`; spaces
  // in mm, `o.lh` the line height as a multiple of the run's size.
  function para(r, o) {
    var p = { t: 'p', runs: r ? [r] : [], after: tw(o.after || 0) };
    if (!o.start) p.align = 'center';
    if (o.before) p.before = tw(o.before);
    if (r && o.lh) p.line = Math.round(r.half / 2 * o.lh * 20);
    if (o.indent) p.indent = tw(o.indent);
    if (o.under) {
      p.under = o.under;
      p.underSize = o.underSize;
    }
    return p;
  }

  function tw(mm) {
    return Math.max(0, Math.round(mm * TW));
  }

  function hex(colour) {
    return String(colour).replace('#', '').toUpperCase();
  }

  // `top` (RRGGBB) laid at `alpha` over `under`.
  function mix(top, alpha, under) {
    var out = '';
    for (var i = 0; i < 6; i += 2) {
      var v = Math.round(parseInt(top.substr(i, 2), 16) * alpha + parseInt(under.substr(i, 2), 16) * (1 - alpha));
      out += (v < 16 ? '0' : '') + v.toString(16).toUpperCase();
    }
    return out;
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

  // The EXIF orientation of a JPEG (1 when it has none).
  function jpegOrientation(b) {
    var p = 2;
    while (p + 4 < b.length && b.charCodeAt(p) === 0xFF) {
      var marker = b.charCodeAt(p + 1), len = be(b, p + 2, 2);
      if (marker === 0xDA) break;
      if (marker === 0xE1 && b.slice(p + 4, p + 10) === 'Exif\u0000\u0000') {
        var t = p + 10, le = b.slice(t, t + 2) === 'II';
        var rd = function (at, n) {
          var v = 0;
          for (var i = 0; i < n; i++) v = v * 256 + b.charCodeAt(at + (le ? n - 1 - i : i));
          return v;
        };
        var ifd = t + rd(t + 4, 4), count = rd(ifd, 2);
        for (var e = 0; e < count; e++) {
          var at = ifd + 2 + 12 * e;
          if (rd(at, 2) === 0x0112) return rd(at + 8, 2);
        }
      }
      p += 2 + len;
    }
    return 1;
  }

  //====================================================================
  // In the page
  //====================================================================

  /**
   * A picture as Word holds it: a PNG as it is; a JPEG as it is when it
   * stands upright, else drawn upright (the browser applies its EXIF
   * orientation) as a JPEG; any other picture the browser reads (GIF,
   * WebP) drawn as a PNG. Resolves '' for none, or for one the browser
   * cannot read.
   * @param {string} url
   * @returns {Promise<string>}
   */
  function upright(url) {
    var m = /^data:image\/(png|jpeg|jpg|gif|webp);base64,/.exec(url || '');
    if (!m) return Promise.resolve('');
    var rest = url.slice(m[0].length);
    var jpeg = m[1] === 'jpeg' || m[1] === 'jpg';
    if (m[1] === 'png') return Promise.resolve(url);
    if (jpeg) {
      var bytes = '';
      try { bytes = atob(rest); } catch (e) { return Promise.resolve(''); }
      if (jpegOrientation(bytes) <= 1) return Promise.resolve('data:image/jpeg;base64,' + rest);
    }
    var img = new Image();
    img.src = url;
    return img.decode().then(function () {
      var c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      c.getContext('2d').drawImage(img, 0, 0);
      return jpeg ? c.toDataURL('image/jpeg', 0.92) : c.toDataURL('image/png');
    }, function () { return ''; });
  }

  /**
   * The job completed in the page for `describe`: its logo upright (see
   * `upright`), each page fitted as it prints (Core.fitKit in a scratch
   * frame of its own, each fit with its footer's lift) and each page's
   * background drawn from the printed page itself, its frame, paper and
   * seal without the text, at DPI dots per inch (pages alike share one
   * drawing).
   * @param {*} job {doc, only, now?}
   * @returns {Promise<Object>}
   */
  function prepare(job) {
    var j = job !== null && typeof job === 'object' ? job : {};
    var src = j.doc !== null && typeof j.doc === 'object' ? j.doc : {};
    return upright(src.logo).then(function (logo) {
      var doc = {};
      for (var k in src) doc[k] = src[k];
      doc.logo = logo;
      var frame = document.createElement('iframe');
      frame.setAttribute('aria-hidden', 'true');
      frame.style.cssText = 'position:fixed;left:-10000px;top:0;width:1200px;height:900px;border:0;visibility:hidden';
      document.body.appendChild(frame);
      var scratch = frame.contentDocument;
      scratch.open();
      scratch.write('<!DOCTYPE html><html><head></head><body></body></html>');
      scratch.close();
      var out = { doc: doc, only: j.only, now: j.now };
      return Core.fitKit(out, scratch).then(function (r) {
        var pages = scratch.querySelectorAll('.pg');
        out.fits = r.fits.map(function (f, i) {
          var o = {};
          for (var k in f) o[k] = f[k];
          o.lift = footLift(pages[i]);
          return o;
        });
        return backgrounds(r.kit.css, pages);
      }).then(function (backs) {
        out.backs = backs;
        return out;
      }).finally(function () {
        frame.remove();
      });
    });
  }

  // How far in mm the page set its footer above the content layer's foot
  // (the classic frame's fitted pages lift it clear of the corners).
  function footLift(pg) {
    var inner = pg && pg.querySelector('.in'), ft = pg && pg.querySelector('.ft');
    if (!inner || !ft) return 0;
    var px = inner.getBoundingClientRect().bottom - ft.getBoundingClientRect().bottom;
    return Math.max(0, Math.round(px / (96 / 25.4) * 10) / 10);
  }

  // The background of each page, drawn once for each kind of page (its
  // classes: frame, step, cut).
  function backgrounds(css, pages) {
    var made = {};
    var sheet = css + '\n.in>*:not(.ft),.ft .fc,.ft .dt,.cr{visibility:hidden}';
    var list = [];
    for (var i = 0; i < pages.length; i++) {
      var key = pages[i].className;
      if (!made[key]) made[key] = drawPage(sheet, pages[i]);
      list.push(made[key]);
    }
    return Promise.all(list);
  }

  // A page drawn by the browser through an SVG picture of its markup.
  function drawPage(sheet, pg) {
    var w = pg.offsetWidth, h = pg.offsetHeight;
    var html = '<div xmlns="http://www.w3.org/1999/xhtml" dir="rtl" lang="he"><style>' +
      sheet.replace(/&/g, '&amp;').replace(/</g, '&lt;') + '</style>' + new XMLSerializer().serializeToString(pg) + '</div>';
    var svg = '<svg xmlns="http://www.w3.org/2000/svg" width="' + w + '" height="' + h + '"><foreignObject width="100%" height="100%">' +
      html + '</foreignObject></svg>';
    var img = new Image();
    img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
    return img.decode().then(function () {
      var k = DPI / 96;
      var c = document.createElement('canvas');
      c.width = Math.round(w * k);
      c.height = Math.round(h * k);
      c.getContext('2d').drawImage(img, 0, 0, c.width, c.height);
      return c.toDataURL('image/png');
    }, function () { return ''; });
  }

  return api;
})();

if (typeof module !== 'undefined' && module.exports) module.exports = Word;
