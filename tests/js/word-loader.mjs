// Loads web/word.js as the build ships it, over a given Core.
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { join } from '../../tools/join.mjs';

export const WORD_PATH = fileURLToPath(new URL('../../web/word.js', import.meta.url));

/** A fresh Word object whose Core is `Core`. */
export function loadWord(Core) {
  const module = { exports: {} };
  const run = vm.runInThisContext('(function (module, Core) {' + join(WORD_PATH) + '\n})', { filename: WORD_PATH });
  run(module, Core);
  return module.exports;
}
