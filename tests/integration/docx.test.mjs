// Word files from /api/docx of the real program, read back by other
// programs' readers: Python's zipfile (every CRC checked) and python-docx,
// and LibreOffice converting each to PDF (pages counted, text read with
// pdftotext). All documents are made first and read in one batch, so
// LibreOffice starts once.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { loadCore } from '../js/core-loader.mjs';
import { loadWord } from '../js/word-loader.mjs';
import { browserCalls, makeRoot, startApp } from './lib.mjs';

const Core = loadCore();
const Word = loadWord(Core);

const BAD_BODY = 'המידע שנשלח לא תקין';
const WORD_FAILED = 'שמירת קובץ ה-Word לא הצליחה';
const HERE = path.dirname(new URL(import.meta.url).pathname);

/** A valid PNG of 2x2 pixels of one colour. */
export function png([r, g, b]) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([Buffer.from(type), data])));
    return Buffer.concat([len, Buffer.from(type), data, crc]);
  };
  const ihdr = Buffer.from([0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0]);
  const row = [0, r, g, b, r, g, b];
  const idat = zlib.deflateSync(Buffer.from([...row, ...row]));
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr), chunk('IDAT', idat), chunk('IEND', Buffer.alloc(0))]);
}
const pngURL = (rgb) => 'data:image/png;base64,' + png(rgb).toString('base64');
const bytesOfURL = (url) => Buffer.from(url.slice(url.indexOf(',') + 1), 'base64').toString('hex');

// An 8x8 JPEG drawn by Chromium.
const JPEG = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAoHBwgHBgoICAgLCgoLDhgQDg0NDh0VFhEYIx8lJCIfIiEmKzcvJik0KSEiMEExNDk7Pj4+JS5ESUM8SDc9Pjv/2wBDAQoLCw4NDhwQEBw7KCIoOzs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozv/wAARCAAIAAgDASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAP/xAAeEAABBAEFAAAAAAAAAAAAAAAABRESEwEVJEJRYf/EABUBAQEAAAAAAAAAAAAAAAAAAAUG/8QAHBEAAgEFAQAAAAAAAAAAAAAAAQMCAAQRITFB/9oADAMBAAIRAxEAPwCays6vTt6apc5O7eY6ABT2tqm0SEpGIjg2enPu+0Qxk2zM5nJNf//Z';

const RED = pngURL([200, 30, 30]);
const GREEN = pngURL([30, 200, 30]);
const BLUE = pngURL([30, 30, 200]);

const p = (runs, extra = {}) => ({ t: 'p', runs, ...extra });
const txt = (text, extra = {}) => ({ text, ...extra });
const cell = (text, extra = {}) => ({ paras: [[txt(text)]], ...extra });
const rowsOf = (n, cols) => Array.from({ length: n }, (_, r) => Array.from({ length: cols }, (_, c) => cell(`ת${r}-${c}`)));

// When the cases' files were asked for, in ms since the epoch.
const asked = { from: 0, to: 0 };

