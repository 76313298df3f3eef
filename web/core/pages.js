  // Core, pages: The pages: escaping and placeholders, the art (frames, corners, band,
  // seal), the page blocks and the layouts of certificates and reports, the
  // style sheet of a document's pages, and the print kit's parts.

  // The members of Core this part gives, by name.
  function pagesMembers() {
    return {
      esc: esc,
      fill: fill,
      BLOCKS: BLOCKS,
      kitParts: kitParts,
      pageCSS: pageCSS,
      people: people,
      unpack: unpack
    };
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


  /**
   * The job data written into the print kit page, as it is: plain JSON.
   * @param {*} v
   * @returns {*}
   */
  function unpack(v) {
    return v;
  }
