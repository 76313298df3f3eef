// Documents at the model's limits, for the fitting tests and benchmarks.
import { readFileSync } from 'node:fs';

// A picture that takes the logo's whole height.
const LOGO = 'data:image/png;base64,' + readFileSync(new URL('../../pictures/emblem.png', import.meta.url)).toString('base64');

/** `n` units of Hebrew words, cut to exactly `n`. */
export function words(n, seed = 0) {
  const w = ['תלמיד', 'מצטיין', 'בלימוד', 'ובמידות', 'טובות', 'שמחה', 'והתמדה', 'נפלאה', 'בכל', 'עת'];
  let s = '';
  for (let i = seed; s.length < n; i++) s += (s ? ' ' : '') + w[i % w.length];
  return s.slice(0, n).replace(/ $/, 'א');
}

/**
 * `n` units of Arabic words, cut to exactly `n`: wide letters and joined
 * forms, a shadda among them.
 */
export function arWords(n, seed = 0) {
  const w = ['طالب', 'متفوّق', 'في', 'الدراسة', 'والأخلاق', 'الحميدة', 'بفرح', 'ومثابرة', 'رائعة', 'دائمًا'];
  let s = '';
  for (let i = seed; s.length < n; i++) s += (s ? ' ' : '') + w[i % w.length];
  return s.slice(0, n).replace(/ $/, 'ش');
}

const signers = (say) => [0, 1, 2].map((i) => ({ name: say(60, i), role: say(60, i + 3) }));

/** Three signers with names and roles of 60 units. */
export const SIGNERS = signers(words);

// What an Arabic document at its limits adds: its language, the longest
// date the program writes for it, in Arabic-Indic digits.
const ARABIC = { lang: 'ar', dateMode: 'words', arMonths: 'both', digits: 'indic' };

/**
 * A certificate with every text at its limit: body of 700 units in 8
 * lines; with `say` arWords, an Arabic one.
 */
export function fullCert(extra = {}, say = words) {
  const lines = Array.from({ length: 8 }, (_, i) => say(87, i));
  return {
    kind: 'cert', title: say(60), inst: say(90, 1), lead: say(80, 2), body: lines.join('\n').slice(0, 700),
    sigs: signers(say), logo: LOGO, place: say(40, 4), dateMode: 'both', seal: true,
    students: [{ id: 's1', name: say(70, 5), cls: 'ג׳1' }], ...(say === arWords ? ARABIC : {}), ...extra
  };
}

/**
 * A report of 30 subjects of 40 units, grades of 30, a note of 900 and
 * three signers; with `say` arWords, an Arabic one.
 */
export function fullReport(extra = {}, students = 1, say = words) {
  const subjects = Array.from({ length: 30 }, (_, i) => ({ id: 'x' + i, name: say(40, i) }));
  const grades = Object.fromEntries(subjects.map((s, i) => [s.id, say(30, i + 1)]));
  return {
    kind: 'report', title: say(60), inst: say(90, 1), year: say(60, 3), sigs: signers(say), logo: LOGO,
    place: say(40, 4), dateMode: 'both', subjects,
    students: Array.from({ length: students }, (_, i) => ({
      id: 's' + (i + 1), name: say(70, 5 + i), cls: 'ג׳1', grades, note: say(900, 6 + i)
    })), ...(say === arWords ? ARABIC : {}), ...extra
  };
}
