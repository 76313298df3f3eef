// A store as a newer version of the program might write it, and where in it
// lie the parts this version does not know: for every test that checks that
// those parts survive.
import { loadCore } from './core-loader.mjs';

const VERSION = loadCore().VERSION;

/** A store as a newer version might write it: unknown members at every level, unknown option values. */
export function newerStore() {
  return {
    v: VERSION + 2,
    sync: { device: 'לוח', at: [1, 2] },
    docs: [{
      id: 'd1', kind: 'diploma', name: 'תעודה', title: 'תעודת הצטיינות',
      theme: 'sunset', frame: 'lace', font: 'script', dateMode: 'hijri', orient: 'square', scale: 'letters',
      emboss: { pic: 'data:image/png;base64,AAAA', at: 'left' },
      sigs: [{ name: 'הרב כהן', role: 'המנהל', mark: 'data:image/png;base64,BBBB' }, { name: '', role: '', mark: 'x' }],
      subjects: [{ id: 's1', name: 'חשבון', weight: 2 }],
      students: [{ id: 'st1', name: 'דינה לוי', cls: 'ה׳2', grades: { s1: '90' }, note: '', tz: '012345678', tags: ['שירה'] }]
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
  [['docs', 0, 'emboss'], { pic: 'data:image/png;base64,AAAA', at: 'left' }],
  [['docs', 0, 'sigs', 0, 'mark'], 'data:image/png;base64,BBBB'],
  [['docs', 0, 'sigs', 1, 'mark'], 'x'],
  [['docs', 0, 'subjects', 0, 'weight'], 2],
  [['docs', 0, 'students', 0, 'tz'], '012345678'],
  [['docs', 0, 'students', 0, 'tags'], ['שירה']]
];

