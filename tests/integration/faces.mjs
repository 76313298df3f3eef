// A fontconfig setting for programs that read fonts only through it
// (LibreOffice), as on a computer that has none of the program's built-in
// faces: the system's fonts less every file of those families.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const xml = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');

/** The fonts fontconfig lists under `conf` (the system's when null): family names and file. */
function listed(conf) {
  const env = { ...process.env };
  if (conf) env.FONTCONFIG_FILE = conf;
  else delete env.FONTCONFIG_FILE;
  return execFileSync('fc-list', ['--format', '%{family}\t%{file}\n'], { encoding: 'utf8', env, maxBuffer: 1 << 24 })
    .split('\n').filter(Boolean).map((l) => {
      const [families, file] = l.split('\t');
      return { families: families.split(','), file };
    });
}

/**
 * Writes into `dir` a fonts.conf that includes /etc/fonts/fonts.conf and
 * refuses every font file one of whose family names starts with one of
 * `families` (any letter case), so that only a document's embedded faces
 * can give them; gives its path, for FONTCONFIG_FILE. Files are refused by
 * name, not by family: a document's own faces, which LibreOffice adds as
 * it opens the document, stay allowed. Throws when fontconfig still lists
 * such a face under the new setting.
 * @param {string} dir
 * @param {string[]} families
 * @returns {string}
 */
export function withoutFaces(dir, families) {
  fs.mkdirSync(dir, { recursive: true });
  const ours = (f) => f.families.some((name) => families.some((fam) => name.toLowerCase().startsWith(fam.toLowerCase())));
  const refused = listed(null).filter(ours).map((f) => `    <glob>${xml(f.file)}</glob>\n`).join('');
  const conf = path.join(dir, 'fonts.conf');
  fs.writeFileSync(conf, '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n' +
    `  <cachedir>${xml(path.join(dir, 'cache'))}</cachedir>\n` +
    '  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>\n' +
    `  <selectfont><rejectfont>\n${refused}  </rejectfont></selectfont>\n</fontconfig>\n`);
  const left = listed(conf).filter(ours);
  if (left.length) throw new Error(`fontconfig still lists ${left.map((f) => f.file).join(', ')}`);
  return conf;
}
