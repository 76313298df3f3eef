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

test('parseText splits lines, then tabs or else commas, line by line', () => {
  const cases = [
    ['משה כהן,ג׳1', [['משה כהן', 'ג׳1']]],
    ['כהן, משה', [['כהן', ' משה']]],
    ['כהן, משה\tג׳1', [['כהן, משה', 'ג׳1']]],
    ['\ufeffא,1\r\nב,2\r\n', [['א', '1'], ['ב', '2'], ['']]],
    ['א\rב\nג', [['א\rב'], ['ג']]],
    ['"כהן, משה";ג', [['"כהן', ' משה";ג']]],
    ['a\tb\nc,d', [['a', 'b'], ['c', 'd']]],
    ['', [['']]],
    [undefined, [['']]],
    [null, [['']]],
    ['\ufeff\ufeffx', [['\ufeffx']]]
  ];
  for (const [input, want] of cases) assert.deepEqual(Core.parseText(input), want, JSON.stringify(input));
});

test('fromRows makes a student of each row with a first cell', () => {
  const rows = Core.parseText('\ufeffמשה כהן,ג׳1\r\n\r\n  ,ב\r\n,ג\r\nכהן, משה\r\nלוי, יוסף\tד׳2\r\n');
  const got = Core.fromRows(rows);
  assert.deepEqual(brief(got), [['משה כהן', 'ג׳1'], ['כהן', 'משה'], ['לוי, יוסף', 'ד׳2']]);
  assert.equal(new Set(got.map((s) => s.id)).size, 3);
  for (const s of got) assert.deepEqual(Object.keys(s), ['id', 'name', 'cls', 'grades', 'note']);
  assert.deepEqual(Core.fromRows([['שורה\nבתא', 'ג\tא']]).map((s) => s.name + '|' + s.cls), ['שורה בתא|ג א']);
  assert.deepEqual(brief(Core.fromRows([[5, 7], null, 'text', [], [null, 'x']])), [['5', '7']]);
  assert.deepEqual(Core.fromRows(undefined), []);
  assert.deepEqual(Core.fromRows('rows'), []);
  const long = Core.fromRows([['א'.repeat(100), 'ב'.repeat(40)]])[0];
  const limit = (key) => Core.FIELDS.find((f) => f.key === key).max;
  assert.equal(long.name.length, limit('name'));
  assert.equal(long.cls.length, limit('cls'));
});

test('only a first row can be a header, told by the beginning of its first cell', () => {
  const cases = [
    ['שם', true], ['שם התלמיד', true], ['שמות', true], ['תלמיד', true], ['תלמידים', true],
    ['name', true], ['NAME', true], ['Names', true], ['Namer Ali', true],
    ['שמואל', false], ['משה', false], ['nam', false], [' שם', true]
  ];
  for (const [first, isHeader] of cases) {
    const got = Core.fromRows([[first, 'כיתה'], ['דוד', 'א']]);
    assert.deepEqual(brief(got), isHeader ? [['דוד', 'א']] : [[first.trim(), 'כיתה'], ['דוד', 'א']], first);
  }
  assert.deepEqual(brief(Core.fromRows([['דוד', 'א'], ['שם', 'כיתה']])), [['דוד', 'א'], ['שם', 'כיתה']]);
  assert.deepEqual(brief(Core.fromRows([['', 'שם'], ['שם', 'כיתה']])), [['שם', 'כיתה']],
    'a skipped first row is no header, and the next row is not in first place');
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
