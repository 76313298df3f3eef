// Loads web/core.js as the build ships it: its parts joined, the maker's site placeholders
// filled with the build's default values, evaluated in this realm so that
// its objects compare with the tests' own.
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { join } from '../../tools/join.mjs';

export const CORE_PATH = fileURLToPath(new URL('../../web/core.js', import.meta.url));
export const MAKER_SITE = 'https://orenbrook.example/';
export const MAKER_HOST = 'orenbrook.example';

/** The script text with the build's substitutions applied. */
export function coreSource() {
  return join(CORE_PATH)
    .replaceAll('@MAKER_SITE@', MAKER_SITE)
    .replaceAll('@MAKER_HOST@', MAKER_HOST);
}

/** A fresh Core object from the shipped script. */
export function loadCore() {
  const module = { exports: {} };
  const run = vm.runInThisContext('(function (module) {' + coreSource() + '\n})', { filename: CORE_PATH });
  run(module);
  return module.exports;
}
