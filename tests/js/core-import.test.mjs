// Class lists from text and table rows: splitting, header rows, and a
// report's grades and notes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './core-loader.mjs';

const Core = loadCore();
const report = {
  kind: 'report',
  subjects: [{ id: 'h', name: 'חומש' }, { id: 'x', name: 'חשבון' }, { id: 'e', name: '' }, { id: 'l', name: 'לשון' }]
};
const brief = (list) => list.map((s) => [s.name, s.cls]);

test('parseText splits typed lines, then tabs or else commas, line by line', () => {
  const cases = [
    ['כהן, משה\tג׳1\nלוי, דן', [['כהן, משה', 'ג׳1'], ['לוי', ' דן']]],
    ['\ufeffא,"ב\r\nג', [['א', '"ב'], ['ג']]],
    [undefined, [['']]]
  ];
  for (const [input, want] of cases) assert.deepEqual(Core.parseText(input), want, JSON.stringify(input));
});

test('parseTable reads the text of a file as spreadsheets write it, with the separator the file uses', () => {
  const cases = [
    ['משה כהן,ג׳1', [['משה כהן', 'ג׳1']]],
    ['"כהן, משה","י""א"\r\nלוי,י"ב', [['כהן, משה', 'י"א'], ['לוי', 'י"ב']], 'quoted separators, doubled and plain quotes'],
    ['"שורה\r\nשנייה",ב\nג,ד', [['שורה\r\nשנייה', 'ב'], ['ג', 'ד']], 'a line end inside quotes'],
    ['כהן, משה;ה׳1\nלוי דן;ה׳2', [['כהן, משה', 'ה׳1'], ['לוי דן', 'ה׳2']], 'semicolons on more lines than commas'],
    ['שם\tכיתה\nכהן, משה\tג', [['שם', 'כיתה'], ['כהן, משה', 'ג']], 'tabs'],
    ['"a;b",c\n"d;e",f', [['a;b', 'c'], ['d;e', 'f']], 'separators inside quotes do not count'],
    ['\ufeffא,1\r\nב,2\r\n', [['א', '1'], ['ב', '2'], ['']]],
    ['א\rב\nג', [['א\rב'], ['ג']], 'a lone CR stays in its field'],
    ['"פתוח,בלי סוף', [['פתוח,בלי סוף']], 'an unclosed quote runs to the end'],
    ['"א"ב,ג', [['אב', 'ג']], 'text after a closing quote is kept'],
    ['', [['']]],
    [undefined, [['']]],
    ['\ufeff\ufeffx', [['\ufeffx']]]
  ];
  for (const [input, want, what] of cases) assert.deepEqual(Core.parseTable(input), want, what || JSON.stringify(input));
});

test('fromRows makes a student of each row with a name', () => {
  const rows = Core.parseTable('\ufeffמשה כהן,ג׳1\r\n\r\n  ,ב\r\n,ג\r\n"כהן, משה",ד\r\n');
  const got = Core.fromRows(rows);
  assert.deepEqual(brief(got), [['משה כהן', 'ג׳1'], ['כהן, משה', 'ד']]);
  assert.equal(new Set(got.map((s) => s.id)).size, 2);
  for (const s of got) assert.deepEqual(Object.keys(s), ['id', ...Core.FIELDS.map((f) => f.key)]);
  assert.deepEqual(Core.fromRows([['שורה\nבתא', 'ג\tא']]).map((s) => s.name + '|' + s.cls), ['שורה בתא|ג א']);
  assert.deepEqual(brief(Core.fromRows([[5, 7], null, 'text', [], [null, 'x']])), [['5', '7']]);
  assert.deepEqual(Core.fromRows(undefined), []);
  assert.deepEqual(Core.fromRows('rows'), []);
  const long = Core.fromRows([['א'.repeat(100), 'ב'.repeat(40)]])[0];
  const limit = (key) => Core.FIELDS.find((f) => f.key === key).max;
  assert.equal(long.name.length, limit('name'));
  assert.equal(long.cls.length, limit('cls'));
});

