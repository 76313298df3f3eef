// Word: the description of a Word document (the `doc` of /api/docx) that
// holds a print job's pages as they print: the same page size and
// orientation, one page per student, each page one section whose
// background is the page's own frame, paper and seal drawn by the browser
// (`prepare`), and on it the page's texts as real text, in the document's
// face, set at the sizes the page's fitting chose, and the stamp, a
// picture of its own laid over the page where the print puts it.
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
   * `arFont`, only for an Arabic document, is the face of its Arabic letters.
   * @typedef {{title: string, credit: string, font: string, arFont?: string, page: Object,
   *   pics: Array<{id: string, src: string}>, sections: Array<{bg?: string, blocks: DocBlock[]}>,
   *   blocks: DocBlock[], creditColor: string, creditHalf: number}} WordDoc
   * @typedef {{step: number, cols: number, type: number, space: number, rows: number[], name: number,
   *   lift: number, stamp?: number[], head?: number[][], foot?: number[][], trs?: number[][]}} PageFit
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
  // The line height CSS calls normal, for a face not in NORMALS.
  var NORMAL = 1.2;
  // The line height CSS calls normal for each built-in face: its files'
  // ascent, descent and line gap (hhea, the Hebrew subset's, which the
  // Latin one's match), per em. Word's exact line heights use it, so that
  // a line takes the height the print gives it.
  var NORMALS = { 'Frank Ruhl Libre': 1.291, Heebo: 1.469, 'Assistant ExtraBold': 1.308 };

  //====================================================================
  // The job
  //====================================================================

  // Core's blocks by key.
  var BLOCK = {};
  Core.BLOCKS.forEach(function (b) { BLOCK[b.key] = b; });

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
    // What every page's blocks get: `kit` below, with the page's own `s` and `f`.
    var w = kit(land, hex(theme.main), hex(theme.accent), hex(theme.paper), function (url) {
      return url && pictureSize(url, 1, 1) ? picId(url) : '';
    });
    w.normal = NORMALS[face(d.font)] || NORMAL;
    w.heavy = heavyFace(face(d.font));
    var p = { d: d, st: null, m: at, land: land, labels: null, date: Core.dateText(d, at) };
    var fits = Array.isArray(j.fits) ? j.fits : [];
    var backs = Array.isArray(j.backs) ? j.backs : [];
    // Each page in its student's gender, as Core's pages draw it.
    var own = Core.inGender(d);
    var sections = list.map(function (st, i) {
      var one = own(st);
      p.d = one.d;
      p.st = st;
      p.labels = labels(d, one.g);
      var s = { blocks: [page(p, w, fitOf(fits[i]))].concat(floats(p, w)) };
      if (typeof backs[i] === 'string' && pictureSize(backs[i], 1, 1)) s.bg = picId(backs[i]);
      return s;
    });
    var one = j.only != null && list.length === 1 && list[0].name ? ' - ' + list[0].name : '';
    var credit = BLOCK.credit.word(p, w, BLOCK.credit.size);
    var out = {
      title: Core.resolveGender(d.title, list.length === 1 ? Core.genderOf(list[0]) : '') + one,
      credit: credit.text,
      creditColor: credit.color,
      creditHalf: credit.half,
      font: face(d.font),
      page: {
        w: tw(land ? 297 : 210), h: tw(land ? 210 : 297),
        top: tw(w.top), bottom: tw(land ? 17 : 18), left: tw(w.left), right: tw(w.left),
        header: 0, footer: tw(credit.edge)
      },
      pics: pics,
      blocks: [],
      sections: sections
    };
    // The Arabic stretches of an Arabic document's runs, in its Arabic face.
    if (Core.langOf(d) === 'ar') out.arFont = Core.arFace(d.font);
    return out;
  }

  // The kit a block's Word form is made with (see Core.BLOCKS): the
  // content's width and height in mm and its top left corner on the page
  // (the page's left and top margins), the theme's colours, the picture
  // ids, and the pieces of a description.
  function kit(land, main, accent, paper, pic) {
    return {
      s: null, f: null,
      width: land ? 237 : 156, height: land ? 173 : 257,
      left: land ? 30 : 27, top: land ? 20 : 22,
      main: main, accent: accent, paper: paper,
      normal: NORMAL,
      pic: pic,
      picSize: pictureSize,
      run: run, para: para, gap: gap, tw: tw, hex: hex, mix: mix,
      // Points as mm, mm as points, a line's width in mm as eighths of a point.
      mm: function (pt) { return pt / MM; },
      pt: function (mm) { return mm * MM; },
      rule: function (mm) { return Math.max(2, Math.round(mm * MM * 8)); }
    };
  }

  // A page's fitting as measured, or the first step's.
  function fitOf(f) {
    var o = f && typeof f === 'object' ? f : {};
    return {
      step: typeof o.step === 'number' && o.step > 0 && o.step <= 11 ? Math.floor(o.step) : 0,
      cols: o.cols === 2 || o.cols === 3 ? o.cols : 1,
      rows: Array.isArray(o.rows) && o.rows.every(function (r) { return typeof r === 'number' && r >= 0; }) ? o.rows : null,
      name: typeof o.name === 'number' && o.name > 0 ? o.name : 0,
      lift: typeof o.lift === 'number' && o.lift > 0 && o.lift < 20 ? o.lift : 0,
      stamp: isBox(o.stamp) ? o.stamp : null,
      head: Array.isArray(o.head) && o.head.length === 2 && o.head.every(isBox) ? o.head : null,
      foot: Array.isArray(o.foot) && o.foot.length === 3 && o.foot.every(function (b) {
        return isBox([b[0], b[1], (b[2] || 0) + 0.1, b[3]]);
      }) ? o.foot : null,
      trs: Array.isArray(o.trs) && o.trs.every(function (t) {
        return Array.isArray(t) && t.every(function (h) { return typeof h === 'number' && h > 0 && h < 297; });
      }) ? o.trs : null
    };
  }

  // [x, y, width, height] in mm of a box on the page, of some size.
  function isBox(b) {
    return Array.isArray(b) && b.length === 4 && b.every(function (v) { return typeof v === 'number' && isFinite(v); }) &&
      b[0] >= 0 && b[1] >= 0 && b[2] > 0 && b[3] > 0 && b[0] + b[2] <= 297 && b[1] + b[3] <= 297;
  }

  /** The first face of a page font's list, as Word names it. */
  function face(font) {
    return (Core.FONTS[font] || Core.FONTS.classic).split(',')[0].replace(/['"]/g, '').trim();
  }

  // The fields' labels by key on a page of the document `d` for the gender `g`.
  function labels(d, g) {
    return Core.fieldWords(d, g);
  }

  //====================================================================
  // Pages
  //====================================================================

  // The page's one table, its rows the regions of the page's layout (see
  // Core.BLOCKS, `row`), each block in it in its Word form. The rows'
  // heights are as the page measured them (else estimated), a hair under
  // the content layer's height, so that the section's closing line stays
  // on the page; the centred region, else the first, takes what is left.
  function page(p, w, f) {
    w.s = Core.sizes(f.step, p.land);
    w.f = f;
    var regions = [];
    Core.layout(p.d).forEach(function (item) {
      var key = Array.isArray(item) ? item[0] : item;
      var blocks = form(item, p, w);
      var row = BLOCK[key].row;
      if (key === 'foot' && f.lift >= 0.1) blocks = lifted(blocks, f.lift);
      var last = regions[regions.length - 1];
      if (!row && last && !last.own) last.blocks = last.blocks.concat(blocks);
      else regions.push({ own: !!row, valign: row || 'top', blocks: blocks });
    });
    var rows = f.rows && f.rows.length === regions.length ? f.rows.slice() : regions.map(function (r) { return height(r.blocks); });
    var sum = rows.reduce(function (a, b) { return a + b; }, 0);
    var room = w.height - 1;
    var grow = Math.max(0, regions.map(function (r) { return r.valign; }).indexOf('center'));
    rows[grow] = Math.max(0, rows[grow] + room - sum);
    if (rows[grow] === 0) rows = rows.map(function (r) { return r * room / sum; });
    return {
      t: 'table', border: 'none', exact: true, pad: [0, 0], cols: [tw(w.width)],
      heights: rows.map(tw),
      rows: regions.map(function (r) { return [{ valign: r.valign, blocks: r.blocks.length ? r.blocks : [para(null, {})] }]; })
    };
  }

  // The foot's `blocks` held `mm` above the foot of its bottom-aligned
  // cell, as the page lifts its footer. Under a table the room is a last
  // row of the table's own: an empty paragraph that ends a cell after a
  // table is one that LibreOffice drops, and with it the lift.
  function lifted(blocks, mm) {
    var last = blocks[blocks.length - 1];
    if (!last || last.t !== 'table' || !last.rows || !last.rows.length || (last.heights && last.heights.length)) {
      return blocks.concat([gap(mm)]);
    }
    var cells = last.rows[0].map(function () { return { blocks: [gap(0)] }; });
    var table = Object.assign({}, last, {
      rows: last.rows.concat([cells]), exact: true,
      heights: last.rows.map(function () { return 0; }).concat([tw(mm)])
    });
    return blocks.slice(0, -1).concat([table]);
  }

  // The pictures that float over the page (the blocks' `float`), in a
  // line of a point after the page's table, within the hair the table
  // leaves: out of its cells, which would hold them inside.
  function floats(p, w) {
    var runs = FLOATS.map(function (b) { return b.float(p, w, b.size); }).filter(Boolean);
    return runs.length ? [{ t: 'p', after: 0, line: 20, runs: runs }] : [];
  }

  // The blocks that float over the Word page.
  var FLOATS = Core.BLOCKS.filter(function (b) { return b.float; });

  // The Word blocks of one item of a layout: a block, or a container and
  // its layout.
  function form(item, p, w) {
    if (!Array.isArray(item)) return measured(item, weighed(item, BLOCK[item].word(p, w, BLOCK[item].size), w), w);
    var inner = [];
    item[1].forEach(function (it) { inner = inner.concat(form(it, p, w)); });
    var out = BLOCK[item[0]].word(p, w, BLOCK[item[0]].size, inner);
    if (item[0] !== 'head') return out;
    if (w.f.head) return headRow(out, w, w.f.head);
    // Without a picture the institution keeps the space the print gives it above.
    if (out.length === 1 && !(out[0].runs || []).some(function (r) { return r.pic; })) {
      out[0].before = tw(w.s.mm(BLOCK.institution.size.above));
    }
    return out;
  }

  // `blocks` of the block `key` set as the page measured them: each row
  // of the grade tables at least as high as printed (the print's rows
  // hold the lines between them too), and an empty paragraph in a cell a
  // point high, not a line of the default size, which would make a row
  // of short cells (the ornament's) taller than printed.
  function measured(key, blocks, w) {
    var tables = [];
    var walk = function (list) {
      list.forEach(function (b) {
        if (b.t === 'table') {
          if (b.head) tables.push(b);
          (b.rows || []).forEach(function (r) {
            r.forEach(function (c) {
              (c.blocks || []).forEach(function (x) { if (x.t === 'p' && !x.runs.length && !x.line) x.line = 20; });
              walk(c.blocks || []);
            });
          });
        }
      });
    };
    walk(blocks);
    if (key === 'foot' && w.f.foot && blocks.length === 1) footCells(blocks[0], w, w.f.foot);
    var trs = w.f.trs;
    if (key === 'grades' && trs && trs.length === tables.length) {
      tables.forEach(function (t, i) {
        if (trs[i].length === t.rows.length) t.heights = trs[i].map(tw);
      });
    }
    return blocks;
  }

  /**
   * A report's head as the page measured it (`boxes`: the picture's and
   * the institution's, in mm on the page): one borderless row whose
   * columns put the picture and the text where the print has them, both
   * centred on the row's height, as the print centres them on each other.
   * Word would stand the text on the picture's foot in one line. The text
   * takes the rest of the width from its printed start, so that a wider
   * substitute face wraps no sooner than the print.
   */
  function headRow(blocks, w, boxes) {
    var line = blocks[0];
    if (blocks.length !== 1 || !line || !line.runs) return blocks;
    var pics = line.runs.filter(function (r) { return r.pic; });
    var texts = line.runs.filter(function (r) { return !r.pic; });
    if (pics.length !== 1 || !texts.length) return blocks;
    texts[0] = Object.assign({}, texts[0], { text: texts[0].text.replace(/^\u2003/, '') });
    var pic = boxes[0], text = boxes[1];
    var right = w.left + w.width - (pic[0] + pic[2]), gap = pic[0] - (text[0] + text[2]);
    if (right < 0 || gap < 0) return blocks;
    var cols = [right, pic[2], gap, Math.max(1, w.width - right - pic[2] - gap)];
    var cell = function (b, valign) { return { valign: valign || 'center', blocks: [b] }; };
    var empty = cell({ t: 'p', after: 0, line: 20, runs: [] });
    // The row exactly as high as the printed head: a picture's line also
    // holds the descent of the paragraph's face under the picture, which
    // the row cuts off below it.
    return [{
      t: 'table', border: 'none', pad: [0, 0], cols: cols.map(tw), exact: true, heights: [tw(Math.max(pic[3], text[3]))],
      rows: [[empty, cell({ t: 'p', align: 'center', after: 0, runs: pics }, 'top'), empty,
        cell({ t: 'p', after: 0, runs: texts })]]
    }];
  }

  // The blocks the print sets at weight 800 (their `css`), which Word
  // draws in the heavy face's bold (heavyFace).
  var HEAVY = { title: true, name: true, reportTitle: true };

  // `blocks` of the block `key`, their bold text in the heavy face when
  // the print sets the block at 800.
  function weighed(key, blocks, w) {
    if (!HEAVY[key]) return blocks;
    blocks.forEach(function (b) {
      (b.runs || []).forEach(function (r) { if (r.b && r.text !== undefined) r.font = w.heavy; });
    });
    return blocks;
  }

  /**
   * The face Word names for a page face's weight 800: the program's
   * files of that weight are the bold member of a family of their own
   * ("Heebo ExtraBold"), as the Word file carries them; the bold font's
   * own bold member is already its heaviest.
   */
  function heavyFace(name) {
    return /ExtraBold$/.test(name) ? name : name + ' ExtraBold';
  }

  // An estimate of the height in mm Word gives `blocks`, each paragraph
  // taken as one line: for pages the browser did not measure.
  function height(blocks) {
    var h = 0;
    blocks.forEach(function (b) {
      if (b.t === 'table') {
        var pad = b.pad ? 2 * b.pad[0] / TW : 0;
        (b.rows || []).forEach(function (r, i) {
          var most = b.heights && b.heights[i] ? b.heights[i] / TW : 0;
          r.forEach(function (c) { most = Math.max(most, height(c.blocks || []) + pad); });
          h += most;
        });
        return;
      }
      var line = b.line ? b.line / TW : 0;
      (b.runs || []).forEach(function (r) {
        line = Math.max(line, r.pic ? r.h / MM : b.line ? 0 : r.half / 2 * NORMAL / MM);
      });
      h += line + ((b.before || 0) + (b.after || 0)) / TW;
    });
    return h;
  }

  // An empty line `mm` high.
  function gap(mm) {
    return { t: 'p', after: 0, line: Math.max(20, tw(mm)), runs: [] };
  }

  //====================================================================
  // Pieces
  //====================================================================

  // A run of text at `size` points: Word sizes text in half points, so a
  // size between two is set at the nearer one with its letters scaled to
  // the width of its own (a line of 10.27 pt set at 10.5 would be 2 %
  // wider than printed, and wrap elsewhere).
  function run(text, size, o) {
    var r = { text: String(text), half: Math.max(2, Math.round(size * 2)) };
    var scale = Math.round(size * 2 / r.half * 100);
    if (scale !== 100 && scale >= 50 && scale <= 200) r.scale = scale;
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
   * frame of its own, each fit with its footer's lift, its stamp's box on
   * the page, its foot's three cells, a report head's picture and
   * institution boxes and its grade tables' row heights) and each
   * page's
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
          var stamp = boxOf(pages[i], '.stp');
          if (stamp) o.stamp = stamp;
          var pic = boxOf(pages[i], '.hdr .lg'), inst = boxOf(pages[i], '.hdr .inst');
          if (pic && inst) o.head = [pic, inst];
          var tables = pages[i] ? pages[i].querySelectorAll('.tbl') : [];
          if (tables.length) o.trs = heights(tables);
          var cells = pages[i] ? pages[i].querySelectorAll('.ft>.fc,.ft>.fm') : [];
          var foot = Array.prototype.map.call(cells, function (c) { return box(pages[i], c, true); });
          if (foot.length === 3) o.foot = foot;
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

  /**
   * The foot's row of three cells (right, middle, left) set where the page
   * measured them (`boxes`, in mm on the page, from the right): each cell
   * as wide as printed (the middle one wider, into the gaps), the gaps
   * between them empty cells of their own, so that a date line wraps
   * where the print's does and each signer stands over the print's place. What a cell holds in columns (the signers) is
   * scaled to the cell's new width.
   */
  function footCells(table, w, boxes) {
    var row = table.rows && table.rows[0];
    if (!row || row.length !== 3) return;
    var right = w.left + w.width, left = w.left;
    var edges = [right, boxes[0][0], boxes[1][0] + boxes[1][2], boxes[1][0], boxes[2][0] + boxes[2][2], left];
    for (var i = 1; i < edges.length; i++) if (edges[i] > edges[i - 1] + 0.05) return;
    var widths = [];
    for (var k = 1; k < edges.length; k++) widths.push(Math.max(0.1, edges[k - 1] - edges[k]));
    // The middle cell is as wide as its text printed, with a hair of the
    // gaps on both sides, its middle kept, so that its lines (a long date
    // and place) wrap where the print's do and no sooner.
    var slack = Math.max(0, Math.min(widths[1], widths[3], 0.6) - 0.1);
    widths[1] -= slack;
    widths[3] -= slack;
    widths[2] += 2 * slack;
    var empty = { valign: 'bottom', blocks: [{ t: 'p', after: 0, line: 20, runs: [] }] };
    [0, 2, 4].forEach(function (k, n) {
      row[n].blocks.forEach(function (b) { if (b.t === 'table' && b.cols) signerCols(b, widths[k], w); });
    });
    table.rows[0] = [row[0], empty, row[1], empty, row[2]];
    table.cols = widths.map(tw);
  }

  // A cell's row of signers (`table`, a column each) laid across `width`
  // mm as the printed cell lays them: each signer as wide as the print
  // makes it (an equal share, at most its most), the cell's gap between
  // two, the row centred, the gaps and the margins empty columns of their
  // own, so that a signer's name and role wrap where the print's do.
  function signerCols(table, width, w) {
    var cells = table.rows && table.rows[0], n = table.cols.length;
    if (!cells || cells.length !== n || !n) return;
    var z = BLOCK.foot.size;
    var g = n > 1 ? w.s.mm(z.cellGap, z.cellGapLeast) : 0;
    var each = Math.min(BLOCK.signatures.size.max, (width - (n - 1) * g) / n);
    if (!(each > 1)) return;
    var margin = (width - n * each - (n - 1) * g) / 2;
    var empty = function () { return { valign: 'bottom', blocks: [{ t: 'p', after: 0, line: 20, runs: [] }] }; };
    var cols = [], row = [];
    if (margin >= 0.1) {
      cols.push(margin);
      row.push(empty());
    }
    cells.forEach(function (c, i) {
      if (i) {
        cols.push(g);
        row.push(empty());
      }
      (c.blocks || []).forEach(function (x) { delete x.indent; });
      cols.push(each);
      row.push(c);
    });
    if (margin >= 0.1) {
      cols.push(margin);
      row.push(empty());
    }
    table.cols = cols.map(tw);
    table.rows[0] = row;
  }

  // The heights in mm of each row of each of `tables`.
  function heights(tables) {
    return Array.prototype.map.call(tables, function (t) {
      return Array.prototype.map.call(t.rows, function (r) {
        return Math.round(r.getBoundingClientRect().height / (96 / 25.4) * 100) / 100;
      });
    });
  }

  // The box in mm, [x, y, width, height] from the page's top left corner,
  // of the page's first element that matches `sel`, or null.
  function boxOf(pg, sel) {
    var e = pg && pg.querySelector(sel);
    return e ? box(pg, e) : null;
  }

  // The box in mm of the element `e` of the page `pg`, as boxOf gives it;
  // null when it has no width or height, unless `empty` allows them.
  function box(pg, e, empty) {
    var at = pg.getBoundingClientRect(), r = e.getBoundingClientRect();
    if (!empty && (!r.width || !r.height)) return null;
    var mm = function (px) { return Math.round(px / (96 / 25.4) * 10) / 10; };
    return [mm(r.left - at.left), mm(r.top - at.top), mm(r.width), mm(r.height)];
  }

  // What the background shows of a page: its frame, paper and the blocks
  // that are art; text and every other block are Word's.
  var BACK = '.in,.cr{visibility:hidden}\n' + Core.BLOCKS.filter(function (b) { return b.art; })
    .map(function (b) { return '.' + b.cls; }).join(',') + '{visibility:visible}';

  // The background of each page, drawn once for each kind of page (its
  // classes: frame, step, cut).
  function backgrounds(css, pages) {
    var made = {};
    var sheet = css + '\n' + BACK;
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
