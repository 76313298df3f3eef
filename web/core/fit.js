  // Core, fit: Fitting drawn pages to their content, in the browser that shows them,
  // and the print kit's fitting in slices.

  // The members of Core this part gives, by name.
  function fitMembers() {
    return {
      fit: fit,
      fitKit: fitKit,
      fitNotice: notice,
      sizes: sizes
    };
  }

  //====================================================================
  // Fitting pages to their content
  //====================================================================

  // A page that holds its content is left exactly as it was drawn. One
  // that does not (a long body, many subjects, a long note, three signers
  // against the classic frame's corners) is set tighter in steps, the
  // first step that holds it winning: step k is the class "z" + k on the
  // page, whose rules (in `pageCSS`) scale type by the first factor of
  // STEPS[k - 1] and space by the second. A report's grade table may also
  // be split into two or three tables side by side. No content text is set
  // under FLOOR_PT. A page that even the last step cannot hold gets the
  // class "zx": the body (certificate) or the note (report) is cut at a
  // whole line, then if need be the last grade rows, so that signatures
  // and date always print; `fit` reports what was cut.
  //
  // The steps are chosen by measuring the drawn page in the browser that
  // shows it, and only from that page's own layout, so one document and
  // student get the same steps in a one-page preview as in a 300-page
  // print job, and in every window of the same browser and fonts.

  var FLOOR_PT = 9;
  var STEPS = [
    [0.93, 0.85], [0.86, 0.7], [0.79, 0.55], [0.72, 0.45], [0.65, 0.35],
    [0.58, 0.28], [0.52, 0.22], [0.46, 0.17], [0.4, 0.12], [0.34, 0.08], [0.3, 0.05]
  ];
  var LAST_STEP = STEPS.length;
  var FIT_SLICE = 30;

  // What a cut leaves out, as the editor names it. The note is named by
  // its own heading.
  var CUT_TEXT = {
    body: 'סוף הטקסט שמתחת לשם',
    table: 'השורות האחרונות בטבלת הציונים',
    page: 'חלק מהתוכן'
  };

  // Every block of content whose box must lie inside the content layer,
  // clear of every other block and of the frame's art.
  var FIT_SELECTOR = BLOCKS.filter(function (b) { return b.fit; }).map(function (b) { return sel(b.key); }).join(',');

  // The classic frame's corner squares (21 mm, 4 mm inside the border):
  // the part of the drawing that reaches in along the page's foot and
  // head: its two lines, with their width, from x = 2.8 to 56.6 and y = 2.8
  // to 12.6 of 60 units.
  var CORNER_MM = 21, CORNER_IN = 4, INK_X = [2.8 / 60, 56.6 / 60], INK_Y = [2.8 / 60, 12.6 / 60];

  /**
   * The measures of step k (0: the page as drawn) for a page of the
   * orientation, as numbers: `pt(base)` a type size and `mm(base, least)`
   * a space from the base value a block's `size` gives, `lh` the line
   * height of running text, `seal` the seal's scale, `type` and `space`
   * the step's factors; `L` and `at` pick a landscape or portrait value.
   * The step's rules (`stepCSS`) are written from these, and another
   * renderer of a fitted page sets it with them.
   * @param {number} k
   * @param {boolean} land
   * @returns {Object}
   */
  function sizes(k, land) {
    var t = k ? STEPS[k - 1][0] : 1, sp = k ? STEPS[k - 1][1] : 1;
    var L = function (a, b) { return land ? a : b; };
    return {
      k: k,
      last: k === LAST_STEP,
      type: t,
      space: sp,
      L: L,
      at: pairOf(L),
      pt: function (base) { return k ? Math.max(FLOOR_PT, base * t) : base; },
      mm: function (base, least) { return k ? Math.max(least || 0, base * sp) : base; },
      lh: Math.max(1.25, 1.6 - 0.04 * k),
      seal: Math.max(0.55, (1 + sp) / 2)
    };
  }

  // The style rules of one step for a page of the orientation: each
  // block's rules for the step, under the step's page class.
  function stepCSS(k, land) {
    var n = sizes(k, land);
    var s = {
      k: k,
      last: n.last,
      L: n.L,
      at: n.at,
      pt: function (base) { return n.pt(base).toFixed(2) + 'pt'; },
      mm: function (base, least) { return n.mm(base, least).toFixed(2) + 'mm'; },
      lh: n.lh.toFixed(2),
      seal: n.seal
    };
    var P = '.pg.z' + k + ' ';
    var out = [P + '.in{overflow-wrap:break-word}'];
    BLOCKS.forEach(function (b) {
      if (b.step) out.push.apply(out, rulesCSS(b, b.step(s, b.size), P));
    });
    return out.join('\n');
  }

  // The rules of every step, and the blocks' rules for split and cut
  // pages: they touch only pages that carry their classes.
  function fitCSS(land) {
    var L = function (a, b) { return land ? a : b; };
    var out = [];
    for (var k = 1; k <= LAST_STEP; k++) out.push(stepCSS(k, land));
    BLOCKS.forEach(function (b) {
      if (b.fits) out.push.apply(out, rulesCSS(b, b.fits(L)));
    });
    return out.join('\n');
  }

  // The same for every document of an orientation: made once.
  var FIT_CSS = { land: fitCSS(true), port: fitCSS(false) };

  /**
   * Fits every page in `root` (an element or document whose pages, as
   * `kitParts` drew them, are laid out: not under display:none) to its
   * content, and tells how each came out. Call it once, on pages as drawn.
   * Resolves when the pages' pictures and built-in faces have loaded and
   * every page is set.
   * @param {(Document|Element)} root
   * @returns {Promise<Array<{step: number, cols: number, cut: string[]}>>}
   *   one entry per page, in order; `cut` names what could not be kept
   *   (empty when everything prints)
   */
  function fit(root) {
    var pages = root && root.querySelectorAll ? root.querySelectorAll('.pg') : [];
    var imgs = root && root.querySelectorAll ? root.querySelectorAll('img') : [];
    var waits = [];
    for (var i = 0; i < imgs.length; i++) {
      if (imgs[i].decode) waits.push(imgs[i].decode().catch(function () {}));
    }
    // The built-in faces must have loaded before the first measure.
    waits.push(fontsReady(root && (root.ownerDocument || (root.fonts ? root : null))));
    var out = [];
    // Pages are fitted in slices, between which the page's script thread
    // is free again, so that a window fitting a whole class stays alive.
    function slice(from) {
      var to = Math.min(pages.length, from + FIT_SLICE);
      out.push.apply(out, fitPages([].slice.call(pages, from, to)));
      return to === pages.length ? out : new Promise(function (done) {
        setTimeout(function () { done(slice(to)); }, 0);
      });
    }
    return Promise.all(waits).then(function () {
      return slice(0);
    });
  }

  // The box of an element in the page's own CSS pixels, whatever scale
  // the page is shown at.
  function boxIn(el, origin, scale) {
    return rectIn(el.getBoundingClientRect(), origin, scale);
  }

  function rectIn(b, origin, scale) {
    return {
      l: (b.left - origin.left) / scale, t: (b.top - origin.top) / scale,
      r: (b.right - origin.left) / scale, b: (b.bottom - origin.top) / scale
    };
  }

  function overlaps(a, b) {
    return Math.min(a.r, b.r) - Math.max(a.l, b.l) > 0.5 && Math.min(a.b, b.b) - Math.max(a.t, b.t) > 0.5;
  }

  // The lines of the classic frame's corners, in page pixels.
  function cornerInk(pg, origin, scale) {
    if (!pg.classList.contains('f-classic')) return [];
    var fr = pg.querySelector('.fr');
    if (!fr) return [];
    var f = boxIn(fr, origin, scale);
    var bw = fr.clientLeft;
    var inner = { l: f.l + bw, t: f.t + bw, r: f.r - bw, b: f.b - bw };
    var at = CORNER_IN * PX_PER_MM, size = CORNER_MM * PX_PER_MM;
    var out = [];
    [inner.t + at, inner.b - at - size].forEach(function (top, bottom) {
      [inner.l + at, inner.r - at - size].forEach(function (left, right) {
        // Mirrored copies: the lines lie along the corner's outer edges.
        var x0 = right ? left + size * (1 - INK_X[1]) : left + size * INK_X[0];
        var x1 = right ? left + size * (1 - INK_X[0]) : left + size * INK_X[1];
        var y0 = bottom ? top + size * (1 - INK_Y[1]) : top + size * INK_Y[0];
        var y1 = bottom ? top + size * (1 - INK_Y[0]) : top + size * INK_Y[1];
        out.push({ l: x0, r: x1, t: y0, b: y1 });
      });
    });
    return out;
  }

  // Whether the page holds its content: every block inside the content
  // layer, none overlapping another or the frame's corners, none wider
  // than its own box.
  function holds(pg) {
    return misfit(pg) === FITS;
  }

  var FITS = 0, TOUCHES_CORNERS = 1, OVERFLOWS = 2;

  // FITS when the page holds its content, TOUCHES_CORNERS when only the
  // classic frame's corners meet the footer, else OVERFLOWS.
  function misfit(pg) {
    var origin = pg.getBoundingClientRect();
    var scale = origin.width / pg.offsetWidth || 1;
    var inner = pg.querySelector('.in');
    if (!inner) return FITS;
    var area = boxIn(inner, origin, scale);
    var els = inner.querySelectorAll(FIT_SELECTOR);
    var boxes = [], held = [];
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (!el.offsetWidth && !el.offsetHeight) continue;
      var b = boxIn(el, origin, scale);
      if (b.l < area.l - 0.5 || b.r > area.r + 0.5 || b.t < area.t - 0.5 || b.b > area.b + 0.5) return OVERFLOWS;
      if (el.tagName !== 'IMG' && el.scrollWidth > el.clientWidth + 1) return OVERFLOWS;
      // A block inside another (the stamp on a signer's line) lies over
      // it by design.
      for (var j = 0; j < boxes.length; j++) if (overlaps(b, boxes[j]) && !held[j].contains(el)) return OVERFLOWS;
      boxes.push(b);
      held.push(el);
    }
    var ink = cornerInk(pg, origin, scale);
    return ink.length && footTouches(pg, ink, origin, scale) ? TOUCHES_CORNERS : FITS;
  }

  // Whether a line of the footer's text or a signing line meets one of
  // the boxes `ink`. Only the footer reaches down to the corners.
  function footTouches(pg, ink, origin, scale) {
    var ft = pg.querySelector(sel('foot'));
    if (!ft) return false;
    var doc = pg.ownerDocument;
    var marks = [];
    var lines = ft.querySelectorAll('.sl');
    for (var i = 0; i < lines.length; i++) {
      var b = boxIn(lines[i], origin, scale);
      b.t = b.b - 0.35 * PX_PER_MM;
      marks.push(b);
    }
    var walk = doc.createTreeWalker(ft, 4 /* text */);
    var range = doc.createRange();
    while (walk.nextNode()) {
      range.selectNodeContents(walk.currentNode);
      var rects = range.getClientRects();
      for (var r = 0; r < rects.length; r++) marks.push(rectIn(rects[r], origin, scale));
    }
    for (var m = 0; m < marks.length; m++) {
      for (var c = 0; c < ink.length; c++) if (overlaps(marks[m], ink[c])) return true;
    }
    return false;
  }

  // Sets one page to a step and a number of grade tables and, unless
  // `quiet`, reports whether it then holds its content (each such report
  // costs a layout of the page).
  function fitter(pg) {
    var nm = pg.querySelector(sel('name'));
    var nameBase = nm ? nm.style.fontSize : '';
    var table = pg.querySelector(sel('grades'));
    var rows = table ? [].slice.call(table.tBodies[0].rows) : [];
    var split = null;
    var step = 0, cols = 1;
    function set(k, c, quiet) {
      if (k !== step) {
        if (step) pg.classList.remove('z' + step);
        if (k) pg.classList.add('z' + k);
        if (nm && nameBase) {
          nm.style.fontSize = k ? Math.max(FLOOR_PT, parseFloat(nameBase) * STEPS[k - 1][0]).toFixed(1) + 'pt' : nameBase;
        }
        step = k;
      }
      if (table && c !== cols) {
        if (split) split.parentNode.replaceChild(table, split);
        split = null;
        rows.forEach(function (r) { table.tBodies[0].appendChild(r); });
        if (c > 1) {
          split = pg.ownerDocument.createElement('div');
          split.className = 'tbls';
          table.parentNode.replaceChild(split, table);
          var per = Math.ceil(rows.length / c);
          for (var i = 0; i < c; i++) {
            var part = i ? table.cloneNode(false) : table;
            if (i) {
              part.appendChild(table.tHead.cloneNode(true));
              part.appendChild(pg.ownerDocument.createElement('tbody'));
            }
            rows.slice(i * per, (i + 1) * per).forEach(function (r) { part.tBodies[0].appendChild(r); });
            split.appendChild(part);
          }
        }
        cols = c;
      }
      return !quiet && holds(pg);
    }
    return { set: set, rows: rows };
  }

  // Fits a run of pages: see the section's opening. Each measurement
  // after a change lays the document out again, so the pages are taken
  // together, in stages that each change every page first and then
  // measure every page: one layout per stage, not one per page. A page's
  // measures are its own (each page is a box of fixed size, measured from
  // its own corner), so each page comes out as if fitted alone: measured
  // as drawn, then a search from a guess, the guess's try made for all
  // pages at once and the rest of the search, seldom needed, page by page.
  function fitPages(pgs) {
    var out = [], todo = [];
    pgs.forEach(function (pg, i) {
      var why = misfit(pg);
      out[i] = { step: 0, cols: 1, cut: [] };
      if (why !== FITS) todo.push({ i: i, pg: pg, why: why, f: fitter(pg) });
    });
    // The classic frame's lower corners reach into the content layer's
    // foot: a page that needs any fitting has its footer lifted clear.
    todo.forEach(function (t) { if (t.pg.classList.contains('f-classic')) t.pg.classList.add('zc'); });
    todo = todo.filter(function (t) {
      return !(t.why === TOUCHES_CORNERS && t.pg.classList.contains('f-classic') && holds(t.pg));
    });
    // The fewest steps that hold the page, holding growing with the step;
    // LAST_STEP + 1 stands for none. The search starts from a guess made
    // from how far the content overflows, and only its speed depends on it.
    todo.forEach(function (t) {
      t.cols = tableColumns(t.pg, t.f.rows.length);
      t.lo = t.cols > 1 ? -1 : 0;
      t.g = Math.min(Math.max(guessStep(t.pg), t.lo + 1), LAST_STEP);
    });
    todo.forEach(function (t) { t.f.set(t.g, t.cols, true); });
    todo.forEach(function (t) { t.ok = holds(t.pg); });
    todo.forEach(function (t) {
      var ok = function (k) { return t.f.set(k, t.cols); };
      var hi = LAST_STEP + 1, g = t.g;
      if (t.ok) {
        while (g - 1 > t.lo && ok(g - 1)) g--;
        hi = g;
      } else {
        while (++g <= LAST_STEP) if (ok(g)) { hi = g; break; }
      }
      if (hi > LAST_STEP) {
        t.f.set(LAST_STEP, t.cols, true);
        out[t.i] = cutPage(t.pg, t.f, t.cols);
      } else {
        t.f.set(hi, t.cols, true);
        out[t.i] = { step: hi, cols: t.cols, cut: [] };
      }
    });
    return out;
  }

  // A first guess at the step that holds a page, from the ratio of its
  // content's height as drawn to the content layer's (measured on both
  // kinds of page at the limits: reports need more steps for the same
  // ratio, their tables being split first).
  function guessStep(pg) {
    var inner = pg.querySelector('.in');
    if (!inner || !inner.clientHeight) return 1;
    var view = pg.ownerDocument.defaultView;
    var h = 0;
    var add = function (el) {
      var cs = view.getComputedStyle(el);
      h += el.offsetHeight + parseFloat(cs.marginTop) + parseFloat(cs.marginBottom);
    };
    for (var i = 0; i < inner.children.length; i++) {
      var el = inner.children[i];
      if (!el.classList.contains(BY_KEY.main.cls)) add(el);
      else for (var j = 0; j < el.children.length; j++) add(el.children[j]);
    }
    var r = h / inner.clientHeight;
    var report = !!pg.querySelector(sel('reportTitle'));
    return Math.round(report ? 1 + (r - 1.2) * 2.5 : 1 + (r - 1) * 4);
  }

  // How many tables side by side a report's grades take, from the share
  // of the content layer's height that the one table takes as drawn.
  function tableColumns(pg, rows) {
    var table = pg.querySelector(sel('grades'));
    var inner = pg.querySelector('.in');
    if (!table || !inner || rows < 8) return 1;
    var share = table.offsetHeight / inner.clientHeight;
    var land = pg.offsetWidth > pg.offsetHeight;
    return land && rows >= 12 && share > 1.2 ? 3 : share > 0.5 ? 2 : 1;
  }

  // The last step still does not hold the page: cut the body or the note
  // at a whole line, then grade rows from the end, keeping the rest.
  function cutPage(pg, f, cols) {
    pg.classList.add('zx');
    var cut = [];
    var text = pg.querySelector(sel('body')), box = text;
    var note = pg.querySelector(sel('note'));
    if (!text && note) {
      // The note's text is cut inside a box of its own, so that the
      // note keeps its heading and its padding below the last line.
      text = pg.ownerDocument.createElement('div');
      text.className = 'ntx';
      while (note.childNodes.length > 1) text.appendChild(note.childNodes[1]);
      note.appendChild(text);
      box = note;
    }
    if (text && !holds(pg)) {
      var lh = parseFloat(pg.ownerDocument.defaultView.getComputedStyle(text).lineHeight) || 1;
      var clamp = function (n) {
        text.style.webkitLineClamp = String(n);
        box.style.display = n ? '' : 'none';
      };
      var keep = largest(Math.ceil(text.scrollHeight / lh), function (n) {
        clamp(n);
        return holds(pg);
      });
      clamp(keep);
      cut.push(note ? 'סוף "' + note.querySelector('b').textContent + '"' : CUT_TEXT.body);
    }
    if (f.rows.length && !holds(pg)) {
      var all = f.rows.length;
      var shown = largest(all, function (n) {
        f.rows.forEach(function (r, i) { r.style.display = i < n ? '' : 'none'; });
        return holds(pg);
      });
      f.rows.forEach(function (r, i) { r.style.display = i < shown ? '' : 'none'; });
      cut.push(CUT_TEXT.table);
    }
    if (!holds(pg)) cut.push(CUT_TEXT.page);
    return { step: LAST_STEP, cols: cols, cut: cut };
  }

  // The largest n in [0, max] for which ok(n) holds, taking ok(0) as true
  // and ok as falling with n.
  function largest(max, ok) {
    var lo = 0, hi = max + 1;
    while (hi - lo > 1) {
      var mid = (lo + hi) >> 1;
      if (ok(mid)) lo = mid; else hi = mid;
    }
    return lo;
  }

  /**
   * The editor's words for a page of which something is cut.
   * @param {string} name the student's name ('' for a page without one)
   * @param {string[]} cut what `fit` reported cut
   * @returns {string}
   */
  function notice(name, cut) {
    return (name ? 'בדף של ' + name : 'בדף בלי שם') + ' אין מקום לכל התוכן, ולא יודפסו: ' + cut.join('; ') + '.';
  }

  /**
   * A print job's pages fitted in `scratch`, a document of the calling
   * page's own (an iframe laid out out of sight, not under display:none):
   * the kit of `kitParts` with `body` as fitted, which a frame that may
   * not run scripts then shows exactly as the print kit page prints it,
   * and `misfits`, one entry for each page of which something is cut, in
   * page order, with the editor's sentence about it, and `fits`, one entry
   * per page as it was fitted: the step and its type and space factors
   * (1 at step 0), the grade tables side by side, what was cut, the heights
   * in mm of the content layer's regions (a certificate's head, middle
   * column and foot; a report's body and foot) and the name's width with
   * its line. Resolves null when a later call on the same scratch document
   * has begun in the meantime.
   * @param {*} job
   * @param {Document} scratch
   * @returns {Promise<?{kit: Kit, misfits: Array<{id: string, name: string, cut: string[], text: string}>,
   *   fits: Array<{id: string, step: number, cols: number, cut: string[], type: number, space: number,
   *   rows: number[], name: number}>}>}
   */
  function fitKit(job, scratch) {
    var drawn = drawKit(job);
    var kit = drawn.kit;
    var root = scratch.documentElement;
    root.setAttribute('dir', 'rtl');
    root.setAttribute('lang', 'he');
    var style = scratch.getElementById('fitcss');
    if (!style) {
      style = scratch.createElement('style');
      style.id = 'fitcss';
      scratch.head.appendChild(style);
    }
    style.textContent = kit.css;
    // The pages go in and are fitted a few at a time, each slice in a box
    // of its own, so that the calling page stays alive through a class of
    // hundreds; a page is fitted from its own layout alone, so it comes out
    // as it would among all the others.
    var run = scratch.createElement('div');
    scratch.body.textContent = '';
    scratch.body.appendChild(run);
    var res = [];
    var boxes = [];
    var slice = KIT_SLICE;
    function next(from) {
      if (scratch.body.firstChild !== run) return null;
      if (from >= drawn.pages.length) return finish();
      var to = Math.min(drawn.pages.length, from + slice);
      var box = scratch.createElement('div');
      var began = Date.now();
      box.innerHTML = drawn.pages.slice(from, to).join('');
      run.appendChild(box);
      boxes.push(box);
      return fit(box).then(function (r) {
        res = res.concat(r);
        slice = nextSlice(slice, Date.now() - began);
        return new Promise(function (done) { soon(function () { done(next(to)); }); });
      });
    }
    function finish() {
      var misfits = [];
      var fits = [];
      var pgs = scratch.body.querySelectorAll('.pg');
      // The regions of a fitted page, in mm from the content layer's top:
      // head, middle column and foot of a certificate, body and foot of a
      // report; and the name's width with its line.
      var mm = function (px) { return Math.round(px / PX_PER_MM * 10) / 10; };
      for (var i = 0; i < res.length; i++) {
        var st = drawn.people[i];
        if (res[i].cut.length) misfits.push({ id: st.id, name: st.name, cut: res[i].cut, text: notice(st.name, res[i].cut) });
        var pg = pgs[i], o = pg.getBoundingClientRect();
        var inner = boxIn(pg.querySelector('.in'), o, 1);
        var mc = pg.querySelector(sel('main')), ft = pg.querySelector(sel('foot'));
        var m = mc || ft ? boxIn(mc || ft, o, 1) : { t: inner.b, b: inner.b };
        var nm = pg.querySelector(sel('name'));
        var k = res[i].step;
        fits.push({
          id: st.id, step: k, cols: res[i].cols, cut: res[i].cut,
          type: k ? STEPS[k - 1][0] : 1, space: k ? STEPS[k - 1][1] : 1,
          rows: (mc ? [m.t - inner.t, m.b - m.t, inner.b - m.b] : [m.t - inner.t, inner.b - m.t]).map(mm),
          name: nm ? mm(nm.offsetWidth) : 0
        });
      }
      kit.body = boxes.map(function (b) { return b.innerHTML; }).join('');
      return { kit: kit, misfits: misfits, fits: fits };
    }
    return Promise.resolve().then(function () { return next(0); });
  }

  // How many pages `fitKit` puts in and fits first; later slices are sized
  // from the time the last one took, so that each stays near KIT_SLICE_MS
  // (a big report's page takes many times a certificate's), between one
  // page and KIT_SLICE_MOST.
  var KIT_SLICE = 4;
  var KIT_SLICE_MS = 40;
  var KIT_SLICE_MOST = 16;

  function nextSlice(n, took) {
    var m = took > 0 ? Math.floor(n * KIT_SLICE_MS / took) : KIT_SLICE_MOST;
    return Math.max(1, Math.min(KIT_SLICE_MOST, m, n * 2));
  }

  // Runs `f` in a task of its own, without the few milliseconds a nested
  // timer is held back, so that many small slices cost no more than a few.
  function soon(f) {
    if (typeof MessageChannel === 'undefined') return setTimeout(f, 0);
    var ch = new MessageChannel();
    ch.port1.onmessage = function () { ch.port1.close(); f(); };
    ch.port2.postMessage(0);
  }
