  // Core, pages: The pages: escaping and placeholders, the art (frames, corners, band,
  // seal), the page blocks and the layouts of certificates and reports, the
  // style sheet of a document's pages, and the print kit's parts.

  // The members of Core this part gives, by name.
  function pagesMembers() {
    return {
      esc: esc,
      fill: fill,
      BLOCKS: BLOCKS,
      layout: layout,
      kitParts: kitParts,
      kitPart: kitPart,
      pageCSS: pageCSS,
      paperShift: paperShift,
      PAPER_LIMITS: PAPER_LIMITS,
      people: people,
      pdfTexts: pdfTexts,
      unpack: unpack
    };
  }

  //====================================================================
  // Page pieces shared by certificates and reports
  //====================================================================

  var ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  // Most texts hold none of these: they are looked for once, and replaced
  // only in a text that has one.
  var HTML_SPECIAL = /[&<>"']/, HTML_SPECIALS = /[&<>"']/g;

  /**
   * A value as HTML text (also safe inside a quoted attribute).
   * @param {*} v
   * @returns {string}
   */
  function esc(v) {
    var s = asText(v);
    return HTML_SPECIAL.test(s) ? s.replace(HTML_SPECIALS, function (c) { return ESC[c]; }) : s;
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
    return asText(text).replace(/\{(?:שם|כיתה|الاسم|الصف)\}/g, function (w) {
      return w === '{שם}' || w === '{الاسم}' ? name : cls;
    });
  }

  /**
   * The name's type size in points, with one decimal.
   * @param {*} name
   * @param {boolean} land
   * @returns {string}
   */
  function nameSize(name, land) {
    var z = BY_KEY.name.size;
    var n = typeof name === 'string' ? name.length : 0;
    var k = 1;
    for (var i = 0; i < z.longer.length; i++) {
      if (n > z.longer[i][0]) {
        k = z.longer[i][1];
        break;
      }
    }
    return ((land ? z.type[0] : z.type[1]) * k).toFixed(1);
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
   * - `size`: its measures, the one place each is written: type in points,
   *   space in mm, line heights as multiples of the type, colours; a pair
   *   is [landscape, portrait]. `css`, `step` and every other renderer
   *   of the block read them here;
   * - `css(c, z)`: its rules, [selector, declarations] pairs, for the
   *   context c = {L (landscape value or portrait value), at (the value
   *   of a pair for the page, or a single value), main, accent, report}
   *   and z, its `size`;
   * - `step(s, z)`: its rules at a tighter step, for s = {k, L, at, pt,
   *   mm, lh, seal, last} (see `stepCSS`), each put under the step's page
   *   class;
   * - `fits(L)`: rules for pages that fitting has split or cut, as they are;
   * - `fit`: whether fitting keeps its box inside the content layer, clear
   *   of the other such blocks and of the frame's art;
   * - `draw(p, inner)`: its markup for p = {d, st, m, land, labels, date}:
   *   a drawn document, a student, the job's moment, whether the page is
   *   landscape, the fields' labels as HTML by key, and the date text of
   *   the document at the moment; a container gets the markup of its
   *   blocks as `inner`. '' draws nothing;
   * - `word(p, w, z, inner)`: the same content as Word blocks (the
   *   description web/word.js sends), for p as for `draw` (its labels as
   *   text), w = the Word page's kit (`s`, the measures of the page's step,
   *   see `sizes`; `f`, what the page measured; `width`, the content
   *   layer's in mm, `left` and `top` its corner on the page; colours
   *   and the pieces of a description, see
   *   web/word.js) and z its `size`; a container gets its blocks' as
   *   `inner`. [] gives nothing;
   * - `art`: drawn on the Word page's background picture, with the frame,
   *   rather than in its text;
   * - `float(p, w, z)`: a picture laid over the Word page in front of its
   *   text, where the print puts it, taking no room from the text: a
   *   picture run placed on the page ({pic, w, h, at: [x, y]}, in points
   *   from the page's top left corner), or null;
   * - `row`: a region of its own on the Word page, its content set at the
   *   region's top, centre or bottom; the blocks between such regions
   *   share one set at the top.
   */
  var BLOCKS = [
    {
      key: 'picture', cls: 'lg', fit: true,
      size: { h: [20, 22], least: [10, 11], w: 60 },
      css: function (c, z) {
        return [['&', 'display:block;max-height:' + c.at(z.h) + 'mm;max-width:' + z.w + 'mm;width:auto;height:auto']];
      },
      step: function (s, z) { return [['&', 'max-height:' + s.mm(s.at(z.h), s.at(z.least))]]; },
      word: function (p, w, z) {
        var id = w.pic(p.d.logo);
        if (!id) return [];
        var size = w.picSize(p.d.logo, w.pt(z.w), w.pt(w.s.mm(w.s.at(z.h), w.s.at(z.least))));
        return [{ t: 'p', align: 'center', after: 0, runs: [{ pic: id, w: size.w, h: size.h }] }];
      },
      draw: function (p) { return p.d.logo ? '<img class="lg" alt="' + esc(altOf(p.d, 'logo', p.d.inst)) + '" src="' + esc(p.d.logo) + '">' : ''; }
    },
    {
      key: 'institution', cls: 'inst', fit: true,
      size: { type: 13, above: 2, track: 0.04 },
      css: function (c, z) {
        return [['&', 'font-size:' + z.type + 'pt;font-weight:700;color:' + c.main + ';letter-spacing:' + cn(z.track) +
          'em;margin-top:' + z.above + 'mm']];
      },
      step: function (s, z) { return [['&', 'font-size:' + s.pt(z.type) + ';margin-top:' + s.mm(z.above)]]; },
      word: function (p, w, z) {
        if (!p.d.inst) return [];
        var size = w.s.pt(z.type);
        return [w.para(w.run(p.d.inst, size, { b: true, color: w.main, spacing: Math.round(z.track * size * 20) }),
          { before: w.s.mm(z.above), lh: w.normal })];
      },
      draw: function (p) { return p.d.inst ? '<p class="inst">' + esc(p.d.inst) + '</p>' : ''; }
    },
    {
      // A certificate's middle column: title to body, centred in the
      // height the picture, institution and footer leave.
      key: 'main', cls: 'mc', row: 'center',
      size: { below: 4 },
      css: function (c, z) {
        return [
          ['.in>&', 'flex:1 1 auto;min-height:0;width:100%;display:flex;flex-direction:column;' +
            'justify-content:center;align-items:center;margin-bottom:' + z.below + 'mm'],
          ['&>*', 'flex:none;max-width:100%']
        ];
      },
      step: function (s, z) { return [['.in>&', 'margin-bottom:' + s.mm(z.below)]]; },
      fits: function () { return [['.pg.zx .in>&', 'overflow:hidden']]; },
      word: function (p, w, z, inner) { return inner; },
      draw: function (p, inner) { return '<div class="mc">' + inner + '</div>'; }
    },
    {
      key: 'title', cls: 'tt', fit: true,
      size: { type: [46, 34], lh: 1.1, above: [5, 6], below: 1 },
      css: function (c, z) {
        return [['&', 'font-size:' + c.at(z.type) + 'pt;font-weight:800;color:' + c.main + ';line-height:' + z.lh +
          ';margin:' + c.at(z.above) + 'mm 0 ' + z.below + 'mm']];
      },
      step: function (s, z) {
        return [['&', 'font-size:' + s.pt(s.at(z.type)) + ';margin:' + s.mm(s.at(z.above)) + ' 0 ' + s.mm(z.below)]];
      },
      word: function (p, w, z) {
        return [w.para(w.run(p.d.title, w.s.pt(w.s.at(z.type)), { b: true, color: w.main }),
          { before: w.s.mm(w.s.at(z.above)), after: w.s.mm(z.below), lh: z.lh })];
      },
      draw: function (p) { return '<h1 class="tt">' + esc(p.d.title) + '</h1>'; }
    },
    {
      // Two bars with a star between them.
      key: 'ornament', cls: 'orl', fit: true,
      size: { type: 11, above: 1, below: 3, gap: 3, bar: 28, rule: 0.5 },
      css: function (c, z) {
        return [
          ['&', 'display:flex;align-items:center;justify-content:center;gap:' + z.gap + 'mm;color:' + c.accent +
            ';font-size:' + z.type + 'pt;line-height:1;margin:' + z.above + 'mm 0 ' + z.below + 'mm'],
          ['& i', 'display:block;width:' + z.bar + 'mm;height:' + cn(z.rule) + 'mm;background:' + c.accent],
          ['& span', 'display:block;width:1em;height:1em;background:' + art('star', c.accent) + ' 50% 50%/contain no-repeat']
        ];
      },
      step: function (s, z) {
        var out = [['&', 'font-size:' + s.pt(z.type) + ';margin:' + s.mm(z.above) + ' 0 ' + s.mm(z.below)]];
        // The last step drops the ornament, the one piece of decoration
        // that takes a line of its own.
        if (s.last) out.push(['&', 'display:none']);
        return out;
      },
      // A row of cells: bars drawn as lines under short paragraphs, the
      // star as a character; the cells' padding keeps the space above it,
      // a line after it the rest of the space below.
      word: function (p, w, z) {
        if (w.s.last) return [];
        var star = 8, side = Math.max(0, (w.width - 2 * z.bar - star) / 2);
        var size = w.s.pt(z.type);
        var line = { t: 'p', after: 0, line: w.tw(w.mm(size) * 0.55), under: w.accent, underSize: w.rule(z.rule), runs: [] };
        var empty = { blocks: [w.para(null, {})] };
        var bar = { valign: 'top', blocks: [line] };
        var mid = { valign: 'center', blocks: [w.para(w.run('\u2726', size, { color: w.accent }), { lh: 1 })] };
        return [{
          t: 'table', border: 'none', pad: [w.tw(w.s.mm(z.above)), 0], cols: [side, z.bar, star, z.bar, side].map(w.tw),
          rows: [[empty, bar, mid, bar, empty]]
        }, w.gap(w.s.mm(z.below) - w.s.mm(z.above))];
      },
      draw: function () { return ORNAMENT; }
    },
    {
      key: 'lead', cls: 'ld', fit: true,
      size: { type: [18, 15], ink: '#3d4359' },
      css: function (c, z) { return [['&', 'font-size:' + c.at(z.type) + 'pt;color:' + z.ink]]; },
      step: function (s, z) { return [['&', 'font-size:' + s.pt(s.at(z.type))]]; },
      word: function (p, w, z) {
        return p.d.lead ? [w.para(w.run(fill(p.d.lead, p.st), w.s.pt(w.s.at(z.type)), { color: w.hex(z.ink) }), { lh: w.normal })] : [];
      },
      draw: function (p) { return p.d.lead ? '<p class="ld">' + esc(fill(p.d.lead, p.st)) + '</p>' : ''; }
    },
    {
      // Its type size is set on the element, by the name's length (see
      // `nameSize`), and scaled by fitting.
      key: 'name', cls: 'nm', fit: true,
      size: {
        type: [42, 32], longer: [[26, 0.62], [18, 0.8]], lh: 1.15, above: 2, below: 1, side: 6, pad: 1.5, padLeast: 0.8,
        rule: 0.5, ink: '#13182a'
      },
      css: function (c, z) {
        return [['&', 'font-weight:800;color:' + z.ink + ';line-height:' + z.lh + ';margin:' + z.above + 'mm 0 ' + z.below +
          'mm;padding:0 ' + z.side + 'mm ' + z.pad + 'mm;border-bottom:' + cn(z.rule) + 'mm solid ' + c.accent]];
      },
      step: function (s, z) {
        return [['&', 'margin:' + s.mm(z.above) + ' 0 ' + s.mm(z.below) + ';padding:0 ' + z.side + 'mm ' + s.mm(z.pad, z.padLeast)]];
      },
      // Its line as wide as the page measured the name's box.
      word: function (p, w, z) {
        var size = w.s.pt(parseFloat(nameSize(p.st.name, p.land)));
        var width = w.f.name || Math.min(w.width, (p.st.name ? p.st.name.length : 20) * w.mm(size) * 0.5 + 2 * z.side);
        return [w.para(w.run(p.st.name || '\u00a0'.repeat(20), size, { b: true, color: w.hex(z.ink) }), {
          before: w.s.mm(z.above), after: w.s.mm(z.below), lh: z.lh, under: w.accent, underSize: w.rule(z.rule),
          indent: Math.max(0, (w.width - width) / 2)
        })];
      },
      draw: function (p) {
        var name = p.st.name ? esc(p.st.name) : '\u00a0'.repeat(20);
        return '<p class="nm" style="font-size:' + nameSize(p.st.name, p.land) + 'pt">' + name + '</p>';
      }
    },
    {
      // Its width is held at the first step and a little wider at the
      // second; later steps give it the column's.
      key: 'body', cls: 'bd', fit: true,
      size: { type: [17, 14], lh: 1.6, max: [200, 150], wider: [220, 165], above: 5, ink: '#2b3045' },
      css: function (c, z) {
        return [['&', 'font-size:' + c.at(z.type) + 'pt;line-height:' + z.lh + ';max-width:' + c.at(z.max) +
          'mm;margin-top:' + z.above + 'mm;white-space:pre-line;color:' + z.ink]];
      },
      step: function (s, z) {
        return [['&', 'font-size:' + s.pt(s.at(z.type)) + ';line-height:' + s.lh + ';margin-top:' + s.mm(z.above) +
          ';max-width:' + (s.k === 1 ? s.at(z.wider) + 'mm' : '100%')]];
      },
      fits: function () { return [['.pg.zx &', CLAMP]]; },
      word: function (p, w, z) {
        if (!p.d.body) return [];
        var max = w.s.k === 0 ? w.s.at(z.max) : w.s.k === 1 ? w.s.at(z.wider) : w.width;
        return [w.para(w.run(fill(p.d.body, p.st), w.s.pt(w.s.at(z.type)), { color: w.hex(z.ink) }),
          { before: w.s.mm(z.above), lh: w.s.k ? w.s.lh : z.lh, indent: Math.max(0, (w.width - max) / 2) })];
      },
      draw: function (p) { return p.d.body ? '<p class="bd">' + esc(fill(p.d.body, p.st)) + '</p>' : ''; }
    },
    {
      // Three cells (right, middle, left) of signatures, seal and date; a
      // cell without content stays in place, empty.
      key: 'foot', cls: 'ft', row: 'bottom',
      size: { gap: 8, gapLeast: 3, cellGap: 6, cellGapLeast: 3, midGap: 2, mid: [30, 26], lift: [2.8, 1.8] },
      css: function (c, z) {
        return [
          ['&', 'margin-top:auto;width:100%;display:flex;align-items:flex-end;justify-content:space-between;gap:' + z.gap + 'mm'],
          ['.fc', 'flex:1 1 0;min-width:0;display:flex;justify-content:center;align-items:flex-end;gap:' + z.cellGap + 'mm'],
          ['.fm', 'flex:none;display:flex;flex-direction:column;align-items:center;gap:' + z.midGap + 'mm']
        ];
      },
      step: function (s, z) {
        return [
          ['&', 'gap:' + s.mm(z.gap, z.gapLeast)],
          ['.fc', 'gap:' + s.mm(z.cellGap, z.cellGapLeast)],
          // The middle cell gives up width, so that a long date wraps
          // instead of squeezing the signatures into narrow columns.
          ['.fm', 'gap:' + s.mm(z.midGap) + ';flex:0 1 auto;min-width:0;max-width:' + s.at(z.mid) + '%'],
          // A cell of two signatures gets twice the width of a cell of one.
          ['.fc:has(.sg+.sg)', 'flex-grow:2']
        ];
      },
      // Lifts the footer clear of the lines of the classic frame's lower corners.
      fits: function (L) { return [['.pg.zc &', 'margin-bottom:' + L(BY_KEY.foot.size.lift[0], BY_KEY.foot.size.lift[1]) + 'mm']]; },
      // The same cells as drawn, at the bottom of each: the middle one as
      // wide as its seal or an estimated date line (at most the share its
      // step gives it), a cell of two signers twice as wide as one of one.
      word: function (p, w, z) {
        var n = signers(p.d).length;
        var seal = hasSeal(p.d), line = dateLine(p);
        var sealW = seal ? w.s.at(BY_KEY.seal.size.w) * w.s.seal + 8 : 0;
        var midW = seal || line || picture(p.d.stamp) ? Math.min(w.width * w.s.at(z.mid) / 100, Math.max(sealW, 48)) : 0;
        var share = (w.width - midW) / (n > 2 ? 3 : 2);
        var firstW = share, lastW = w.width - midW - share;
        var sigs = BY_KEY.signatures.word(p, w, BY_KEY.signatures.size, function (i) { return i ? lastW / (n - 1) : firstW; });
        var sealed = BY_KEY.seal.word(p, w, BY_KEY.seal.size);
        var dt = BY_KEY.date.word(p, w, BY_KEY.date.size);
        var mid = sealed.length && dt.length ? sealed.concat([w.gap(w.s.mm(z.midGap))], dt) : sealed.concat(dt);
        var first, middle, last;
        if (n === 0) {
          first = dt; middle = sealed; last = BY_KEY.stamp.word(p, w, BY_KEY.stamp.size);
        } else if (n === 1) {
          first = [row(sigs)]; middle = sealed; last = dt;
        } else {
          first = [row(sigs.slice(0, 1))]; middle = mid; last = [row(sigs.slice(1))];
        }
        if (!first.length && !middle.length && !last.length) return [];
        var cell = function (blocks) { return { valign: 'bottom', blocks: blocks.length ? blocks : [w.para(null, {})] }; };
        return [{
          t: 'table', border: 'none', pad: [0, 0], cols: [firstW, midW, lastW].map(w.tw),
          rows: [[cell(first), cell(middle), cell(last)]]
        }];
        // Signers side by side, each in a column of its own.
        function row(list) {
          return {
            t: 'table', border: 'none', pad: [0, 0], cols: list.map(function (s) { return s.cols; }),
            rows: [list.map(function (s) { return { valign: 'bottom', blocks: s.blocks }; })]
          };
        }
      },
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
      size: {
        type: 11.5, role: 10, max: 62, line: 11, lineLeast: 4, below: 1.5, belowLeast: 0.8, rule: 0.35,
        pic: [16, 15], picLeast: 8, clear: 1.5, clearLeast: 0.5, ink: '#535a72', roleInk: '#5a6178'
      },
      css: function (c, z) {
        return [
          ['&', 'flex:1 1 0;min-width:0;max-width:' + z.max + 'mm;text-align:center;font-size:' + z.type + 'pt'],
          ['.sl', 'display:block;height:' + z.line + 'mm;border-bottom:' + cn(z.rule) + 'mm solid ' + z.ink +
            ';margin-bottom:' + z.below + 'mm'],
          ['& b', 'display:block'],
          ['& span', 'display:block;color:' + z.roleInk + ';font-size:' + z.role + 'pt'],
          ['.sgp', 'display:block;width:100%;height:' + c.at(z.pic) + 'mm;object-fit:contain;object-position:50% 100%;' +
            'margin-bottom:-' + (z.line - z.clear) + 'mm'],
          ['.sls', 'position:relative']
        ];
      },
      step: function (s, z) {
        return [
          ['.sl', 'height:' + s.mm(z.line, z.lineLeast) + ';margin-bottom:' + s.mm(z.below, z.belowLeast)],
          ['&', 'font-size:' + s.pt(z.type)],
          ['& span', 'font-size:' + s.pt(z.role)],
          // The picture keeps 1.5 mm (at least 0.5) clear above the line.
          ['.sgp', 'height:' + s.mm(s.at(z.pic), z.picLeast) + ';margin-bottom:-' +
            (parseFloat(s.mm(z.line, z.lineLeast)) - parseFloat(s.mm(z.clear, z.clearLeast))).toFixed(2) + 'mm']
        ];
      },
      // For each signer {cols, blocks}: a column `width(i)` mm wide holding
      // the picture, standing on the line, then the line, the name and
      // the role, kept to the signer's own width as the print keeps them.
      word: function (p, w, z, width) {
        return signers(p.d).map(function (g, i) {
          var each = width(i);
          var id = w.pic(g.pic);
          var blocks = [];
          var line = w.s.mm(z.line, z.lineLeast);
          if (id) {
            var size = w.picSize(g.pic, w.pt(Math.min(each, z.max)), w.pt(w.s.mm(w.s.at(z.pic), z.picLeast)));
            blocks.push({ t: 'p', align: 'center', after: 0, runs: [{ pic: id, w: size.w, h: size.h }] });
            line = w.s.mm(z.clear, z.clearLeast);
          }
          var indent = Math.max(3, (each - z.max) / 2);
          blocks.push({
            t: 'p', after: w.tw(w.s.mm(z.below, z.belowLeast)), line: w.tw(line), under: w.hex(z.ink), underSize: w.rule(z.rule),
            indent: w.tw(indent), runs: []
          });
          if (g.name) blocks.push(w.para(w.run(g.name, w.s.pt(z.type), { b: true }), { lh: w.normal, indent: indent }));
          if (g.role) blocks.push(w.para(w.run(g.role, w.s.pt(z.role), { color: w.hex(z.roleInk) }), { lh: w.normal, indent: indent }));
          return { cols: w.tw(each), blocks: blocks };
        });
      },
      draw: function (p) {
        var out = [];
        var sigs = signers(p.d);
        for (var i = 0; i < sigs.length; i++) {
          var s = sigs[i];
          var pic = picture(s.pic);
          var stamp = out.length ? '' : BY_KEY.stamp.draw(p);
          out.push('<div class="sg">' + (pic ? '<img class="sgp" alt="' + esc(altOf(p.d, 'signature', s.role)) + '" src="' + esc(pic) + '">' : '') +
            (stamp ? '<i class="sl sls">' + stamp + '</i>' : '<i class="sl" aria-hidden="true"></i>') +
            (s.name ? '<b role="paragraph">' + esc(s.name) + '</b>' : '') +
            (s.role ? '<span role="paragraph">' + esc(s.role) + '</span>' : '') + '</div>');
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
      size: { side: [24, 22], least: 12 },
      css: function (c, z) {
        return [
          ['&', 'display:block;width:' + c.at(z.side) + 'mm;height:' + c.at(z.side) + 'mm;object-fit:contain'],
          ['.sls>&', 'position:absolute;left:0;top:100%;transform:translateY(-50%)']
        ];
      },
      step: function (s, z) {
        return [['&', 'width:' + s.mm(s.at(z.side), z.least) + ';height:' + s.mm(s.at(z.side), z.least)]];
      },
      // In Word the stamp floats over the page (see `float`), as a picture
      // of its own that takes no room in the footer.
      word: function () { return []; },
      // Over its box as the page measured it (w.f.stamp), else as estimated.
      float: function (p, w, z) {
        var id = w.pic(p.d.stamp);
        if (!id) return null;
        var box = w.f.stamp || stampBox(p, w, z);
        // The picture fills its box as the print's does (contain, centred).
        var size = w.picSize(p.d.stamp, w.pt(box[2]), w.pt(box[3]));
        return {
          pic: id, w: size.w, h: size.h,
          at: [Math.max(0, Math.round(w.pt(box[0]) + (w.pt(box[2]) - size.w) / 2)),
            Math.max(0, Math.round(w.pt(box[1]) + (w.pt(box[3]) - size.h) / 2))]
        };
      },
      draw: function (p) {
        var pic = picture(p.d.stamp);
        return pic ? '<img class="stp" alt="' + esc(altOf(p.d, 'stamp', p.d.inst)) + '" src="' + esc(pic) + '">' : '';
      }
    },
    {
      key: 'date', cls: 'dt', fit: true,
      size: { type: 11.5, small: 10, ink: '#3d4359', smallInk: '#6a7088' },
      css: function (c, z) {
        return [
          ['&', 'font-size:' + z.type + 'pt;color:' + z.ink + ';text-align:center'],
          ['& small', 'display:block;font-size:' + z.small + 'pt;color:' + z.smallInk + ';font-weight:400']
        ];
      },
      step: function (s, z) { return [['& small', 'font-size:' + s.pt(z.small)], ['&', 'font-size:' + s.pt(z.type)]]; },
      word: function (p, w, z) {
        var line = dateLine(p);
        return line ? [w.para(w.run(line, w.s.pt(z.type), { color: w.hex(z.ink) }), { lh: w.normal }),
          w.para(w.run(pageWords(p.d).date, w.s.pt(z.small), { color: w.hex(z.smallInk) }), { lh: w.normal })] : [];
      },
      draw: function (p) {
        var line = dateLine(p);
        return line ? '<div class="dt"><p>' + esc(line) + '</p><small role="paragraph">' + pageWords(p.d).date + '</small></div>' : '';
      }
    },
    {
      // Certificates only. The seal's picture is 100 x 130.
      key: 'seal', cls: 'seal', fit: true,
      size: { w: [30, 28], h: [39, 36.4] },
      css: function (c, z) {
        return [['&', 'flex:none;width:' + c.at(z.w) + 'mm;height:' + c.at(z.h) + 'mm' +
          (c.report ? '' : ';background:' + art('seal', c.main, c.accent) + ' 0 0/100% 100% no-repeat')]];
      },
      step: function (s, z) {
        return [['&', 'width:' + (s.at(z.w) * s.seal).toFixed(2) + 'mm;height:' +
          (s.at(z.h) * s.seal).toFixed(2) + 'mm']];
      },
      // Drawn with the page's art; its room kept free in Word.
      art: true,
      word: function (p, w, z) { return hasSeal(p.d) ? [w.gap(w.s.at(z.h) * w.s.seal)] : []; },
      draw: function (p) { return hasSeal(p.d) ? '<div class="seal" role="img" aria-label="' + esc(pageWords(p.d).alt.seal) + '"></div>' : ''; }
    },
    {
      // At the page's foot, outside the content layer: lower on the
      // frames that reach the page's edge.
      key: 'credit', cls: 'cr',
      size: { type: 5.5, bottom: 3, edge: 4, ink: [80, 90, 110, 0.85], onBand: [255, 255, 255, 0.75] },
      css: function (c, z) {
        return [
          ['&', 'position:absolute;z-index:3;left:0;right:0;bottom:' + z.bottom + 'mm;text-align:center;' +
            'font:' + z.type + 'pt ' + FONTS.modern + ';color:' + rgba(z.ink)],
          // White only where it lies on the band's colour: the modern
          // frame's bars leave the foot of the page bare, so its credit
          // stays grey.
          ['.f-band &', 'color:' + rgba(z.onBand) + ';bottom:' + z.edge + 'mm'],
          ['.f-modern &', 'bottom:' + z.edge + 'mm']
        ];
      },
      // The Word page's footer line: {text, color, half, edge}, its colour
      // laid over the paper or the band as the print's is.
      word: function (p, w, z) {
        var band = p.d.frame === 'band';
        var c = band ? z.onBand : z.ink;
        var hex = c.slice(0, 3).map(function (v) { return (v < 16 ? '0' : '') + v.toString(16); }).join('').toUpperCase();
        return {
          text: pageWords(p.d).credit, half: Math.round(z.type * 2), color: w.mix(hex, c[3], band ? w.main : w.paper),
          edge: band || p.d.frame === 'modern' ? z.edge : z.bottom
        };
      },
      draw: function (p) { return CREDIT_HTML[langOf(p.d)]; }
    },
    {
      // A report's head row: picture and institution side by side.
      key: 'head', cls: 'hdr',
      size: { gap: 5, type: 15 },
      css: function (c, z) {
        return [['&', 'display:flex;justify-content:center;align-items:center;gap:' + z.gap + 'mm;width:100%'],
          ['& .inst', 'font-size:' + z.type + 'pt']];
      },
      step: function (s, z) { return [['&', 'gap:' + s.mm(z.gap)], ['& .inst', 'font-size:' + s.pt(z.type)]]; },
      // One line: the picture, then the institution at the head's size.
      word: function (p, w, z, inner) {
        var runs = [];
        inner.forEach(function (b) {
          (b.runs || []).forEach(function (r) {
            if (r.text != null) r = w.run((runs.length ? '\u2003' : '') + r.text, w.s.pt(z.type), { b: r.b, color: r.color, spacing: r.spacing });
            runs.push(r);
          });
        });
        if (!runs.length) return [];
        var line = runs.some(function (r) { return r.pic; }) ? {} : { line: Math.round(w.s.pt(z.type) * w.normal * 20) };
        var out = { t: 'p', align: 'center', after: 0, runs: runs };
        for (var k in line) out[k] = line[k];
        return [out];
      },
      draw: function (p, inner) { return '<div class="hdr">' + inner + '</div>'; }
    },
    {
      key: 'reportTitle', cls: 'rtt', fit: true,
      size: { type: 32, lh: 1.15, above: 4 },
      css: function (c, z) {
        return [['&', 'font-size:' + z.type + 'pt;font-weight:800;color:' + c.main + ';line-height:' + z.lh +
          ';margin:' + z.above + 'mm 0 0']];
      },
      step: function (s, z) { return [['&', 'font-size:' + s.pt(z.type) + ';margin-top:' + s.mm(z.above)]]; },
      word: function (p, w, z) {
        return [w.para(w.run(p.d.title, w.s.pt(z.type), { b: true, color: w.main }), { before: w.s.mm(z.above), lh: z.lh })];
      },
      draw: function (p) { return '<h1 class="rtt">' + esc(p.d.title) + '</h1>'; }
    },
    {
      key: 'year', cls: 'yr', fit: true,
      size: { type: 12.5, above: 1, ink: '#535a72' },
      css: function (c, z) { return [['&', 'font-size:' + z.type + 'pt;color:' + z.ink + ';margin-top:' + z.above + 'mm']]; },
      step: function (s, z) { return [['&', 'font-size:' + s.pt(z.type) + ';margin-top:' + s.mm(z.above)]]; },
      word: function (p, w, z) {
        return p.d.year ? [w.para(w.run(p.d.year, w.s.pt(z.type), { color: w.hex(z.ink) }), { before: w.s.mm(z.above), lh: w.normal })] : [];
      },
      draw: function (p) { return p.d.year ? '<p class="yr">' + esc(p.d.year) + '</p>' : ''; }
    },
    {
      // "Name: …" and, when there is one, "Class: …".
      key: 'student', cls: 'who', fit: true,
      size: { type: 16, above: 8, below: 7, gap: 12, gapLeast: 6, ink: '#535a72', strong: '#13182a' },
      css: function (c, z) {
        return [['&', 'display:flex;justify-content:center;gap:' + z.gap + 'mm;margin:' + z.above + 'mm 0 ' + z.below +
          'mm;font-size:' + z.type + 'pt;color:' + z.ink],
          ['& b', 'color:' + z.strong]];
      },
      step: function (s, z) {
        return [['&', 'font-size:' + s.pt(z.type) + ';margin:' + s.mm(z.above) + ' 0 ' + s.mm(z.below) + ';gap:' +
          s.mm(z.gap, z.gapLeast)]];
      },
      // The gap between the two as two em spaces.
      word: function (p, w, z) {
        var st = p.st, size = w.s.pt(z.type);
        var ink = { color: w.hex(z.ink) }, strong = { b: true, color: w.hex(z.strong) };
        var runs = [w.run(p.labels.name + ': ', size, ink), w.run(st.name || NO_NAME, size, strong)];
        if (st.cls) runs.push(w.run('\u2003\u2003' + p.labels.cls + ': ', size, ink), w.run(st.cls, size, strong));
        return [{
          t: 'p', align: 'center', before: w.tw(w.s.mm(z.above)), after: w.tw(w.s.mm(z.below)),
          line: w.tw(w.mm(size) * w.normal), runs: runs
        }];
      },
      draw: function (p) {
        var st = p.st;
        return '<div class="who"><span role="paragraph">' + p.labels.name + ': <b>' +
          (st.name ? esc(st.name) : NO_NAME) + '</b></span>' +
          (st.cls ? '<span role="paragraph">' + p.labels.cls + ': <b>' + esc(st.cls) + '</b></span>' : '') + '</div>';
      }
    },
    {
      // The named subjects in order, each with the student's grade.
      key: 'grades', cls: 'tbl', fit: true,
      size: {
        type: 14, rule: 0.4, radius: 3, head: 2.8, cell: 3, padLeast: 0.35, side: 5, sideLeast: 2, line: 0.25,
        grade: 42, split: 4, ink: '#232a40',
        // Its line height at step k (the face's normal at the first).
        lh: function (k) { return Math.max(1.05, 1.4 - 0.05 * k); }
      },
      css: function (c, z) {
        return [
          ['&', 'width:100%;font-size:' + z.type + 'pt;border:' + cn(z.rule) + 'mm solid ' + c.accent + ';border-radius:' +
            z.radius + 'mm;overflow:hidden;border-collapse:separate;border-spacing:0'],
          ['& th', 'background:' + c.main + ';color:#fff;padding:' + z.head + 'mm ' + z.side + 'mm;font-weight:700'],
          ['& td', 'padding:' + z.cell + 'mm ' + z.side + 'mm;border-top:' + cn(z.line) + 'mm solid rgba(0,0,0,.1)'],
          ['& tbody tr:nth-child(even) td', 'background:rgba(0,0,0,.03)'],
          ['& th:first-child,& td:first-child', 'text-align:right'],
          ['& td:first-child', 'font-weight:700;color:' + z.ink],
          ['& th:last-child,& td:last-child', 'text-align:center;width:' + z.grade + '%']
        ];
      },
      step: function (s, z) {
        return [
          ['&', 'font-size:' + s.pt(z.type) + ';line-height:' + z.lh(s.k).toFixed(2)],
          ['& th', 'padding:' + s.mm(z.head, z.padLeast) + ' ' + s.mm(z.side, z.sideLeast)],
          ['& td', 'padding:' + s.mm(z.cell, z.padLeast) + ' ' + s.mm(z.side, z.sideLeast)]
        ];
      },
      // A long table split into two or three side by side.
      fits: function () {
        return [['.tbls', 'display:flex;align-items:flex-start;gap:' + BY_KEY.grades.size.split + 'mm;width:100%'],
          ['.tbls>&', 'flex:1 1 0;min-width:0;width:auto']];
      },
      // In `w.f.cols` tables side by side, as the page split them.
      word: function (p, w, z) {
        var rows = gradeRows(p.d, p.st);
        if (!rows.length) return [];
        var cols = w.f.cols, per = Math.ceil(rows.length / cols);
        var width = (w.width - z.split * (cols - 1)) / cols;
        var size = w.s.pt(z.type);
        var line = w.tw(w.mm(size) * (w.s.k ? z.lh(w.s.k) : w.normal));
        var text = function (t, o, align) { return { t: 'p', after: 0, line: line, align: align, runs: [w.run(t, size, o)] }; };
        var white = { b: true, color: 'FFFFFF' };
        var head = [text(pageWords(p.d).subject, white), text(gradeHead(p.d), white, 'center')]
          .map(function (b) { return { shade: w.main, valign: 'center', blocks: [b] }; });
        var parts = [];
        for (var c = 0; c < cols; c++) {
          var body = rows.slice(c * per, (c + 1) * per).map(function (r, i) {
            var shade = i % 2 === 1 ? 'F7F7F7' : '';
            return [{ shade: shade, valign: 'center', blocks: [text(r[0], { b: true, color: w.hex(z.ink) })] },
              { shade: shade, valign: 'center', blocks: [text(r[1], {}, 'center')] }];
          });
          parts.push({
            t: 'table', head: true, lineColor: w.accent, lineSize: w.rule(z.rule), innerColor: 'E3E3E3',
            pad: [w.tw(w.s.mm(z.cell, z.padLeast)), w.tw(w.s.mm(z.side, z.sideLeast))],
            cols: [w.tw(width * (1 - z.grade / 100)), w.tw(width * z.grade / 100)],
            rows: [head].concat(body)
          });
        }
        if (cols === 1) return parts;
        return [{
          t: 'table', border: 'none', pad: [0, w.tw(z.split / 2)], cols: parts.map(function () { return w.tw(w.width / cols); }),
          rows: [parts.map(function (t) { return { valign: 'top', blocks: [t] }; })]
        }];
      },
      draw: function (p) {
        var rows = gradeRows(p.d, p.st);
        var out = '';
        for (var i = 0; i < rows.length; i++) out += '<tr><td>' + esc(rows[i][0]) + '</td><td>' + esc(rows[i][1]) + '</td></tr>';
        return out ? '<table class="tbl"><thead><tr><th>' + pageWords(p.d).subject + '</th><th>' + gradeHead(p.d) +
          '</th></tr></thead><tbody>' + out + '</tbody></table>' : '';
      }
    },
    {
      // The note under its heading; a cut note's text is moved into a box
      // of class "ntx" of its own.
      key: 'note', cls: 'nt', fit: true,
      size: {
        type: 13, lh: 1.6, above: 6, pad: [3, 5, 4], padLeast: [1.5, 2.5, 1.5], min: 38, rule: 0.35, radius: 3,
        head: 11.5, headBelow: 1
      },
      css: function (c, z) {
        return [
          ['&', 'width:100%;margin-top:' + z.above + 'mm;text-align:right;border:' + cn(z.rule) + 'mm solid rgba(0,0,0,.15);' +
            'border-radius:' + z.radius + 'mm;padding:' + z.pad[0] + 'mm ' + z.pad[1] + 'mm ' + z.pad[2] + 'mm;font-size:' +
            z.type + 'pt;line-height:' + z.lh + ';white-space:pre-line;min-height:' + z.min + 'mm'],
          ['& b', 'display:block;color:' + c.main + ';font-size:' + z.head + 'pt;margin-bottom:' + z.headBelow + 'mm']
        ];
      },
      step: function (s, z) {
        return [
          ['&', 'margin-top:' + s.mm(z.above) + ';padding:' + s.mm(z.pad[0], z.padLeast[0]) + ' ' + s.mm(z.pad[1], z.padLeast[1]) +
            ' ' + s.mm(z.pad[2], z.padLeast[2]) + ';font-size:' + s.pt(z.type) + ';line-height:' + s.lh + ';min-height:' + s.mm(z.min)],
          ['& b', 'font-size:' + s.pt(z.head) + ';margin-bottom:' + s.mm(z.headBelow)]
        ];
      },
      fits: function () { return [['.pg.zx &', 'min-height:0'], ['.pg.zx .ntx', CLAMP]]; },
      word: function (p, w, z) {
        if (!p.st.note) return [];
        return [w.gap(w.s.mm(z.above)), {
          t: 'table', lineColor: 'D9D9D9', lineSize: w.rule(z.rule),
          pad: [w.tw(w.s.mm(z.pad[0], z.padLeast[0])), w.tw(w.s.mm(z.pad[1], z.padLeast[1]))],
          cols: [w.tw(w.width)], heights: [w.tw(w.s.mm(z.min))],
          rows: [[{
            valign: 'top', blocks: [
              w.para(w.run(noteHead(p.d), w.s.pt(z.head), { b: true, color: w.main }), { after: w.s.mm(z.headBelow), lh: w.normal, start: true }),
              w.para(w.run(fill(studentText(p.st.note, p.st), p.st), w.s.pt(z.type), { color: w.hex(INK) }), { lh: w.s.k ? w.s.lh : z.lh, start: true })
            ]
          }]]
        }];
      },
      draw: function (p) {
        return p.st.note ? '<div class="nt" role="paragraph"><b>' + esc(noteHead(p.d)) + '</b>' + esc(fill(studentText(p.st.note, p.st), p.st)) + '</div>' : '';
      }
    },
    {
      key: 'spacer', cls: 'sp',
      size: { h: 6 },
      css: function (c, z) { return [['&', 'height:' + z.h + 'mm']]; },
      step: function (s, z) { return [['&', 'height:' + s.mm(z.h)]]; },
      word: function (p, w, z) { return [w.gap(w.s.mm(z.h))]; },
      draw: function () { return '<div class="sp"></div>'; }
    }
  ];

  // The colour of the pages' text where a block sets none.
  var INK = '#1d2233';
  // How text that a cut page clamps is set.
  var CLAMP = 'display:-webkit-box;-webkit-box-orient:vertical;overflow:hidden;overflow-wrap:anywhere';
  // The credit line's markup in each language.
  var CREDIT_HTML = {};
  Object.keys(LANGS).forEach(function (k) { CREDIT_HTML[k] = '<p class="cr">' + esc(LANGS[k].credit) + '</p>'; });
  var NO_NAME = '_'.repeat(15);
  // The alternative text of a picture of a page of `d` (LANGS' `alt`):
  // its `kind`'s, of `name` (the institution, a signer's role) when given.
  function altOf(d, kind, name) {
    var a = pageWords(d).alt[kind];
    return name ? a[0] + ' ' + name : a[1];
  }

  var BY_KEY = {};
  BLOCKS.forEach(function (b) { BY_KEY[b.key] = b; });

  // A number as the style sheet writes it: no zero before the point.
  function cn(x) {
    return String(x).replace(/^0\./, '.');
  }

  // [r, g, b, alpha] as a CSS colour.
  function rgba(c) {
    return 'rgba(' + c.slice(0, 3).join(',') + ',' + cn(c[3]) + ')';
  }

  // The signatures a page shows: those with a name, a role or a picture.
  function signers(d) {
    var sigs = Array.isArray(d.sigs) ? d.sigs : [];
    var out = [];
    for (var i = 0; i < sigs.length; i++) {
      var s = obj(sigs[i]);
      if (s.name || s.role || picture(s.pic)) out.push(s);
    }
    return out;
  }

  function hasSeal(d) {
    return d.seal === true && d.kind !== 'report';
  }

  // Where the print puts the stamp, by the footer's measures, as [x, y,
  // width, height] in mm on the Word page: over the left end of the first
  // signer's line, which Word draws `indent` in from its cell's sides (see
  // 'signatures'), else centred at the foot of the last cell.
  function stampBox(p, w, z) {
    var side = w.s.mm(w.s.at(z.side), z.least);
    var sg = BY_KEY.signatures.size;
    var sigs = signers(p.d);
    var mid = hasSeal(p.d) || dateLine(p) ? w.width * w.s.at(BY_KEY.foot.size.mid) / 100 : 0;
    var cell = (w.width - mid) / (sigs.length > 2 ? 3 : 2);
    var foot = w.top + w.height - 1 - w.f.lift;
    if (!sigs.length) return [w.left + (cell - side) / 2, foot - side, side, side];
    var below = w.s.mm(sg.below, sg.belowLeast) + (sigs[0].name ? w.mm(w.s.pt(sg.type) * w.normal) : 0) +
      (sigs[0].role ? w.mm(w.s.pt(sg.role) * w.normal) : 0);
    return [w.left + w.width - cell + Math.max(3, (cell - sg.max) / 2), foot - below - side / 2, side, side];
  }

  // The date line: the place and the date text, either alone.
  function dateLine(p) {
    return p.d.place && p.date ? p.d.place + ', ' + p.date : p.d.place || p.date;
  }

  // [subject, grade] of each named subject, in order.
  function gradeRows(d, st) {
    var out = [];
    var indic = indicGrades(d);
    for (var i = 0; i < d.subjects.length; i++) {
      var sub = d.subjects[i];
      if (!sub.name) continue;
      var g = Object.prototype.hasOwnProperty.call(st.grades, sub.id) ? st.grades[sub.id] : '';
      out.push([sub.name, indic && NUMBER.test(g) ? arDigits(g) : g]);
    }
    return out;
  }

  // A grade that is a number and nothing else, which an Arabic document
  // may write in Arabic-Indic digits.
  var NUMBER = /^\d+(?:[.,]\d+)?$/;

  function indicGrades(d) {
    return d.digits === 'indic' && langOf(d) === 'ar';
  }

  function gradeHead(d) {
    return pageWords(d).grade[d.scale === 'num' ? 'num' : 'words'];
  }

  // The note's heading: the document's, or in its language's words while
  // it is the Hebrew default.
  function noteHead(d) {
    return d.noteLabel === LANGS.he.note ? pageWords(d).note : d.noteLabel;
  }

  // The blocks of each kind of page, in page order; a pair is a container
  // and its blocks. The credit is drawn outside the content layer.
  var CERT_LAYOUT = ['picture', 'institution', ['main', ['title', 'ornament', 'lead', 'name', 'body']], 'foot'];
  var REPORT_LAYOUT = [['head', ['picture', 'institution']], 'reportTitle', 'year', 'ornament', 'student',
    'grades', 'note', 'spacer', 'foot'];

  // The value of a size for a page: a pair's member by L, or the one value.
  function pairOf(L) {
    return function (v) { return Array.isArray(v) ? L(v[0], v[1]) : v; };
  }

  /**
   * The layout of a document's pages: block keys in page order, a pair
   * being a container's key and its layout.
   * @param {Doc} d a drawn document
   * @returns {Array}
   */
  function layout(d) {
    return d.kind === 'report' ? REPORT_LAYOUT : CERT_LAYOUT;
  }

  // The CSS selector of a block's element.
  function sel(key) {
    return '.' + BY_KEY[key].cls;
  }

  // The fields' labels as pages of each language and gender print them, made once per language.
  var LABELS = {};

  // The label of each field of FIELDS as HTML, by key, on a page of a
  // document's language for a student of the gender `g` (see fieldWords).
  function fieldLabels(d, g) {
    var words = fieldWords(d, g);
    for (var k in words) words[k] = esc(words[k]);
    return words;
  }

  // fieldLabels of a document for each gender, by Core.genderOf's tokens.
  function labelsOf(d) {
    var lang = langOf(d);
    return LABELS[lang] || (LABELS[lang] = { '': fieldLabels(d, ''), m: fieldLabels(d, 'm'), f: fieldLabels(d, 'f') });
  }

  // The blocks whose markup reads only the page's document and what is the
  // same for the whole job (p.d, p.land, p.date, p.m), never its student or
  // labels: a job draws each of them once per document it prints (one for
  // each gender) and gives every page that text. A block that comes to read
  // the student leaves this list.
  var SAME_ON_EVERY_PAGE = { picture: 1, institution: 1, title: 1, ornament: 1, foot: 1, reportTitle: 1, year: 1, spacer: 1 };

  // The draw of the block `key`, kept in p.once (an object of the job and
  // the page's document, see drawKit) when the block is the same on every
  // page of a document.
  function drawOf(key) {
    var draw = BY_KEY[key].draw;
    if (!has(SAME_ON_EVERY_PAGE, key)) return draw;
    return function (p) {
      var kept = p.once ? p.once[key] : undefined;
      if (kept !== undefined) return kept;
      var out = draw(p);
      if (p.once) p.once[key] = out;
      return out;
    };
  }

  // A function from p to the markup of a layout's blocks, made once per
  // layout: pages are drawn by the hundred.
  function compile(layout) {
    var parts = layout.map(function (it) {
      if (!Array.isArray(it)) return drawOf(it);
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
    return '<div class="pg f-' + d.frame + '" lang="' + pageWords(d).code + '"><div class="fr" aria-hidden="true">' + frame + '</div><div class="in">';
  }

  // One page for p (see BLOCKS), its document drawn. `frame` is the frame
  // layer's drawing, made once per job.
  function drawPage(p, frame) {
    return pageOpen(p.d, frame) + (layout(p.d) === REPORT_LAYOUT ? DRAW_REPORT : DRAW_CERT)(p) + '</div>' + BY_KEY.credit.draw(p) + '</div>';
  }

  /**
   * The style sheet of every page of a document, certificates and reports.
   * @param {*} v a document
   * @returns {string}
   */
  function pageCSS(v) {
    return fontCSS(obj(v).font, langOf(v)) + '\n' + pageRules(v);
  }

  // The blocks' rules for the context c of pageRules, made once for each
  // orientation, kind and pair of colours: a page's own rules are what
  // the live preview makes on every change.
  var BLOCK_CSS = {};

  function blockCSS(c, land) {
    var k = land + ' ' + c.report + ' ' + c.main + ' ' + c.accent;
    var out = BLOCK_CSS[k];
    if (!out) {
      out = BLOCK_CSS[k] = [];
      BLOCKS.forEach(function (b) { out.push.apply(out, rulesCSS(b, b.css(c, b.size))); });
    }
    return out;
  }

  // The style sheet of pageCSS(v) without its @font-face rules.
  function pageRules(v) {
    var o = obj(v);
    var t = THEMES[pick(o.theme, THEMES, 'navy')];
    var lang = langOf(o);
    var font = fontList(o.font, lang);
    var frame = pick(o.frame, FRAMES, 'classic');
    var land = o.orient === 'land' || (o.orient !== 'port' && o.kind !== 'report');
    var L = function (a, b) { return land ? a : b; };
    var main = t.main, accent = t.accent;
    var c = { L: L, at: pairOf(L), main: main, accent: accent, report: o.kind === 'report' };
    var out = [
      '@page{size:A4 ' + L('landscape', 'portrait') + ';margin:0}',
      '*{box-sizing:border-box}',
      // Headings and paragraphs give the PDF its structure and draw as the
      // blocks' rules alone say.
      'h1,p{margin:0;font-size:inherit;font-weight:inherit}',
      'html,body{margin:0;padding:0;background:#fff;-webkit-print-color-adjust:exact;print-color-adjust:exact}',
      '.pg{position:relative;width:' + L(297, 210) + 'mm;height:' + L(210, 297) + 'mm;overflow:hidden;' +
        'background:' + t.paper + ';color:' + INK + ';font-family:' + font + ';' +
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
    out.push.apply(out, blockCSS(c, land));
    // The credit line's Arabic companion, ahead of its Hebrew face.
    if (lang === 'ar') out.push(sel('credit') + '{font-family:' + fontList('modern', lang) + '}');
    out.push(land ? FIT_CSS.land : FIT_CSS.port);
    if (o.textOnly === true) out.push(TEXT_ONLY_CSS);
    return out.filter(Boolean).join('\n');
  }

  // A document printed on paper that has its frame, crest and signatures
  // printed already: every drawing other than text is hidden, its room
  // kept, so that each text stands where it stands on a whole page and
  // the fitting measures the same page. The paper stays white.
  var TEXT_ONLY_CSS = [
    '.pg{background:none}',
    '.fr,.lg,.sgp,.stp,.seal,.orl{visibility:hidden}',
    '.nm{border-bottom-color:transparent}',
    '.sl{border-bottom-color:transparent}'
  ].join('\n');

  /**
   * Where a print on the chosen paper goes (see paperCSS): a shift in mm
   * to the right and down (x, y) and a scale in percent, each within
   * PAPER_LIMITS, else null (no shift, actual size).
   * @param {*} v
   * @returns {?{x: number, y: number, scale: number}}
   */
  function paperShift(v) {
    var o = obj(v);
    var x = within(o.x, PAPER_LIMITS.x, 0), y = within(o.y, PAPER_LIMITS.y, 0), scale = within(o.scale, PAPER_LIMITS.scale, 100);
    return x === 0 && y === 0 && scale === 100 ? null : { x: x, y: y, scale: scale };
  }

  /** The bounds of a paper profile's values: mm for x and y, percent for scale. */
  var PAPER_LIMITS = { x: [-30, 30], y: [-30, 30], scale: [80, 120] };

  // v as a number of at most two decimals within [lo, hi], else `def`.
  function within(v, range, def) {
    var n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
    if (!isFinite(n)) return def;
    return Math.round(Math.min(range[1], Math.max(range[0], n)) * 100) / 100;
  }

  // The printed pages moved and scaled as one, from the sheet's top left
  // corner: print media only, so the preview and the fitting, which lay
  // out on screen, see the page as it is. What moves past the sheet is
  // clipped, so that the browser does not shrink the print to take it in.
  function paperCSS(v) {
    var p = paperShift(v);
    if (!p) return '';
    return '\n@media print{html,body{overflow:clip}.pg{transform:translate(' + p.x + 'mm,' + p.y + 'mm) scale(' + p.scale / 100 + ');transform-origin:0 0}}';
  }

  //====================================================================
  // Print kit
  //====================================================================

  /**
   * The students a job draws, in order, never none: for a list of ids in
   * `only`, the students it names in the document's order (each once,
   * else one empty student); for one id, that student (else the first
   * named student, else an empty one); without `only`, every student with
   * a name (else one empty student).
   * @param {Doc} d a normalised document
   * @param {?(string|string[])=} only
   * @returns {Student[]}
   */
  function people(d, only) {
    var all = Array.isArray(obj(d).students) ? d.students : [];
    var named = all.filter(function (s) {
      return s && s.name;
    });
    if (Array.isArray(only)) {
      var wanted = Object.create(null);
      for (var k = 0; k < only.length; k++) if (typeof only[k] === 'string') wanted[only[k]] = true;
      var chosen = all.filter(function (s) {
        return s && wanted[s.id];
      });
      return chosen.length ? chosen : [student()];
    }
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

  /**
   * The pages of part `at` (0-based) of `of` of a print job: its students
   * cut into `of` runs in order, the first runs one longer when they do
   * not divide evenly, so that the parts printed one after another are the
   * whole job's pages. A part beyond the students draws none (`pages` 0).
   * `marks` holds each page's outline title: "name – class", or the name
   * alone without a class.
   * @param {*} job
   * @param {number} at
   * @param {number} of
   * @returns {Kit}
   */
  function kitPart(job, at, of) {
    return drawKit(job, { at: at, of: of }).kit;
  }

  // The students of part `part` ({at, of}) of `list`, or all of them.
  function studentsOfPart(list, part) {
    if (!part || !(part.of > 1)) return list;
    var n = list.length, of = Math.floor(part.of), at = Math.floor(part.at);
    var size = Math.floor(n / of), extra = n % of;
    var from = at * size + Math.min(at, extra);
    return list.slice(from, from + size + (at < extra ? 1 : 0));
  }

  function outlineTitle(s) {
    var name = str(s && s.name), cls = str(s && s.cls);
    return cls ? name + ' \u2013 ' + cls : name;
  }

  // The kit of a job and the students of its pages, in order.
  function drawKit(job, part) {
    var j = obj(job);
    var d = drawn(doc(j.doc));
    var at = moment(j.now === '' ? null : j.now);
    var frame = frameHTML(d.frame);
    var list = studentsOfPart(people(d, j.only), part);
    var pages = new Array(list.length);
    // The date is the same on every page: told once.
    var p = { d: d, st: null, m: at, land: d.orient === 'land', labels: null, date: dateText(d, at), once: null };
    // Each page prints its wording and labels in its student's gender, and
    // what is the same on every page of that gender is drawn once (see
    // SAME_ON_EVERY_PAGE).
    var own = inGender(d), labels = labelsOf(d);
    var once = { '': {}, m: {}, f: {} };
    for (var i = 0; i < list.length; i++) {
      var one = own(list[i]);
      p.d = one.d;
      p.st = list[i];
      p.labels = labels[one.g];
      p.once = once[one.g];
      pages[i] = drawPage(p, frame);
    }
    var faces = fontCSS(d.font, langOf(d)), rules = pageRules(d) + paperCSS(j.paper);
    var kit = {
      title: d.name, lang: pageWords(d).code, css: faces + '\n' + rules, faces: faces, rules: rules,
      body: pages.join(''), pages: list.length, marks: list.map(outlineTitle)
    };
    return { kit: kit, people: list, pages: pages };
  }


  // The elements a tagged PDF of the pages holds as headings, paragraphs
  // and figures: each block draws them with these tags and roles.
  var TAGGED = 'h1,p,[role=paragraph],img[alt]:not([alt=""]),[role=img]';

  /**
   * The text of each heading, paragraph and figure of the pages under
   * `root`, in document order, as the PDF's structure holds them: a
   * figure's alternative text, else the element's text with its white
   * space runs made one space. The program gives them to the PDF's
   * elements as their text in reading order.
   * @param {ParentNode} root
   * @returns {string[]}
   */
  function pdfTexts(root) {
    return Array.prototype.map.call(root.querySelectorAll(TAGGED), function (e) {
      var label = e.getAttribute('aria-label');
      if (label != null) return label;
      if (e.tagName === 'IMG') return e.getAttribute('alt');
      return e.textContent.replace(/\s+/g, ' ').trim();
    });
  }

  /**
   * The job data written into the print kit page, as it is: plain JSON.
   * @param {*} v
   * @returns {*}
   */
  function unpack(v) {
    return v;
  }
