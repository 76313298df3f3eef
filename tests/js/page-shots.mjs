// Pixel hashes of the sample documents' pages as headless Chromium draws
// and fits them, for checking that pages which fit come out exactly as they
// always have. `node tests/js/page-shots.mjs` rewrites the fixture from the
// current web/core.js: run it only from a state whose pages are the
// reference. The same sources and the same Chromium give the same file.
import { writeFileSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { launch, newPage, showKit } from './browser.mjs';
import { loadCore } from './core-loader.mjs';

export const SHOTS_PATH = fileURLToPath(new URL('./fixtures/sample-pages.json', import.meta.url));
/** The command that records the fixture again, from the repository's root. */
export const RECORD_SHOTS = 'node tests/js/page-shots.mjs';
const NOW = new Date(2026, 0, 9, 12).getTime();

/** Every sample document in both orientations, and the excellence certificate in every frame. */
export function sampleJobs(Core) {
  const jobs = [];
  const fixed = (d) => {
    // Ids and the year line are made afresh by `sample`; pin them so the
    // markup is the same on every run.
    d.id = 'doc';
    d.students.forEach((s, i) => { s.id = 'st' + i; });
    d.subjects.forEach((s, i) => {
      const id = 'sub' + i;
      for (const st of d.students) {
        if (s.id in st.grades) { st.grades[id] = st.grades[s.id]; delete st.grades[s.id]; }
      }
      s.id = id;
    });
    if (d.kind === 'report') d.year = 'שנת הלימודים תשפ״ו';
    return d;
  };
  for (const key of Object.keys(Core.PRESETS)) {
    for (const orient of ['land', 'port']) {
      jobs.push({ key: key + ' ' + orient, job: { doc: { ...fixed(Core.sample(key)), orient }, now: NOW } });
    }
  }
  for (const frame of Object.keys(Core.FRAMES)) {
    for (const orient of ['land', 'port']) {
      jobs.push({ key: 'excel ' + frame + ' ' + orient, job: { doc: { ...fixed(Core.sample('excel')), frame, orient }, now: NOW } });
    }
  }
  return jobs;
}

/**
 * A 64-bit hash of each page's pixels (RGBA, one device pixel per CSS
 * pixel) in the page `page` now shows.
 */
export async function pageHashes(page) {
  const count = await page.locator('.pg').count();
  const shots = [];
  for (let i = 0; i < count; i++) shots.push((await page.locator('.pg').nth(i).screenshot({ scale: 'css' })).toString('base64'));
  return page.evaluate(async (srcs) => {
    const out = [];
    for (const src of srcs) {
      const img = new Image();
      img.src = 'data:image/png;base64,' + src;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const px = g.getImageData(0, 0, c.width, c.height).data;
      // Two 32-bit FNV-1a sums with different seeds (the page has no
      // secure context, so no crypto.subtle).
      const w = new Uint32Array(px.buffer);
      let a = 0x811c9dc5, b = 0x01000193 ^ 0x5bd1e995;
      for (let i = 0; i < w.length; i++) {
        a = Math.imul(a ^ w[i], 0x01000193) >>> 0;
        b = Math.imul(b ^ w[i], 0x5bd1e995) >>> 0;
      }
      out.push(img.width + 'x' + img.height + ':' + a.toString(16).padStart(8, '0') + b.toString(16).padStart(8, '0'));
    }
    return out;
  }, shots);
}

/** The viewport that shows a page of the orientation at its true size. */
export function viewport(orient) {
  return orient === 'land' ? { width: 1123, height: 794 } : { width: 794, height: 1123 };
}

export function readShots() {
  return JSON.parse(readFileSync(SHOTS_PATH, 'utf8'));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const Core = loadCore();
  const browser = await launch();
  const page = await newPage(browser);
  const pages = {};
  for (const { key, job } of sampleJobs(Core)) {
    await page.setViewportSize(viewport(job.doc.orient));
    await showKit(page, job);
    pages[key] = await pageHashes(page);
  }
  writeFileSync(SHOTS_PATH, JSON.stringify({ browser: browser.version(), pages }, null, 1) + '\n');
  await browser.close();
}
