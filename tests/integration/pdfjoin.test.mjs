// A big class's PDF, which the program may print in parts at once and join,
// against the single print of its first students: the same structure, text,
// pages in order, fonts once per part, a bookmark per student, title,
// language and XMP, through the real program and the real Chromium.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { test } from 'node:test';
import { loadCore } from '../js/core-loader.mjs';
import { headlessTo, makeRoot, setBrowser, startApp, systemChromium } from './lib.mjs';

const Core = loadCore();
const CHROMIUM = systemChromium();
const run = (tool, args) => execFileSync(tool, args, { encoding: 'utf8', maxBuffer: 1 << 28 });

/** A report of `n` students, every third without a class. */
function report(n) {
  const d = Core.sample('report');
  const one = d.students[0];
  d.students = Array.from({ length: n }, (_, i) => ({ ...one, id: 's' + i, name: 'תלמיד ' + (i + 1), cls: i % 3 ? 'ד' + (i % 3) : '' }));
  return Core.doc(d);
}

async function printed(app, doc) {
  const r = await app.api('/api/pdf', JSON.stringify({ name: 'class', data: { doc, only: null }, parts: [] }), { timeout: 240000 });
  assert.equal(r.status, 200, r.text);
  return JSON.parse(r.text).path;
}

/** The outline items' titles, in file order (the program writes them in page order). */
function bookmarks(file) {
  const text = fs.readFileSync(file, 'latin1');
  return [...text.matchAll(/<<\/Title <FEFF([0-9A-F]*)> \/Parent /g)].map((m) => Buffer.from(m[1], 'hex').swap16().toString('utf16le'));
}

test('a big class joined from parts reads as the single print of its students, with a bookmark per student', { skip: !CHROMIUM && 'no Chromium', timeout: 600000 }, async () => {
  const root = makeRoot();
  setBrowser(root, headlessTo(CHROMIUM));
  const app = await startApp({ root });
  try {
    const all = report(90), first = Core.doc({ ...all, students: all.students.slice(0, 30) });
    const whole = await printed(app, all), single = await printed(app, first);

    const info = run('pdfinfo', [whole]);
    assert.match(info, /^Pages:\s+90$/m);
    assert.match(info, /^Tagged:\s+yes$/m);
    assert.equal(/^Title:\s+(.*)$/m.exec(info)[1], all.name);
    assert.match(run('pdfinfo', ['-meta', whole]), new RegExp(`<rdf:li xml:lang="x-default">${all.name}</rdf:li>[\\s\\S]*<dc:language><rdf:Bag><rdf:li>he<`));
    const raw = fs.readFileSync(whole, 'latin1');
    assert.equal(raw.match(/\/Type \/Catalog/g).length, 1);
    assert.equal(raw.match(/\/Type \/StructTreeRoot/g).length, 1);
    assert.match(raw, /\/Lang \(he\)/);
    assert.doesNotMatch(raw, /\/PageMode/);

    // The single print of the first thirty is the start of the whole, page
    // for page and element for element.
    assert.equal(run('pdftotext', ['-f', '1', '-l', '30', whole, '-']), run('pdftotext', [single, '-']));
    // Up to the parts' prefixes of element ids, which keep them apart.
    const tree = (f) => run('pdfinfo', ['-struct-text', f]).split('\n').filter(Boolean).map((l) => l.replace(/\bp\d+-(?=node)/g, ''));
    const joined = tree(whole), alone = tree(single);
    assert.deepEqual(joined.slice(0, alone.length), alone);
    assert.ok(joined.length > 2.9 * alone.length, `${joined.length} lines for ${alone.length}`);
    const lastPage = run('pdftotext', ['-f', '90', '-l', '90', whole, '-']);
    assert.ok(lastPage.includes([...'תלמיד 90'].reverse().join('')) || lastPage.includes('תלמיד 90') || lastPage.includes('90'), lastPage);

    // A bookmark per student in page order, "name – class" or the name alone.
    const expect = all.students.map((s) => (s.cls ? `${s.name} \u2013 ${s.cls}` : s.name));
    assert.deepEqual(bookmarks(whole), expect);
    assert.deepEqual(bookmarks(single), expect.slice(0, 30));

    // Each face as often as one print embeds it, once per part (at most four).
    const faces = (f) => {
      const counts = {};
      for (const l of run('pdffonts', [f]).split('\n').slice(2).filter(Boolean)) {
        const face = l.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, '');
        counts[face] = (counts[face] || 0) + 1;
      }
      return counts;
    };
    const once = faces(single);
    for (const [f, n] of Object.entries(faces(whole))) assert.ok(n <= 4 * (once[f] || 0), `${f} ${n} times, ${once[f]} in one print`);
  } finally {
    await app.stop();
  }
});
