// The data model: text rules, normalisation of records and stores, the
// option tables and the sample documents.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CORE_PATH, loadCore } from './core-loader.mjs';
import { markers } from '../../tools/join.mjs';
import { LATER } from './newer-store.mjs';

const Core = loadCore();

const DOC_FIELDS = Core.DOC_FIELDS.map((f) => f.key);
/** The fields every document has: all but those held only once set. */
const ALWAYS = Core.DOC_FIELDS.filter((f) => !f.held).map((f) => f.key);
/** A student's members: its id, then the student fields. */
const STUDENT_KEYS = ['id', ...Core.FIELDS.map((f) => f.key)];
const only = (o, keys) => Object.fromEntries(keys.map((k) => [k, o[k]]));

test('Core is exactly the members its parts name, each joined once and defined', () => {
  const folder = fileURLToPath(new URL('../../web/core/', import.meta.url));
  const joined = markers(readFileSync(CORE_PATH, 'utf8'));
  const files = readdirSync(folder).filter((f) => f.endsWith('.js')).map((f) => 'core/' + f);
  assert.deepEqual([...joined].sort(), files.sort(), 'web/core.js joins every part of web/core/ once');
  const named = joined.flatMap((part) => {
    const table = /function \w+Members\(\) \{\s*return \{([^}]*)\};/.exec(readFileSync(path.join(folder, '..', part), 'utf8'));
    assert.ok(table, part + ' has a member table at its top');
    return table[1].split(',').map((row) => row.split(':')[0].trim());
  });
  assert.deepEqual(Object.keys(Core).sort(), [...named].sort());
  for (const k of named) assert.notEqual(Core[k], undefined, k + ' is defined');
});

test('clean folds any value to one trimmed line and cuts it', () => {
  const cases = [
    [undefined, undefined, ''],
    [null, 5, ''],
    [95, undefined, '95'],
    [0, undefined, '0'],
    ['  משה\n\t  כהן  ', undefined, 'משה כהן'],
    ['a\u0000b\u001fc', undefined, 'a b c'],
    ['משה\u200fכהן', undefined, 'משה כהן'],
    ['a \u202b b', undefined, 'a b'],
    ['x'.repeat(100), undefined, 'x'.repeat(80)],
    ['x'.repeat(100), 0, 'x'.repeat(80)],
    ['abc def', 4, 'abc '],
    ['\n\n', 10, ''],
    [Object.create(null), 10, ''],
    [true, undefined, 'true']
  ];
  for (const [v, max, want] of cases) assert.equal(Core.clean(v, max), want, JSON.stringify([v, max]));
});

test('a cut never leaves half of a surrogate pair', () => {
  const s = 'ab😀cd';
  assert.equal(Core.clean(s, 3), 'ab');
  assert.equal(Core.clean(s, 4), 'ab😀');
  assert.equal(Core.doc({ body: 'x'.repeat(699) + '😀' }).body, 'x'.repeat(699));
  assert.doesNotThrow(() => JSON.parse(JSON.stringify(Core.clean('😀😀😀', 5))));
});

test('str keeps line breaks and tabs but drops other controls and direction marks', () => {
  const d = Core.doc({ body: 'שורה\r\nשנייה\tסוף\u0007\u200e\u202c!', name: 'a\u200eb' });
  assert.equal(d.body, 'שורה\r\nשנייה\tסוף!');
  assert.equal(d.name, 'a b', 'a mark inside a one-line text becomes a blank');
  assert.equal(Core.doc({ body: 42 }).body, '');
  assert.equal(Core.doc({ body: 'x'.repeat(800) }).body.length, 700);
});

test('num clamps numbers and falls back on anything not finite', () => {
  const cases = [[5, 5], [-3, 0], [12, 10], ['7', 7], [' ', 4], ['abc', 4], [NaN, 4], [Infinity, 4],
    [null, 4], [undefined, 4], [true, 4], [{}, 4]];
  for (const [v, want] of cases) assert.equal(Core.num(v, 0, 10, 4), want, String(v));
});

