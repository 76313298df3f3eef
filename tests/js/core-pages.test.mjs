// Certificate and report pages as markup, and the print kit that joins
// them: structure, the footer's cells, escaping, placeholders, who prints.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore, MAKER_HOST } from './core-loader.mjs';
import { parse, all, one, elements, classes, tags, text, cssImages } from './html-tree.mjs';

const Core = loadCore();
const NOW = new Date(2026, 0, 9, 12); // כ׳ טבת תשפ״ו
const HE = 'כ׳ טבת תשפ״ו';

/** The pages of a job as trees. */
function pages(job) {
  const kit = Core.kitParts({ now: NOW.getTime(), ...job });
  const root = parse(kit.body);
  const list = elements(root);
  assert.equal(list.length, kit.pages, 'pages counted as drawn');
  for (const p of list) assert.ok(classes(p).includes('pg'), 'only pages at the top');
  return list;
}

/** The first page of a one-student job of a document. */
function page(doc, st = { id: 's1', name: 'משה כהן', cls: 'ג׳1' }) {
  return pages({ doc: { students: [st], ...doc }, only: 's1' })[0];
}

/** The footer as three lists of the classes of each cell's blocks. */
function cells(p) {
  const ft = one(p, 'ft');
  const kids = elements(ft);
  assert.deepEqual(kids.map((k) => classes(k)[0]), ['fc', 'fm', 'fc']);
  return kids.map((c) => elements(c).map((b) => classes(b)[0]));
}

describe('text escaping and placeholders', () => {
  test('esc writes the five characters as entities and nothing as empty', () => {
    assert.equal(Core.esc('<a href="x">Tom & Jerry\'s</a>'), '&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;');
    assert.equal(Core.esc(null), '');
    assert.equal(Core.esc(undefined), '');
    assert.equal(Core.esc(0), '0');
  });

  test('fill replaces every placeholder once, never what it put in', () => {
    const st = { name: 'דוד {כיתה} {שם}', cls: 'ד׳' };
    assert.equal(Core.fill('{שם} ו{שם} מכיתה {כיתה}', st), 'דוד {כיתה} {שם} ודוד {כיתה} {שם} מכיתה ד׳');
    assert.equal(Core.fill('{כיתה}', { name: 'x' }), '');
    assert.equal(Core.fill('', st), '');
    assert.equal(Core.fill(null, st), '');
    assert.equal(Core.fill('{שם}!', null), '!');
    assert.equal(Core.fill('{ שם } {name}', st), '{ שם } {name}');
  });

  test('user texts reach the page as text, the logo only as an attribute value', () => {
    const evil = '<b>&"\'';
    const p = page({
      inst: evil, title: evil, lead: evil + '{שם}', body: evil, place: evil, dateMode: 'custom', dateText: evil,
      sigs: [{ name: evil, role: evil }],
      logo: 'data:image/png;base64,AA" onerror="alert(1)'
    }, { id: 's1', name: evil, cls: evil });
    // parse() refuses any stray tag, so reaching here means no markup leaked.
    assert.equal(text(one(p, 'nm')), evil);
    assert.equal(text(one(p, 'ld')), evil + evil);
    assert.equal(text(one(p, 'inst')), evil);
    assert.equal(text(one(p, 'dt')), evil + ', ' + evil + 'תאריך');
    const img = tags(p, 'img');
    assert.equal(img.length, 1);
    assert.deepEqual(Object.keys(img[0].attrs).sort(), ['alt', 'class', 'src']);
    assert.equal(img[0].attrs.src, 'data:image/png;base64,AA" onerror="alert(1)');
  });

  test('the credit line names the program and the maker site on every page', () => {
    assert.equal(Core.CREDIT, 'הופק בתוכנה החינמית "Mirvalet" של Orenbrook · ' + MAKER_HOST);
    for (const kind of ['cert', 'report']) {
      const list = pages({ doc: { kind, students: [{ name: 'א' }, { name: 'ב' }] } });
      for (const p of list) {
        const cr = elements(p).at(-1);
        assert.deepEqual(classes(cr), ['cr']);
        assert.equal(text(cr), Core.CREDIT);
      }
    }
  });
});