// Each case: a name, the request's doc, and what the readers must find.
// `pages` is LibreOffice's page count; `hebrew` a text pdftotext must find.
const CASES = [
  {
    name: 'empty document: one empty page with the footer',
    doc: {},
    pages: 1,
    check(f) {
      assert.deepEqual(f.body, []);
      assert.equal(f.footer.length, 1);
      assert.equal(f.footer[0].text, '');
    },
  },
  {
    name: 'a class page: Hebrew runs, bold, sizes, A4 right to left, footer credit',
    doc: {
      Title: 'תעודות ז׳1', credit: 'נוצר בתוכנה\nשורה שנייה',
      blocks: [
        { t: 'h1', runs: [txt('תעודת הצטיינות')], align: 'center' },
        p([txt('שלום '), txt('א\nב', { b: true, size: 14, color: 'ff0000' })]),
        { t: 'h2', runs: [txt('כותרת משנה')] },
        p([txt('רווח עשר')], { space: 10 }),
        p([txt('רווח אפס')], { space: 0, keep: true }),
      ],
    },
    pages: 1,
    hebrew: ['תעודת הצטיינות', 'כותרת משנה', 'נוצר בתוכנה', 'שורה שנייה'],
    check(f) {
      assert.deepEqual(f.section, { width: 11906, height: 16838, margins: [850, 850, 850, 850], header: 400, footer: 400, rtl: true });
      const [h1, two, h2, ten, zero] = f.paragraphs;
      assert.equal(h1.style, 'Heading 1');
      assert.equal(h1.center, true);
      assert.equal(h1.runs[0].size, 22);
      assert.equal(h2.style, 'Heading 2');
      assert.equal(h2.runs[0].size, 15);
      assert.equal(two.runs.length, 2);
      assert.deepEqual(two.runs.map((r) => [r.text, r.bold, r.size, r.rtl, r.breaks]),
        [['שלום ', null, 12, true, 0], ['א\nב', true, 14, true, 1]]);
      assert.equal(two.runs[1].color, 'FF0000');
      assert.equal(two.after, 6);
      assert.equal(ten.after, 10);
      assert.deepEqual([zero.after, zero.keep], [6, true]);
      assert.ok(f.paragraphs.every((x) => x.bidi && !x.center === (x !== h1)));
      assert.deepEqual(f.footer.map((x) => [x.text, x.center, x.after, x.runs[0].size, x.runs[0].color]),
        [['נוצר בתוכנה\nשורה שנייה', true, 0, 9, '7A7A86']]);
      assert.equal(f.core.title, 'תעודות ז׳1');
      assert.equal(f.core.creator, 'Mirvalet · Orenbrook');
      // Given in whole seconds.
      const created = Date.parse(f.core.created);
      assert.ok(created >= asked.from - 1000 && created <= asked.to, `${f.core.created}, asked for from ${new Date(asked.from).toISOString()}`);
    },
  },
  {
    name: 'escaping in text and title',
    doc: { title: 'a<b & "c" \'d\'', blocks: [p([txt('<&> "שלום"')])] },
    pages: 1,
    check(f) {
      assert.equal(f.core.title, 'a<b & "c" \'d\'');
      assert.equal(f.paragraphs[0].text, '<&> "שלום"');
    },
  },
  {
    name: 'tables: equal columns, widths, header row, keep, cell sizes, short rows padded',
    doc: {
      blocks: [
        { t: 'table', rows: rowsOf(2, 3) },
        { t: 'table', rows: rowsOf(1, 7) },
        { t: 'table', rows: [[cell('א')], [cell('ב'), cell('ג'), cell('ד')]], widths: [50], head: true },
        { t: 'table', rows: rowsOf(4, 2), keep: true, center: true, border: 'dashed', height: 30 },
        { t: 'table', rows: [[], []] },
      ],
    },
    pages: 1,
    hebrew: ['ת0-0', 'ת3-1'],
    check(f) {
      assert.deepEqual(f.body, ['table', 'p', 'table', 'p', 'table', 'p', 'table', 'p']);
      assert.deepEqual(f.tables.map((t) => t.grid), [[3402, 3402, 3402], Array(7).fill(1458), [5103, 3402, 3402], [5103, 5103]]);
      assert.ok(f.tables.every((t) => t.rtl));
      const padded = f.tables[2];
      assert.deepEqual(padded.rows.map((r) => r.header), [true, false]);
      assert.deepEqual(padded.rows[0].cells.map((c) => c.map((x) => x.text)), [['א'], [''], ['']]);
      assert.equal(padded.rows[1].cells[0][0].runs[0].size, 11);
      assert.equal(padded.rows[1].cells[0][0].after, 2);
      const kept = f.tables[3];
      assert.deepEqual(kept.rows.map((r) => r.cells.every((c) => c.every((x) => x.keep))), [true, true, true, false]);
      assert.ok(kept.rows.every((r) => r.cells.every((c) => c.every((x) => x.center))));
      assert.deepEqual(f.paragraphs.map((x) => x.after), [4, 4, 4, 4]);
    },
  },
  {
    name: 'pictures: each distinct one stored once, in paragraphs and cells, sizes in EMU',
    doc: {
      pics: [{ id: 'red', src: RED }],
      blocks: [
        p([{ img: RED, w: 100 }, { pic: 'red', w: 500, h: 50 }, { img: GREEN }]),
        { t: 'table', rows: [[{ paras: [[{ img: GREEN, w: 20 }], [txt('בתא')]] }]] },
        p([{ img: BLUE }, { img: JPEG, w: 30, h: 40 }, { pic: 'red' }]),
      ],
    },
    pages: 1,
    check(f) {
      assert.deepEqual(Object.keys(f.zip.media), ['word/media/pic1.png', 'word/media/pic2.png', 'word/media/pic3.png', 'word/media/pic4.jpg']);
      assert.deepEqual(Object.values(f.zip.media), [RED, GREEN, BLUE, JPEG].map(bytesOfURL));
      assert.deepEqual(f.pictures.slice(0, 2), [[1270000, 1270000], [6350000, 635000]]);
      assert.equal(f.pictures.length, 7);
    },
  },
  {
    name: 'kinds: breaks make pages; "image", "P", "H1" and empty kinds add nothing',
    doc: {
      blocks: [
        p([txt('עמוד ראשון')]), { t: 'break' },
        { t: 'image', runs: [{ img: RED }] }, { t: 'P', runs: [txt('x')] }, { t: 'H1', runs: [txt('y')] }, { t: '', runs: [txt('z')] },
        p([txt('עמוד שני')]), { t: 'break', runs: [txt('נעלם')] }, p([txt('עמוד שלישי')]),
      ],
    },
    pages: 3,
    hebrew: ['עמוד ראשון', 'עמוד שני', 'עמוד שלישי'],
    check(f) {
      assert.deepEqual(f.paragraphs.map((x) => x.text), ['עמוד ראשון', '\n', 'עמוד שני', '\n', 'עמוד שלישי']);
      assert.deepEqual(f.zip.media, {});
    },
  },
];

