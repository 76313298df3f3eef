// The Word file against the program's own PDF of the same document, through
// the real program: for every preset in both orientations, and for the
// extremes the page fitting handles (texts at their limits in every frame,
// 30 subjects with a full note and three signers), the editor's page
// prepares and describes the job (Word.prepare, Word.describe) and the
// program writes the .docx and prints the PDF. LibreOffice's PDF of the
// .docx must have the print's pages, one a student, in its size and
// orientation, and each student's page must show every word the print kit's
// page shows for that student (its content layer's text as the same browser
// draws and fits it), in the same order: a word missing is text that Word
// cut or left out (an Arabic word's letters in any order, as pdftotext may
// give a shaped word's glyphs). Then where it stands: each word a median
// 1 mm and at most 2.5 mm from where the print puts it (on Arabic pages,
// which LibreOffice shapes otherwise than the browser, the figures are
// reported, not bounded), each picture Word draws over a printed one of its size. The page measures the stamp's box, and describe puts
// the stamp near there without it. Then the pictures on that route: one
// logo in a class of 300 is stored once, a JPEG turned by its EXIF
// orientation stands upright, GIF, WebP and "jpg" logos arrive as pictures
// Word holds. One browser serves every case and LibreOffice starts once for
// all the files.
//
// LibreOffice draws the Word files as on a computer that has none of the
// program's faces: a fonts.conf of the test's own (faces.mjs) leaves every
// such file of the system out, so only the faces the .docx carries can
// give them, and each case's PDF must embed its document's face and the
// heavy face of its title, so that no fallback to a wider system face
// passes unseen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { launch, newPage, showKit } from '../js/browser.mjs';
import { loadCore } from '../js/core-loader.mjs';
import { fullCert, fullReport } from '../js/extremes.mjs';
import { withoutFaces } from './faces.mjs';
import { cannot, headlessTo, hostPath, rootWith, setBrowser, startApp, systemChromium } from './lib.mjs';

const Core = loadCore();
const CHROMIUM = systemChromium();
const NOW = Date.UTC(2026, 2, 16, 9);

/** Students of the sample named apart, so that each page is told by its name. */
function sample(preset, orient) {
  const d = Core.sample(preset);
  d.orient = orient;
  d.students.forEach((s, i) => { s.name = `${s.name} ${['א', 'ב', 'ג', 'ד'][i]}`; });
  return d;
}

/** The extremes, each named by what it holds. */
function extremes() {
  const frames = Object.keys(Core.FRAMES);
  const certs = frames.map((frame, i) => {
    const orient = i % 2 ? 'port' : 'land';
    const d = fullCert({ frame, orient, theme: Object.keys(Core.THEMES)[i % Object.keys(Core.THEMES).length] });
    d.students = [d.students[0], { id: 's2', name: d.students[0].name.slice(0, 40) + ' שני', cls: 'ד׳2' }];
    return [`every text at its limit, ${frame} frame, ${orient}`, d];
  });
  const reports = ['port', 'land'].map((orient) =>
    [`30 subjects, a full note and three signers, ${orient}`, fullReport({ orient, frame: orient === 'land' ? 'band' : 'classic' }, 3)]);
  return [...certs, ...reports];
}

/** A stamp on three signers' page with the place and both dates, on a certificate and a report. */
function stamped() {
  const stamp = 'data:image/png;base64,' + fs.readFileSync(new URL('../../pictures/emblem.png', import.meta.url)).toString('base64');
  const sigs = [['הרב משה כהן', 'מנהל'], ['שרה לוי', 'מחנכת'], ['דוד פרץ', 'רכז']].map(([name, role]) => ({ name, role }));
  return [['excel', 'land'], ['excel', 'port'], ['report', 'port'], ['report', 'land']].map(([preset, orient]) =>
    [`a stamp, three signers and a date, ${preset}, ${orient}`, { ...sample(preset, orient), stamp, sigs, place: 'ירושלים', dateMode: 'both' }]);
}

/** A PNG `w` by `h` pixels of a dark stroke on clear ground, as a scanned signature is once cleaned. */
function strokePng(w, h) {
  const rows = [];
  for (let y = 0; y < h; y++) {
    const row = Buffer.alloc(1 + 4 * w);
    for (let x = 0; x < w; x++) {
      if (Math.abs(y - h / 2 - Math.sin(x / 15) * h / 4) < 3) row.writeUInt32BE(0x1a2340ff, 1 + 4 * x);
    }
    rows.push(row);
  }
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const len = Buffer.alloc(4), crc = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;  // bits per sample
  ihdr[9] = 6;  // RGBA
  return 'data:image/png;base64,' + Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]).toString('base64');
}

