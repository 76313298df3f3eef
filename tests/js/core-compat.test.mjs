// What one version of the program must leave of another's saved work, and
// the student field table every reader of a student goes by.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './core-loader.mjs';
import { loadWord } from './word-loader.mjs';
import { LATER, newerStore, UNKNOWN } from './newer-store.mjs';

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
  const defaults = Core.doc({});
  const options = Core.DOC_FIELDS.filter((f) => f.rule === 'option').map((f) => [f.key, defaults[f.key]]);
  const known = { ...newer, ...Object.fromEntries(options) };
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
  const keys = ['id', ...C.FIELDS.map((f) => f.key)];
  C.FIELDS.push({ key: LATER, rule: 'line', max: 9, label: 'שדה חדש', words: [LATER] });
  const s = C.student({ id: 'a', name: 'דינה', [LATER]: ' 0123456789012 ' });
  assert.equal(s[LATER], '012345678', 'cut at its limit by its rule');
  assert.deepEqual(Object.keys(C.student({})), [...keys, LATER]);
  const report = { kind: 'report', subjects: [{ id: 'm', name: 'חשבון' }] };
  const [byHeader] = C.fromRows([['שם', LATER, 'חשבון', 'כיתה'], ['דינה', '111', 'טוב', 'ה׳']], report);
  assert.deepEqual([byHeader.name, byHeader.cls, byHeader[LATER], byHeader.grades], ['דינה', 'ה׳', '111', { m: 'טוב' }]);
  // By place: the names-box fields, the subjects, the other fields in order.
  const width = C.FIELDS.filter((f) => f.rule !== 'grades' && !f.all).length + report.subjects.length;
  const [byPlace] = C.fromRows([['דינה', ...Array(width - 2).fill('תא'), '222']], report);
  assert.deepEqual([byPlace.name, byPlace.grades.m, byPlace[LATER]], ['דינה', 'תא', '222'], 'after the fields before it');
  assert.equal(Core.student({ [LATER]: '1' })[LATER], '1', 'another engine\'s table is its own: there it is an unknown member');
});

// Every reader of students and documents goes by the two tables, so walking
// them covers a field added to either, and no field is listed here by hand.
test('the field tables are well formed: plain-word keys, once each, words and meanings of one field only', () => {
  const RULES = { student: ['line', 'text', 'grades', 'option'], doc: ['id', 'line', 'text', 'option', 'bool', 'picture', 'list', 'marks'] };
  for (const [table, rules] of [[Core.FIELDS, RULES.student], [Core.DOC_FIELDS, RULES.doc]]) {
    const keys = table.map((f) => f.key);
    assert.equal(new Set(keys).size, keys.length, 'keys once each');
    for (const f of table) {
      assert.match(f.key, /^[a-z][A-Za-z]*$/, 'a plain word: ' + f.key);
      assert.ok(rules.includes(f.rule), f.key + ' has a known rule');
      if (f.rule !== 'option' && f.rule !== 'bool' && f.rule !== 'picture') assert.ok(Number.isInteger(f.max) && f.max > 0, f.key + '.max');
    }
  }
  assert.equal(Core.FIELDS[0].rule, 'line', 'the first field is the name');
  const meanings = Core.FIELDS.flatMap((f) => [f.key, ...Object.keys(f.parts || {})]);
  assert.equal(new Set([...meanings, 'skip']).size, meanings.length + 1, 'a part\'s meaning is no field\'s key');
  const words = Core.FIELDS.flatMap((f) => [...f.words, ...Object.values(f.parts || {}).flatMap((p) => p.words)])
    .map((w) => w.toLowerCase());
  assert.equal(new Set(words).size, words.length, 'a header word names one column');
  for (const f of Core.FIELDS) assert.ok(typeof f.label === 'string' && f.label, f.key + ' has a label');
  assert.deepEqual(Core.BOX_FIELDS.map((f) => f.box), Core.BOX_FIELDS.map((_, i) => i), 'the names box\'s places from 0');
  assert.deepEqual(Core.BOX_FIELDS.map((f) => f.key).sort(), Core.FIELDS.filter((f) => 'box' in f).map((f) => f.key).sort());
});

