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

/** Three signers with names and roles of 60 units. */
export const SIGNERS = [0, 1, 2].map((i) => ({ name: words(60, i), role: words(60, i + 3) }));

/** A certificate with every text at its limit: body of 700 units in 8 lines. */
export function fullCert(extra = {}) {
  const lines = Array.from({ length: 8 }, (_, i) => words(87, i));
  return {
    kind: 'cert', title: words(60), inst: words(90, 1), lead: words(80, 2), body: lines.join('\n').slice(0, 700),
    sigs: SIGNERS, logo: LOGO, place: words(40, 4), dateMode: 'both', seal: true,
    students: [{ id: 's1', name: words(70, 5), cls: 'ג׳1' }], ...extra
  };
}

/** A report of 30 subjects of 40 units, grades of 30, a note of 900 and three signers. */
export function fullReport(extra = {}, students = 1) {
  const subjects = Array.from({ length: 30 }, (_, i) => ({ id: 'x' + i, name: words(40, i) }));
  const grades = Object.fromEntries(subjects.map((s, i) => [s.id, words(30, i + 1)]));
  return {
    kind: 'report', title: words(60), inst: words(90, 1), year: words(60, 3), sigs: SIGNERS, logo: LOGO,
    place: words(40, 4), dateMode: 'both', subjects,
    students: Array.from({ length: students }, (_, i) => ({
      id: 's' + (i + 1), name: words(70, 5 + i), cls: 'ג׳1', grades, note: words(900, 6 + i)
    })), ...extra
  };
}
