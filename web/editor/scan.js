  // Editor, scan cleaning: a scanned or photographed signature or stamp made
  // into its ink alone, as a scan app does. Pure functions over pictures in
  // the ImageData shape ({width, height, data}: RGBA bytes, row by row), so
  // that Node runs them as the page does; the picture dialog (pictures.js)
  // draws and reads the canvases around them.
  //
  // Gives: cleanScan, inkBox, turnImage, SCAN_CELLS

  /**
   * How many cells the paper's light is estimated in along the longer side.
   * A cell must be wider than the thickest stroke and narrower than the
   * softest shadow's edge: at the 1,200 px the dialog cleans at, about 30 px.
   */
  var SCAN_CELLS = 40;

  /**
   * The picture with its paper made transparent: a new picture of the same
   * size. The paper's light (its shade, its colour, shadows and gradients
   * across it) is estimated cell by cell and every pixel divided by it, so
   * that the paper becomes even white wherever it lies; what stays darker
   * than the paper by more than `cut` allows is ink. `cut`, 0 to 100, is how
   * faint a mark may be and still be ink (higher clears more). Ink keeps its
   * own hue at full strength in colour (its edge softness is in the alpha),
   * and faint ink is deepened as a whole. Pixels transparent in the input
   * count as paper.
   * @param {{width:number, height:number, data:Uint8ClampedArray}} img
   * @param {number} cut
   * @returns {{width:number, height:number, data:Uint8ClampedArray}}
   */
  function cleanScan(img, cut) {
    var w = img.width, h = img.height, src = img.data;
    var n = w * h;
    // The input over white paper, as linear-ish shades 0..255 per channel.
    var r = new Float32Array(n), g = new Float32Array(n), b = new Float32Array(n);
    for (var i = 0, j = 0; i < n; i++, j += 4) {
      var a = src[j + 3] / 255, wa = 255 * (1 - a);
      r[i] = src[j] * a + wa;
      g[i] = src[j + 1] * a + wa;
      b[i] = src[j + 2] * a + wa;
    }
    var paper = paperLight(r, g, b, w, h);
    var t = 0.08 + Math.max(0, Math.min(100, +cut || 0)) * 0.0032;
    var soft = 0.1;
    // Darkness against the paper: how much the most absorbed channel lost.
    var dark = new Float32Array(n);
    var deepest = [];
    for (i = 0; i < n; i++) {
      var nr = Math.min(1, r[i] / paper.r[i]), ng = Math.min(1, g[i] / paper.g[i]), nb = Math.min(1, b[i] / paper.b[i]);
      r[i] = 1 - nr; g[i] = 1 - ng; b[i] = 1 - nb;
      dark[i] = Math.max(r[i], g[i], b[i]);
    }
    dark = boxBlur(dark, w, h);
    // Faint ink as a whole is brought to the depth of a good pen's stroke.
    for (i = 0; i < n; i += 7) if (dark[i] >= t + soft) deepest.push(dark[i]);
    deepest.sort(function (x, y) { return x - y; });
    var typical = deepest.length ? deepest[Math.floor(deepest.length * 0.9)] : 1;
    var gain = Math.max(1, Math.min(3, 0.8 / typical));
    var out = new Uint8ClampedArray(n * 4);
    for (i = 0, j = 0; i < n; i++, j += 4) {
      var s = (dark[i] - t) / soft;
      if (s <= 0) continue;
      var alpha = s >= 1 ? 1 : s * s * (3 - 2 * s);
      // A stroke's edge is the ink partly covering the paper: its colour is
      // the ink's, scaled up to the stroke's depth, and its cover the alpha.
      var k = gain * Math.max(1, (t + soft) / dark[i]);
      out[j] = 255 * (1 - Math.min(1, r[i] * k));
      out[j + 1] = 255 * (1 - Math.min(1, g[i] * k));
      out[j + 2] = 255 * (1 - Math.min(1, b[i] * k));
      out[j + 3] = 255 * alpha * src[j + 3] / 255 + 0.5;
    }
    despeckle(out, w, h);
    return { width: w, height: h, data: out };
  }

  /**
   * The paper's colour under every pixel, per channel: in each cell of a
   * grid the mean of its middle shades (the paper, wherever the ink covers
   * less than half of the cell), a closing over the cells (the
   * brightest of each 3 x 3, then the darkest of those) so that a cell
   * the ink fills takes its neighbours' paper while a shadow wider than
   * that stays, then interpolated between cell centres.
   */
  function paperLight(r, g, b, w, h) {
    var size = Math.max(8, Math.ceil(Math.max(w, h) / SCAN_CELLS));
    var cw = Math.ceil(w / size), ch = Math.ceil(h / size);
    var cells = { r: new Float32Array(cw * ch), g: new Float32Array(cw * ch), b: new Float32Array(cw * ch), l: new Float32Array(cw * ch) };
    var hist = new Uint32Array(256);
    for (var cy = 0; cy < ch; cy++) {
      for (var cx = 0; cx < cw; cx++) {
        var x0 = cx * size, y0 = cy * size, x1 = Math.min(w, x0 + size), y1 = Math.min(h, y0 + size);
        hist.fill(0);
        var x, y, i, count = (x1 - x0) * (y1 - y0);
        for (y = y0; y < y1; y++) for (x = x0, i = y * w + x0; x < x1; x++, i++) hist[lum(r[i], g[i], b[i])]++;
        // The middle tenth of the cell by shade: the paper's own shade where
        // the ink covers less than half of it, and unbiased where the light
        // falls off across the cell (a brightest part would sit off centre).
        var hi = shadeAt(hist, count * 0.45), lo = shadeAt(hist, count * 0.55);
        var sr = 0, sg = 0, sb = 0, m = 0;
        for (y = y0; y < y1; y++) {
          for (x = x0, i = y * w + x0; x < x1; x++, i++) {
            var l = lum(r[i], g[i], b[i]);
            if (l < lo || l > hi) continue;
            sr += r[i]; sg += g[i]; sb += b[i]; m++;
          }
        }
        var c = cy * cw + cx;
        cells.r[c] = sr / m; cells.g[c] = sg / m; cells.b[c] = sb / m;
        cells.l[c] = lum(cells.r[c], cells.g[c], cells.b[c]);
      }
    }
    var closed = floorCells(pickCells(pickCells(cells, cw, ch, 1), cw, ch, -1));
    return {
      r: spread(closed.r, cw, ch, size, w, h),
      g: spread(closed.g, cw, ch, size, w, h),
      b: spread(closed.b, cw, ch, size, w, h)
    };
  }

  // The shade below which `above` of the histogram's counts lie above it:
  // counted from the bright end.
  function shadeAt(hist, above) {
    var seen = 0;
    for (var v = 255; v > 0; v--) if ((seen += hist[v]) >= above) return v;
    return 0;
  }

  function lum(r, g, b) {
    return (0.299 * r + 0.587 * g + 0.114 * b) | 0;
  }

  // Each cell takes the colour of the brightest (`sign` 1) or darkest (-1)
  // cell of its 3 x 3 neighbourhood, by shade, so the colour stays whole.
  function pickCells(cells, cw, ch, sign) {
    var out = { r: new Float32Array(cw * ch), g: new Float32Array(cw * ch), b: new Float32Array(cw * ch), l: new Float32Array(cw * ch) };
    for (var cy = 0; cy < ch; cy++) {
      for (var cx = 0; cx < cw; cx++) {
        var best = -1;
        for (var y = Math.max(0, cy - 1); y <= Math.min(ch - 1, cy + 1); y++) {
          for (var x = Math.max(0, cx - 1); x <= Math.min(cw - 1, cx + 1); x++) {
            var c = y * cw + x;
            if (best < 0 || sign * (cells.l[c] - cells.l[best]) > 0) best = c;
          }
        }
        var o = cy * cw + cx;
        out.r[o] = cells.r[best]; out.g[o] = cells.g[best]; out.b[o] = cells.b[best]; out.l[o] = cells.l[best];
      }
    }
    return out;
  }

  // No paper is darker than PAPER_LEAST of the picture's bright paper (the
  // shade nine cells in ten lie below): a wider patch darker than that is
  // ink (a filled stamp, a thick marker), not shadow. Such cells take the
  // bright paper's colour.
  var PAPER_LEAST = 0.3;

  function floorCells(cells) {
    var order = Array.prototype.slice.call(cells.l).map(function (l, i) { return i; });
    order.sort(function (x, y) { return cells.l[x] - cells.l[y]; });
    var ref = order[Math.floor((order.length - 1) * 0.9)];
    for (var c = 0; c < cells.l.length; c++) {
      if (cells.l[c] >= PAPER_LEAST * cells.l[ref]) continue;
      cells.r[c] = cells.r[ref]; cells.g[c] = cells.g[ref]; cells.b[c] = cells.b[ref]; cells.l[c] = cells.l[ref];
    }
    return cells;
  }

  // A cell grid's values interpolated to every pixel, bilinearly between
  // cell centres (the edge cells' values held out to the picture's edge).
  function spread(cells, cw, ch, size, w, h) {
    var out = new Float32Array(w * h);
    var half = size / 2;
    for (var y = 0; y < h; y++) {
      var fy = Math.max(0, Math.min(ch - 1, (y - half + 0.5) / size));
      var y0 = Math.floor(fy), y1 = Math.min(ch - 1, y0 + 1), ty = fy - y0;
      for (var x = 0; x < w; x++) {
        var fx = Math.max(0, Math.min(cw - 1, (x - half + 0.5) / size));
        var x0 = Math.floor(fx), x1 = Math.min(cw - 1, x0 + 1), tx = fx - x0;
        var top = cells[y0 * cw + x0] * (1 - tx) + cells[y0 * cw + x1] * tx;
        var bottom = cells[y1 * cw + x0] * (1 - tx) + cells[y1 * cw + x1] * tx;
        out[y * w + x] = Math.max(1, top * (1 - ty) + bottom * ty);
      }
    }
    return out;
  }

  // The mean of each pixel's 3 x 3 neighbourhood (the edge repeated): the
  // grain of the paper and the sensor is evened out before the ink is told
  // from the paper, while a stroke two pixels wide keeps its middle.
  function boxBlur(v, w, h) {
    var across = new Float32Array(w * h), out = new Float32Array(w * h);
    for (var y = 0; y < h; y++) {
      for (var x = 0, i = y * w; x < w; x++, i++) {
        across[i] = (v[x > 0 ? i - 1 : i] + v[i] + v[x < w - 1 ? i + 1 : i]) / 3;
      }
    }
    for (y = 0; y < h; y++) {
      var up = y > 0 ? -w : 0, down = y < h - 1 ? w : 0;
      for (x = 0, i = y * w; x < w; x++, i++) out[i] = (across[i + up] + across[i] + across[i + down]) / 3;
    }
    return out;
  }

  // Clears a visible pixel none of whose four neighbours is visible: a
  // speck of the paper's grain, never part of a stroke.
  function despeckle(px, w, h) {
    var seen = function (x, y) { return x >= 0 && y >= 0 && x < w && y < h && px[(y * w + x) * 4 + 3] > 0; };
    var lone = [];
    for (var y = 0; y < h; y++) {
      for (var x = 0; x < w; x++) {
        if (px[(y * w + x) * 4 + 3] > 0 && !seen(x - 1, y) && !seen(x + 1, y) && !seen(x, y - 1) && !seen(x, y + 1)) lone.push((y * w + x) * 4 + 3);
      }
    }
    for (var i = 0; i < lone.length; i++) px[lone[i]] = 0;
  }

  /**
   * The box of a cleaned picture's ink inside `crop` (a box {x, y, w, h} in
   * its pixels; the whole picture when not given), with a margin of
   * `margin` px kept inside the crop: {x, y, w, h}, or null when the crop
   * holds no ink. A pixel counts when it is more than half opaque.
   */
  function inkBox(img, crop, margin) {
    var c = crop || { x: 0, y: 0, w: img.width, h: img.height };
    var cx0 = Math.max(0, Math.round(c.x)), cy0 = Math.max(0, Math.round(c.y));
    var cx1 = Math.min(img.width, Math.round(c.x + c.w)), cy1 = Math.min(img.height, Math.round(c.y + c.h));
    var x0 = cx1, y0 = cy1, x1 = -1, y1 = -1;
    for (var y = cy0; y < cy1; y++) {
      for (var x = cx0, i = (y * img.width + cx0) * 4 + 3; x < cx1; x++, i += 4) {
        if (img.data[i] <= 128) continue;
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
    if (x1 < 0) return null;
    var m = margin || 0;
    x0 = Math.max(cx0, x0 - m); y0 = Math.max(cy0, y0 - m);
    x1 = Math.min(cx1 - 1, x1 + m); y1 = Math.min(cy1 - 1, y1 + m);
    return { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
  }

  /**
   * The picture turned a quarter clockwise `quarters` times (0 to 3): a
   * new picture, its sides swapped for an odd count.
   */
  function turnImage(img, quarters) {
    var q = ((quarters % 4) + 4) % 4;
    var w = img.width, h = img.height;
    var ow = q % 2 ? h : w, oh = q % 2 ? w : h;
    var out = new Uint8ClampedArray(w * h * 4);
    for (var y = 0; y < h; y++) {
      for (var x = 0; x < w; x++) {
        var tx = q === 0 ? x : q === 1 ? h - 1 - y : q === 2 ? w - 1 - x : y;
        var ty = q === 0 ? y : q === 1 ? x : q === 2 ? h - 1 - y : w - 1 - x;
        var s = (y * w + x) * 4, o = (ty * ow + tx) * 4;
        out[o] = img.data[s]; out[o + 1] = img.data[s + 1]; out[o + 2] = img.data[s + 2]; out[o + 3] = img.data[s + 3];
      }
    }
    return { width: ow, height: oh, data: out };
  }
