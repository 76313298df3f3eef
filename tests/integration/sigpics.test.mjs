// Signature and stamp pictures through the editor's real file chooser and
// its picture dialog, in Chromium against the real program: a
// scanned-looking JPEG (grey-white paper, noise, a shadow, dark ink) is
// stored as a PNG of its ink on a clear background, the original only
// while the dialog is open, and the PDF and the Word file carry it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import { loadCore } from '../js/core-loader.mjs';
import path from 'node:path';
import { STUCK, headlessTo, rootWith, setBrowser, startApp, stateHandled, systemChromium, until, watchPage } from './lib.mjs';
import { launch } from '../js/browser.mjs';

const Core = loadCore();
const CHROMIUM = systemChromium();

const saved = (app) => JSON.parse(fs.readFileSync(path.join(app.root, 'config', 'MirvaletApp', 'data.json'), 'utf8'));
const outDir = (app) => path.join(app.root, 'home', 'Documents', 'Mirvalet');

const waitFor = (fn) => until(fn, STUCK, 'the page');

/**
 * A JPEG as a phone photo of paper gives: a grey-white, uneven, noisy
 * background with wide margins and a shadow over its right side, and `ink`
 * drawn in the middle ('sig' a dark blue scrawl, 'stamp' a red ring with a
 * word).
 */
async function scanFile(page, ink) {
  const b64 = await page.evaluate((ink) => {
    const w = 1400, h = 900;
    const c = document.createElement('canvas');
    c.width = w; c.height = h;
    const g = c.getContext('2d');
    const bg = g.createLinearGradient(0, 0, w, h);
    bg.addColorStop(0, '#e4e2da'); bg.addColorStop(1, '#d6d4cc');
    g.fillStyle = bg; g.fillRect(0, 0, w, h);
    const img = g.getImageData(0, 0, w, h);
    let seed = 7;
    for (let i = 0; i < img.data.length; i += 4) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      const n = (seed % 17) - 8;
      for (let k = 0; k < 3; k++) img.data[i + k] += n;
    }
    g.putImageData(img, 0, 0);
    const shade = g.createLinearGradient(1080, 0, 1180, 0);
    shade.addColorStop(0, 'rgba(0,0,0,0)'); shade.addColorStop(1, 'rgba(0,0,0,.45)');
    g.fillStyle = shade; g.fillRect(1080, 0, w - 1080, h);
    g.lineCap = 'round';
    if (ink === 'sig') {
      g.strokeStyle = '#1b2a6b'; g.lineWidth = 14;
      g.beginPath(); g.moveTo(400, 520);
      g.bezierCurveTo(520, 260, 620, 700, 760, 420); g.bezierCurveTo(840, 300, 900, 600, 1000, 460);
      g.stroke();
    } else {
      g.strokeStyle = '#b3262e'; g.lineWidth = 22;
      g.beginPath(); g.arc(700, 450, 260, 0, 2 * Math.PI); g.stroke();
      g.fillStyle = '#b3262e'; g.font = 'bold 120px sans-serif'; g.textAlign = 'center'; g.fillText('OR', 700, 490);
    }
    return c.toDataURL('image/jpeg', 0.85).split(',')[1];
  }, ink);
  return { name: ink + '.jpg', mimeType: 'image/jpeg', buffer: Buffer.from(b64, 'base64') };
}

/** Size and corner and middle-most opaque alpha of a picture, read by the browser. */
function pictureFacts(page, src) {
  return page.evaluate(async (src) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.naturalWidth; c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    const at = (x, y) => px[(y * c.width + x) * 4 + 3];
    let opaque = 0;
    for (let i = 3; i < px.length; i += 4) if (px[i] > 200) opaque++;
    return {
      w: c.width, h: c.height, opaque: opaque / (px.length / 4),
      corners: [at(0, 0), at(c.width - 1, 0), at(0, c.height - 1), at(c.width - 1, c.height - 1)],
    };
  }, src);
}

async function choose(page, button, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator(button).click()]);
  await chooser.setFiles(file);
  await page.locator('#picDlg').waitFor({ state: 'visible' });
}

