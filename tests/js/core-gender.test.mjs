// Wording in a student's gender: the slash and brace forms, texts whose
// slash is no ending, and each page (markup and Word) in its own student's
// gender, signers in theirs.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './core-loader.mjs';
import { parse, one, text } from './html-tree.mjs';
import { loadWord } from './word-loader.mjs';

const Core = loadCore();

// wording → [boy, girl, unknown]
const CASES = [
  ['מצטיין/ת', 'מצטיין', 'מצטיינת', 'מצטיין/ת'],
  ['תלמיד/ה יקר/ה', 'תלמיד יקר', 'תלמידה יקרה', 'תלמיד/ה יקר/ה'],
  ['על הישגיו, חבר/ה.', 'על הישגיו, חבר.', 'על הישגיו, חברה.', 'על הישגיו, חבר/ה.'],
  ['לכבוד {שם} היקר/ה!', 'לכבוד {שם} היקר!', 'לכבוד {שם} היקרה!', 'לכבוד {שם} היקר/ה!'],
  ['"נבון/ה"', '"נבון"', '"נבונה"', '"נבון/ה"'],
  ['ישראלי/ת', 'ישראלי', 'ישראלית', 'ישראלי/ת'],
  ['ראשון/ית', 'ראשון', 'ראשונית', 'ראשון/ית'],
  ['הוא/היא, שהוא/היא', 'הוא, שהוא', 'היא, שהיא', 'הוא/היא, שהוא/היא'],
  ['בן/בת בן/ת שלו/שלה לו/לה', 'בן בן שלו לו', 'בת בת שלה לה', 'בן/בת בן/ת שלו/שלה לו/לה'],
  ['אחד/ת שני/ה', 'אחד שני', 'אחת שנייה', 'אחד/ת שני/ה'],
  ['طالب/ة مجتهد/ة', 'طالب مجتهد', 'طالبة مجتهدة', 'طالب/ة مجتهد/ة'],
  ['{הצטיין|הצטיינה} בלימודים', 'הצטיין בלימודים', 'הצטיינה בלימודים', 'הצטיין/הצטיינה בלימודים'],
  ['{והמשך|והמשיכי} לעלות, {שם}', 'והמשך לעלות, {שם}', 'והמשיכי לעלות, {שם}', 'והמשך/והמשיכי לעלות, {שם}'],
  ['שורה/ה\nשנייה/ה', 'שורה\nשנייה', 'שורהה\nשנייהה', 'שורה/ה\nשנייה/ה']
];

// Slashes that are no ending: every gender prints them as written.
const KEPT = ['3/4', 'ו/או', 'ב-3/ה', 'http://x.co/ת', 'www.x.co/ה', 'a/b', 'AB/ה', 'כיתה ה/3', 'ה/3', 'א//ה', 'שם/כיתה', '{שם}', 'a|b'];

describe('resolveGender', () => {
  test('each wording prints its boy, girl and unknown forms', () => {
    for (const [t, m, f, u] of CASES) {
      assert.deepEqual([Core.resolveGender(t, 'm'), Core.resolveGender(t, 'f'), Core.resolveGender(t, '')], [m, f, u], t);
      assert.equal(Core.resolveGender(t, 'x'), u, 'a gender this version does not know is unknown: ' + t);
      assert.equal(Core.hasBothForms(t), m !== f, t);
    }
  });

  test('a slash that is no ending stays as written', () => {
    for (const t of KEPT) {
      for (const g of ['m', 'f', '']) assert.equal(Core.resolveGender(t, g), t, t + ' (' + g + ')');
      assert.equal(Core.hasBothForms(t), false, t);
    }
  });

  test('bracesOf turns slash forms into braces that resolve the same', () => {
    const t = 'התלמיד/ה המצטיין/ת, הוא/היא, ו/או 3/4';
    const b = Core.bracesOf(t);
    assert.equal(b, '{התלמיד|התלמידה} {המצטיין|המצטיינת}, {הוא|היא}, ו/או 3/4');
    for (const g of ['m', 'f']) assert.equal(Core.resolveGender(b, g), Core.resolveGender(t, g));
  });

  test('genderWord reads the values a school sheet holds', () => {
    const table = [['ז', 'm'], ['זכר', 'm'], ['בן', 'm'], ['M', 'm'], ['Male', 'm'], ['ذكر', 'm'],
      ['נ', 'f'], ['נקבה', 'f'], ['בת', 'f'], ['F', 'f'], ['female', 'f'], ['أنثى', 'f'], ['', ''], ['?', null], ['ילד', null]];
    for (const [cell, g] of table) assert.equal(Core.genderWord(cell), g, cell);
  });
});

