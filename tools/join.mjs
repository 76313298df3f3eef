// Joins a page text with the parts it names, as the build ships it: a marker
// /*@path@*/ is replaced by the text of web/<path> (a path under the folder
// of the text that started the join, so one marker means one file wherever it
// stands), and markers inside a joined part are joined too. The build
// (cmake/embed.cmake) and the tests' loaders both join through `join`, so
// what a test loads is what the program serves.
//
// Use: node tools/join.mjs TEXT OUT   writes TEXT joined to OUT
//      node tools/join.mjs --list TEXT   prints every file the join reads
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const MARKER = /\/\*@([A-Za-z0-9._-]+(?:\/[A-Za-z0-9._-]+)*)@\*\//g;
const DEPTH_MAX = 8;

/** The parts a text names, in order. */
export function markers(text) {
  return [...text.matchAll(MARKER)].map((m) => m[1]);
}

function joinText(text, root, depth, read) {
  if (depth > DEPTH_MAX) throw new Error('page texts join each other in a loop');
  return text.replace(MARKER, (_, part) => {
    if (part.split('/').includes('..')) throw new Error('a join marker leaves the page folder: ' + part);
    return joinText(read(path.join(root, part)), root, depth + 1, read);
  });
}

/**
 * The text of the file `file` with every marker replaced, read from the
 * file's own folder. Throws, naming the file, when a part is missing.
 */
export function join(file, read = (p) => readFileSync(p, 'utf8')) {
  const root = path.dirname(path.resolve(file));
  const reader = (p) => {
    try { return read(p); } catch (e) { throw new Error('page text joins a missing file: ' + p + ' (' + e.code + ')'); }
  };
  return joinText(reader(path.resolve(file)), root, 0, reader);
}

/** Every file the join of `file` reads, itself first. */
export function joinedFiles(file) {
  const seen = [path.resolve(file)];
  join(file, (p) => { seen.push(p); return readFileSync(p, 'utf8'); });
  return seen.filter((p, i) => seen.indexOf(p) === i);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [a, b] = process.argv.slice(2);
  try {
    if (a === '--list') process.stdout.write(joinedFiles(b).join('\n') + '\n');
    else writeFileSync(b, join(a));
  } catch (e) {
    process.stderr.write(e.message + '\n');
    process.exit(1);
  }
}
