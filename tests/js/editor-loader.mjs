// Loads one part of the editor script alone, as the build joins it
// (web/editor/<part>.js through tools/join.mjs), for a part that touches no
// page: its head names what it gives ("// Gives: a, b,") and the editor's
// names it needs ("// Takes: Core, MAX_DOCS"). The part runs in strict mode
// in its own function, given exactly the names it takes, and the loader
// returns what it gives; a name it gives but does not define fails here.
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { join } from '../../tools/join.mjs';

/** The names a part's head lists after `label` ("Gives" or "Takes"), across continued comment lines. */
export function headNames(text, label) {
  const lines = text.split('\n');
  const at = lines.findIndex((l) => l.trim().startsWith('// ' + label + ':'));
  if (at < 0) return [];
  let list = lines[at].trim().slice(label.length + 4);
  for (let i = at + 1; /^\s*\/\/ {3}\S/.test(lines[i] ?? ''); i++) list += ' ' + lines[i].trim().slice(2);
  return list.split(',').map((s) => s.trim()).filter(Boolean);
}

/**
 * The members of web/editor/<part>.js, given `given` for the names it
 * takes (each must be there).
 * @param {string} part
 * @param {Object<string, *>} given
 */
export function loadEditorPart(part, given) {
  const file = fileURLToPath(new URL(`../../web/editor/${part}.js`, import.meta.url));
  const text = join(file);
  const takes = headNames(text, 'Takes');
  const gives = headNames(text, 'Gives');
  if (!gives.length) throw new Error(part + '.js names nothing it gives');
  for (const name of takes) if (!(name in given)) throw new Error(part + '.js takes ' + name + ', which the test did not give');
  const body = '"use strict";\n' + text + '\nreturn {' + gives.map((g) => g + ': ' + g).join(', ') + '};';
  const make = vm.runInThisContext('(function (' + takes.join(', ') + ') {' + body + '\n})', { filename: file });
  return make(...takes.map((name) => given[name]));
}