test('every student field goes through student, an imported header that names it, and the names box', () => {
  const report = { kind: 'report', subjects: [{ id: 'm', name: 'חשבון' }] };
  const [nameField] = Core.FIELDS;
  for (const f of Core.FIELDS.filter((f) => f.rule === 'option')) {
    // An option takes its table's keys, keeps a newer version's value, and
    // is read from every header word, on every kind of document.
    for (const k of Object.keys(f.of)) assert.equal(Core.student({ [f.key]: k })[f.key], k, f.key + ' takes ' + k);
    assert.equal(Core.student({ [f.key]: 'later' })[f.key], 'later', f.key + ' keeps a newer value');
    assert.equal(Core.student({ [f.key]: {} })[f.key], '', f.key + ' unset');
    const [k] = Object.keys(f.of);
    for (const word of f.words) {
      for (const d of [report, { kind: 'cert' }]) {
        const unknown = [];
        const [st] = Core.fromRows([[nameField.words[0], word], ['דינה', k], ['דן', 'ערך אחר']], d, [], undefined, unknown);
        assert.equal(st[f.key], f.read ? f.read(k) ?? '' : k, f.key + ' by ' + word);
        if (f.read) assert.deepEqual(unknown, [{ name: 'דן', label: f.label, value: 'ערך אחר' }], f.key + ' tells what it cannot read');
      }
    }
  }
  for (const f of Core.FIELDS.filter((f) => f.rule !== 'option')) {
    const long = 'ג'.repeat(f.max + 5);
    const once = Core.student({ id: 'a', [f.key]: f.rule === 'grades' ? { m: long } : long });
    assert.equal((f.rule === 'grades' ? once[f.key].m : once[f.key]).length, f.max, f.key + ' is cut at its limit');
    assert.deepEqual(Core.student(once), once, f.key + ' is normalised once');
    // An imported header names it by each of its words (a grade by its
    // subject's name); a value too long for it is cut at a word and told.
    const heads = f.rule === 'grades' ? [report.subjects[0].name] : f.words;
    assert.ok(heads.length, f.key + ' is named by some header word');
    const text = 'ערך ' + 'ש'.repeat(Math.min(f.max, 296));
    const over = text.length > f.max;
    const want = over ? 'ערך' : text;
    for (const word of heads) {
      const header = f === nameField ? [word] : [nameField.words[0], word];
      const row = f === nameField ? [text] : ['דינה', text];
      const cuts = [];
      const [st] = Core.fromRows([header, row], report, cuts);
      assert.deepEqual(st[f.key], f.rule === 'grades' ? { m: want } : want, f.key + ' by ' + word);
      const label = f.rule === 'grades' ? report.subjects[0].name : f.label;
      assert.deepEqual(cuts.map((c) => [c.label, c.rest]), over ? [[label, text.slice(4)]] : [], f.key + ' tells its cut');
      // A certificate reads the names-box fields only.
      const [onCert] = Core.fromRows([header, row], { kind: 'cert' });
      assert.equal(JSON.stringify(onCert[f.key]) !== JSON.stringify(Core.student({})[f.key]), 'box' in f, f.key + ' on a certificate');
    }
    // Its parts, joined in their order when its own column is empty.
    const parts = Object.entries(f.parts || {});
    for (let k = 0; parts.length && k < Math.max(...parts.map(([, p]) => p.words.length)); k++) {
      const header = parts.map(([, p]) => p.words[k % p.words.length]);
      const [st] = Core.fromRows([header, parts.map(([m]) => 'ח' + m)], { kind: 'cert' });
      assert.equal(st[f.key], parts.map(([m]) => 'ח' + m).join(' '), f.key + ' from ' + header.join(' + '));
    }
  }
  // A line of the names box holds its fields by place.
  const line = Core.BOX_FIELDS.map((f, i) => 'תא' + i);
  const [typed] = Core.fromRows(Core.parseText(line.join(', ')), { kind: 'cert' });
  for (const f of Core.BOX_FIELDS) assert.equal(typed[f.key], line[f.box], f.key + ' from its place in the names box');
});

// For each rule of a document field, a value it does not take.
const NOT_TAKEN = { line: '\u200f \n ', text: 42, option: {}, bool: 'true', picture: 'https://example.com/a.png', list: 'x' };

test('every document field goes through doc: its limit, its default for each kind, a value it does not take', () => {
  const kinds = [...new Set(Object.values(Core.PRESETS).map((p) => p.kind))];
  for (const kind of kinds) {
    for (const f of Core.DOC_FIELDS) {
      // The document of that kind, less the field itself (the kind's own
      // field, left out, takes the certificate's default).
      const input = Object.fromEntries(Object.entries({ kind }).filter(([k]) => k !== f.key));
      const put = (v) => Core.doc({ ...input, [f.key]: v })[f.key];
      const d = Core.doc(input);
      const def = f.def !== null && typeof f.def === 'object' ? f.def[d.kind] : f.def;
      const what = kind + ' ' + f.key;
      if (f.held) {
        assert.equal(f.key in d, false, what + ' is there only once set');
        assert.deepEqual(put(5), put(null), what + ' once set is normalised');
        continue;
      }
      if (f.rule === 'id') {
        assert.match(d[f.key], /^[0-9a-z]+$/, what + ' is made');
      } else {
        assert.deepEqual(d[f.key], def ?? (f.rule === 'list' ? [] : ''), what + ' default');
        assert.deepEqual(put(NOT_TAKEN[f.rule]), d[f.key], what + ' of ' + JSON.stringify(NOT_TAKEN[f.rule]));
      }
      if (['id', 'line', 'text'].includes(f.rule)) assert.equal(put('ק'.repeat(f.max + 5)).length, f.max, what + ' limit');
      if (f.rule === 'list') assert.equal(put(Array.from({ length: f.max + 1 }, () => ({}))).length, f.max, what + ' limit');
      if (f.rule === 'option') {
        for (const v of Object.keys(f.of)) assert.equal(put(v), v, what + ' = ' + v);
        const later = Core.doc({ ...input, [f.key]: 'laterValue' });
        assert.equal(later[f.key], 'laterValue', what + ': a newer version\'s value is kept');
        assert.equal(Core.drawn(later)[f.key], d[f.key], what + ': and drawn as the default');
      }
    }
  }
});