test('the header is the first of ten rows with two whole header words; rows above it are not read', () => {
  const cases = [
    [[['שם', 'כיתה'], ['דוד', 'א']], [['דוד', 'א']]],
    [[['ציוני כיתה ה׳2'], ['', ''], ['שם התלמיד', 'כיתה'], ['דוד', 'א']], [['דוד', 'א']], 'a merged title row above'],
    [[['שמות התלמידים', 'כיתה ה׳'], ['דוד', 'א']], [['שמות התלמידים', 'כיתה ה׳'], ['דוד', 'א']], 'cells that only contain header words'],
    [[['NAME', 'Class:'], ['דוד', 'א']], [['דוד', 'א']], 'case and a closing colon aside'],
    [[['שם'], ['דוד']], [['דוד', '']], 'a lone name word'],
    [[['כיתה', 'שם'], ['א', 'דוד']], [['דוד', 'א']], 'columns by header, in any order'],
    [[['שם', ''], ['דוד', 'א']], [['דוד', 'א']], 'an unheaded column takes its place in the names box'],
    [[['דוד', 'א'], ['שם', 'כיתה']], [], 'a header on the second row: the row above is no student'],
    [[...Array(10).fill(['כותרת']), ['שם', 'כיתה'], ['דוד', 'א']], [...Array(10).fill(['כותרת', '']), ['שם', 'כיתה'], ['דוד', 'א']], 'past the tenth row no header is looked for']
  ];
  for (const [rows, want, what] of cases) assert.deepEqual(brief(Core.fromRows(rows)), want, what || JSON.stringify(rows[0]));
});

test('a serial number is left out and split name columns join first name first', () => {
  const cases = [
    [[['מס׳', 'שם משפחה', 'שם פרטי', 'כיתה'], ['1', 'כהן', 'משה', 'ג']], [['משה כהן', 'ג']]],
    [[['שם פרטי', 'שם משפחה'], ['משה', 'כהן'], ['', 'לוי'], ['', '']], [['משה כהן', ''], ['לוי', '']]],
    [[['שם', 'שם פרטי', 'משפחה'], ['מ. כהן', 'משה', 'כהן'], ['', 'דן', 'לוי']], [['מ. כהן', ''], ['דן לוי', '']], 'a name column wins when filled'],
    [[['1', 'משה', 'ג'], ['2', 'דן', 'ג']], [['משה', 'ג'], ['דן', 'ג']], 'whole numbers before names, no header'],
    [[['1', '2'], ['3', '4']], [['1', '2'], ['3', '4']], 'numbers only: read by place']
  ];
  for (const [rows, want, what] of cases) assert.deepEqual(brief(Core.fromRows(rows)), want, what || JSON.stringify(rows[0]));
});

test('importColumns tells what each column is, and fromRows follows a changed plan', () => {
  const rows = [['מס', 'שם', 'כיתה', 'חשבון', 'ציור', 'הערה'], ['1', 'משה', 'ג', '90', 'יפה', 'חרוץ']];
  assert.deepEqual(Core.importColumns(rows, report), { at: 0, cols: ['skip', 'name', 'cls', 'sub:x', 'new:ציור', 'note'] });
  assert.deepEqual(Core.importColumns(rows, { kind: 'cert' }).cols, ['skip', 'name', 'cls', 'skip', 'skip', 'skip']);
  // Without a header: the names-box fields, the subjects, the other fields
  // but those every document reads (only from a named column), then nothing.
  const rest = Core.FIELDS.filter((f) => f.rule !== 'grades' && typeof f.box !== 'number' && !f.all).map((f) => f.key);
  const byPlace = [...Core.BOX_FIELDS.map((f) => f.key), 'sub:h', 'sub:x', 'sub:e', 'sub:l', ...rest, 'skip'];
  assert.deepEqual(Core.importColumns([byPlace.map((m, i) => (i ? 'תא ' + i : 'משה'))], report), { at: -1, cols: byPlace });
  const withArt = { ...report, subjects: [...report.subjects, { id: 'a', name: 'ציור' }] };
  const [s] = Core.fromRows(rows, withArt);
  assert.deepEqual(s.grades, { x: '90', a: 'יפה' }, 'a new subject\'s column goes to the subject once it is there');
  const [t] = Core.fromRows(rows, withArt, [], { at: 0, cols: ['skip', 'cls', 'name', 'skip', 'sub:l', 'skip'] });
  assert.deepEqual([t.name, t.cls, t.grades, t.note], ['ג', 'משה', { l: 'יפה' }, '']);
});

