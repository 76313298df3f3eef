// The structure of the PDFs the program makes, read with poppler: the class
// PDF and a per-student PDF through the real program and the real
// Chromium, their tags in order (heading, paragraphs, figures, the report's
// table), the figures' alternative texts, the texts in reading order, the
// language, the title and the XMP metadata.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { test } from 'node:test';
import { loadCore } from '../js/core-loader.mjs';
import { headlessTo, makeRoot, setBrowser, sleep, startApp, systemChromium } from './lib.mjs';

const Core = loadCore();
const CHROMIUM = systemChromium();
const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const poppler = (args) => execFileSync('pdfinfo', args, { encoding: 'utf8' });
const pdftotext = (file) => execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });

/** A certificate of two students with a logo, a seal, a stamp and two signers (one without a role, both signed). */
function certificate() {
  const d = Core.sample('excel');
  d.title = 'תעודת הצטיינות';
  d.inst = 'בית ספר אלון';
  d.logo = PIXEL;
  d.stamp = PIXEL;
  d.seal = true;
  d.sigs = [{ name: 'רות כהן', role: 'המנהלת', pic: PIXEL }, { name: 'דן לוי', role: '', pic: PIXEL }];
  d.students = [{ ...d.students[0], id: 'a', name: 'נועה ברק', gender: 'f' }, { ...d.students[0], id: 'b', name: 'יואב פרץ', gender: 'm' }];
  return Core.doc(d);
}

/** The struct-text outline as [indent, line] pairs. */
const outline = (file) => poppler(['-struct-text', file]).split('\n').filter(Boolean);
/** The structure elements' types in order. */
const tags = (file) => poppler(['-struct', file]).split('\n').map((l) => l.trim().split(/[ :]/)[0]).filter((t) => /^[A-Z]/.test(t));

/** The /ActualText and /Alt strings of a PDF written by the program (uncompressed dictionaries), decoded, in file order. */
function strings(file, key) {
  const text = fs.readFileSync(file, 'latin1');
  return [...text.matchAll(new RegExp('/' + key + ' <FEFF([0-9A-F]*)>', 'g'))].map((m) => {
    const b = Buffer.from(m[1], 'hex');
    return b.swap16().toString('utf16le');
  });
}

async function makeApp() {
  const root = makeRoot();
  setBrowser(root, headlessTo(CHROMIUM));
  return startApp({ root });
}

test('the class PDF has a heading, paragraphs and figures with their texts in reading order, a title and XMP', { skip: !CHROMIUM && 'no Chromium' }, async () => {
  const app = await makeApp();
  try {
    const doc = certificate();
    const r = await app.api('/api/pdf', JSON.stringify({ name: 'class', data: { doc, only: null }, parts: [] }), { timeout: 120000 });
    assert.equal(r.status, 200, r.text);
    const file = JSON.parse(r.text).path;
    const info = poppler([file]);
    assert.match(info, /^Title:\s+תעודת הצטיינות$/m);
    assert.match(info, /^Tagged:\s+yes$/m);
    assert.match(info, /^Metadata Stream:\s+yes$/m);
    const meta = poppler(['-meta', file]);
    assert.match(meta, /<dc:title><rdf:Alt><rdf:li xml:lang="x-default">תעודת הצטיינות<\/rdf:li>/);
    assert.match(meta, /<dc:language><rdf:Bag><rdf:li>he<\/rdf:li>/);
    assert.match(meta, /<pdf:Producer>[^<]+<\/pdf:Producer>/);
    assert.match(meta, /<xmp:CreateDate>\d{4}-\d\d-\d\dT/);
    assert.match(fs.readFileSync(file, 'latin1'), /\/DisplayDocTitle true/);

    const order = tags(file).filter((t) => /^(H1|P|Figure|Table)$/.test(t));
    const page = order.slice(0, order.length / 2);
    assert.deepEqual(order.slice(order.length / 2), page, 'both pages alike');
    // Logo, institution, title, lead, name, body; the first signer's picture,
    // the stamp on its line, name and role; the seal, the date and its
    // label; the second signer's picture and name; the credit.
    assert.deepEqual(page, ['Figure', 'P', 'H1', 'P', 'P', 'P', 'Figure', 'Figure', 'P', 'P', 'Figure', 'P', 'P', 'Figure', 'P', 'P']);
    const alts = strings(file, 'Alt');
    assert.deepEqual(alts.slice(0, 5), ['סמל בית ספר אלון', 'חתימת המנהלת', 'חותמת בית ספר אלון', 'חותם התעודה', 'חתימה']);

    // Every heading and paragraph reads in logical order; poppler shows the
    // marked content in drawing order, so the reading order is in ActualText.
    const actual = strings(file, 'ActualText');
    assert.equal(actual.length, order.length);
    assert.deepEqual(actual.slice(0, 6), ['סמל בית ספר אלון', 'בית ספר אלון', 'תעודת הצטיינות', Core.resolveGender(doc.lead, 'f'), 'נועה ברק', Core.resolveGender(doc.body, 'f').replace(/\s+/g, ' ').trim()]);
    assert.ok(actual.includes('יואב פרץ') && actual.includes('רות כהן') && actual.includes('המנהלת'));
  } finally {
    await app.stop();
  }
});