// A report of twelve students, each with a grade in every subject and a
// note, and the institution's picture.
const FIRST = ['משה', 'יוסף', 'אברהם', 'יעקב', 'דוד', 'שמואל', 'אליהו', 'נחמיה', 'מנחם', 'ישראל', 'חיים', 'בנימין'];
const GRADES = ['מצוין', 'טוב מאוד', 'טוב', 'כמעט טוב'];
function classReport() {
  const d = Core.sample('report');
  d.logo = pngURL([11, 42, 107]);
  d.subjects.push(...['תורה', 'מדעים', 'אנגלית', 'היסטוריה'].map((name, i) => ({ id: 'extra' + i, name })));
  d.students = FIRST.map((first, i) => ({
    id: 's' + i, name: `${first} כהן`, cls: 'ד׳2', note: '{שם} היקר, המשך כך!',
    grades: Object.fromEntries(d.subjects.map((sub, k) => [sub.id, GRADES[(i + k) % GRADES.length]])),
  }));
  d.sigs = [{ name: 'הרב ישראל ישראלי', role: 'המלמד' }, { name: 'הרב יעקב יעקבי', role: 'המנהל' }, { name: '', role: 'המפקח' }];
  return Core.doc(d);
}

CASES.push(
  {
    // Set as the page's fitting sets such a page (the editor's route measures it).
    name: 'a report of twelve students from the page texts: one page each',
    doc: Word.describe({ doc: classReport(), only: null, fits: Array(12).fill({ step: 4, cols: 2, type: 0.72, space: 0.45 }) }),
    pages: 12,
    hebrew: [...FIRST.map((f) => `${f} כהן`), ...classReport().subjects.map((s) => s.name), ...GRADES, 'משה כהן היקר', 'המפקח'],
    check(f) {
      assert.equal(f.sections.length, 12);
      assert.ok(f.sections.every((s) => s.width === 11906 && s.height === 16838));
      assert.equal(f.pictures.length, 12, 'the logo on every page');
      assert.equal(Object.keys(f.zip.media).length, 1, 'stored once');
      assert.equal(f.settings, '15');
      assert.deepEqual(f.langs, ['en-US', 'he-IL'], 'Latin runs (the credit\'s) en-US, Hebrew he-IL');
    },
  },
  {
    name: 'certificates of a class from the page texts: one page each',
    doc: Word.describe({ doc: Core.sample('excel'), only: null }),
    pages: Core.sample('excel').students.length,
    hebrew: [...Core.sample('excel').students.map((s) => s.name), 'תעודת הצטיינות', 'מוענקת בזאת לתלמיד היקר'],
    check(f) {
      assert.ok(f.sections.every((s) => s.width === 16838 && s.height === 11906 && s.landscape), 'A4 landscape');
    },
  },
);

const ENTRIES = ['[Content_Types].xml', '_rels/.rels', 'word/_rels/document.xml.rels', 'word/document.xml',
  'word/styles.xml', 'word/footer1.xml', 'docProps/core.xml', 'word/settings.xml', 'word/fontTable.xml'];

