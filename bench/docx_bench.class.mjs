// 300-student classes with the program's logo (pictures/logo.png, 30 KB), certificates and a
// report of 30 subjects, through the editor's route (Word.prepare and Word.describe in
// headless Chromium), then makeDocx (build/bench/docx_bench, 10 runs) and LibreOffice
// saving the same document as .docx: time, size and LibreOffice's page count.
// Usage: node bench/docx_bench.class.mjs [build folder]
import { launch } from '../tests/js/browser.mjs';
import { coreSource, loadCore } from '../tests/js/core-loader.mjs';
import { join } from '../tools/join.mjs';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
const ROOT = path.join(path.dirname(new URL(import.meta.url).pathname), '..');
const BUILD = process.argv[2] ?? 'build';
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-docx-class-'));
const Core = loadCore();
const logo = 'data:image/png;base64,' + fs.readFileSync(path.join(ROOT, 'pictures', 'logo.png')).toString('base64');
const b = await launch(); const page = await b.newPage();
const wordSrc = join(path.join(ROOT, 'web', 'word.js'));
for (const preset of ['excel', 'report']) {
  const d = Core.sample(preset); d.logo = logo;
  if (preset === 'report') d.subjects = Array.from({ length: 30 }, (_, i) => ({ id: 'x' + i, name: 'מקצוע ' + (i + 1) }));
  d.students = Array.from({ length: 300 }, (_, i) => ({ id: 's' + i, name: 'תלמיד ' + (i + 1), cls: 'ג׳1',
    grades: Object.fromEntries((d.subjects || []).map((s, k) => [s.id, ['מצוין', 'טוב מאוד', 'טוב'][(i + k) % 3]])), note: preset === 'report' ? 'המשך כך, {שם}!' : '' }));
  await page.setContent('<!DOCTYPE html><html dir="rtl"><head></head><body></body></html>');
  await page.addScriptTag({ content: coreSource() }); await page.addScriptTag({ content: wordSrc });
  const t0 = Date.now();
  const desc = await page.evaluate(async (job) => Word.describe(await Word.prepare(job)), { doc: d, only: null, now: Date.UTC(2026, 0, 5) });
  const prep = Date.now() - t0;
  const json = JSON.stringify(desc);
  fs.writeFileSync(`${out}/${preset}.json`, json);
  const r = JSON.parse(execFileSync(path.join(BUILD, 'bench', 'docx_bench'), [`${out}/${preset}.json`, '10', `${out}/${preset}.docx`], { encoding: 'utf8' }));
  fs.mkdirSync(`${out}/lo`, { recursive: true });
  const t1 = Date.now();
  execFileSync('soffice', [`-env:UserInstallation=file://${out}/loprof`, '--headless', '--convert-to', 'docx:MS Word 2007 XML', '--outdir', `${out}/lo`, `${out}/${preset}.docx`], { stdio: 'ignore' });
  const lo = Date.now() - t1;
  execFileSync('soffice', [`-env:UserInstallation=file://${out}/loprof`, '--headless', '--convert-to', 'pdf', '--outdir', out, `${out}/${preset}.docx`], { stdio: 'ignore' });
  const pages = /Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [`${out}/${preset}.pdf`], { encoding: 'utf8' }))[1];
  console.log(JSON.stringify({ preset, prepareAndDescribeMs: prep, requestKB: Math.round(json.length / 1024), makeDocxMedianMs: r.median, readMs: r.read, docxKB: Math.round(r.bytes / 1024), libreOfficeSavedKB: Math.round(fs.statSync(`${out}/lo/${preset}.docx`).size / 1024), libreOfficeSaveMs: lo, pagesInLibreOffice: Number(pages) }));
}
await b.close();
await fs.promises.rm(out, { recursive: true, force: true });
