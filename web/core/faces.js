  // Core, faces: The typefaces built into the program: their @font-face rules, and a
  // document's style sheets that keep them loaded from one drawing to the next.

  // The members of Core this part gives, by name.
  function facesMembers() {
    return {
      fontCSS: fontCSS,
      fontList: fontList,
      arFace: arFace,
      fontsReady: fontsReady,
      useFaces: useFaces,
      showPages: showPages
    };
  }

  /**
   * The faces built into the program, per font key: the family, and for
   * each weight the pages use (400, 700, 800) the weight of the file it is
   * drawn from. The program serves each file, Hebrew and Latin subsets, at
   * /fonts/<file>-<subset>-<weight>-normal.woff2. The bold choice is
   * Assistant's two heaviest weights standing in for all three: as heavy
   * as a black face, and narrow enough that the fullest pages still fit.
   */
  var FACES = {
    classic: { family: 'Frank Ruhl Libre', file: 'frank-ruhl-libre', weights: { 400: 400, 700: 700, 800: 800 } },
    modern: { family: 'Heebo', file: 'heebo', weights: { 400: 400, 700: 700, 800: 800 } },
    bold: { family: 'Assistant ExtraBold', file: 'assistant', weights: { 400: 700, 700: 800, 800: 800 } }
  };

  // The face of every page's credit line, whatever the document's font.
  var CREDIT_FACE = FACES.modern;

  /**
   * The Arabic faces of an Arabic document, per font key, as FACES: each
   * drawn from its arabic subset only, ahead of the Hebrew face, which
   * sets the Latin letters, the digits and the Hebrew words. Noto Naskh
   * Arabic has no weight above 700, which stands in for 800.
   */
  var AR_FACES = {
    classic: { family: 'Noto Naskh Arabic', file: 'noto-naskh-arabic', weights: { 400: 400, 700: 700, 800: 700 }, subsets: ['arabic'] },
    modern: { family: 'Noto Sans Arabic', file: 'noto-sans-arabic', weights: { 400: 400, 700: 700, 800: 800 }, subsets: ['arabic'] },
    bold: { family: 'Cairo', file: 'cairo', weights: { 400: 700, 700: 800, 800: 800 }, subsets: ['arabic'] }
  };

  // The Arabic companion of the credit line's face.
  var AR_CREDIT_FACE = AR_FACES.modern;

  // The characters of each subset, as the font packages split them, the
  // Hebrew one with the space, hyphen-minus and no-break space that its
  // files hold too. Its rules come last, so they are asked first for what
  // both subsets hold: a line of Hebrew words is set from one file, not
  // split into a run per word and per space (each a font change in a PDF).
  var SUBSETS = {
    latin: 'U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,' +
      'U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD',
    hebrew: 'U+0020,U+002D,U+00A0,U+0307-0308,U+0590-05FF,U+200C-2010,U+20AA,U+25CC,U+FB1D-FB4F',
    arabic: 'U+0600-06FF,U+0750-077F,U+0870-088E,U+0890-0891,U+0897-08E1,U+08E3-08FF,U+200C-200E,U+2010-2011,' +
      'U+204F,U+2E41,U+FB50-FDFF,U+FE70-FE74,U+FE76-FEFC'
  };
  var HEBREW_SUBSETS = ['latin', 'hebrew'];

  /**
   * The @font-face rules of a font key's built-in face (classic for an
   * unknown key), and of the credit line's face at 400; for `lang` 'ar'
   * (an Arabic document) the Arabic faces of both after them, so that a
   * Hebrew document never loads an Arabic file. The addresses are
   * the program's own, so they load the same in the editor's preview, the
   * print window and a PDF run.
   * @param {*} key
   * @param {string=} lang
   * @returns {string}
   */
  function fontCSS(key, lang) {
    return faceRules(key, lang).map(function (r) {
      return "@font-face{font-family:'" + r.family + "';font-style:normal;font-weight:" + r.weight +
        ";font-display:block;src:url(" + r.url + ") format('woff2');unicode-range:" + SUBSETS[r.subset] + '}';
    }).join('\n');
  }

  // One entry per @font-face rule of fontCSS(key): family, weight, subset
  // and the address of its file.
  function faceRules(key, lang) {
    var k = pick(key, FACES, 'classic');
    var faces = facesOf(FACES[k], CREDIT_FACE);
    if (lang === 'ar') faces = faces.concat(facesOf(AR_FACES[k], AR_CREDIT_FACE));
    var out = [];
    faces.forEach(function (fw) {
      (fw[0].subsets || HEBREW_SUBSETS).forEach(function (sub) {
        out.push({ family: fw[0].family, weight: fw[1], subset: sub,
          url: '/fonts/' + fw[0].file + '-' + sub + '-' + fw[0].weights[fw[1]] + '-normal.woff2' });
      });
    });
    return out;
  }

  // [face, weight] of a face's weights, after the credit's face at 400
  // unless it is the same face.
  function facesOf(f, credit) {
    var faces = [];
    if (f !== credit) faces.push([credit, '400']);
    Object.keys(f.weights).forEach(function (w) { faces.push([f, w]); });
    return faces;
  }

  /**
   * The CSS family list of a font key's pages (FONTS, classic for an
   * unknown key): for `lang` 'ar' its Arabic face first, then the Hebrew
   * one and what a system may have in their place.
   * @param {*} key
   * @param {string=} lang
   * @returns {string}
   */
  function fontList(key, lang) {
    var k = pick(key, FONTS, 'classic');
    return lang === 'ar' ? "'" + AR_FACES[k].family + "', " + FONTS[k] : FONTS[k];
  }

  /**
   * The family of a font key's Arabic face (classic for an unknown key),
   * as Word names it.
   * @param {*} key
   * @returns {string}
   */
  function arFace(key) {
    return AR_FACES[pick(key, AR_FACES, 'classic')].family;
  }

  // The families of the built-in faces, for telling their rules apart
  // from any other in a document's font set.
  var FAMILIES = Object.keys(FACES).map(function (k) { return FACES[k].family; })
    .concat(Object.keys(AR_FACES).map(function (k) { return AR_FACES[k].family; }));

  /**
   * Resolves when every built-in face the document's style sheets declare
   * has loaded or failed to, so that measuring its pages measures the
   * printed face and never a fallback. Each face is asked for by name
   * before anything lays the document out, so the loads do not wait for
   * a layout to need them, and pages put in once it resolves are laid out
   * once, in their faces; a face that cannot load leaves its fallback, as
   * the page would print it.
   * @param {Document} d
   * @returns {Promise<void>}
   */
  function fontsReady(d) {
    // Not d.fonts.ready yet: reading it while no face is loading lays the
    // whole document out, in the fallbacks, before a face is asked for.
    if (!d || !d.fonts || !('ready' in d.fonts)) return Promise.resolve();
    var loads = [];
    // Walked, not given a callback: the preview's frame runs no scripts.
    var all = d.fonts.values ? d.fonts.values() : null;
    for (var n = all && all.next(); n && !n.done; n = all.next()) {
      var face = n.value;
      var family = String(face.family).replace(/^["']|["']$/g, '');
      if (FAMILIES.indexOf(family) >= 0 && face.status === 'unloaded') loads.push(face.load().catch(function () {}));
    }
    return Promise.all(loads).then(function () {
      if (d.body) void d.body.offsetHeight;
      return d.fonts.ready;
    }).then(function () {});
  }

  // The ids of the style elements showPages keeps in its document.
  var FACES_ID = 'mvFaces', RULES_ID = 'mvRules';

  // The style element of `d` that holds the faces' rules: made, with the
  // document around it, on first use. The document is written anew (as
  // standards mode, right to left) only then.
  function facesSheet(d) {
    var sheet = d.getElementById(FACES_ID);
    if (sheet) return sheet;
    d.open();
    d.write('<!doctype html><html dir="rtl" lang="he"><head><meta charset="utf-8"><style id="' + FACES_ID +
      '"></style><style id="' + RULES_ID + '"></style></head><body></body></html>');
    d.close();
    return d.getElementById(FACES_ID);
  }

  // Puts @font-face rules into d's faces sheet unless they are there
  // already: faces that stay loaded need no loading again.
  function holdFaces(d, css) {
    var sheet = facesSheet(d);
    if (sheet.textContent !== css) sheet.textContent = css;
  }

  /**
   * Gives document `d`, which runs no script of its own (the editor's
   * preview frame), the faces of a font key and starts loading them, so
   * that pages showPages puts there later find them loaded. The faces stay
   * while the key's faces are the same, loaded once; another key's
   * replace them. On its first use `d` is written anew as an empty page.
   * @param {Document} d
   * @param {*} key
   * @param {string=} lang the document's language (see fontCSS)
   * @returns {Promise<void>} as fontsReady(d)
   */
  function useFaces(d, key, lang) {
    holdFaces(d, fontCSS(key, lang));
    return fontsReady(d);
  }

  /**
   * Shows a kit's pages in `d` (as useFaces), in place of what it showed:
   * the kit's faces as useFaces keeps them, its other rules and its pages
   * put in anew. Fit them with fit(d.body).
   * @param {Document} d
   * @param {Kit} kit
   */
  function showPages(d, kit) {
    holdFaces(d, kit.faces);
    d.getElementById(RULES_ID).textContent = kit.rules;
    d.body.innerHTML = kit.body;
  }
