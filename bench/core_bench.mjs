// Times Core.kitParts in Node: one page (the preview's case) and whole
// 300-student jobs of certificates and of reports, for every frame.
// Run from the repository root: node bench/core_bench.mjs [--against FILE]
// Targets: one page at most 1 ms, a 300-page job at most 50 ms. With
// --against, FILE (another web/core.js, its parts joined: see
// bench/README.md for taking one from another revision) is timed in the same run, case by case in alternation, and each of the two
// totals (one page, 300 pages) must stay within 5 % of that engine's.
// With --genders, the students are boys, girls and unknown by turns and
// every wording (title, lead, body, note, a signer's role) holds both forms,
// slash and braces: the same job for both engines.
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { join } from '../tools/join.mjs';

function loadCore(path) {
  const source = join(path)
    .replaceAll('@MAKER_SITE@', 'https://orenbrook.example/')
    .replaceAll('@MAKER_HOST@', 'orenbrook.example');
  const module = { exports: {} };
  vm.runInThisContext('(function (module) {' + source + '\n})', { filename: path })(module);
  return module.exports;
}

const at = process.argv.indexOf('--against');
const GENDERED = process.argv.includes('--genders');
const Core = loadCore(fileURLToPath(new URL('../web/core.js', import.meta.url)));
const Other = at > 0 ? loadCore(process.argv[at + 1]) : null;

const names = ['משה כהן', 'יוסף לוי', 'אברהם פרידמן', 'שמואל אליהו בן אברהם פרידמן', 'דוד ישראלי'];

function job(C, kind, frame, count) {
  const d = C.sample(kind === 'report' ? 'report' : 'excel');
  d.frame = frame;
  d.place = 'ירושלים';
  d.dateMode = 'both';
  d.sigs.push({ name: 'הרב דן לוי', role: 'המפקח' });
  const base = d.students[0];
  d.students = Array.from({ length: count }, (_, i) => ({
    ...base, id: 'st' + i, name: names[i % names.length] + ' ' + (i + 1), cls: 'ג׳' + (1 + (i % 3))
  }));
  if (GENDERED) {
    d.title = '{תלמיד|תלמידה} מצטיין/ת';
    d.lead = 'מוענקת בזאת לתלמיד/ה היקר/ה';
    d.body = '{שם} {הצטיין|הצטיינה} בלימודים, והוא/היא חבר/ה נאמן/ה לכיתה.\nיישר כח, {והמשך|והמשיכי} לעלות ולהצליח!';
    d.noteLabel = 'דברי המחנך/ת';
    d.sigs.forEach((g, i) => { g.role = 'המחנך/ת'; g.gender = ['m', 'f', ''][i % 3]; });
    d.students.forEach((st, i) => {
      st.gender = ['m', 'f', ''][i % 3];
      if (kind === 'report') st.note = '{שם} היקר/ה, ראינו השנה התמדה יפה. {המשך|המשיכי} כך, ובעזרת ה׳ {תעלה ותצליח|תעלי ותצליחי}!';
    });
  }
  return { doc: d, only: count === 1 ? 'st0' : null, now: Date.UTC(2026, 0, 9, 10) };
}

/**
 * Median time in ms of each of `fns`, after a warm-up; the functions take
 * turns run by run, so that a change in the machine's speed falls on all.
 */
function time(fns, runs) {
  for (let i = 0; i < Math.min(runs, 20); i++) fns.forEach((f) => f());
  const t = fns.map(() => []);
  for (let i = 0; i < runs; i++) {
    fns.forEach((fn, k) => {
      const a = process.hrtime.bigint();
      fn();
      t[k].push(Number(process.hrtime.bigint() - a) / 1e6);
    });
  }
  return t.map((l) => l.sort((x, y) => x - y)[Math.floor(l.length / 2)]);
}

const engines = Other ? [Core, Other] : [Core];
const rows = [];
for (const kind of ['cert', 'report']) {
  for (const frame of Object.keys(Core.FRAMES)) {
    const one = engines.map((C) => job(C, kind, frame, 1));
    const big = engines.map((C) => job(C, kind, frame, 300));
    const a = time(engines.map((C, k) => () => C.kitParts(one[k])), 2000);
    const b = time(engines.map((C, k) => () => C.kitParts(big[k])), 60);
    const out = Core.kitParts(big[0]);
    if (out.pages !== 300) throw new Error('expected 300 pages, got ' + out.pages);
    rows.push({ kind, frame, one: a, big: b, kb: Math.round(out.body.length / 1024) });
  }
}

const pad = (s, n) => String(s).padEnd(n);
const cell = (v, digits) => v.map((x) => x.toFixed(digits)).join(' / ');
console.log((Other ? 'ms as this / against\n' : '') +
  pad('kind', 8) + pad('frame', 9) + pad('1 page ms', 18) + pad('300 pages ms', 18) + '300-page body KiB');
for (const r of rows) {
  console.log(pad(r.kind, 8) + pad(r.frame, 9) + pad(cell(r.one, 3), 18) + pad(cell(r.big, 2), 18) + r.kb);
}
const worstOne = Math.max(...rows.map((r) => r.one[0]));
const worstBig = Math.max(...rows.map((r) => r.big[0]));
console.log('worst: one page ' + worstOne.toFixed(3) + ' ms (target 1), 300 pages ' + worstBig.toFixed(2) + ' ms (target 50)');
let ok = worstOne <= 1 && worstBig <= 50;
if (Other) {
  const sum = (k, e) => rows.reduce((s, r) => s + r[k][e], 0);
  for (const k of ['one', 'big']) {
    const ratio = sum(k, 0) / sum(k, 1);
    console.log((k === 'one' ? 'one page' : '300 pages') + ', all cases: ' + (ratio * 100).toFixed(1) + ' % of the other engine\'s time (target at most 105 %)');
    ok = ok && ratio <= 1.05;
  }
}
process.exitCode = ok ? 0 : 1;