describe('certificate page', () => {
  test('the page holds frame, content and credit, the content in order', () => {
    const p = page({ inst: 'ישיבה', logo: 'data:image/png;base64,AAAA', lead: 'ל', body: 'גוף' });
    assert.deepEqual(classes(p), ['pg', 'f-classic']);
    assert.deepEqual(elements(p).map((e) => classes(e)[0]), ['fr', 'in', 'cr']);
    assert.deepEqual(elements(one(p, 'in')).map((e) => classes(e)[0]), ['lg', 'inst', 'mc', 'ft']);
    assert.deepEqual(elements(one(p, 'mc')).map((e) => classes(e)[0]), ['tt', 'orl', 'ld', 'nm', 'bd']);
    assert.equal(text(one(p, 'orl')), '', 'the star is drawn, not set in a face the machine may lack');
    const bare = page({ inst: '', lead: '', body: '' });
    assert.deepEqual(elements(one(bare, 'in')).map((e) => classes(e)[0]), ['mc', 'ft']);
    assert.deepEqual(elements(one(bare, 'mc')).map((e) => classes(e)[0]), ['tt', 'orl', 'nm']);
  });

  test('the name is set at the size of its length and orientation', () => {
    const cases = [[18, 'land', '42.0'], [19, 'land', '33.6'], [26, 'land', '33.6'], [27, 'land', '26.0'],
      [70, 'land', '26.0'], [0, 'land', '42.0'], [18, 'port', '32.0'], [19, 'port', '25.6'], [27, 'port', '19.8']];
    for (const [n, orient, pt] of cases) {
      const nm = one(page({ orient }, { id: 's1', name: 'א'.repeat(n) }), 'nm');
      assert.equal(nm.attrs.style, 'font-size:' + pt + 'pt', n + ' ' + orient);
    }
  });

  test('an empty name keeps an underlined line of 20 no-break spaces', () => {
    assert.equal(text(one(page({}, { id: 's1', name: '' }), 'nm')), '\u00a0'.repeat(20));
  });

  test('lead and body are filled per student; body keeps its line breaks', () => {
    const p = page({ lead: 'מוענקת ל{שם} מכיתה {כיתה}', body: 'כל הכבוד {שם}!\nהמשך כך' });
    assert.equal(text(one(p, 'ld')), 'מוענקת למשה כהן מכיתה ג׳1');
    assert.equal(text(one(p, 'bd')), 'כל הכבוד משה כהן!\nהמשך כך');
    const noClass = page({ lead: '{כיתה}' }, { id: 's1', name: 'x' });
    assert.equal(text(one(noClass, 'ld')), '');
  });

  test('each frame draws its own layer', () => {
    const layer = (frame, orient = 'land') => one(page({ frame, orient }), 'fr');
    for (const frame of ['classic', 'ornate', 'band']) {
      assert.deepEqual(elements(layer(frame)).map((e) => classes(e)[0]), ['fx'], frame);
    }
    assert.equal(layer('classic').attrs['aria-hidden'], 'true', 'decoration is not read out');
    assert.deepEqual(elements(layer('modern')).map((e) => classes(e).join(' ')), ['bar r', 'bar l']);
    assert.deepEqual(elements(layer('simple')), []);
    assert.deepEqual(classes(page({ frame: 'nope' })), ['pg', 'f-classic']);
  });

  test('the classic corners face their own corners of the frame', () => {
    const corners = cssImages(Core.pageCSS(Core.doc({ frame: 'classic', theme: 'green' })), '.f-classic .fr');
    assert.deepEqual(corners.map((c) => c.rest), ['right 4mm top 4mm', 'left 4mm top 4mm', 'right 4mm bottom 4mm',
      'left 4mm bottom 4mm'].map((at) => at + '/21mm 21mm no-repeat'));
    for (const { svg, rest } of corners) {
      const pic = parse(svg);
      const [a, b, c, d, e, f] = tags(pic, 'g')[0].attrs.transform.match(/-?[\d.]+/g).map(Number);
      const ball = tags(pic, 'circle')[0].attrs;
      assert.equal(ball.fill, Core.THEMES.green.accent);
      // The ball sits near the corner the drawing is placed in.
      const x = a * ball.cx + c * ball.cy + e, y = b * ball.cx + d * ball.cy + f;
      assert.equal(x > 30, rest.startsWith('right'), rest + ': x ' + x);
      assert.equal(y > 30, rest.includes('bottom'), rest + ': y ' + y);
      assert.equal(tags(pic, 'path').length, 4);
    }
    assert.deepEqual(cssImages(Core.pageCSS(Core.doc({ frame: 'simple' })), '.f-classic .fr'), [],
      'a frame\'s pictures only in its own documents');
  });

  test('the band of stars is one vector path drawn to the page', () => {
    for (const orient of ['land', 'port']) {
      const band = cssImages(Core.pageCSS(Core.doc({ frame: 'ornate', orient })), '.f-ornate .fr');
      assert.equal(band.length, 1, orient);
      const pic = parse(band[0].svg);
      const [w, h] = tags(pic, 'svg')[0].attrs.viewBox.split(' ').slice(2).map(Number);
      assert.equal(w > h, orient === 'land', orient + ': ' + w + ' x ' + h);
      const path = tags(pic, 'path');
      assert.equal(path.length, 1, 'the band is one vector path');
      assert.ok((path[0].attrs.d.match(/Z/g) || []).length > 200, 'a point for every tile along the sides');
    }
  });

  test('the seal is the toothed disc, ribbons and star, without text', () => {
    const mark = one(page({ seal: true, theme: 'wine' }), 'seal');
    assert.deepEqual(mark.kids, [], 'the seal is a picture');
    const pics = cssImages(Core.pageCSS(Core.doc({ seal: true, theme: 'wine' })), '.seal');
    assert.equal(pics.length, 1);
    const seal = parse(pics[0].svg);
    const polys = tags(seal, 'polygon');
    assert.equal(polys.length, 4);
    const teeth = polys[2].attrs.points.split(' ');
    assert.equal(teeth.length, 48);
    assert.equal(teeth[0], '50.00,3.00');
    assert.equal(teeth[1], '55.35,9.35');
    assert.equal(teeth[12], '97.00,50.00');
    assert.equal(polys[2].attrs.fill, Core.THEMES.wine.accent);
    assert.equal(polys[0].attrs.fill, Core.THEMES.wine.main);
    assert.equal(text(seal), '');
  });
});