// Descriptions the writer refuses with the Word failure text, writing nothing.
const pngStart = 'data:image/png;base64,' + Buffer.concat([png([1, 2, 3]).subarray(0, 33), Buffer.alloc(2000)]).toString('base64');
const padded = (wide, rows) => ({ blocks: [{ t: 'table', rows: [Array(wide).fill({}), ...Array(rows).fill([])] }] });
const REFUSED = [
  ['bytes that only begin like a PNG', { blocks: [p([{ img: pngStart }])] }],
  ['a JPEG said to be a PNG', { pics: [{ id: 'a', src: 'data:image/png;base64,' + JPEG.split(',')[1] }], blocks: [] }],
  ['a GIF', { blocks: [p([{ img: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=' }])] }],
  ['a WebP', { pics: [{ id: 'w', src: 'data:image/webp;base64,UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA==' }], blocks: [] }],
  ['a JPEG named "jpg", which the page renames', { blocks: [p([{ img: JPEG.replace('image/jpeg', 'image/jpg') }])] }],
  ['a picture id not in the table', { blocks: [p([{ pic: 'none' }])] }],
  ['64 columns', padded(64, 1)],
  ['a 24 KB padded table', padded(3000, 5000)],
  ['a 160 KB padded table', padded(60, 53000)],
];

describe('/api/docx', () => {
  let app;
  let work;
  const made = [];  // {case, path}
  let found;        // python's findings by path
  const pdf = {};   // path -> {pages, text}
  let together;     // the two documents made at the same moment
  const faces = {}; // font choice -> path of its class's Word file

  before(async () => {
    app = await startApp();
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-docx-'));
    asked.from = Date.now();
    for (const c of CASES) {
      const r = await app.api('/api/docx', JSON.stringify({ name: c.name.slice(0, 20), doc: c.doc }));
      assert.equal(r.status, 200, `${c.name}: ${r.text}`);
      made.push({ c, path: JSON.parse(r.text).path });
    }
    asked.to = Date.now();
    const pair = await Promise.all([[RED, GREEN], [BLUE]].map((pics) => app.api('/api/docx', JSON.stringify({
      name: 'together', doc: { blocks: pics.map((img) => ({ t: 'table', rows: [[{ paras: [[{ img }]] }]] })) },
    }))));
    together = pair.map((r) => JSON.parse(r.text).path);
    for (const font of Object.keys(Core.FONTS)) {
      const r = await app.api('/api/docx', JSON.stringify({ name: font, doc: Word.describe({ doc: Core.doc({ ...Core.sample('excel'), font }), only: null }) }));
      faces[font] = JSON.parse(r.text).path;
    }
    const files = [...made.map((m) => m.path), ...together, ...Object.values(faces)];
    found = JSON.parse(execFileSync('/usr/bin/python3', [path.join(HERE, 'docx_inspect.py'), ...files], { encoding: 'utf8', maxBuffer: 1 << 26 }));
    const copies = made.map((m, i) => {
      const copy = path.join(work, `d${i}.docx`);
      fs.copyFileSync(m.path, copy);
      return copy;
    });
    execFileSync('soffice', [`-env:UserInstallation=file://${work}/lo`, '--headless', '--convert-to', 'pdf', '--outdir', work, ...copies],
      { stdio: 'ignore', timeout: 240000 });
    made.forEach((m, i) => {
      const out = path.join(work, `d${i}.pdf`);
      if (!fs.existsSync(out)) return;
      const info = execFileSync('pdfinfo', [out], { encoding: 'utf8' });
      pdf[m.path] = {
        pages: Number(/^Pages:\s+(\d+)/m.exec(info)[1]),
        text: execFileSync('pdftotext', [out, '-'], { encoding: 'utf8' }).replace(/[\u200e\u200f\u202a-\u202e]/g, ''),
      };
    });
  });
  after(async () => {
    await app?.stop();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  for (const [i, c] of CASES.entries()) {
    test(c.name, () => {
      const { path: file } = made[i];
      const f = found[file];
      assert.equal(f.zip.bad, null, 'every CRC matches');
      assert.ok(f.zip.deflated, 'every entry deflated');
      assert.deepEqual(f.zip.dates, ['1980-1-1 0:0:0'], 'every entry dated 1980-01-01, the earliest ZIP date');
      assert.deepEqual(f.zip.names.slice(0, ENTRIES.length), ENTRIES);
      c.check(f);
      assert.ok(pdf[file], 'LibreOffice made a PDF of it');
      assert.equal(pdf[file].pages, c.pages);
      // Where the machine lacks the page's built-in face, its stand-in may
      // wrap a long name: the words, not the lines, must hold.
      const words = pdf[file].text.replace(/\s+/g, ' ');
      for (const h of c.hebrew ?? []) assert.ok(words.includes(h), `the PDF holds ${h}`);
    });
  }

  test('the font table names each font choice\'s face and its heavy face, then the fallbacks of the page\'s list', () => {
    for (const [font, file] of Object.entries(faces)) {
      const list = Core.FONTS[font].split(',').map((n) => n.replace(/['"]/g, '').trim()).filter((n) => !/^(sans-)?serif$/.test(n));
      // The title's weight 800 is a face of its own, but for the bold choice, whose bold is its 800.
      const heavy = /ExtraBold$/.test(list[0]) ? [] : [list[0] + ' ExtraBold'];
      const [type, ...named] = found[file].fonts;
      assert.equal(type, 'application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml', font);
      assert.deepEqual(named.map((n) => n[0]), [list[0], ...heavy, ...list.slice(1)], font);
      assert.equal(named[0][1], list[1], `${font}: the first fallback is the face's other name`);
    }
  });

  test('two documents made at the same moment each hold only their own pictures, from 1', () => {
    const [a, b] = together.map((f) => found[f].zip.media);
    assert.deepEqual(a, { 'word/media/pic1.png': bytesOfURL(RED), 'word/media/pic2.png': bytesOfURL(GREEN) });
    assert.deepEqual(b, { 'word/media/pic1.png': bytesOfURL(BLUE) });
    assert.deepEqual(together.map((f) => path.basename(f)).sort(), ['together (2).docx', 'together.docx']);
  });

  test('every file is opened, under the output folder', () => {
    const opened = browserCalls(app.root).flat();
    for (const m of made) {
      assert.equal(path.dirname(m.path), path.join(app.root, 'home', 'Documents', 'Mirvalet'));
      assert.ok(opened.includes(m.path), `${m.path} opened`);
    }
  });

  test('without a name the file is called Mirvalet.docx, then Mirvalet (2).docx', async () => {
    const names = [];
    for (const body of ['{"doc":{}}', '{}']) {
      const r = await app.api('/api/docx', body);
      assert.equal(r.status, 200);
      names.push(path.basename(JSON.parse(r.text).path));
    }
    assert.deepEqual(names, ['Mirvalet.docx', 'Mirvalet (2).docx']);
  });

  test('a doc that does not fit the description is refused and nothing is written', async () => {
    const folder = path.join(app.root, 'home', 'Documents', 'Mirvalet');
    const before = fs.readdirSync(folder).sort();
    for (const doc of [{ blocks: 'p' }, { blocks: [{ t: 'p', space: 7.5 }] }, { Blocks: [{ T: 'table', rows: [{}] }] },
      { blocks: [{ t: 'p', runs: [{ text: 5 }] }] }, [], 'x']) {
      const r = await app.api('/api/docx', JSON.stringify({ name: 'bad', doc }));
      assert.deepEqual([r.status, JSON.parse(r.text).error], [400, BAD_BODY], JSON.stringify(doc));
    }
    assert.deepEqual(fs.readdirSync(folder).sort(), before);
  });
});

describe('/api/docx refusing', () => {
  let app;
  before(async () => { app = await startApp(); });
  after(async () => { await app?.stop(); });

  test('bad pictures and descriptions past the bounds give the Word failure text and write nothing', async () => {
    const folder = path.join(app.root, 'home', 'Documents', 'Mirvalet');
    fs.mkdirSync(folder, { recursive: true });
    for (const [name, doc] of REFUSED) {
      const r = await app.api('/api/docx', JSON.stringify({ name, doc }));
      assert.deepEqual([r.status, JSON.parse(r.text).error], [400, WORD_FAILED], name);
    }
    assert.deepEqual(fs.readdirSync(folder), []);
  });
});

// Another copy would hand over to the one running above, so this runs after it.
describe('/api/docx failing to write', () => {
  test('an output folder that cannot be written gives the Word message', async () => {
    const root = makeRoot();
    fs.writeFileSync(path.join(root, 'home', 'Documents', 'Mirvalet'), 'a file, not a folder');
    const other = await startApp({ root });
    try {
      const r = await other.api('/api/docx', JSON.stringify({ name: 'x', doc: {} }));
      assert.deepEqual([r.status, JSON.parse(r.text).error], [400, WORD_FAILED]);
    } finally {
      await other.stop();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});