test('a report reads grades and the note by the header words', () => {
  const rows = [
    ['שם', 'כיתה', 'לשון', 'חשבון', 'ציור', 'הערה'],
    ['משה', 'ג׳', 'טוב', 'מצוין', 'יפה', 'תלמיד חרוץ ונעים'],
    ['יוסף', 'ג׳', '', ' 95 ']
  ];
  const [a, b] = Core.fromRows(rows, report);
  assert.deepEqual(a.grades, { x: 'מצוין', l: 'טוב' });
  assert.equal(a.note, 'תלמיד חרוץ ונעים');
  assert.deepEqual(b.grades, { x: '95' }, 'an empty cell sets no grade');
  assert.equal(b.note, '');
  const folded = Core.fromRows([['שם', ' חשבון\n', 'הערה', 'חומש ב'], ['דן', 'טוב', 'שורה\nשנייה', 'מצוין']], report)[0];
  assert.deepEqual(folded.grades, { x: 'טוב' }, 'header cells match after folding, and only whole names');
  assert.equal(folded.note, 'שורה שנייה');
  const dup = Core.fromRows([['שם', 'חשבון', 'חשבון'], ['דן', '1', '2']], report)[0];
  assert.deepEqual(dup.grades, { x: '1' }, 'the first matching column counts');
});

test('without a header the subjects take the columns from the third on, then the note', () => {
  const rows = [['משה', 'ג׳', 'מצוין', '', 'טוב', 'טוב מאוד', 'הערה חופשית', 'עודף']];
  const [s] = Core.fromRows(rows, report);
  assert.deepEqual(s.grades, { h: 'מצוין', e: 'טוב', l: 'טוב מאוד' });
  assert.equal(s.note, 'הערה חופשית');
  const short = Core.fromRows([['משה', 'ג׳', 'מצוין']], report)[0];
  assert.deepEqual(short.grades, { h: 'מצוין' });
  assert.equal(short.note, '');
});

test('imported students come out at their fields\' limits, as any student', () => {
  const limit = (key) => Core.FIELDS.find((f) => f.key === key).max;
  const [s] = Core.fromRows([['שם', 'כיתה', 'חשבון', 'הערה'], ['משה', 'ג׳', 'א'.repeat(400), 'ב'.repeat(400)]], report);
  assert.equal(s.grades.x.length, limit('grades'));
  assert.equal(s.note.length, Math.min(300, limit('note')), 'a cell is read as one line of at most 300 characters');
  assert.deepEqual(Core.student(s), s, 'an imported student is already normalised');
});

test('a certificate, or no document, reads names and classes only', () => {
  const rows = [['שם', 'כיתה', 'חומש', 'הערה'], ['משה', 'ג׳', 'מצוין', 'הערה']];
  for (const d of [undefined, { ...report, kind: 'cert' }]) {
    const [s] = Core.fromRows(rows, d);
    assert.deepEqual(s.grades, {});
    assert.equal(s.note, '');
  }
  const before = JSON.stringify(report);
  Core.fromRows(rows, report);
  assert.equal(JSON.stringify(report), before, 'the document is only read');
});

test('values too long for their field are cut at a word, and each cut is told', () => {
  const cases = [
    ['אחת שתיים שלוש', 8, 'אחת'],
    ['אחת שתיים שלוש', 9, 'אחת שתיים'],
    ['אחת שתיים', 20, 'אחת שתיים'],
    ['א'.repeat(30), 10, 'א'.repeat(10)],
    ['ab😀cd', 3, 'ab']
  ];
  for (const [text, max, want] of cases) assert.equal(Core.cutWords(text, max), want, text);
  const cuts = [];
  const name = 'דוד '.repeat(30).trim();
  const [s] = Core.fromRows([[name, 'ג׳']], undefined, cuts);
  const max = Core.FIELDS.find((f) => f.key === 'name').max;
  assert.ok(s.name.length <= max && name.startsWith(s.name) && name[s.name.length] === ' ');
  assert.deepEqual(cuts.map((c) => [c.label, c.rest]), [['שם התלמיד', name.slice(s.name.length).trim()]]);
});