test('a report keeps its grade table, and each student\'s own PDF keeps its page\'s structure, language and a title of its own', { skip: !CHROMIUM && 'no Chromium' }, async () => {
  const app = await makeApp();
  try {
    const d = Core.sample('report');
    d.students = d.students.slice(0, 2);
    const doc = Core.doc(d);
    const names = doc.students.map((s) => s.name);
    const r = await app.api('/api/perpdf', JSON.stringify({
      name: doc.title, data: { doc, only: null }, names, classes: doc.students.map((s) => s.cls),
    }));
    assert.equal(r.status, 200, r.text);
    const { id, folder } = JSON.parse(r.text);
    let s;
    for (const end = Date.now() + 120000; Date.now() < end; await sleep(50)) {
      s = JSON.parse((await app.api('/api/perpdfstate', JSON.stringify({ id }))).text);
      if (!['print', 'write'].includes(s.state)) break;
    }
    assert.equal(s.state, 'done', s.error);
    const file = path.join(folder, names[1] + '.pdf');
    const info = poppler([file]);
    assert.equal(/^Title:\s+(.*)$/m.exec(info)[1], `${doc.title} \u2013 ${names[1]}`);
    assert.match(info, /^Tagged:\s+yes$/m);
    assert.match(info, /^Pages:\s+1$/m);
    assert.match(poppler(['-meta', file]), new RegExp(`<rdf:li xml:lang="x-default">${doc.title} \u2013 ${names[1]}</rdf:li>`));
    const raw = fs.readFileSync(file, 'latin1');
    assert.match(raw, /\/Lang \(he\)/);
    assert.match(raw, /\/DisplayDocTitle true/);
    assert.match(raw, /\/MarkInfo <<\/Type \/MarkInfo \/Marked true>>/);
    const t = tags(file);
    assert.equal(t[0], 'Document');
    assert.ok(t.includes('H1') && t.includes('Table') && t.includes('TH') && t.includes('TD'), t.join(' '));
    const actual = strings(file, 'ActualText');
    assert.ok(actual.includes(doc.title) && actual.some((a) => a.includes(names[1])), actual.join(' | '));
    assert.ok(!actual.some((a) => a.includes(names[0])), 'the other student\'s page is not in it');
    // The text inside the structure is this page's alone.
    const text = outline(file).join('\n');
    assert.ok(!text.includes([...names[0]].reverse().join('')), 'no text of the other page');
  } finally {
    await app.stop();
  }
});