describe('footer', () => {
  const sig = (i) => ({ name: 'חותם ' + i, role: 'תפקיד ' + i });
  const sigs = (n) => Array.from({ length: n }, (_, i) => sig(i + 1));

  test('cells follow the number of printed signatures', () => {
    const cases = [
      // [signatures, seal, date mode, place, expected cells]
      [0, true, 'heb', '', [['dt'], ['seal'], []]],
      [0, true, 'none', '', [[], ['seal'], []]],
      [0, false, 'none', '', [[], [], []]],
      [1, true, 'heb', '', [['sg'], ['seal'], ['dt']]],
      [1, false, 'heb', '', [['sg'], [], ['dt']]],
      [2, true, 'heb', '', [['sg'], ['seal', 'dt'], ['sg']]],
      [3, true, 'greg', '', [['sg'], ['seal', 'dt'], ['sg', 'sg']]],
      [3, false, 'none', 'חיפה', [['sg'], ['dt'], ['sg', 'sg']]],
      [3, true, 'none', '', [['sg'], ['seal'], ['sg', 'sg']]]
    ];
    for (const [n, seal, dateMode, place, want] of cases) {
      assert.deepEqual(cells(page({ sigs: sigs(n), seal, dateMode, place })), want, JSON.stringify([n, seal, dateMode, place]));
    }
  });

  test('signatures keep their order; empty ones are skipped, partial ones print what they have', () => {
    const p = page({ sigs: [{ name: '', role: '' }, sig(1), { name: '', role: 'המנהל' }] });
    assert.deepEqual(cells(p), [['sg'], ['seal', 'dt'], ['sg']]);
    const [first, , last] = elements(one(p, 'ft'));
    assert.equal(text(first), 'חותם 1תפקיד 1');
    const roleOnly = elements(elements(last)[0]);
    assert.deepEqual(roleOnly.map((e) => e.tag + '.' + (e.attrs.class || '')), ['i.sl', 'span.']);
    assert.equal(text(last), 'המנהל');
    const three = elements(elements(one(page({ sigs: sigs(3) }), 'ft'))[2]);
    assert.deepEqual(three.map((b) => text(tags(b, 'b')[0])), ['חותם 2', 'חותם 3']);
  });

  test('the date block writes place and date on one line above its label', () => {
    const cases = [
      [{ dateMode: 'heb', place: 'ירושלים' }, 'ירושלים, ' + HE],
      [{ dateMode: 'both' }, HE + ' · 9.1.2026'],
      [{ dateMode: 'custom', dateText: 'ערב פסח', place: 'בני ברק' }, 'בני ברק, ערב פסח'],
      [{ dateMode: 'custom', dateText: '', place: 'צפת' }, 'צפת'],
      [{ dateMode: 'none', place: 'צפת' }, 'צפת']
    ];
    for (const [d, line] of cases) {
      const dt = one(page(d), 'dt');
      assert.equal(text(dt), line + 'תאריך', JSON.stringify(d));
      assert.equal(tags(dt, 'small').length, 1);
    }
    assert.equal(one(page({ dateMode: 'custom', dateText: '' }), 'dt'), undefined);
  });

  test('a report never shows the seal', () => {
    for (const seal of [true, false, 'yes']) {
      const p = page({ kind: 'report', seal, sigs: sigs(1) });
      assert.deepEqual(cells(p), [['sg'], [], ['dt']]);
    }
  });
});

