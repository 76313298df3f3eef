// Cleaning a chosen signature picture, as the editor's picture dialog does,
// in headless Chromium with software drawing: a 12-megapixel phone photo
// (4000 x 3000 JPEG) decoded, downscaled to the 1,200 px it is cleaned at,
// and cleaned (web/editor/scan.js); then, apart, what the dialog adds when
// it opens on a new file: the original kept as a 2,000 px JPEG.
// Run from the repository root: node bench/scan_bench.mjs [rounds]
// Target: decode, downscale and clean under 300 ms.
import { fileURLToPath } from 'node:url';
import { launch } from '../tests/js/browser.mjs';
import { join } from '../tools/join.mjs';

const ROUNDS = Number(process.argv[2] ?? 9);
const scanJs = join(fileURLToPath(new URL('../web/editor/scan.js', import.meta.url)));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const browser = await launch();
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.addScriptTag({ content: scanJs });
  // The photo: beige paper under a light falling off, a shadow, a blue scrawl, grain.
  await page.evaluate(async () => {
    const w = 4000, h = 3000, c = document.createElement('canvas');
    c.width = w; c.height = h;
    const g = c.getContext('2d');
    const bg = g.createRadialGradient(1500, 1000, 200, 2000, 1500, 3000);
    bg.addColorStop(0, '#e9e1cf'); bg.addColorStop(1, '#9d9584');
    g.fillStyle = bg; g.fillRect(0, 0, w, h);
    const sh = g.createLinearGradient(3000, 0, 3300, 0);
    sh.addColorStop(0, 'rgba(0,0,0,0)'); sh.addColorStop(1, 'rgba(20,10,0,.5)');
    g.fillStyle = sh; g.fillRect(3000, 0, 1000, h);
    g.lineCap = 'round'; g.strokeStyle = '#2a3c9a'; g.lineWidth = 18;
    g.beginPath(); g.moveTo(800, 1600); g.bezierCurveTo(1200, 800, 1600, 2200, 2100, 1300); g.bezierCurveTo(2400, 900, 2600, 1900, 2900, 1400); g.stroke();
    const grain = g.createImageData(256, 256);
    for (let i = 0; i < grain.data.length; i += 4) grain.data.set([0, 0, 0, Math.random() * 40], i);
    const tile = document.createElement('canvas'); tile.width = tile.height = 256;
    tile.getContext('2d').putImageData(grain, 0, 0);
    g.fillStyle = g.createPattern(tile, 'repeat'); g.fillRect(0, 0, w, h);
    window.photo = await new Promise((done) => c.toBlob(done, 'image/jpeg', 0.9));
  });
  const rounds = [];
  for (let r = 0; r < ROUNDS; r++) {
    rounds.push(await page.evaluate(async () => {
      const t0 = performance.now();
      const url = URL.createObjectURL(window.photo);
      const img = new Image();
      img.src = url;
      await img.decode();
      const t1 = performance.now();
      const f = 1200 / Math.max(img.naturalWidth, img.naturalHeight);
      const c = document.createElement('canvas');
      c.width = Math.round(img.naturalWidth * f); c.height = Math.round(img.naturalHeight * f);
      const g = c.getContext('2d', { willReadFrequently: true });
      g.fillStyle = '#fff'; g.fillRect(0, 0, c.width, c.height);
      g.imageSmoothingQuality = 'high';
      g.drawImage(img, 0, 0, c.width, c.height);
      const px = g.getImageData(0, 0, c.width, c.height);
      const t2 = performance.now();
      const out = cleanScan(px, 30); // eslint-disable-line no-undef
      const t3 = performance.now();
      if (!inkBox(out, null, 8)) throw new Error('no ink found'); // eslint-disable-line no-undef
      const k = document.createElement('canvas');
      k.width = 2000; k.height = 1500;
      const kg = k.getContext('2d');
      kg.fillStyle = '#fff'; kg.fillRect(0, 0, 2000, 1500);
      kg.drawImage(img, 0, 0, 2000, 1500);
      const kept = k.toDataURL('image/jpeg', 0.9).length;
      const t4 = performance.now();
      URL.revokeObjectURL(url);
      return { decode: t1 - t0, downscale: t2 - t1, clean: t3 - t2, total: t3 - t0, keep: t4 - t3, kept };
    }));
  }
  const cols = ['decode', 'downscale', 'clean', 'total', 'keep'];
  console.log(`12-megapixel photo, ${ROUNDS} rounds, medians (ms):`);
  for (const c of cols) console.log(`  ${c.padEnd(10)} ${median(rounds.map((x) => x[c])).toFixed(1)}`);
  console.log(`  kept original: ${(rounds[0].kept / 1024).toFixed(0)} KiB as a data address`);
} finally {
  await browser.close();
}
