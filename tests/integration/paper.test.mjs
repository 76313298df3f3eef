// Printing on pre-printed paper, through the real program and the real
// Chromium: a paper profile's shift moves every word of the PDF by as much,
// the text-only setting leaves the words where they were and draws no
// frame, paper colour or picture, and every PDF asks to print at actual size.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { test } from 'node:test';
import { loadCore } from '../js/core-loader.mjs';
import { headlessTo, makeRoot, setBrowser, startApp, systemChromium } from './lib.mjs';

const Core = loadCore();
const CHROMIUM = systemChromium();
const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const PT_PER_MM = 72 / 25.4;

/** A landscape certificate with a logo, a stamp, a seal and a signer with a picture, the classic frame. */
function certificate(extra) {
  const d = Core.sample('excel');
  Object.assign(d, { inst: 'בית ספר אלון', logo: PIXEL, stamp: PIXEL, seal: true, frame: 'classic', orient: 'land' });
  d.sigs = [{ name: 'רות כהן', role: 'המנהלת', pic: PIXEL }];
  d.students = [{ ...d.students[0], id: 'a', name: 'נועה ברק', gender: 'f' }];
  return Core.doc({ ...d, ...extra });
}

/** The words of the PDF's first page with their boxes in points. */
function words(file) {
  const html = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', file, '-'], { encoding: 'utf8' });
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map((m) => ({ x: Number(m[1]), y: Number(m[2]), x2: Number(m[3]), y2: Number(m[4]), t: m[5] }));
}

/** The first page as a grey picture at 72 dpi (one pixel a point): {w, h, at(xmm, ymm)}. */
function grey(file) {
  const buf = execFileSync('pdftoppm', ['-gray', '-r', '72', '-f', '1', '-l', '1', file]);
  const head = buf.toString('latin1', 0, 40).match(/^P5\s+(\d+)\s+(\d+)\s+255\s/);
  const w = Number(head[1]), off = head[0].length;
  return { at: (xmm, ymm) => buf[off + Math.round(ymm * PT_PER_MM) * w + Math.round(xmm * PT_PER_MM)] };
}

test('a paper profile moves every word, text only keeps them and draws no frame or picture, every PDF prints at actual size',
  { skip: !CHROMIUM && 'no Chromium' }, async () => {
    const root = makeRoot();
    setBrowser(root, headlessTo(CHROMIUM));
    const app = await startApp({ root });
    try {
      const pdf = async (name, data) => {
        const r = await app.api('/api/pdf', JSON.stringify({ name, data: { only: null, ...data }, parts: [] }), { timeout: 120000 });
        assert.equal(r.status, 200, r.text);
        return JSON.parse(r.text).path;
      };
      const plain = await pdf('plain', { doc: certificate() });
      const moved = await pdf('moved', { doc: certificate(), paper: { x: 3, y: -2, scale: 100 } });
      const textOnly = await pdf('textonly', { doc: certificate({ textOnly: true }) });

      for (const file of [plain, moved, textOnly]) {
        assert.match(fs.readFileSync(file, 'latin1'), /\/ViewerPreferences <<[^>]*\/PrintScaling \/None/, file);
      }

      const before = words(plain), after = words(moved);
      assert.ok(before.length > 10, 'the page has its words');
      assert.deepEqual(after.map((w) => w.t), before.map((w) => w.t));
      for (let i = 0; i < before.length; i++) {
        const a = before[i], b = after[i];
        for (const [k, mm] of [['x', 3], ['x2', 3], ['y', -2], ['y2', -2]]) {
          assert.ok(Math.abs(b[k] - a[k] - mm * PT_PER_MM) < 0.1, `${a.t} ${k}: ${a[k]} -> ${b[k]}`);
        }
      }

      // The same words in the same places; no picture at all.
      const kept = words(textOnly);
      assert.deepEqual(kept.map((w) => w.t), before.map((w) => w.t));
      kept.forEach((w, i) => assert.ok(Math.abs(w.x - before[i].x) < 0.1 && Math.abs(w.y - before[i].y) < 0.1, w.t));
      const images = (file) => execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).trim().split('\n').length - 2;
      assert.ok(images(plain) > 0, 'the whole page has its pictures');
      assert.equal(images(textOnly), 0);
      // The classic frame's double border lies 9 to 11.2 mm in from the
      // sheet's edge; the paper colour fills the page around the texts.
      const whole = grey(plain), bare = grey(textOnly);
      const frameAt = [[60, 10], [150, 10.5], [10, 100], [287, 120]];
      assert.ok(frameAt.some(([x, y]) => whole.at(x, y) < 200), 'the whole page draws its frame');
      for (const [x, y] of [...frameAt, [20, 100]]) assert.equal(bare.at(x, y), 255, `white at ${x},${y} mm`);
      assert.ok(whole.at(20, 100) < 255, 'the whole page has its paper colour');
    } finally {
      await app.stop();
    }
  });