test('uid is a lowercase base-36 text that starts with the time', () => {
  const before = Date.now();
  const ids = new Set();
  for (let i = 0; i < 200; i++) {
    const id = Core.uid();
    assert.match(id, /^[0-9a-z]{9,16}$/);
    ids.add(id);
  }
  assert.ok(ids.size > 190, 'ids differ');
  const t = parseInt(Core.uid().slice(0, before.toString(36).length), 36);
  assert.ok(t >= before && t <= Date.now());
});

test('byId finds the first record with the id, else nothing', () => {
  const list = [{ id: 'a', n: 1 }, null, { id: 'b', n: 2 }, { id: 'b', n: 3 }];
  assert.equal(Core.byId(list, 'b').n, 2);
  assert.equal(Core.byId(list, 'c'), null);
  assert.equal(Core.byId('not a list', 'a'), null);
});

// A default certificate as teachers' saved work has it, in the saved order.
const SAVED_DEFAULTS = {
  id: '', kind: 'cert', name: 'תעודה', inst: '', logo: '', title: 'תעודת הצטיינות', lead: '', body: '',
  dateMode: 'heb', dateText: '', place: '', theme: 'navy', frame: 'classic', font: 'classic', orient: 'land',
  seal: true, sigs: [], year: '', scale: 'words', noteLabel: 'הערה אישית', subjects: [], students: []
};

test('doc of nothing is the default certificate, fields in the saved order', () => {
  for (const input of [undefined, null, 7, 'x', [], {}]) {
    const d = Core.doc(input);
    assert.deepEqual(Object.keys(d), ALWAYS);
    assert.match(d.id, /^[0-9a-z]+$/);
    // The fields teachers' saved work already has keep their order and
    // defaults; a field added to the table needs no change here.
    const saved = Object.keys(SAVED_DEFAULTS);
    assert.deepEqual(ALWAYS.filter((k) => saved.includes(k)), saved);
    assert.deepEqual(only({ ...d, id: '' }, saved), SAVED_DEFAULTS);
  }
});

test('doc applies the kind and its defaults', () => {
  const r = Core.doc({ kind: 'report', title: '   ', noteLabel: ' \n ', name: '' });
  assert.equal(r.kind, 'report');
  assert.equal(r.name, 'הערכה');
  assert.equal(r.title, 'הערכה שנתית');
  assert.equal(r.noteLabel, 'הערה אישית');
  assert.equal(r.orient, 'port');
  assert.equal(r.seal, false);
  // [input, field, stored value, value as drawn]: a text this version does
  // not know for an option is kept (a newer version may have written it)
  // and drawn as the default; a value of another type becomes the default.
  const cases = [
    [{ kind: 'Report' }, 'kind', 'Report', 'cert'],
    [{ kind: 7 }, 'kind', 'cert', 'cert'],
    [{ orient: 'portrait' }, 'orient', 'portrait', 'land'],
    [{ kind: 'report', orient: 'portrait' }, 'orient', 'portrait', 'port'],
    [{ kind: 'report', orient: 'land' }, 'orient', 'land', 'land'],
    [{ orient: 'port' }, 'orient', 'port', 'port'],
    [{ orient: null }, 'orient', 'land', 'land'],
    [{ seal: 'false' }, 'seal', true, true],
    [{ seal: false }, 'seal', false, false],
    [{ kind: 'report', seal: true }, 'seal', true, true],
    [{ dateMode: 'HEB' }, 'dateMode', 'HEB', 'heb'],
    [{ dateMode: 'custom' }, 'dateMode', 'custom', 'custom'],
    [{ theme: 'teal' }, 'theme', 'teal', 'teal'],
    [{ theme: 'toString' }, 'theme', 'toString', 'navy'],
    [{ theme: 'זהב' }, 'theme', 'navy', 'navy'],
    [{ theme: ' navy' }, 'theme', 'navy', 'navy'],
    [{ frame: 'modern' }, 'frame', 'modern', 'modern'],
    [{ frame: 'fancy' }, 'frame', 'fancy', 'classic'],
    [{ font: 'bold' }, 'font', 'bold', 'bold'],
    [{ font: '__proto__' }, 'font', '__proto__', 'classic'],
    [{ font: {} }, 'font', 'classic', 'classic'],
    [{ scale: 'num' }, 'scale', 'num', 'num'],
    [{ scale: 'NUM' }, 'scale', 'NUM', 'words'],
    [{ sigs: 'x' }, 'sigs', [], []],
    [{ subjects: { length: 2 } }, 'subjects', [], []]
  ];
  for (const [input, field, stored, shown] of cases) {
    const d = Core.doc(input);
    assert.deepEqual(d[field], stored, JSON.stringify(input));
    assert.deepEqual(Core.drawn(d)[field], shown, 'drawn ' + JSON.stringify(input));
    assert.deepEqual(d[field], stored, 'drawn leaves the document as it was');
  }
});