describe('report page', () => {
  const subjects = [{ id: 'a', name: 'חומש' }, { id: 'b', name: '' }, { id: 'c', name: 'חשבון' }];
  const st = { id: 's1', name: 'יוסף לוי', cls: 'ה׳', grades: { a: 'מצוין', b: 'טוב', gone: '100' }, note: '{שם} היקר,\nכל הכבוד' };

  test('holds header, title, year, ornament, student line, table, note, spacer and footer', () => {
    const p = page({ kind: 'report', subjects, year: 'תשפ״ו', inst: 'ת״ת', lead: 'ליד', body: 'גוף' }, st);
    const kids = elements(one(p, 'in'));
    assert.deepEqual(kids.map((e) => classes(e)[0] || e.tag),
      ['hdr', 'rtt', 'yr', 'orl', 'who', 'tbl', 'nt', 'sp', 'ft']);
    assert.equal(kids[0].kids.length, 1, 'header with the institution only');
    assert.equal(text(one(p, 'rtt')), 'הערכה שנתית');
    assert.equal(one(p, 'ld'), undefined, 'no lead on a report');
    assert.equal(one(p, 'bd'), undefined, 'no body on a report');
    assert.equal(one(p, 'nm'), undefined);
  });

  test('the table has a row for each named subject, with the grade or an empty cell', () => {
    const p = page({ kind: 'report', subjects }, st);
    const rows = tags(one(p, 'tbl'), 'tr').map((tr) => elements(tr).map(text));
    assert.deepEqual(rows, [['מקצוע', 'הערכה'], ['חומש', 'מצוין'], ['חשבון', '']]);
    const num = page({ kind: 'report', subjects, scale: 'num' }, st);
    assert.deepEqual(tags(one(num, 'tbl'), 'th').map(text), ['מקצוע', 'ציון']);
    const nameless = page({ kind: 'report', subjects: [{ id: 'a', name: '' }] }, st);
    assert.equal(one(nameless, 'tbl'), undefined);
    assert.equal(tags(nameless, 'table').length, 0);
  });

  test('the student line and the note follow what the student has', () => {
    const p = page({ kind: 'report', noteLabel: 'דברי המלמד' }, st);
    assert.equal(text(one(p, 'who')), 'שם התלמיד: יוסף לויכיתה: ה׳');
    assert.equal(tags(one(p, 'who'), 'b').length, 2);
    assert.equal(text(one(p, 'nt')), 'דברי המלמדיוסף לוי היקר,\nכל הכבוד');
    assert.equal(text(tags(one(p, 'nt'), 'b')[0]), 'דברי המלמד');
    const bare = page({ kind: 'report' }, { id: 's1', name: '', cls: '' });
    assert.equal(text(one(bare, 'who')), 'שם התלמיד: ' + '_'.repeat(15));
    assert.equal(elements(one(bare, 'who')).length, 1);
    assert.equal(one(bare, 'nt'), undefined);
  });
});

