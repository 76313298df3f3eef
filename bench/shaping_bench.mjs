// Chromium alone on a bare page: 300 A4 pages of the same number of words
// and letters, Hebrew in Frank Ruhl Libre against Arabic in Noto Naskh
// Arabic (the faces of a classic report), loaded from the font packages,
// printed headless (tagged, as the program's prints are). What the Arabic
// one takes more is Chromium's own shaping and printing of Arabic text.
// Usage: node bench/shaping_bench.mjs [repeats]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { chromium } from 'playwright-core';
import { systemChromium } from '../tests/integration/lib.mjs';

const REPEATS = Number(process.argv[2] ?? 5);
const FONTS = path.resolve('node_modules/@fontsource');
const HE = ['תלמיד', 'מצטיין', 'בכיתה', 'השנה', 'הזאת', 'ומראה', 'יחס', 'טוב', 'לחבריו', 'ולמוריו'];
const AR = ['طالب', 'متميز', 'في', 'الصف', 'هذا', 'العام', 'ويظهر', 'احتراما', 'لزملائه', 'ومعلميه'];
const face = (family, file, sub, w) => `@font-face{font-family:'${family}';font-weight:${w};src:url(file://${FONTS}/${file}/files/${file}-${sub}-${w}-normal.woff2) format('woff2')}`;
function html(words, family, file, sub) {
  // Ten words of each language with about the same letters (48 and 49),
  // 12 to a line, 40 lines and a heading on each page.
  const page = Array.from({ length: 40 }, (_, l) => `<p>${Array.from({ length: 12 }, (_, w) => words[(l + w) % 10]).join(' ')}</p>`).join('');
  return `<!doctype html><html dir="rtl"><head><meta charset="utf-8"><style>${face(family, file, sub, 400)}${face(family, file, sub, 700)}
@page{size:A4;margin:0}body{margin:0;font-family:'${family}';font-size:11pt}.pg{width:210mm;height:297mm;overflow:hidden;padding:15mm;box-sizing:border-box;break-after:page}
h1{font-weight:700;font-size:20pt}p{margin:0 0 2mm}</style></head><body>` +
    Array.from({ length: 300 }, (_, i) => `<div class="pg"><h1>${words[i % 10]} ${words[(i + 3) % 10]}</h1>${page}</div>`).join('') + '</body></html>';
}
const letters = (ws) => ws.join('').length;
console.error(`letters of the ten words: Hebrew ${letters(HE)}, Arabic ${letters(AR)}`);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-shaping-'));
const files = { he: path.join(work, 'he.html'), ar: path.join(work, 'ar.html') };
fs.writeFileSync(files.he, html(HE, 'Frank Ruhl Libre', 'frank-ruhl-libre', 'hebrew'));
fs.writeFileSync(files.ar, html(AR, 'Noto Naskh Arabic', 'noto-naskh-arabic', 'arabic'));
const browser = await chromium.launch({ executablePath: systemChromium(), args: process.getuid?.() === 0 ? ['--no-sandbox'] : [] });
const t = { he: [], ar: [] }, size = {};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  for (let i = 0; i <= REPEATS; i++) {
    for (const lang of i % 2 ? ['ar', 'he'] : ['he', 'ar']) {
      const page = await browser.newPage();
      await page.goto('file://' + files[lang]);
      await page.evaluate(() => document.fonts.ready);
      const a = performance.now();
      const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true, tagged: true });
      if (i) t[lang].push(performance.now() - a);
      size[lang] = pdf.length;
      await page.close();
    }
  }
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`Median of ${REPEATS} runs; ${os.cpus().length} CPUs`);
console.log('| 300 bare pages | print (ms) | PDF size (KB) |');
console.log('|---|---:|---:|');
for (const lang of ['he', 'ar']) console.log(`| ${lang === 'he' ? 'Hebrew, Frank Ruhl Libre' : 'Arabic, Noto Naskh Arabic'} | ${median(t[lang]).toFixed(0)} | ${(size[lang] / 1024).toFixed(0)} |`);
console.log(`Arabic print against Hebrew: ${(100 * (median(t.ar) / median(t.he) - 1)).toFixed(1)} %`);