// The limits of the fields saved work already has. Another version cuts
// what is longer, so a limit only widens with a new Core.VERSION.
const SAVED_LIMITS = {
  doc: { id: 30, name: 80, inst: 90, title: 60, lead: 80, body: 700, dateText: 60, place: 40, sigs: 3, year: 60,
    noteLabel: 40, subjects: 30, students: 300 },
  student: { name: 70, cls: 30, grades: 30, note: 900 }
};

test('the fields already saved keep their limits', () => {
  const limits = (table, keys) => Object.fromEntries(table.filter((f) => keys.includes(f.key)).map((f) => [f.key, f.max]));
  assert.deepEqual(limits(Core.DOC_FIELDS, Object.keys(SAVED_LIMITS.doc)), SAVED_LIMITS.doc);
  assert.deepEqual(limits(Core.FIELDS, Object.keys(SAVED_LIMITS.student)), SAVED_LIMITS.student);
});

test('doc cuts lists at their limits, normalises their records and keeps unknown members', () => {
  const many = (n, f) => Array.from({ length: n }, (_, i) => f(i));
  const d = Core.doc({
    sigs: many(4, (i) => ({ name: 'ש' + i, role: 'r'.repeat(70), extra: 1 })),
    subjects: many(31, (i) => ({ id: 's' + i, name: 'm'.repeat(50) })),
    students: many(301, (i) => ({ id: 'st' + i })),
    extra: 'gone'
  });
  assert.equal(d.sigs.length, 3);
  assert.deepEqual(d.sigs[2], { name: 'ש2', role: 'r'.repeat(60), extra: 1 });
  assert.equal(d.subjects.length, 30);
  assert.equal(d.subjects[29].name.length, 40);
  assert.equal(d.students.length, 300);
  assert.equal(d.students[299].id, 'st299');
  assert.equal(d.extra, 'gone');
  assert.equal(Object.keys(d).at(-1), 'extra', 'unknown members follow the known fields');
});

test('a picture is kept only as a small enough base64 data address of a known type', () => {
  const head = 'data:image/png;base64,';
  const cases = [
    [head + 'AAAA', true],
    ['data:image/jpeg;base64,AA', true],
    ['data:image/jpg;base64,AA', true],
    ['data:image/webp;base64,AA', true],
    ['data:image/gif;base64,AA', true],
    ['data:image/svg+xml;base64,AA', false],
    ['data:image/svg+xml,<svg/>', false],
    ['DATA:image/png;base64,AA', false],
    ['data:image/png,AA', false],
    ['https://example.com/a.png', false],
    [head + 'A'.repeat(3000000 - head.length), false],
    [head + 'A'.repeat(2999999 - head.length), true],
    [42, false]
  ];
  for (const [logo, kept] of cases) {
    assert.equal(Core.doc({ logo }).logo, kept ? logo : '', String(logo).slice(0, 40) + ' ' + String(logo).length);
  }
});

