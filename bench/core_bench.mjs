// Times Core.kitParts in Node: one page (the preview's case) and whole
// 300-student jobs of certificates and of reports, for every frame.
// Run from the repository root: node bench/core_bench.mjs
// Targets: one page at most 1 ms, a 300-page job at most 50 ms.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const path = fileURLToPath(new URL('../web/core.js', import.meta.url));
const source = readFileSync(path, 'utf8')
  .replaceAll('@MAKER_SITE@', 'https://orenbrook.example/')
  .replaceAll('@MAKER_HOST@', 'orenbrook.example');
const module = { exports: {} };
vm.runInThisContext('(function (module) {' + source + '\n})', { filename: path })(module);
const Core = module.exports;

const names = ['משה כהן', 'יוסף לוי', 'אברהם פרידמן', 'שמואל אליהו בן אברהם פרידמן', 'דוד ישראלי'];

function job(kind, frame, count) {
  const d = Core.sample(kind === 'report' ? 'report' : 'excel');
  d.frame = frame;
  d.place = 'ירושלים';
  d.dateMode = 'both';
  d.sigs.push({ name: 'הרב דן לוי', role: 'המפקח' });
  const base = d.students[0];
  d.students = Array.from({ length: count }, (_, i) => ({
    ...base, id: 'st' + i, name: names[i % names.length] + ' ' + (i + 1), cls: 'ג׳' + (1 + (i % 3))
  }));
  return { doc: d, only: count === 1 ? 'st0' : null, now: Date.UTC(2026, 0, 9, 10) };
}

/** Median and best time of `fn` in ms, after a warm-up. */
function time(fn, runs) {
  for (let i = 0; i < Math.min(runs, 20); i++) fn();
  const t = [];
  for (let i = 0; i < runs; i++) {
    const a = process.hrtime.bigint();
    fn();
    t.push(Number(process.hrtime.bigint() - a) / 1e6);
  }
  t.sort((x, y) => x - y);
  return { median: t[Math.floor(t.length / 2)], best: t[0] };
}

const rows = [];
for (const kind of ['cert', 'report']) {
  for (const frame of Object.keys(Core.FRAMES)) {
    const one = job(kind, frame, 1);
    const big = job(kind, frame, 300);
    const a = time(() => Core.kitParts(one), 2000);
    const b = time(() => Core.kitParts(big), 60);
    const out = Core.kitParts(big);
    if (out.pages !== 300) throw new Error('expected 300 pages, got ' + out.pages);
    rows.push({ kind, frame, one: a.median, big: b.median, kb: Math.round(out.body.length / 1024) });
  }
}

const pad = (s, n) => String(s).padEnd(n);
console.log(pad('kind', 8) + pad('frame', 9) + pad('1 page ms', 11) + pad('300 pages ms', 14) + '300-page body KiB');
for (const r of rows) {
  console.log(pad(r.kind, 8) + pad(r.frame, 9) + pad(r.one.toFixed(3), 11) + pad(r.big.toFixed(2), 14) + r.kb);
}
const worstOne = Math.max(...rows.map((r) => r.one));
const worstBig = Math.max(...rows.map((r) => r.big));
console.log('worst: one page ' + worstOne.toFixed(3) + ' ms (target 1), 300 pages ' + worstBig.toFixed(2) + ' ms (target 50)');
process.exitCode = worstOne <= 1 && worstBig <= 50 ? 0 : 1;
