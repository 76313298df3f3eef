// A store as a newer version of the program might write it, and where in it
// lie the parts this version does not know: for every test that checks that
// those parts survive.
import { loadCore } from './core-loader.mjs';

const Core = loadCore();
const VERSION = Core.VERSION;

/**
 * A member name no version's field table will hold: the tables' keys are
 * plain words (checked in core-compat.test.mjs), this one has a '-'. What a
 * newer version adds to a document or a student goes by it here, so that
 * no field added to this version's tables turns it into a known one.
 */
export const LATER = 'later-field';
for (const table of [Core.FIELDS, Core.DOC_FIELDS]) {
  if (table.some((f) => f.key.startsWith(LATER))) throw new Error(LATER + ' is a key of a field table');
}

/** A store as a newer version might write it: unknown members at every level, unknown option values. */
export function newerStore() {
  return {
    v: VERSION + 2,
    sync: { device: 'לוח', at: [1, 2] },
    docs: [{
      id: 'd1', kind: 'diploma', name: 'תעודה', title: 'תעודת הצטיינות',
      theme: 'sunset', frame: 'lace', font: 'script', dateMode: 'hijri', orient: 'square', scale: 'letters',
      [LATER]: { pic: 'data:image/png;base64,AAAA', at: 'left' },
      sigs: [{ name: 'הרב כהן', role: 'המנהל', mark: 'data:image/png;base64,BBBB' }, { name: '', role: '', mark: 'x' }],
      subjects: [{ id: 's1', name: 'חשבון', weight: 2 }],
      students: [{ id: 'st1', name: 'דינה לוי', cls: 'ה׳2', grades: { s1: '90' }, note: '', [LATER]: '012345678', [LATER + '-list']: ['שירה'] }]
    }],
    cur: 'd1'
  };
}

// [where, value] of every part of newerStore() this version does not know.
export const UNKNOWN = [
  [['v'], VERSION + 2],
  [['sync'], { device: 'לוח', at: [1, 2] }],
  [['docs', 0, 'kind'], 'diploma'],
  [['docs', 0, 'theme'], 'sunset'],
  [['docs', 0, 'frame'], 'lace'],
  [['docs', 0, 'font'], 'script'],
  [['docs', 0, 'dateMode'], 'hijri'],
  [['docs', 0, 'orient'], 'square'],
  [['docs', 0, 'scale'], 'letters'],
  [['docs', 0, LATER], { pic: 'data:image/png;base64,AAAA', at: 'left' }],
  [['docs', 0, 'sigs', 0, 'mark'], 'data:image/png;base64,BBBB'],
  [['docs', 0, 'sigs', 1, 'mark'], 'x'],
  [['docs', 0, 'subjects', 0, 'weight'], 2],
  [['docs', 0, 'students', 0, LATER], '012345678'],
  [['docs', 0, 'students', 0, LATER + '-list'], ['שירה']]
];

