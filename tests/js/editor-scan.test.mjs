// The scan cleaning of signature and stamp pictures (web/editor/scan.js), in
// Node over synthetic scans drawn here, so that where the ink lies is known:
// paper under uneven light, a shadow, grey and beige paper, blue, black and
// faint ink, a purple stamp, a photo turned a quarter.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadEditorPart } from './editor-loader.mjs';

const { cleanScan, inkBox, turnImage } = loadEditorPart('scan', {});

const W = 640, H = 420;

/** Distance from (x, y) to the segment a-b. */
function segDist(x, y, [ax, ay], [bx, by]) {
  const dx = bx - ax, dy = by - ay;
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy || 1)));
  return Math.hypot(x - ax - t * dx, y - ay - t * dy);
}

// Ink shapes: each gives the distance from a pixel to its stroke's middle line.
const scrawl = (x, y) => {
  const pts = [[140, 260], [200, 150], [260, 280], [330, 140], [390, 270], [460, 170], [500, 240]];
  let d = Infinity;
  for (let i = 1; i < pts.length; i++) d = Math.min(d, segDist(x, y, pts[i - 1], pts[i]));
  return d;
};
const ring = (x, y) => Math.min(Math.abs(Math.hypot(x - 320, y - 210) - 150), Math.abs(Math.hypot(x - 320, y - 210) - 110),
  segDist(x, y, [250, 210], [390, 210]));

/**
 * A scan: paper(x, y) an [r, g, b] of the paper's light there, `ink` an
 * [r, g, b] the ink lets through (of 255), drawn `width` px wide along
 * `shape`; grain of +-`grain`. Also the ink's cover, 0..1 per pixel.
 */
function scan({ paper, ink, shape, width = 9, grain = 6 }) {
  const data = new Uint8ClampedArray(W * H * 4), cover = new Float32Array(W * H);
  let seed = 11;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const i = y * W + x;
      const c = Math.max(0, Math.min(1, width / 2 + 0.5 - shape(x, y)));
      cover[i] = c;
      const p = paper(x, y);
      for (let k = 0; k < 3; k++) {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        data[i * 4 + k] = p[k] * (1 - c * (1 - ink[k] / 255)) + ((seed >> 8) % (2 * grain + 1)) - grain;
      }
      data[i * 4 + 3] = 255;
    }
  }
  return { img: { width: W, height: H, data }, cover };
}

const smooth = (e0, e1, v) => { const t = Math.max(0, Math.min(1, (v - e0) / (e1 - e0))); return t * t * (3 - 2 * t); };
const tint = (rgb, f) => rgb.map((c) => c * f);
// Light falling off from one corner to the other.
const uneven = (rgb) => (x, y) => tint(rgb, 1 - 0.3 * (x / W + y / H) / 2);
// A shadow over the right fifth of the page, with a soft edge (a phone held over it).
const SHADOW = [540, 640];
const shadowed = (rgb) => (x, y) => tint(rgb, 1 - 0.5 * smooth(510, 550, x));

function hue([r, g, b]) {
  const mx = Math.max(r, g, b), mn = Math.min(r, g, b), d = mx - mn || 1;
  const h = mx === r ? (g - b) / d : mx === g ? 2 + (b - r) / d : 4 + (r - g) / d;
  return (h * 60 + 360) % 360;
}

/** What became of the ink and the paper: the share of the ink's core kept, the opaque pixels far from ink and in the shadow, the ink's mean colour. */
function judge(out, cover) {
  let core = 0, kept = 0, stray = 0, inShadow = 0;
  const sum = [0, 0, 0];
  const near = new Uint8Array(W * H);
  for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) {
    if (cover[y * W + x] <= 0) continue;
    for (let v = Math.max(0, y - 3); v <= Math.min(H - 1, y + 3); v++)
      for (let u = Math.max(0, x - 3); u <= Math.min(W - 1, x + 3); u++) near[v * W + u] = 1;
  }
  for (let i = 0; i < W * H; i++) {
    const a = out.data[i * 4 + 3];
    if (cover[i] >= 1) {
      core++;
      if (a > 128) {
        kept++;
        for (let k = 0; k < 3; k++) sum[k] += out.data[i * 4 + k];
      }
    } else if (!near[i] && a > 24) {
      stray++;
      if (i % W >= SHADOW[0]) inShadow++;
    }
  }
  return { kept: kept / core, stray, inShadow, colour: sum.map((s) => s / (kept || 1)) };
}

const BLUE = [40, 60, 170], BLACK = [25, 25, 30], FAINT = [150, 175, 235], PURPLE = [120, 50, 165];
const CASES = [
  ['white paper, uneven light, blue ink', { paper: uneven([238, 236, 230]), ink: BLUE, shape: scrawl }],
  ['beige paper, a shadow band, black ink', { paper: shadowed([226, 214, 188]), ink: BLACK, shape: scrawl }],
  ['grey paper, faint blue ink', { paper: uneven([172, 172, 170]), ink: FAINT, shape: scrawl, width: 5 }],
  ['beige paper in shadow, a purple stamp', { paper: (x, y) => tint(uneven([228, 218, 195])(x, y), 1 - 0.5 * smooth(510, 550, x)), ink: PURPLE, shape: ring, width: 12 }],
  ['grey paper, shadow, faint ink, heavy grain', { paper: shadowed([180, 178, 172]), ink: FAINT, shape: scrawl, grain: 12 }],
];

