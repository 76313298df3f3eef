// The program's built-in faces for programs that read fonts only through
// fontconfig (LibreOffice): the faces' WOFF files turned into TrueType in a
// folder, and a fonts.conf that adds that folder to the system's fonts.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fontFile } from '../js/browser.mjs';

/**
 * The TrueType (or OpenType) font a WOFF 1.0 file wraps.
 *
 * WOFF 1.0: a 44-byte header (signature "wOFF", the font's own sfnt
 * version, total length, table count, ...), then one 20-byte entry a table
 * (tag, offset, compressed length, original length, original checksum),
 * then the tables, each zlib-compressed unless its compressed length equals
 * its original length. The font is the sfnt table directory (version,
 * count, the binary-search fields, then tag, checksum, offset and length a
 * table, ordered by tag) and the tables, each padded to four bytes; the
 * "head" table's checksum adjustment is made anew for the new layout.
 * Throws on a file that is not WOFF 1.0 or whose tables do not unpack to
 * their stated lengths.
 * @param {Buffer} woff
 * @returns {Buffer}
 */
export function woffToSfnt(woff) {
  if (woff.length < 44 || woff.toString('latin1', 0, 4) !== 'wOFF') throw new Error('not a WOFF 1.0 file');
  const flavor = woff.readUInt32BE(4);
  const count = woff.readUInt16BE(12);
  const tables = [];
  for (let i = 0; i < count; i++) {
    const e = 44 + 20 * i;
    const tag = woff.toString('latin1', e, e + 4);
    const [offset, packed, length] = [woff.readUInt32BE(e + 4), woff.readUInt32BE(e + 8), woff.readUInt32BE(e + 12)];
    const raw = woff.subarray(offset, offset + packed);
    const data = packed < length ? zlib.inflateSync(raw) : Buffer.from(raw);
    if (data.length !== length) throw new Error(`table ${tag}: ${data.length} bytes, not ${length}`);
    tables.push({ tag, data });
  }
  tables.sort((a, b) => (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0));

  const pad = (n) => (n + 3) & ~3;
  const dirSize = 12 + 16 * count;
  const out = Buffer.alloc(tables.reduce((n, t) => n + pad(t.data.length), dirSize));
  const pow = 2 ** Math.floor(Math.log2(count));
  out.writeUInt32BE(flavor, 0);
  out.writeUInt16BE(count, 4);
  out.writeUInt16BE(pow * 16, 6);
  out.writeUInt16BE(Math.log2(pow), 8);
  out.writeUInt16BE(count * 16 - pow * 16, 10);
  let at = dirSize;
  let head = -1;
  tables.forEach((t, i) => {
    if (t.tag === 'head') {
      head = at;
      t.data.writeUInt32BE(0, 8);  // checkSumAdjustment, counted as zero
    }
    t.data.copy(out, at);
    const r = 12 + 16 * i;
    out.write(t.tag, r, 'latin1');
    out.writeUInt32BE(checksum(out.subarray(at, at + pad(t.data.length))), r + 4);
    out.writeUInt32BE(at, r + 8);
    out.writeUInt32BE(t.data.length, r + 12);
    at += pad(t.data.length);
  });
  if (head >= 0) out.writeUInt32BE((0xb1b0afba - checksum(out)) >>> 0, head + 8);
  return out;
}

// The sum of big-endian 32-bit words, modulo 2^32; `b` is 4-byte aligned.
function checksum(b) {
  let sum = 0;
  for (let i = 0; i < b.length; i += 4) sum = (sum + b.readUInt32BE(i)) >>> 0;
  return sum;
}

/**
 * Writes into `dir`, as TrueType from their packages' WOFF files, the
 * files the @font-face rules `fontCSS` (Core.fontCSS's output) declare,
 * and a fonts.conf that includes /etc/fonts/fonts.conf and adds `dir`,
 * with an alias from each family the rules name to the family its files
 * call themselves where no file bears the rules' name. The files keep
 * their own names: LibreOffice picks a face by the family and weight a
 * file's name table gives, so a family like "Assistant ExtraBold" is
 * drawn from the file of that name at every weight, and a Hebrew line's
 * digits, which the Hebrew subset lacks, from another face. Gives the
 * fonts.conf's path (for FONTCONFIG_FILE) and, per family the rules name,
 * the PostScript names of its files, as a PDF names the fonts it embeds.
 * Throws on a file the packages lack.
 * @param {string} dir
 * @param {string} fontCSS
 * @returns {{conf: string, names: Map<string, Set<string>>}}
 */
export function officeFaces(dir, fontCSS) {
  fs.mkdirSync(dir, { recursive: true });
  const declared = new Map();  // family the rules name: {own: the files' families, names: their PostScript names}
  for (const [, family, name] of fontCSS.matchAll(/font-family:'([^']+)';[^}]*url\(\/fonts\/([^)]+)\.woff2\)/g)) {
    const to = path.join(dir, name + '.ttf');
    if (!fs.existsSync(to)) {
      const woff = fontFile(name + '.woff2').replace(/\.woff2$/, '.woff');
      if (!woff || !fs.existsSync(woff)) throw new Error(`no ${name}.woff in the font packages`);
      fs.writeFileSync(to, woffToSfnt(fs.readFileSync(woff)));
    }
    const [own, ps] = execFileSync('fc-scan', ['--format', '%{family[0]}\n%{postscriptname}', to], { encoding: 'utf8' }).split('\n');
    if (!declared.has(family)) declared.set(family, { own: new Set(), names: new Set() });
    declared.get(family).own.add(own);
    declared.get(family).names.add(ps);
  }
  const xml = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const aliases = [...declared].filter(([family, d]) => !d.own.has(family)).map(([family, d]) =>
    `  <alias binding="same"><family>${xml(family)}</family><prefer>` +
    [...d.own].map((f) => `<family>${xml(f)}</family>`).join('') + '</prefer></alias>\n').join('');
  const conf = path.join(dir, 'fonts.conf');
  fs.writeFileSync(conf, '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n' +
    `  <cachedir>${xml(path.join(dir, 'cache'))}</cachedir>\n` +
    '  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>\n' +
    `  <dir>${xml(dir)}</dir>\n${aliases}</fontconfig>\n`);
  return { conf, names: new Map([...declared].map(([family, d]) => [family, d.names])) };
}