/** Each page's content stream of a PDF written by the program (uncompressed dictionaries), decoded. */
function contents(file) {
  const raw = fs.readFileSync(file);
  const text = raw.toString('latin1');
  return [...text.matchAll(/\/Type \/Page\b[^]*?\/Contents (\d+) 0 R/g)].map((m) => {
    const head = new RegExp(`(?:^|\\n)${m[1]} 0 obj\\s*<<([^]*?)>>\\s*stream\\r?\\n`).exec(text);
    const length = Number(/\/Length (\d+)/.exec(head[1])[1]);
    const at = head.index + head[0].length;
    return zlib.inflateSync(raw.subarray(at, at + length)).toString('latin1');
  });
}

const TOKEN = /%[^\r\n]*|\((?:\\[^]|[^\\()])*\)|<<|>>|<[0-9A-Fa-f\s]*>|\[|\]|\/[^\s/[\]()<>{}%]*|[^\s/[\]()<>{}%]+/g;
const DRAWING = new Set(['S', 's', 'f', 'F', 'f*', 'B', 'B*', 'b', 'b*', 'Tj', 'TJ', "'", '"', 'Do', 'sh']);

/** The drawing operators outside marked content, and whether every artifact mark closes at the q/BT nesting it opened at. */
function scan(content) {
  let marks = 0, level = 0, outside = 0, unbalanced = 0, artifacts = 0;
  const open = [];
  const tokens = content.match(TOKEN) ?? [];
  tokens.forEach((t, i) => {
    if (t === 'BDC' || t === 'BMC') {
      marks++;
      open.push(t === 'BMC' && tokens[i - 1] === '/Artifact' ? { level, low: level } : null);
      if (open.at(-1)) artifacts++;
    } else if (t === 'EMC') {
      marks--;
      const a = open.pop();
      if (a && (a.level !== level || a.low < a.level)) unbalanced++;
    } else if (t === 'q' || t === 'BT') {
      level++;
    } else if (t === 'Q' || t === 'ET') {
      level--;
      for (const a of open) if (a) a.low = Math.min(a.low, level);
    } else if (DRAWING.has(t) && marks === 0) {
      outside++;
    }
  });
  return { outside, unbalanced, artifacts };
}

test('the frame and ornaments become artifacts: no drawing outside marked content, the same text and structure; one student\'s PDF carries the name in its title', { skip: !CHROMIUM && 'no Chromium' }, async () => {
  const root = makeRoot();
  const kept = path.join(root, 'printed.pdf');
  // Headless runs go to Chromium, and its print is kept as it was before finishing.
  setBrowser(root, `case " $* " in *" --headless=new "*) '${CHROMIUM}' "$@"; for a in "$@"; do case "$a" in --print-to-pdf=*) cp "\${a#--print-to-pdf=}" '${kept}';; esac; done; exit 0;; esac`);
  const app = await startApp({ root });
  try {
    const doc = Core.doc({ ...certificate(), frame: 'ornate' });
    const r = await app.api('/api/pdf', JSON.stringify({ name: 'class', data: { doc, only: null }, parts: [] }), { timeout: 120000 });
    assert.equal(r.status, 200, r.text);
    const file = JSON.parse(r.text).path;
    const before = contents(kept).map(scan);
    assert.ok(before.every((p) => p.outside > 0), 'the browser leaves the frame unmarked');
    const after = contents(file).map(scan);
    assert.equal(after.length, 2);
    for (const p of after) {
      assert.equal(p.outside, 0);
      assert.equal(p.unbalanced, 0);
      assert.ok(p.artifacts > 0);
    }
    assert.equal(pdftotext(file), pdftotext(kept));
    assert.equal(poppler(['-struct-text', file]), poppler(['-struct-text', kept]));

    const one = doc.students[1];
    const r1 = await app.api('/api/pdf', JSON.stringify({ name: 'one', data: { doc, only: one.id }, parts: [] }), { timeout: 120000 });
    assert.equal(r1.status, 200, r1.text);
    const single = JSON.parse(r1.text).path;
    const info = poppler([single]);
    assert.match(info, /^Pages:\s+1$/m);
    assert.equal(/^Title:\s+(.*)$/m.exec(info)[1], `${doc.title} \u2013 ${one.name}`);
  } finally {
    await app.stop();
  }
});