test('student normalises name, class, grades and note', () => {
  const s = Core.student({ id: 'a1', name: 'משה\n  כהן', cls: ' ג׳1 ', note: 'שורה\nשנייה', grades: { x: 95, y: ' טוב  מאוד ', z: null } });
  assert.deepEqual(only(s, ['id', 'name', 'cls', 'grades', 'note']),
    { id: 'a1', name: 'משה כהן', cls: 'ג׳1', grades: { x: '95', y: 'טוב מאוד', z: '' }, note: 'שורה\nשנייה' });
  assert.deepEqual(Object.keys(Core.student({})), STUDENT_KEYS);
  assert.deepEqual(Core.student({ grades: ['a', 'b'] }).grades, {});
  assert.deepEqual(Core.student({ grades: 'x' }).grades, {});
  const g = {};
  for (let i = 0; i < 41; i++) g['k' + i] = 'v' + i;
  const kept = Core.student({ grades: g }).grades;
  assert.deepEqual(Object.keys(kept), Object.keys(g).slice(0, 40));
  const long = 'k'.repeat(30);
  assert.deepEqual(Core.student({ grades: { [long + 'a']: '1', [long + 'b']: '2' } }).grades, { [long]: '2' },
    'keys equal after cutting keep the later value');
  for (const f of Core.FIELDS.filter((f) => f.rule !== 'option')) {
    const over = 'ג'.repeat(f.max + 5);
    const got = Core.student({ [f.key]: f.rule === 'grades' ? { x: over } : over })[f.key];
    assert.equal((f.rule === 'grades' ? got.x : got).length, f.max, f.key + ' is cut at its limit');
  }
  const proto = Core.student(JSON.parse('{"grades":{"__proto__":"מצוין"}}')).grades;
  assert.equal(Object.getPrototypeOf(proto), Object.prototype);
  assert.deepEqual(JSON.parse(JSON.stringify(proto)), JSON.parse('{"__proto__":"מצוין"}'));
});

test('ids: kept when a text, fresh each time when missing or not a text', () => {
  const kept = Core.student({ id: 'abc' });
  assert.equal(kept.id, 'abc');
  const a = Core.student({}), b = Core.student({});
  assert.notEqual(a.id, b.id);
  assert.notEqual(Core.student({ id: 123 }).id, '123');
  assert.equal(Core.subject({ id: 'x'.repeat(40) }).id, 'x'.repeat(30));
  assert.match(Core.subject({ id: '' }).id, /^[0-9a-z]+$/);
  assert.deepEqual(Core.sig({ name: 5 }), { name: '5', role: '' });
  assert.deepEqual(Core.sig(null), { name: '', role: '' });
});

test('normalize makes a valid store out of anything', () => {
  const empty = { v: Core.VERSION, docs: [], cur: '' };
  for (const v of [undefined, null, 3, 'text', true, []]) assert.deepEqual(Core.normalize(v), empty);
  assert.deepEqual(Core.normalize({ docs: 'x', cur: 'a' }), empty);
  assert.deepEqual(Core.blank(), empty);
  const s = Core.normalize({ docs: [{ id: 'a' }, { id: 'b' }], cur: 'b' });
  assert.equal(s.cur, 'b');
  assert.equal(Core.normalize({ docs: [{ id: 'a' }, { id: 'b' }], cur: 'zz' }).cur, 'a');
  assert.equal(Core.normalize({ docs: [{ id: 'a' }], cur: ' a' }).cur, 'a');
  const many = Core.normalize({ docs: Array.from({ length: 201 }, (_, i) => ({ id: 'd' + i })) });
  assert.equal(many.docs.length, 200);
  assert.equal(many.cur, 'd0');
  const twice = Core.normalize(JSON.parse(JSON.stringify(s)));
  assert.deepEqual(twice, s, 'a normalised store is a fixed point');
});