describe('gender in the records', () => {
  test('a student keeps its gender; an unknown stored value is kept and drawn as unknown', () => {
    assert.equal(Core.student({ name: 'א' }).gender, '');
    assert.equal(Core.student({ name: 'א', gender: 'f' }).gender, 'f');
    assert.equal(Core.student({ name: 'א', gender: 'x' }).gender, 'x');
    assert.equal(Core.genderOf(Core.student({ name: 'א', gender: 'x' })), '');
    assert.equal(Core.student({ name: 'א', gender: 'נקבה' }).gender, '');
  });

  test('a signer has a gender only once given one', () => {
    assert.deepEqual(Core.sig({ name: 'א', role: 'ב' }), { name: 'א', role: 'ב' });
    assert.equal(Core.sig({ name: 'א', gender: 'f' }).gender, 'f');
  });
});

const DOC = {
  kind: 'cert', title: 'תעודת {הצטיינות|הצטיינות}', lead: 'מוענקת לתלמיד/ה היקר/ה', body: '{שם} {הצטיין|הצטיינה} בלימודים',
  sigs: [{ name: 'רחל', role: 'המחנך/ת', gender: 'f' }, { name: 'משה', role: 'המנהל/ת', gender: 'm' }, { name: 'דן', role: 'המורה/ית' }],
  students: [
    { id: 'a', name: 'יוסי', gender: 'm' }, { id: 'b', name: 'דינה', gender: 'f' }, { id: 'c', name: 'טל' }
  ]
};

describe('pages in each student\'s gender', () => {
  test('each page prints its own student\'s forms; signers print theirs', () => {
    const kit = Core.kitParts({ doc: DOC, now: 0 });
    const body = text(parse(kit.body));
    const per = kit.body.split('<div class="pg ').slice(1).map((p) => text(parse('<div class="pg ' + p)));
    assert.equal(per.length, 3);
    assert.match(per[0], /מוענקת לתלמיד היקר/);
    assert.match(per[0], /יוסי הצטיין בלימודים/);
    assert.match(per[1], /מוענקת לתלמידה היקרה/);
    assert.match(per[1], /דינה הצטיינה בלימודים/);
    assert.match(per[2], /מוענקת לתלמיד\/ה היקר\/ה/);
    assert.match(per[2], /טל הצטיין\/הצטיינה בלימודים/);
    for (const p of per) {
      assert.match(p, /המחנכת/);
      assert.match(p, /המנהל(?![/ת])/);
      assert.match(p, /המורה\/ית/);
    }
    assert.doesNotMatch(body, /[{}|]/, 'no braces reach the page');
  });

  test('a report\'s note, heading and student label follow the student', () => {
    const doc = { kind: 'report', noteLabel: 'דברי המחנך/ת', students: [
      { id: 'b', name: 'דינה', gender: 'f', note: '{שם} היקר/ה, {המשך|המשיכי} כך' }] };
    const p = parse(Core.kitParts({ doc, only: 'b', now: 0 }).body);
    assert.match(text(one(p, 'nt')), /דינה היקרה, המשיכי כך/);
    assert.match(text(one(p, 'who')), /שם התלמידה/);
    const boy = parse(Core.kitParts({ doc: { ...doc, students: [{ ...doc.students[0], gender: 'm' }] }, only: 'b', now: 0 }).body);
    assert.match(text(one(boy, 'nt')), /דינה היקר, המשך כך/);
    assert.match(text(one(boy, 'who')), /שם התלמיד:/);
  });

  test('the Word description holds each student\'s own forms', () => {
    const Word = loadWord(Core);
    const w = Word.describe({ doc: DOC, now: 0 });
    const texts = w.sections.map((s) => JSON.stringify(s.blocks));
    assert.match(texts[0], /יוסי הצטיין בלימודים/);
    assert.match(texts[1], /דינה הצטיינה בלימודים/);
    assert.match(texts[1], /לתלמידה היקרה/);
    assert.match(texts[2], /טל הצטיין\/הצטיינה/);
    for (const t of texts) assert.match(t, /המחנכת/);
  });
});