/** The picture dialog's preview: its size and the sum of its alpha. */
const previewFacts = (page) => page.evaluate(() => {
  const c = document.getElementById('picCanvas');
  const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let ink = 0;
  for (let i = 3; i < px.length; i += 4) ink += px[i];
  return { w: c.width, h: c.height, ink };
});

describe('signature and stamp pictures', { skip: !CHROMIUM && 'no Chromium' }, () => {
  let app, browser, page, work;
  before(async () => {
    const root = rootWith({ docs: [Core.sample('excel')], cur: '' });
    setBrowser(root, headlessTo(CHROMIUM));
    fs.writeFileSync(path.join(root, 'config', 'MirvaletApp', 'prefs.json'), '{"accepted": true}');
    app = await startApp({ root });
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-sigpics-'));
    browser = await launch();
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await watchPage(page);
    await page.goto(`http://127.0.0.1:${app.port}/`);
    await stateHandled(page);
    await page.locator('input[name=tab][value=g]').check({ force: true });
  });
  after(async () => {
    await page?.close();
    await browser?.close();
    await app?.stop();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  test('chosen from scans: stored as PNGs of their ink, background clear, margins cut, at most 600 px; removable with undo', async () => {
    await choose(page, 'button[data-pic="0"]', await scanFile(page, 'sig'));
    await page.locator('#picDone').click();
    await choose(page, 'button[data-pic=stamp]', await scanFile(page, 'stamp'));
    await page.locator('#picDone').click();
    const d = await waitFor(() => { const d = saved(app).docs[0]; return d.sigs[0].pic && d.stamp && !d.stampScan && d; });
    assert.deepEqual(d.sigs.map((s) => s.name), Core.sample('excel').sigs.map((s) => s.name), 'the signers stay');
    // Cut to the ink (the scan is 1400 x 900): the scrawl is over three times as wide as high, the stamp round.
    for (const [what, pic, lo, hi] of [['signature', d.sigs[0].pic, 3, 6], ['stamp', d.stamp, 0.95, 1.05]]) {
      assert.match(pic, /^data:image\/png;base64,/, what);
      const f = await pictureFacts(page, pic);
      assert.deepEqual(f.corners, [0, 0, 0, 0], `${what}: the paper is cleared`);
      // Cleaned at 1,200 px: the ring (542 px of the scan's 1,400) about 465 px and its margins, never enlarged.
      assert.ok(Math.max(f.w, f.h) <= 600 && Math.max(f.w, f.h) > 400, `${what}: ${f.w} x ${f.h}`);
      assert.ok(f.w / f.h > lo && f.w / f.h < hi, `${what}: ${f.w} x ${f.h}`);
      assert.ok(f.opaque > 0.02 && f.opaque < 0.6, `${what}: ink left, ${f.opaque}`);
    }
    const frame = page.frameLocator('#sf');
    await frame.locator('.sg .sgp').waitFor();
    await frame.locator('.sg .sls .stp').waitFor();

    const pic = d.sigs[0].pic;
    await page.locator('button[data-picdel="0"]').click();
    await waitFor(() => !('pic' in saved(app).docs[0].sigs[0]));
    // The preview is drawn again a moment after the save was sent.
    await page.waitForFunction(() => document.getElementById('sf').contentDocument.querySelectorAll('.sgp').length === 0, null, { timeout: STUCK });
    await page.locator('#toastBtns button', { hasText: 'ביטול' }).click();
    await waitFor(() => saved(app).docs[0].sigs[0].pic === pic);
    await frame.locator('.sgp').waitFor();
  });

  test('the picture dialog: the setting acts at once, crop and turn, done keeps the cleaned picture alone; cancel keeps the one there was', async () => {
    await choose(page, 'button[data-pic="1"]', await scanFile(page, 'sig'));
    assert.equal(await page.locator('#picDlg [role=dialog]').getAttribute('aria-labelledby'), 'picTitle');
    assert.ok(await page.evaluate(() => document.getElementById('picDlg').contains(document.activeElement)), 'the focus is in the dialog');
    // While it is open the original is kept in the signer's record, as a JPEG no larger than 2,000 px.
    const scan = await waitFor(() => saved(app).docs[0].sigs[1].picScan);
    assert.match(scan, /^data:image\/jpeg;base64,/);
    assert.ok(!saved(app).docs[0].sigs[1].pic);

    const at30 = await previewFacts(page);
    assert.deepEqual([at30.w, at30.h], [1200, 771]);
    await page.locator('#picCut').fill('100');
    await waitFor(async () => (await previewFacts(page)).ink < at30.ink * 0.9);
    await page.locator('#picCut').fill('30');
    await waitFor(async () => (await previewFacts(page)).ink === at30.ink);

    // A rectangle dragged over the left part of the scrawl, then a quarter turn.
    const box = await page.locator('#picCanvas').boundingBox();
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.05);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.5, { steps: 4 });
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.95, { steps: 4 });
    await page.mouse.up();
    const crop = () => page.evaluate(() => ['T', 'R', 'B', 'L'].map((s) => +document.getElementById('picCrop' + s).value));
    assert.deepEqual(await crop(), [5, 50, 5, 20]);
    assert.ok(await page.locator('#picDlg').isVisible(), 'a drag ending anywhere leaves the dialog open');
    await page.locator('#picTurn').click();
    assert.deepEqual(await crop(), [20, 5, 50, 5], 'the crop turns with the picture');
    const turned = await previewFacts(page);
    assert.deepEqual([turned.w, turned.h], [771, 1200]);
    // The keyboard's way: a side typed in.
    await page.locator('#picCropB').fill('48');
    assert.deepEqual(await crop(), [20, 5, 48, 5]);
    await page.locator('#picDone').click();
    const done = await waitFor(() => { const s = saved(app).docs[0].sigs[1]; return s.pic && !('picScan' in s) && s; });
    assert.match(done.pic, /^data:image\/png;base64,/);
    const f = await pictureFacts(page, done.pic);
    assert.deepEqual(f.corners, [0, 0, 0, 0]);
    // Turned, the scrawl's left part (wider than high before) stands taller than wide.
    assert.ok(f.h > f.w, `${f.w} x ${f.h}`);
    assert.ok(!JSON.stringify(saved(app)).includes(scan.slice(30, 90)), 'the original is gone from the store');

    // Cancel: a new file chosen and given up, then the edit button's dialog closed by Esc.
    await choose(page, 'button[data-pic="1"]', await scanFile(page, 'stamp'));
    await waitFor(() => saved(app).docs[0].sigs[1].picScan);
    await page.locator('#picDlg .foot button', { hasText: 'ביטול' }).click();
    await waitFor(() => !('picScan' in saved(app).docs[0].sigs[1]));
    assert.equal(saved(app).docs[0].sigs[1].pic, done.pic, 'the picture there was stays');
    await page.locator('button[data-picedit="1"]').click();
    await page.locator('#picDlg').waitFor({ state: 'visible' });
    await page.locator('#picTurn').click();
    await page.keyboard.press('Escape');
    await page.locator('#picDlg').waitFor({ state: 'hidden' });
    assert.equal(saved(app).docs[0].sigs[1].pic, done.pic);
    // Then the edit button again, done: the kept picture, turned back upright by three more quarters.
    await page.locator('button[data-picedit="1"]').click();
    await page.locator('#picDlg').waitFor({ state: 'visible' });
    for (let i = 0; i < 3; i++) await page.locator('#picTurn').click();
    await page.locator('#picDone').click();
    const upright = await waitFor(() => { const p = saved(app).docs[0].sigs[1].pic; return p !== done.pic && p; });
    const u = await pictureFacts(page, upright);
    assert.ok(u.w > u.h, `${u.w} x ${u.h}`);
    // The suite's files go on with the first signer's picture and the stamp alone.
    await page.locator('button[data-picdel="1"]').click();
    await waitFor(() => !('pic' in saved(app).docs[0].sigs[1]));
  });

  test('a backup file, which may be handed to others, is made without the pictures when the teacher says so', async () => {
    await page.locator('#bkBtn').click();
    await page.locator('#bkSave').click();
    assert.match(await page.locator('#askText').innerText(), /תמונות של חתימות או חותמת/);
    await page.locator('#askYes').click();
    const file = path.join(outDir(app), 'גיבוי תעודות.mirva');
    const b = await waitFor(() => fs.existsSync(file) && JSON.parse(fs.readFileSync(file, 'utf8')));
    assert.equal(b.docs[0].stamp, undefined);
    assert.ok(b.docs[0].sigs.every((s) => s.pic === undefined));
    assert.deepEqual(b.docs[0].sigs.map((s) => s.name), saved(app).docs[0].sigs.map((s) => s.name), 'all else as it is');
    assert.ok(saved(app).docs[0].stamp, 'the work itself keeps them');
    await page.keyboard.press('Escape');
  });

  test('the PDF holds both pictures with their clear background', async () => {
    await page.locator('#pdfBtn').click();
    await page.locator('#prPdf').click();
    await page.locator('#toastText', { hasText: 'קובץ ה-PDF נשמר' }).waitFor({ timeout: STUCK });
    const pdf = path.join(outDir(app), `${Core.sample('excel').title}.pdf`);
    const rows = execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).split('\n').slice(2)
      .filter(Boolean).map((l) => l.trim().split(/\s+/));
    // page num type width height ...: one image and one soft mask per picture on each of the 3 pages.
    const onFirst = rows.filter((r) => r[0] === '1');
    assert.deepEqual(onFirst.map((r) => r[2]).sort(), ['image', 'image', 'smask', 'smask'], rows.join('\n'));
    assert.equal(rows.length, 3 * 4);

    const out = path.join(work, 'img');
    execFileSync('pdfimages', ['-f', '1', '-l', '1', '-png', pdf, out]);
    const masks = fs.readdirSync(work).filter((f) => f.startsWith('img-')).sort().filter((_, i) => onFirst[i][2] === 'smask');
    assert.equal(masks.length, 2);
    for (const m of masks) {
      const f = await pictureFacts(page, 'data:image/png;base64,' + fs.readFileSync(path.join(work, m)).toString('base64'));
      // A soft mask is grey: its shade is the picture's alpha; read here as the red of an opaque picture.
      const red = await page.evaluate(async (src) => {
        const img = new Image(); img.src = src; await img.decode();
        const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;
        const g = c.getContext('2d'); g.drawImage(img, 0, 0);
        const px = g.getImageData(0, 0, c.width, c.height).data;
        let ink = 0;
        for (let i = 0; i < px.length; i += 4) if (px[i] > 200) ink++;
        return { corner: px[0], ink: ink / (px.length / 4) };
      }, 'data:image/png;base64,' + fs.readFileSync(path.join(work, m)).toString('base64'));
      assert.equal(red.corner, 0, `${m} (${f.w} x ${f.h}): its corner is clear`);
      assert.ok(red.ink > 0.02, `${m}: the ink is opaque`);
    }
  });

  test('the Word file holds both pictures as they are stored', async () => {
    const d = saved(app).docs[0];
    await page.locator('#printBtn').click();
    await page.locator('#prDlg').waitFor({ state: 'visible' });
    await page.locator('#prWord').click();
    await page.locator('#toastText', { hasText: 'קובץ ה-Word נשמר' }).waitFor({ timeout: STUCK });
    const file = path.join(outDir(app), `${d.title}.docx`);
    const media = execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).split('\n').filter((n) => n.startsWith('word/media/'));
    const bytes = media.map((n) => execFileSync('unzip', ['-p', file, n]).toString('base64'));
    for (const [what, pic] of [['signature', d.sigs[0].pic], ['stamp', d.stamp]]) {
      assert.equal(bytes.filter((b) => b === pic.split(',')[1]).length, 1, `${what}: one media part, its bytes`);
    }
    const body = execFileSync('unzip', ['-p', file, 'word/document.xml'], { encoding: 'utf8' });
    assert.equal((body.match(/<pic:pic\b/g) || []).length, 3 * 2, 'drawn on each of the 3 pages');
  });
});