describe('scan cleaning', () => {
  for (const [name, spec] of CASES) {
    test(name + ': paper and shadow cleared, the ink kept whole in its hue', () => {
      const { img, cover } = scan(spec);
      const j = judge(cleanScan(img, 30), cover);
      assert.equal(j.inShadow, 0, 'nothing opaque in the shadow away from the ink');
      assert.equal(j.stray, 0, 'no paper left');
      assert.ok(j.kept >= 0.95, `ink kept: ${(j.kept * 100).toFixed(1)} %`);
      if (spec.ink === BLACK) assert.ok(Math.max(...j.colour) < 80, `black stays dark: ${j.colour}`);
      else assert.ok(Math.abs(hue(j.colour) - hue(spec.ink)) < 12, `hue ${hue(j.colour)} for ${hue(spec.ink)} (${j.colour})`);
    });
  }

  test('faint ink is deepened, dark ink left as deep as it is', () => {
    const depth = (rgb) => 255 - Math.min(...rgb);
    for (const [ink, least] of [[FAINT, 150], [BLUE, depth(BLUE) - 15]]) {
      const { img, cover } = scan({ paper: uneven([200, 200, 196]), ink, shape: scrawl });
      const j = judge(cleanScan(img, 30), cover);
      assert.ok(depth(j.colour) >= least, `${ink}: ${j.colour}`);
      assert.ok(depth(j.colour) <= Math.max(depth(ink) + 50, 210), `${ink} not overdone: ${j.colour}`);
    }
  });

  test('the setting decides how faint a mark stays ink', () => {
    const { img, cover } = scan({ paper: uneven([235, 233, 228]), ink: [205, 210, 228], shape: scrawl });
    const kept = [0, 30, 100].map((cut) => judge(cleanScan(img, cut), cover).kept);
    assert.ok(kept[0] >= 0.95 && kept[2] < 0.05, `kept at 0, 30, 100: ${kept}`);
    assert.ok(kept[1] <= kept[0] && kept[2] <= kept[1]);
  });

  test('a photo turned a quarter is cleaned as well, and turns back to the same', () => {
    const { img, cover } = scan(CASES[3][1]);
    const turned = turnImage(img, 1);
    assert.deepEqual([turned.width, turned.height], [H, W]);
    // Its first row is the original's first column, bottom up.
    for (const y of [0, 17, H - 1]) assert.deepEqual([...turned.data.slice((H - 1 - y) * 4, (H - y) * 4)], [...img.data.slice(y * W * 4, y * W * 4 + 4)]);
    const back = turnImage(cleanScan(turned, 30), 3);
    const j = judge(back, cover);
    assert.equal(j.stray, 0);
    assert.ok(j.kept >= 0.95, `ink kept: ${j.kept}`);
    assert.deepEqual(turnImage(turnImage(img, 2), 2).data, img.data);
  });

  test('transparent pixels are paper; a picture of no ink is all clear', () => {
    const data = new Uint8ClampedArray(64 * 48 * 4);
    for (let i = 0; i < data.length; i += 4) data.set([10, 10, 10, (i / 4) % 64 < 32 ? 0 : 255], i);
    const out = cleanScan({ width: 64, height: 48, data }, 30);
    assert.deepEqual(inkBox(out), { x: 32, y: 0, w: 32, h: 48 });
    const blank = scan({ paper: shadowed([220, 210, 190]), ink: BLUE, shape: () => 1e9 }).img;
    assert.equal(inkBox(cleanScan(blank, 0)), null);
  });

  test('the ink box: the ink within the crop, with the margin kept inside the crop', () => {
    const { img, cover } = scan({ paper: uneven([238, 236, 230]), ink: BLUE, shape: scrawl });
    let x0 = W, x1 = 0, y0 = H, y1 = 0;
    for (let i = 0; i < W * H; i++) if (cover[i] > 0.5) {
      x0 = Math.min(x0, i % W); x1 = Math.max(x1, i % W); y0 = Math.min(y0, Math.floor(i / W)); y1 = Math.max(y1, Math.floor(i / W));
    }
    const out = cleanScan(img, 30);
    const box = inkBox(out, null, 4);
    for (const [got, want] of [[box.x, x0 - 4], [box.y, y0 - 4], [box.x + box.w - 1, x1 + 4], [box.y + box.h - 1, y1 + 4]]) {
      assert.ok(Math.abs(got - want) <= 2, `box ${JSON.stringify(box)} against ink ${[x0, y0, x1, y1]}`);
    }
    const crop = { x: 300, y: 0, w: 100, h: H };
    const inCrop = inkBox(out, crop, 50);
    assert.deepEqual([inCrop.x, inCrop.w], [300, 100], 'the margin stops at the crop');
    assert.equal(inkBox(out, { x: 0, y: 0, w: 60, h: 60 }), null);
  });
});
