// The Word file against the program's own PDF of the same document, through
// the real program: for every preset in both orientations, and for the
// extremes the page fitting handles (texts at their limits in every frame,
// 30 subjects with a full note and three signers), the editor's page
// prepares and describes the job (Word.prepare, Word.describe) and the
// program writes the .docx and prints the PDF. LibreOffice's PDF of the
// .docx must have the print's pages, one a student, in its size and
// orientation, and each student's page must hold their name, every subject
// and every signer. One browser serves every case and LibreOffice starts
// once for all the files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launch } from '../js/browser.mjs';
import { loadCore } from '../js/core-loader.mjs';
import { fullCert, fullReport } from '../js/extremes.mjs';
import { cannot, headlessTo, hostPath, rootWith, setBrowser, startApp, systemChromium } from './lib.mjs';

const Core = loadCore();
const CHROMIUM = systemChromium();
const NOW = Date.UTC(2026, 2, 16, 9);

/** Students of the sample named apart, so that each page is told by its name. */
function sample(preset, orient) {
  const d = Core.sample(preset);
  d.orient = orient;
  d.students.forEach((s, i) => { s.name = `${s.name} ${['א', 'ב', 'ג', 'ד'][i]}`; });
  return d;
}

/** The extremes, each named by what it holds. */
function extremes() {
  const frames = Object.keys(Core.FRAMES);
  const certs = frames.map((frame, i) => {
    const orient = i % 2 ? 'port' : 'land';
    const d = fullCert({ frame, orient, theme: Object.keys(Core.THEMES)[i % Object.keys(Core.THEMES).length] });
    d.students = [d.students[0], { id: 's2', name: d.students[0].name.slice(0, 40) + ' שני', cls: 'ד׳2' }];
    return [`every text at its limit, ${frame} frame, ${orient}`, d];
  });
  const reports = ['port', 'land'].map((orient) =>
    [`30 subjects, a full note and three signers, ${orient}`, fullReport({ orient, frame: orient === 'land' ? 'band' : 'classic' }, 3)]);
  return [...certs, ...reports];
}

const CASES = [
  ...Object.keys(Core.PRESETS).flatMap((preset) => ['land', 'port'].map((o) => [`${preset}, ${o}`, sample(preset, o)])),
  ...extremes(),
].map(([name, d]) => ({ name, doc: Core.doc(d) }));

const run = (tool, ...args) => execFileSync(tool, args, { encoding: 'utf8', maxBuffer: 1 << 26 });

/** Page sizes in whole points, one "w x h" a page. */
function pageSizes(file) {
  return [...run('pdfinfo', '-f', '1', '-l', '9999', file).matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)]
    .map((m) => `${Math.round(Number(m[1]))} x ${Math.round(Number(m[2]))}`);
}

/** One page's text with bidi controls out and every run of white space one space. */
function pageText(file, n) {
  return run('pdftotext', '-f', String(n), '-l', String(n), file, '-').replace(/[\u200e\u200f\u202a-\u202e]/g, '').replace(/\s+/g, ' ');
}
const spaced = (t) => t.replace(/\s+/g, ' ').trim();

/** What a student's page must show: the name, every named subject, every signer's name and role. */
function wanted(d, st) {
  const out = [st.name];
  if (d.kind === 'report') out.push(...d.subjects.filter((s) => s.name).map((s) => s.name));
  for (const g of d.sigs) out.push(...[g.name, g.role].filter(Boolean));
  return out.map(spaced);
}

describe('the Word file has the printed pages', { skip: cannot.realBrowser || (CHROMIUM ? false : 'no Chromium on this system') }, () => {
  let app, browser, work;
  const made = [];  // {word, print}: LibreOffice's PDF of the .docx, the program's PDF

  before(async () => {
    const root = rootWith();
    setBrowser(root, headlessTo(CHROMIUM));
    app = await startApp({ root });
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-wordpages-'));
    browser = await launch();
    const page = await browser.newPage();
    await page.goto(`http://${app.host}/`);
    await page.waitForFunction(() => typeof Word === 'object' && typeof Core === 'object');
    const copies = [];
    for (const [i, c] of CASES.entries()) {
      const job = { doc: c.doc, only: null, now: NOW };
      const desc = await page.evaluate((j) => Word.prepare(j).then(Word.describe), job);
      const w = await app.api('/api/docx', JSON.stringify({ name: `w${i}`, doc: desc }), { timeout: 60000 });
      assert.equal(w.status, 200, `${c.name}: ${w.text}`);
      const p = await app.api('/api/pdf', JSON.stringify({ name: `p${i}`, data: job, parts: [] }), { timeout: 120000 });
      assert.equal(p.status, 200, `${c.name}: ${p.text}`);
      const copy = path.join(work, `w${i}.docx`);
      fs.copyFileSync(hostPath(JSON.parse(w.text).path), copy);
      copies.push(copy);
      made.push({ word: copy.replace(/\.docx$/, '.pdf'), print: hostPath(JSON.parse(p.text).path) });
    }
    execFileSync('soffice', [`-env:UserInstallation=file://${work}/lo`, '--headless', '--convert-to', 'pdf', '--outdir', work, ...copies],
      { stdio: 'ignore', timeout: 600000 });
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  for (const [i, c] of CASES.entries()) {
    test(c.name, () => {
      const { word, print } = made[i];
      assert.ok(fs.existsSync(word), 'LibreOffice read the file');
      const students = Core.people(c.doc, null);
      const printed = pageSizes(print);
      assert.equal(printed.length, students.length, 'the print: one page a student');
      assert.deepEqual(pageSizes(word), printed, 'as many pages as the print, each in its size and orientation');
      students.forEach((st, n) => {
        const text = pageText(word, n + 1);
        for (const t of wanted(c.doc, st)) assert.ok(text.includes(t), `page ${n + 1} shows "${t}"`);
      });
    });
  }
});