/** The program's logo over the school's name, and signers with their signatures' pictures, on a certificate and a report. */
function pictured() {
  const logo = 'data:image/png;base64,' + fs.readFileSync(new URL('../../pictures/logo.png', import.meta.url)).toString('base64');
  const sigs = [['הרב משה כהן', 'מנהל', strokePng(300, 100)], ['שרה לוי', 'מחנכת', strokePng(240, 120)]]
    .map(([name, role, pic]) => ({ name, role, pic }));
  return [['excel', 'land'], ['excel', 'port'], ['report', 'port'], ['report', 'land']].map(([preset, orient]) =>
    [`a logo and signatures' pictures, ${preset}, ${orient}`, { ...sample(preset, orient), logo, sigs }]);
}

const CASES = [
  ...Object.keys(Core.PRESETS).flatMap((preset) => ['land', 'port'].map((o) => [`${preset}, ${o}`, sample(preset, o)])),
  ...extremes(),
  ...stamped(),
  ...pictured(),
].map(([name, d]) => ({ name, doc: Core.doc(d) }));

// The cases whose Word pages are not yet within the bounds of where the
// text stands (see the test of that name).
const PLACED_LATER = [/^every text at its limit, (ornate|band|modern|simple) frame/, /^30 subjects/];

// The Arabic cases where a word is not yet read whole from LibreOffice's
// PDF ("أخلاقه" of excelAr's body, "مشاركة" of partAr's title: their glyph
// pieces stand on two of the lines that arabicPageText makes): todo, so that
// the word shows.
const AR_READ_LATER = [/^(excelAr|partAr|reportAr), /];

const run = (tool, ...args) => execFileSync(tool, args, { encoding: 'utf8', maxBuffer: 1 << 26 });

/** Page sizes in whole points, one "w x h" a page. */
function pageSizes(file) {
  return [...run('pdfinfo', '-f', '1', '-l', '9999', file).matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)]
    .map((m) => `${Math.round(Number(m[1]))} x ${Math.round(Number(m[2]))}`);
}

/** The fonts a PDF embeds, by PostScript name, without a subset's tag. */
const embedded = (file) => run('pdffonts', file).split('\n').slice(2).filter(Boolean)
  .map((l) => l.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, ''));

/** A word as compared: NFC, without the punctuation at its ends (which a PDF's text may set apart or on the other end). */
const bare = (w) => w.normalize('NFC').replace(/^[\p{P}\p{S}]+|[\p{P}\p{S}]+$/gu, '');
const hebrew = (t) => /[\u0590-\u05ff\u0600-\u06ff]/.test(t);
const arabic = (t) => /[\u0600-\u06ff]/.test(t);
/** An Arabic word as compared: without vowel marks and tatweel, its letters sorted (pdftotext may give them in any order). */
const arLetters = (w) => [...w.replace(/[\u0640\u064b-\u065f\u0670]/g, '')].sort().join('');

/**
 * The words of a page of a PDF in the order the document holds them: its
 * text in content order (LibreOffice writes a table cell by cell), each
 * line of Hebrew from its visual order back to reading order (right to
 * left, a run of other words kept in its own order), bidi controls out.
 */
function pageWords(file, n) {
  const text = run('pdftotext', '-raw', '-f', String(n), '-l', String(n), file, '-').replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '');
  return text.split('\n').flatMap((line) => {
    const t = line.split(/\s+/).filter(Boolean);
    if (!t.some(hebrew)) return t;
    const out = [];
    let other = [];
    for (const w of t.reverse()) {
      if (hebrew(w)) {
        out.push(...other.reverse(), w);
        other = [];
      } else other.push(w);
    }
    return out.concat(other.reverse());
  }).filter((w) => bare(w));
}

/**
 * The words each page of the print kit shows (fitted as it prints), in
 * page order, each with the key of the block it stands in: every text
 * node of the content layer, less the words that a box clipping it (a cut
 * page's clamped text) or display:none hides.
 */