describe('print kit', () => {
  const doc = (students, kind = 'cert') => ({ kind, name: 'הכיתה שלי', title: 'כותרת', students });
  const names = (list) => list.map((p) => text(one(p, 'nm') || one(p, 'who')));
  const three = [{ id: 'a', name: 'ראשון' }, { id: 'b', name: '' }, { id: 'c', name: 'שלישי' }];

  test('people picks the named students, or the one asked for', () => {
    const d = Core.doc(doc(three));
    const cases = [
      [undefined, ['a', 'c']],
      [null, ['a', 'c']],
      ['c', ['c']],
      ['b', ['b']],
      ['zz', ['a']],
      ['', ['a']],
      // A list: the students it names in the document's order, unknown ids and non-texts passed over.
      [['c', 'a'], ['a', 'c']],
      [['c', 'zz', 7, null], ['c']],
      [['b'], ['b']]
    ];
    for (const [only, ids] of cases) assert.deepEqual(Core.people(d, only).map((s) => s.id), ids, String(only));
    for (const only of [[], ['zz']]) assert.deepEqual(Core.people(d, only).map((s) => s.name), [''], 'an empty choice draws one empty page');
    for (const students of [[], [{ id: 'x', name: '' }]]) {
      for (const only of [null, 'x', 'y']) {
        const got = Core.people(Core.doc(doc(students)), only);
        assert.equal(got.length, 1);
        assert.equal(got[0].name, '');
        if (only === 'x' && students.length) assert.equal(got[0].id, 'x');
      }
    }
  });

  test('kitParts draws one page per person, titled by the document name', () => {
    const kit = Core.kitParts({ doc: doc(three), only: null, now: NOW.getTime() });
    assert.equal(kit.title, 'הכיתה שלי');
    assert.equal(kit.pages, 2);
    assert.equal(kit.css, Core.pageCSS(Core.doc(doc(three))));
    // The faces' rules apart from the rest, as the preview keeps them.
    assert.equal(kit.faces + '\n' + kit.rules, kit.css);
    assert.equal(kit.faces, Core.fontCSS(Core.doc(doc(three)).font));
    assert.deepEqual(names(pages({ doc: doc(three) })), ['ראשון', 'שלישי']);
    assert.deepEqual(names(pages({ doc: doc(three), only: 'b' })), ['\u00a0'.repeat(20)]);
    assert.deepEqual(names(pages({ doc: doc(three), only: 'nope' })), ['ראשון']);
    const reports = pages({ doc: doc(three, 'report') });
    assert.equal(reports.length, 2);
    assert.ok(reports.every((p) => one(p, 'rtt') && !one(p, 'tt')));
    const certs = pages({ doc: doc(three, 'REPORT') });
    assert.ok(certs.every((p) => one(p, 'tt')));
  });

  test('a job without a document draws one default certificate', () => {
    for (const job of [undefined, null, {}, { doc: 'x' }]) {
      const kit = Core.kitParts(job);
      assert.equal(kit.pages, 1);
      assert.equal(kit.title, 'תעודה');
      const p = elements(parse(kit.body))[0];
      assert.equal(text(one(p, 'tt')), 'תעודת הצטיינות');
      assert.equal(text(one(p, 'nm')), '\u00a0'.repeat(20));
    }
  });

  test('one job carries one moment: the same job gives the same pages', () => {
    const job = { doc: { ...doc(three), dateMode: 'both' }, now: NOW.getTime() };
    const a = Core.kitParts(job), b = Core.kitParts(job, ['ignored', 'parts']);
    assert.deepEqual(a, b);
    const dates = pages(job).map((p) => text(one(p, 'dt')));
    assert.deepEqual(dates, [HE + ' · 9.1.2026תאריך', HE + ' · 9.1.2026תאריך']);
    const asText = pages({ ...job, now: '2026-03-05T10:00:00' }).map((p) => text(one(p, 'dt')));
    assert.equal(asText[0], Core.heDate(new Date(2026, 2, 5, 10)) + ' · 5.3.2026תאריך');
    const current = Core.kitParts({ doc: job.doc, now: '' });
    assert.ok(current.body.includes(Core.dateText({ dateMode: 'both' })));
  });

  test('unpack hands the job data on unchanged', () => {
    const data = { doc: { name: 'x' }, only: null };
    assert.equal(Core.unpack(data), data);
    assert.equal(Core.unpack(null), null);
  });
});