// The tables may grow: every entry must be well formed, and the entries
// teachers already have keep their keys, order and looks. A new entry needs
// no change here.
const KNOWN_THEMES = ['navy', 'royal', 'green', 'wine', 'brown', 'teal', 'black'];
const KNOWN_FRAMES = { classic: 'קלאסית', ornate: 'מעוטרת', band: 'פס רחב', modern: 'מודרנית', simple: 'פשוטה' };
const KNOWN_FONTS = ['classic', 'modern', 'bold'];
const KNOWN_PRESETS = { excel: '🏆cert', thanks: '🤝cert', finish: '📜cert', part: '⭐cert', report: '📋report', half: '🗒️report' };
const known = (table, keys) => Object.keys(table).filter((k) => keys.includes(k));

test('the option tables: every entry well formed, the existing ones unchanged and in order', () => {
  for (const [k, t] of Object.entries(Core.THEMES)) {
    assert.deepEqual(Object.keys(t), ['label', 'main', 'accent', 'paper'], k);
    assert.ok(typeof t.label === 'string' && t.label, k);
    for (const c of ['main', 'accent', 'paper']) assert.match(t[c], /^#[0-9a-f]{6}$/, k + '.' + c);
  }
  for (const [k, label] of Object.entries(Core.FRAMES)) assert.ok(typeof label === 'string' && label, k);
  for (const [k, family] of Object.entries(Core.FONTS)) assert.ok(typeof family === 'string' && family, k);

  assert.deepEqual(known(Core.THEMES, KNOWN_THEMES), KNOWN_THEMES);
  assert.deepEqual(Core.THEMES.navy, { label: 'כחול וזהב', main: '#0b2a6b', accent: '#c39234', paper: '#fffdf7' });
  assert.deepEqual(Core.THEMES.teal, { label: 'טורקיז', main: '#0d6f72', accent: '#e0a63a', paper: '#f8ffff' });
  assert.deepEqual(Core.THEMES.black, { label: 'שחור לבן', main: '#151515', accent: '#777777', paper: '#ffffff' });
  assert.deepEqual(Object.fromEntries(known(Core.FRAMES, Object.keys(KNOWN_FRAMES)).map((k) => [k, Core.FRAMES[k]])), KNOWN_FRAMES);
  assert.deepEqual(known(Core.FONTS, KNOWN_FONTS), KNOWN_FONTS);
  assert.equal(Core.FONTS.classic, "'Frank Ruhl Libre', David, 'Times New Roman', serif");
  assert.deepEqual(Core.WORDS, ['מצוין', 'טוב מאוד', 'טוב', 'כמעט טוב', 'מספיק', 'לא מספיק']);
  assert.deepEqual(known(Core.PRESETS, Object.keys(KNOWN_PRESETS)).map((k) => Core.PRESETS[k].icon + Core.PRESETS[k].kind),
    Object.values(KNOWN_PRESETS));
});

test('sample builds every preset with its own fields and the sample institution, signers and students', () => {
  for (const [key, p] of Object.entries(Core.PRESETS)) {
    assert.ok(p.icon && p.label && ['cert', 'report'].includes(p.kind), key);
    const d = Core.sample(key);
    assert.equal(d.kind, p.kind, key);
    assert.equal(d.name, p.label, key);
    // A preset whose value a document does not take (an unknown theme, a
    // field that is not one) would be dropped silently.
    for (const [f, v] of Object.entries(p.fields)) {
      assert.ok(DOC_FIELDS.includes(f), key + ' sets ' + f + ', not a document field');
      assert.deepEqual(d[f], v, key + '.' + f);
    }
    assert.deepEqual(Core.doc(JSON.parse(JSON.stringify(d))), d, key + ' is normalised');
    if (p.fields.lang === 'ar') {
      assert.equal(d.inst, 'المدرسة الابتدائية النموذجية');
      assert.deepEqual(d.students.map((s) => s.name + '/' + s.cls + '/' + s.gender),
        ['محمد أحمد مصاروة/الرابع 2/m', 'ليان خالد عودة/الرابع 2/f', 'يوسف إبراهيم زعبي/الرابع 2/m']);
    } else {
      assert.equal(d.inst, 'תלמוד תורה לדוגמה');
      assert.deepEqual(d.sigs, [{ name: 'הרב ישראל ישראלי', role: 'המלמד' }, { name: 'הרב יעקב יעקבי', role: 'המנהל' }]);
      assert.deepEqual(d.students.map((s) => s.name + '/' + s.cls + '/' + s.gender), ['משה כהן/ג׳1/m', 'יוסף לוי/ג׳1/m', 'אברהם פרידמן/ג׳1/m']);
    }
    assert.equal(new Set(d.students.map((s) => s.id)).size, d.students.length);
  }
  // What the existing presets give, defaults included.
  const expect = {
    excel: { kind: 'cert', name: 'תעודת הצטיינות', title: 'תעודת הצטיינות', theme: 'navy', frame: 'classic', seal: true, lead: 'מוענקת בזאת לתלמיד/ה היקר/ה' },
    thanks: { kind: 'cert', name: 'תעודת הוקרה', title: 'תעודת הוקרה', theme: 'green', frame: 'ornate', seal: true, lead: 'מוגשת בהוקרה ובהערכה ל' },
    finish: { kind: 'cert', name: 'תעודת סיום', title: 'תעודת סיום', theme: 'wine', frame: 'band', seal: true, lead: 'מוענקת בזאת ל' },
    part: { kind: 'cert', name: 'תעודת השתתפות', title: 'תעודת השתתפות', theme: 'royal', frame: 'modern', seal: false, lead: 'ניתנת בזאת ל' },
    report: { kind: 'report', name: 'הערכה עם ציונים', title: 'הערכה שנתית', theme: 'navy', frame: 'classic', seal: false, lead: '' },
    half: { kind: 'report', name: 'הערכת מחצית', title: 'הערכת מחצית א׳', theme: 'teal', frame: 'classic', seal: false, lead: '' }
  };
  for (const [key, want] of Object.entries(expect)) {
    const d = Core.sample(key);
    for (const [f, v] of Object.entries(want)) assert.equal(d[f], v, key + '.' + f);
  }
  assert.equal(Core.sample('excel').body, 'על התמדה נפלאה בלימוד, מידות טובות והשתתפות פעילה בכיתה.\nיישר כח, {והמשך|והמשיכי} לעלות ולהצליח!');
  // Both forms: a boy's page prints the wording the presets always had, a girl's its feminine.
  const excel = Core.sample('excel');
  assert.deepEqual(['lead', 'body'].map((f) => Core.resolveGender(excel[f], 'm')),
    ['מוענקת בזאת לתלמיד היקר', 'על התמדה נפלאה בלימוד, מידות טובות והשתתפות פעילה בכיתה.\nיישר כח, והמשך לעלות ולהצליח!']);
  assert.deepEqual(['lead', 'body'].map((f) => Core.resolveGender(excel[f], 'f')),
    ['מוענקת בזאת לתלמידה היקרה', 'על התמדה נפלאה בלימוד, מידות טובות והשתתפות פעילה בכיתה.\nיישר כח, והמשיכי לעלות ולהצליח!']);
  assert.equal(Core.resolveGender(Core.sample('finish').body, 'f'), 'לרגל סיום הלימוד בהצלחה רבה.\nיהי רצון שתזכי להמשיך ולעלות מעלה מעלה.');
  assert.equal(Core.sample('part').body, 'על השתתפות פעילה ומכובדת.');
  assert.equal(Core.sample('nope').title, 'תעודת הצטיינות');
  assert.equal(Core.sample().name, 'תעודת הצטיינות');
  assert.notEqual(Core.sample('excel').id, Core.sample('excel').id);
});

test('a sample report has the school year, subjects and sample grades by subject id', () => {
  const d = Core.sample('half');
  assert.equal(d.year, ('שנת הלימודים ' + Core.heYear()).trim());
  assert.match(d.year, /^שנת הלימודים [א-ת]+״[א-ת]$/);
  assert.equal(d.noteLabel, 'דברי המלמד');
  assert.deepEqual(d.subjects.map((s) => s.name), ['חומש', 'משנה', 'דינים', 'קריאה', 'חשבון', 'לשון', 'התנהגות']);
  const byName = (st) => d.subjects.map((s) => st.grades[s.id]);
  assert.deepEqual(byName(d.students[1]), ['טוב מאוד', 'מצוין', 'מצוין', 'טוב מאוד', 'טוב', 'טוב מאוד', 'מצוין']);
  assert.deepEqual(byName(d.students[2]), ['מצוין', 'טוב מאוד', 'טוב מאוד', 'מצוין', 'מצוין', 'טוב', 'טוב מאוד']);
  for (const st of d.students) {
    assert.equal(Core.resolveGender(st.note, st.gender), '{שם} היקר, ראינו השנה התמדה יפה ורצון אמיתי לדעת. המשך כך, ובעזרת ה׳ תעלה ותצליח!');
    assert.equal(Core.resolveGender(st.note, 'f'), '{שם} היקרה, ראינו השנה התמדה יפה ורצון אמיתי לדעת. המשיכי כך, ובעזרת ה׳ תעלי ותצליחי!');
  }
});

test('any value in any field still gives a valid, printable document', () => {
  const odd = [undefined, null, 0, -1, NaN, Infinity, true, '', ' ', 'x', '0', [], [null], [[]], {}, Object.create(null),
    { id: 5, name: {}, grades: [1] }, '\u0000\u202e', 'data:image/png;base64,', () => 1];
  const TYPES = { bool: 'boolean', list: 'array', marks: 'object' };
  const type = (v) => (Array.isArray(v) ? 'array' : typeof v);
  const types = (d) => {
    for (const f of Core.DOC_FIELDS) {
      if (!f.held || f.key in d) assert.equal(type(d[f.key]), TYPES[f.rule] || 'string', f.key);
    }
    for (const s of d.students) {
      assert.equal(typeof s.id, 'string');
      for (const f of Core.FIELDS) {
        assert.equal(type(s[f.key]), f.rule === 'grades' ? 'object' : 'string', f.key);
        if (f.rule === 'grades') for (const g of Object.values(s[f.key])) assert.equal(typeof g, 'string');
      }
    }
  };
  for (const field of [...DOC_FIELDS, LATER]) {
    for (const v of odd) {
      const d = Core.doc({ [field]: v });
      types(d);
      types(Core.doc({ students: [Object.fromEntries(STUDENT_KEYS.map((k) => [k, v]))], subjects: [v], sigs: [v] }));
      const kit = Core.kitParts({ doc: { kind: field === 'kind' ? v : 'report', [field]: v }, only: v, now: v });
      assert.equal(typeof kit.body, 'string');
      assert.ok(kit.pages >= 1);
    }
  }
  for (const v of odd) {
    assert.equal(typeof Core.fill(v, v), 'string');
    assert.equal(typeof Core.esc(v), 'string');
    assert.ok(Array.isArray(Core.parseText(v)));
    assert.ok(Array.isArray(Core.fromRows(v, v)));
    assert.ok(Array.isArray(Core.fromRows([[v, v, v]], { kind: 'report', subjects: [v, { id: 'a', name: v }] })));
    assert.deepEqual(Object.keys(Core.normalize({ docs: [v], cur: v })), ['v', 'docs', 'cur']);
    assert.equal(typeof Core.dateText(v, v), 'string');
  }
});
