// The pages' built-in typefaces through the real program: every face the
// font choices ask for is served, byte for byte the file of the pinned npm
// package, and so are the licences the about box links to.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { fontFile } from '../js/browser.mjs';
import { loadCore } from '../js/core-loader.mjs';
import { WINE, headlessTo, makeRoot, setBrowser, startApp, systemChromium } from './lib.mjs';

const CHROMIUM = systemChromium();
const Core = loadCore();

let app;
before(async () => {
  const root = makeRoot();
  if (CHROMIUM) setBrowser(root, headlessTo(CHROMIUM));
  app = await startApp({ root });
});
after(() => app?.stop());

test('every face the pages ask for, and every licence the about box links to, is the npm file served as it is', async () => {
  const faces = new Set();
  for (const font of Object.keys(Core.FONTS)) {
    const css = Core.fontCSS(font);
    const rules = [...css.matchAll(/@font-face\{font-family:'([^']+)';[^}]*font-weight:(\d+);[^}]*url\((\/fonts\/[^)]+\.woff2)\)/g)];
    // The face FONTS names first: Hebrew and Latin for each of the three weights the pages use.
    const first = { classic: 'Frank Ruhl Libre', modern: 'Heebo', bold: 'Assistant ExtraBold' }[font];
    assert.deepEqual(rules.filter((m) => m[1] === first).map((m) => m[2]), ['400', '400', '700', '700', '800', '800'], font);
    rules.forEach((m) => faces.add(m[3]));
  }
  assert.equal(faces.size, 16);
  // An Arabic document adds its Arabic face, ahead of the Hebrew one: its
  // arabic subset only, Noto Naskh Arabic's 700 standing in for 800.
  const arabic = { classic: ['Noto Naskh Arabic', '700'], modern: ['Noto Sans Arabic', '800'], bold: ['Cairo', '800'] };
  for (const [font, [family, heaviest]] of Object.entries(arabic)) {
    const rules = [...Core.fontCSS(font, 'ar').matchAll(/@font-face\{font-family:'([^']+)';[^}]*font-weight:(\d+);[^}]*url\((\/fonts\/[^)]+\.woff2)\)/g)];
    const own = rules.filter((m) => m[1] === family);
    assert.deepEqual(own.map((m) => m[2]), ['400', '700', '800'], font);
    assert.ok(own.every((m) => /-arabic-\d+-normal\.woff2$/.test(m[3])), font);
    assert.match(own[2][3], new RegExp('-' + heaviest + '-normal'), font);
    assert.ok(Core.fontCSS(font, 'ar').startsWith(Core.fontCSS(font)), font + ': the Hebrew faces as for a Hebrew document');
    assert.ok(!Core.fontCSS(font).includes('arabic'), font + ': a Hebrew document loads no Arabic file');
    rules.forEach((m) => faces.add(m[3]));
  }
  assert.equal(faces.size, 16 + 7);
  const main = await app.get('/');
  const licences = [...main.text.matchAll(/href="(\/fonts\/[^"]+-licence\.txt)"/g)].map((m) => m[1]);
  assert.deepEqual(licences.sort(), ['/fonts/assistant-licence.txt', '/fonts/cairo-licence.txt', '/fonts/frank-ruhl-libre-licence.txt',
    '/fonts/heebo-licence.txt', '/fonts/noto-naskh-arabic-licence.txt', '/fonts/noto-sans-arabic-licence.txt']);
  for (const address of [...faces, ...licences]) {
    const r = await app.get(address);
    assert.equal(r.status, 200, address);
    assert.equal(r.headers['content-type'], address.endsWith('.woff2') ? 'font/woff2' : 'text/plain; charset=utf-8', address);
    assert.ok(r.body.equals(fs.readFileSync(fontFile(address.slice(7)))), address + ' differs from the package file');
  }
  assert.match((await app.get('/fonts/heebo-licence.txt')).text, /SIL Open Font License, Version 1\.1/);
  // Weights and subsets the pages never use are not in the program.
  for (const absent of ['/fonts/heebo-hebrew-300-normal.woff2', '/fonts/heebo-latin-900-normal.woff2', '/fonts/assistant-hebrew-400-normal.woff2', '/fonts/heebo-math-400-normal.woff2', '/fonts/frank-ruhl-libre-latin-900-normal.woff2']) {
    assert.equal((await app.get(absent)).status, 404, absent);
  }
});

// Under Wine there is no real Edge to print with: the bytes above are what
// the .exe gives its pages, and the PDF's faces are checked here on Linux.
test('a PDF of each font choice embeds its built-in faces and no face of the machine', { skip: WINE || !CHROMIUM ? 'needs the real Chromium on Linux' : false }, async () => {
  const want = { classic: /^FrankRuhlLibre-(Regular|Bold|ExtraBold)$/, modern: /^Heebo-(Regular|Bold|ExtraBold)$/, bold: /^Assistant\w*-(Bold|ExtraBold)$/ };
  for (const [font, face] of Object.entries(want)) {
    const doc = { ...Core.sample(font === 'classic' ? 'excel' : 'report'), font };
    const r = await app.api('/api/pdf', JSON.stringify({ name: font, data: { doc, only: null }, parts: [] }));
    assert.equal(r.status, 200, r.text);
    const rows = execFileSync('pdffonts', [JSON.parse(r.text).path], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean);
    // name type encoding emb sub uni object: every face embedded, subset.
    const names = rows.map((row) => row.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, ''));
    assert.ok(rows.every((row) => /\byes\s+yes\s+yes\b/.test(row)), font + ': every face embedded\n' + rows.join('\n'));
    assert.ok(names.some((n) => face.test(n)), font + ': ' + names);
    assert.deepEqual(names.filter((n) => !face.test(n) && !/^Heebo-Regular$/.test(n)), [], font + ': only the built-in faces');
  }
});