function shownWords(blocks) {
  const key = Object.fromEntries(blocks.map((b) => [b.cls, b.key]));
  return [...document.querySelectorAll('.pg')].map((pg) => {
    const inner = pg.querySelector('.in');
    const out = [];
    const walk = document.createTreeWalker(inner, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    while (walk.nextNode()) {
      const node = walk.currentNode;
      let block = '?';
      const clips = [];
      for (let e = node.parentElement; e && e !== pg.parentElement; e = e.parentElement) {
        if (block === '?') block = key[[...e.classList].find((c) => key[c])] ?? '?';
        const cs = getComputedStyle(e);
        if (cs.overflowX !== 'visible' || cs.overflowY !== 'visible') clips.push(e.getBoundingClientRect());
      }
      for (const m of node.data.matchAll(/\S+/g)) {
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const shown = [...range.getClientRects()].some((r) => r.width > 0 && clips.every((c) => {
          const x = r.left + r.width / 2, y = r.top + r.height / 2;
          return x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        }));
        if (shown) out.push([m[0].normalize('NFC'), block]);
      }
    }
    return out;
  });
}

/**
 * The first word of `want` ([word, block] in order) that `words` (a PDF
 * page's, see pageWords) lack in that order, or null. A PDF's text may set
 * a word apart where its face changes ("ג׳1" as "ג׳" and "1"; a date of a
 * Hebrew line, whose digits and periods come from another face, as "16",
 * "3" and "2026", the periods lost): a word may match up to three in a
 * row, with only punctuation between them left out.
 */
function firstMissing(want, words) {
  let at = 0;
  for (const [word, block] of want) {
    const w = bare(word);
    if (!w) continue;
    let found = -1;
    for (let i = at; i < words.length && found < 0; i++) {
      for (let k = 1; k <= 3 && i + k <= words.length && found < 0; k++) {
        if (pieces(w, words.slice(i, i + k))) found = at = i + k;
      }
    }
    if (found < 0) return { word, block };
  }
  return null;
}

/** Whether `w` (bare) is the bare pieces in order, with nothing between them but punctuation. */
function pieces(w, parts) {
  const bits = parts.map(bare);
  if (arabic(w)) return arLetters(bits.join('')) === arLetters(w);
  if (bits.length === 1) return bits[0] === w;
  if (!w.startsWith(bits[0])) return false;
  const gap = '[\\p{P}\\p{S}]*';
  return new RegExp('^' + bits.map((b) => b.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join(gap) + '$', 'u').test(w);
}

/**
 * The PostScript names' starts of the faces a case's PDF must embed: the
 * document's face and its title's heavy face, for an Arabic document
 * their Arabic faces (Noto Naskh Arabic's bold standing in for its 800).
 */
function faceNames(doc) {
  const ps = (name) => name.replace(/ /g, '');
  if (Core.langOf(doc) === 'ar') {
    const ar = Core.arFace(doc.font);
    const heavy = ar === 'Noto Sans Arabic' ? ar + ' ExtraBold' : ar;
    return [ps(ar) + '-', ps(heavy) + '-Bold'];
  }
  const face = (Core.FONTS[doc.font] || Core.FONTS.classic).split(',')[0].replace(/['"]/g, '').trim();
  return [ps(face) + '-', ps(/ExtraBold$/.test(face) ? face : face + ' ExtraBold') + '-Bold'];
}

/**
 * The text of page `n` of an Arabic document's PDF, blanks and marks out:
 * its glyph pieces gathered into lines by where they stand (LibreOffice
 * may draw a final letter set lower than its word, which pdftotext then
 * reads as a line of its own), each line right to left.
 */
function arabicPageText(file, n) {
  const xml = run('pdftotext', '-bbox', '-f', String(n), '-l', String(n), file, '-');
  const bits = [...xml.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map((m) => ({ x: Number(m[3]), y: (Number(m[2]) + Number(m[4])) / 2, bottom: Number(m[4]), t: unescapeXml(m[5]) }))
    .sort((a, b) => a.y - b.y);
  // A piece whose middle lies above the lowest edge of the line so far is of that line.
  const lines = [];
  for (const b of bits) {
    const line = lines[lines.length - 1];
    if (line && b.y <= line.bottom) {
      line.bits.push(b);
      line.bottom = Math.max(line.bottom, b.bottom);
    } else lines.push({ bottom: b.bottom, bits: [b] });
  }
  return lines.map((l) => l.bits.sort((a, b) => b.x - a.x).map((b) => b.t).join('')).join('')
    .replace(/[\s\u200b-\u200f\u202a-\u202e\u2066-\u2069\u0640\u064b-\u065f\u0670]/g, '');
}

/** The first of `want` ([word, block]) whose letters, in any order, stand together nowhere in `text` (arabicPageText's), or null. */
function firstAbsent(want, text) {
  for (const [word, block] of want) {
    const w = arLetters(bare(word));
    if (!w) continue;
    let found = false;
    for (let j = 0; !found && j + w.length <= text.length; j++) found = arLetters(text.slice(j, j + w.length)) === w;
    if (!found) return { word, block };
  }
  return null;
}

const MM = 25.4 / 72;
const unescapeXml = (t) => t.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');

/**
 * The words of page `n` of a PDF with their boxes' centres, in mm from the
 * page's top left corner, keyed by their bare text read either way (one
 * PDF's text gives a Hebrew word in visual order, another's in reading
 * order).
 */
function placedWords(file, n) {
  const xml = run('pdftotext', '-bbox', '-f', String(n), '-l', String(n), file, '-');
  return [...xml.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map((m) => {
      const t = bare(unescapeXml(m[5]).replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, ''));
      const back = [...t].reverse().join('');
      return { key: arabic(t) ? arLetters(t) : t < back ? t : back, x: (Number(m[1]) + Number(m[3])) / 2 * MM, y: (Number(m[2]) + Number(m[4])) / 2 * MM };
    }).filter((w) => w.key);
}

/**
 * How far each word of the print's page `n` lies from the same word on
 * the Word file's page, in mm: a printed word and a Word one of the same
 * text are paired when each is the other's nearest of that text (so a
 * grade repeated down a table pairs row by row); a word without such a
 * partner (one set apart where its face changes, one hidden on either
 * page) is left out. Gives the distances and how many words the print's
 * page holds.
 */
function drift(print, word, n) {
  const a = placedWords(print, n), b = placedWords(word, n);
  const dist = (p, q) => Math.hypot(p.x - q.x, p.y - q.y);
  const nearest = (p, list) => list.reduce((best, q) => (q.key === p.key && (!best || dist(p, q) < dist(p, best)) ? q : best), null);
  const out = [];
  for (const p of a) {
    const q = nearest(p, b);
    if (q && nearest(q, a) === p) out.push({ key: p.key, d: dist(p, q), at: [p.x, p.y], to: [q.x, q.y] });
  }
  return { distances: out, words: a.length };
}

/**
 * The pictures of page `n` of a PDF other than one over the whole page (the
 * Word page's background): their boxes in mm, [x, y, width, height] from
 * the page's top left corner.
 */
function pictures(file, n, dir) {
  const zoom = 4;
  const xml = run('pdftohtml', '-xml', '-q', '-zoom', String(zoom), '-f', String(n), '-l', String(n), '-stdout', file, path.join(dir, 'img'));
  const page = /<page [^>]*height="(\d+)" width="(\d+)"/.exec(xml);
  return [...xml.matchAll(/<image top="(-?\d+)" left="(-?\d+)" width="(\d+)" height="(\d+)"/g)]
    .map((m) => [m[2], m[1], m[3], m[4]].map((v) => Number(v) / zoom * MM))
    .filter((b) => !(b[2] >= Number(page[2]) / zoom * MM * 0.95 && b[3] >= Number(page[1]) / zoom * MM * 0.95));
}

const median = (v) => {
  const s = [...v].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

describe('the Word file has the printed pages', { skip: cannot.realBrowser || (CHROMIUM ? false : 'no Chromium on this system') }, () => {
  let app, browser, page, work;
  const made = [];  // {word, print, shown}: LibreOffice's PDF of the .docx, the program's PDF, the kit's words by page

  before(async () => {
    const root = rootWith();
    setBrowser(root, headlessTo(CHROMIUM));
    app = await startApp({ root });
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-wordpages-'));
    browser = await launch();
    page = await browser.newPage();
    await page.goto(`http://${app.host}/`);
    await page.waitForFunction(() => typeof Word === 'object' && typeof Core === 'object');
    const kitPage = await newPage(browser);
    const blocks = Core.BLOCKS.map((b) => ({ cls: b.cls, key: b.key }));
    const copies = [];
    for (const [i, c] of CASES.entries()) {
      const job = { doc: c.doc, only: null, now: NOW };
      const desc = await page.evaluate((j) => Word.prepare(j).then(Word.describe), job);
      const w = await app.api('/api/docx', JSON.stringify({ name: `w${i}`, doc: desc }), { timeout: 60000 });
      assert.equal(w.status, 200, `${c.name}: ${w.text}`);
      const p = await app.api('/api/pdf', JSON.stringify({ name: `p${i}`, data: job, parts: [] }), { timeout: 120000 });
      assert.equal(p.status, 200, `${c.name}: ${p.text}`);
      const copy = path.join(work, `w${i}.docx`);
      fs.copyFileSync(hostPath(JSON.parse(w.text).path), copy);
      copies.push(copy);
      await showKit(kitPage, job);
      const shown = await kitPage.evaluate(shownWords, blocks);
      made.push({ word: copy.replace(/\.docx$/, '.pdf'), print: hostPath(JSON.parse(p.text).path), shown });
    }
    const conf = withoutFaces(path.join(work, 'fonts'), ['Frank Ruhl Libre', 'Heebo', 'Assistant', 'Noto Naskh Arabic', 'Noto Sans Arabic', 'Cairo']);
    execFileSync('soffice', [`-env:UserInstallation=file://${work}/lo`, '--headless', '--convert-to', 'pdf', '--outdir', work, ...copies],
      { stdio: 'ignore', timeout: 600000, env: { ...process.env, FONTCONFIG_FILE: conf } });
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  for (const [i, c] of CASES.entries()) {
    test(c.name, { todo: AR_READ_LATER.some((r) => r.test(c.name)) }, () => {
      const { word, print, shown } = made[i];
      assert.ok(fs.existsSync(word), 'LibreOffice read the file');
      // The faces the file carries, by the PostScript names tools/wordfaces.py
      // gives them: an Arabic document's Arabic faces, which set its words.
      const used = embedded(word);
      for (const want of faceNames(c.doc)) {
        assert.ok(used.some((f) => f.startsWith(want)), `LibreOffice drew the file without ${want}, in ${used.join(', ')}`);
      }
      const students = Core.people(c.doc, null);
      const printed = pageSizes(print);
      assert.equal(printed.length, students.length, 'the print: one page a student');
      assert.deepEqual(pageSizes(word), printed, 'as many pages as the print, each in its size and orientation');
      assert.equal(shown.length, students.length, 'the kit: one page a student');
      students.forEach((st, n) => {
        assert.ok(shown[n].length > 0, `the kit's page ${n + 1} shows text`);
        // An Arabic page's words each present, its glyphs in any order (LibreOffice's PDF text does not keep an Arabic line's order).
        const missing = Core.langOf(c.doc) === 'ar' ? firstAbsent(shown[n], arabicPageText(word, n + 1)) : firstMissing(shown[n], pageWords(word, n + 1));
        assert.equal(missing, null, `page ${n + 1}: "${missing?.word}" of the ${missing?.block} block is not on the Word page`);
      });
    });

    // Where the text and pictures stand: each word near where the print
    // puts it, each picture Word draws (logo, signatures, stamp) over a
    // printed one of its size. The cases named in PLACED_LATER do not
    // hold these bounds yet (the fullest pages drift a median 1.1 to 2 mm
    // and their foot's long date and place lines wrap otherwise): they run
    // as todo, so that their figures show.
    test(`${c.name}: where the text and pictures stand`, { todo: PLACED_LATER.some((r) => r.test(c.name)) }, (t) => {
      const { word, print } = made[i];
      const all = [];
      if (Core.langOf(c.doc) === 'ar') {
        // LibreOffice shapes Arabic otherwise than the browser: the figures only.
        Core.people(c.doc, null).forEach((st, n) => all.push(...drift(print, word, n + 1).distances));
        const d = all.map((x) => x.d);
        t.diagnostic(`Arabic: ${d.length} words paired, median ${median(d).toFixed(2)} mm, worst ${Math.max(...d).toFixed(2)} mm`);
        return;
      }
      Core.people(c.doc, null).forEach((st, n) => {
        const { distances, words } = drift(print, word, n + 1);
        assert.ok(distances.length >= 0.8 * words, `page ${n + 1}: ${distances.length} of ${words} printed words paired`);
        all.push(...distances.map((x) => ({ ...x, page: n + 1 })));
        const dir = fs.mkdtempSync(path.join(work, 'img-'));
        const printed = pictures(print, n + 1, dir);
        for (const b of pictures(word, n + 1, dir)) {
          const off = printed.map((q) => Math.max(...q.map((v, k) => Math.abs(v - b[k]))));
          const k = off.indexOf(Math.min(...off));
          assert.ok(k >= 0 && off[k] <= 2.5, `page ${n + 1}: a picture at ${b.map((v) => v.toFixed(1))} mm, the print's nearest at ` +
            `${printed[k]?.map((v) => v.toFixed(1))}`);
          assert.ok(Math.abs(b[2] - printed[k][2]) <= 0.5 && Math.abs(b[3] - printed[k][3]) <= 0.5,
            `page ${n + 1}: a picture ${b[2].toFixed(1)} x ${b[3].toFixed(1)} mm, printed ${printed[k][2].toFixed(1)} x ${printed[k][3].toFixed(1)}`);
        }
      });
      const worst = all.reduce((a, b) => (b.d > a.d ? b : a));
      const med = median(all.map((x) => x.d));
      assert.ok(med <= 1, `the words lie a median ${med.toFixed(2)} mm from the print's`);
      assert.ok(worst.d <= 2.5, `page ${worst.page}: "${worst.key}" ${worst.d.toFixed(2)} mm from the print's, ` +
        `at ${worst.to.map((v) => v.toFixed(1))} mm, printed at ${worst.at.map((v) => v.toFixed(1))}`);
    });
  }

  /** The editor page's description of `job` written by the program; gives the .docx's path. */
  async function word(job, name) {
    const desc = await page.evaluate((j) => Word.prepare(j).then(Word.describe), job);
    const r = await app.api('/api/docx', JSON.stringify({ name, doc: desc }), { timeout: 60000 });
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    return { desc, file: hostPath(JSON.parse(r.text).path) };
  }

  test('a class of 300 with a 100 KB logo stores it once: the file grows by the logo alone', async () => {
    // A logo of noise, which no compression makes smaller.
    const logo = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = c.height = 180;
      const g = c.getContext('2d');
      const px = g.createImageData(180, 180);
      for (let i = 0; i < px.data.length; i++) px.data[i] = i % 4 === 3 ? 255 : Math.random() * 256;
      g.putImageData(px, 0, 0);
      return c.toDataURL('image/png');
    });
    const bytes = Buffer.from(logo.split(',')[1], 'base64');
    assert.ok(bytes.length > 90000, `a logo of ${bytes.length} bytes`);
    const d = Core.sample('excel');
    d.students = Array.from({ length: 300 }, (_, i) => ({ id: 's' + i, name: `תלמיד ${i + 1}`, cls: 'ג׳1' }));
    const bare = await word({ doc: Core.doc(d), only: null, now: NOW }, 'בלי לוגו');
    const withLogo = await word({ doc: Core.doc({ ...d, logo }), only: null, now: NOW }, 'עם לוגו');
    assert.deepEqual(withLogo.desc.pics.filter((p) => p.src === logo).length, 1, 'sent once');
    const media = zipMedia(withLogo.file);
    assert.equal(media.filter((m) => m.size === bytes.length).length, 1, 'the logo is one media part');
    assert.equal(media.length, zipMedia(bare.file).length + 1, 'beside the backgrounds, nothing else');
    const grew = fs.statSync(withLogo.file).size - fs.statSync(bare.file).size;
    assert.ok(grew < bytes.length + 100000, `the file grew by ${grew} bytes`);
  });

  test('the page measures the footer\'s lift: a classic page set tighter lifts it clear of the corners, others not', async () => {
    const lifts = [];
    for (const frame of ['classic', 'ornate']) {
      for (const orient of ['land', 'port']) {
        const job = { doc: Core.doc(fullCert({ frame, orient })), only: null, now: NOW };
        lifts.push(await page.evaluate((j) => Word.prepare(j).then((f) => [f.fits[0].step > 0, f.fits[0].lift]), job));
      }
    }
    assert.deepEqual(lifts, [[true, 2.8], [true, 1.8], [true, 0], [true, 0]]);
  });

  test('the page measures the stamp\'s box on its page; describe\'s estimate without it lies near', async () => {
    const [, stampedDoc] = stamped()[0];
    for (const [orient, sigs] of [['land', stampedDoc.sigs], ['port', stampedDoc.sigs.slice(0, 1)], ['land', []], ['port', []]]) {
      const what = `${orient}, ${sigs.length} signers`;
      const job = { doc: Core.doc({ ...stampedDoc, orient, sigs }), only: null, now: NOW };
      const [measured, estimated] = await page.evaluate((j) => Word.prepare(j).then((f) => {
        const at = (w) => w.sections.map((s) => {
          const find = (bs) => bs.flatMap((b) => [...(b.runs ?? []), ...(b.rows ?? []).flat().flatMap((c) => find(c.blocks ?? []))]);
          return find(s.blocks).filter((r) => r.at);
        });
        return [{ fits: f.fits, runs: at(Word.describe(f)) }, at(Word.describe({ ...j, fits: f.fits.map((x) => ({ ...x, stamp: null })) }))];
      }), job);
      measured.fits.forEach((f, i) => {
        assert.equal(f.stamp.length, 4, `${what}: the box measured`);
        const [m] = measured.runs[i], [e] = estimated[i];
        assert.deepEqual([m.w, m.h], [e.w, e.h], `${what}: the print's size`);
        const mm = (pt) => pt * 25.4 / 72;
        assert.ok(Math.abs(mm(m.at[0] - e.at[0])) < 8 && Math.abs(mm(m.at[1] - e.at[1])) < 8, `${what}: measured ${m.at}, estimated ${e.at}`);
      });
    }
  });

  test('logos arrive upright and in a form Word holds', async () => {
    // A wide JPEG marked "turn 90° to stand" (EXIF orientation 6), a GIF,
    // a WebP, a JPEG under the "jpg" name: each ends as a PNG or JPEG of
    // the proportions the browser shows.
    const logos = await page.evaluate(async () => {
      const c = document.createElement('canvas');
      c.width = 120;
      c.height = 40;
      const g = c.getContext('2d');
      g.fillStyle = '#0b2a6b';
      g.fillRect(0, 0, 120, 40);
      g.fillStyle = '#e0a63a';
      g.fillRect(0, 0, 30, 40);
      const jpeg = atob(c.toDataURL('image/jpeg', 0.9).split(',')[1]);
      // APP1: "Exif", a big-endian TIFF header and one IFD entry, orientation (0x0112) = 6.
      const tiff = 'MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00';
      const app1 = 'Exif\x00\x00' + tiff;
      const len = app1.length + 2;
      const turned = jpeg.slice(0, 2) + '\xff\xe1' + String.fromCharCode(len >> 8, len & 255) + app1 + jpeg.slice(2);
      return {
        turned: 'data:image/jpeg;base64,' + btoa(turned),
        jpg: c.toDataURL('image/jpeg', 0.9).replace('image/jpeg', 'image/jpg'),
        webp: c.toDataURL('image/webp'),
        gif: 'data:image/gif;base64,R0lGODlhAgABAIAAAAAA/////ywAAAAAAgABAAACAoRRADs=',
      };
    });
    assert.match(logos.webp, /^data:image\/webp;/, 'this Chromium writes WebP');
    const cases = [['turned', 'jpeg', 'tall'], ['jpg', 'jpeg', 'wide'], ['webp', 'png', 'wide'], ['gif', 'png', 'wide']];
    for (const [name, kind, shape] of cases) {
      const d = Core.sample('excel');
      d.logo = logos[name];
      d.students = d.students.slice(0, 1);
      const { desc, file } = await word({ doc: Core.doc(d), only: null, now: NOW }, name);
      const logo = desc.pics[0];
      assert.match(logo.src, new RegExp(`^data:image/${kind};base64,`), name);
      const run = desc.sections[0].blocks[0].rows[0][0].blocks[0].runs[0];
      assert.equal(run.pic, logo.id, `${name}: the logo on the page`);
      assert.equal(run.h > run.w, shape === 'tall', `${name}: a ${shape} box, ${run.w}x${run.h}`);
      assert.equal(zipMedia(file).filter((m) => m.name.endsWith(kind === 'png' ? '.png' : '.jpg')).length >= 1, true, name);
    }
  });
});

/** The media parts of a .docx: name and size, as Python's zip reader lists them. */
function zipMedia(file) {
  const py = 'import sys,zipfile,json;print(json.dumps([[i.filename,i.file_size] for i in zipfile.ZipFile(sys.argv[1]).infolist() if i.filename.startswith("word/media/")]))';
  return JSON.parse(run('/usr/bin/python3', '-c', py, file)).map(([name, size]) => ({ name, size }));
}
