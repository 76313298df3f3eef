// Loads web/core.js as the build ships it: the maker's site placeholders
// filled with the build's default values, evaluated in this realm so that
// its objects compare with the tests' own.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

export const CORE_PATH = fileURLToPath(new URL('../../web/core.js', import.meta.url));
export const MAKER_SITE = 'https://orenbrook.example/';
export const MAKER_HOST = 'orenbrook.example';

/** The script text with the build's substitutions applied. */
export function coreSource() {
  return readFileSync(CORE_PATH, 'utf8')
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
