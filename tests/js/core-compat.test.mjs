// What one version of the program must leave of another's saved work, and
// the student field table every reader of a student goes by.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './core-loader.mjs';
import { loadWord } from './word-loader.mjs';
import { newerStore, UNKNOWN } from './newer-store.mjs';

const Core = loadCore();

const at = (v, path) => path.reduce((o, k) => (o == null ? undefined : o[k]), v);

test('a newer version\'s store keeps every part this version does not know', () => {
  const s = Core.normalize(newerStore());
  for (const [path, want] of UNKNOWN) assert.deepEqual(at(s, path), want, path.join('.'));
  const again = Core.normalize(JSON.parse(JSON.stringify(s)));
  assert.deepEqual(again, s, 'a normalised store is a fixed point');
  const copy = Core.doc(JSON.parse(JSON.stringify(s.docs[0])));
  assert.deepEqual(copy, s.docs[0], 'a copied document (duplicate, new from current) keeps them too');
});

test('what this version knows is still normalised beside the unknown parts', () => {
  const raw = newerStore();
  raw.docs[0].title = ' תעודת\n  הוקרה ';
  raw.docs[0].students[0].name = 'ש'.repeat(100);
  raw.docs[0].sigs[0].role = 'ר'.repeat(100);
  raw.v = 'high';
  const s = Core.normalize(raw);
  assert.equal(s.v, Core.VERSION, 'a version that is not a whole number counts as this one');
  assert.equal(s.docs[0].title, 'תעודת הוקרה');
  assert.equal(s.docs[0].students[0].name.length, Core.FIELDS.find((f) => f.key === 'name').max);
  assert.equal(s.docs[0].sigs[0].role.length, 60);
  assert.equal(Core.normalize({ v: Core.VERSION - 1 }).v, Core.VERSION, 'an older store is saved as this version');
  assert.equal(Core.normalize({}).v, Core.VERSION, 'a store without "v" is read as version 1');
});

test('unknown option values are drawn as the defaults, without a word', () => {
  const Word = loadWord(Core);
  const newer = Core.normalize(newerStore()).docs[0];
  const known = { ...newer, kind: 'cert', theme: 'navy', frame: 'classic', font: 'classic', dateMode: 'heb', orient: 'land', scale: 'words' };
  const now = new Date(2026, 0, 9, 12).getTime();
  assert.deepEqual(Core.kitParts({ doc: newer, now }), Core.kitParts({ doc: known, now }));
  assert.deepEqual(Word.describe({ doc: newer, now }), Word.describe({ doc: known, now }));
  const report = { ...newer, kind: 'report', orient: 'square', scale: 'letters' };
  assert.match(Core.kitParts({ doc: report, now }).css, /size:A4 portrait/, 'a report of an unknown orientation is portrait');
  assert.match(Core.kitParts({ doc: report, now }).body, /<th>הערכה<\/th>/, 'an unknown scale shows words');
  assert.equal(newer.theme, 'sunset', 'drawing leaves the stored value');
});

test('a field added to the table is normalised, imported from its header and placed after the others', () => {
  const C = loadCore();
  C.FIELDS.push({ key: 'tz', rule: 'line', max: 9, label: 'תעודת זהות', words: ['ת"ז', 'תעודת זהות'] });
  const s = C.student({ id: 'a', name: 'דינה', tz: ' 0123456789012 ' });
  assert.equal(s.tz, '012345678', 'cut at its limit by its rule');
  assert.deepEqual(Object.keys(C.student({})), ['id', 'name', 'cls', 'grades', 'note', 'tz']);
  const report = { kind: 'report', subjects: [{ id: 'm', name: 'חשבון' }] };
  const [byHeader] = C.fromRows([['שם', 'ת"ז', 'חשבון', 'כיתה'], ['דינה', '111', 'טוב', 'ה׳']], report);
  assert.deepEqual([byHeader.name, byHeader.cls, byHeader.tz, byHeader.grades], ['דינה', 'ה׳', '111', { m: 'טוב' }]);
  const [byPlace] = C.fromRows([['דינה', 'ה׳', 'טוב', 'הערה', '222']], report);
  assert.deepEqual([byPlace.grades, byPlace.note, byPlace.tz], [{ m: 'טוב' }, 'הערה', '222']);
  assert.equal(Core.student({ tz: '1' }).tz, '1', 'another engine\'s table is its own: there it is an unknown member');
});
