// The file and export endpoints of the real program: backup files,
// PDF files made by the real headless Chromium, the print window, links and
// the maker's site.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { loadCore } from '../js/core-loader.mjs';
import { SHORT_BIN, browserCalls, browserProcesses, cannot, headlessTo, hostPath, makeRoot, request, setBrowser, shortTimings, shownPath, standIn, startApp, systemChromium, until } from './lib.mjs';

const Core = loadCore();
const SITE = process.env.MIRVALET_SITE ?? 'https://orenbrook.example/';
const CHROMIUM = systemChromium();
const BAD_BODY = 'המידע שנשלח לא תקין';
// How long a test waits for what should come at once, and for a real PDF run
// (the program gives one two minutes): only what never comes fails, not a
// slow computer.
const WAIT = 30000;
const RUN = { timeout: 150000 };

const outDir = (app) => path.join(app.root, 'home', 'Documents', 'Mirvalet');
const json = (r) => JSON.parse(r.text);
/** The path an answer names, as this machine sees it. */
const pathOf = (r) => hostPath(json(r).path);

/** Polls until `f` gives something truthy, or fails after `ms`. */
/** The lines of a pdf tool's output. */
const run = (tool, ...args) => execFileSync(tool, args, { encoding: 'utf8' });

/** Page sizes in points, [[w, h], ...]. */
function pageSizes(file) {
  return [...run('pdfinfo', '-f', '1', '-l', '9999', file).matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)]
    .map((m) => [Number(m[1]), Number(m[2])]);
}

/** The text of one page, bidi controls taken out. */
function pageText(file, n) {
  return run('pdftotext', '-f', String(n), '-l', String(n), file, '-').replace(/[\u200e\u200f\u202a-\u202e]/g, '');
}

/** Every font of the file is embedded. */
function assertFontsEmbedded(file) {
  const rows = run('pdffonts', file).split('\n').slice(2).filter(Boolean);
  assert.ok(rows.length > 0, 'the file has fonts');
  for (const row of rows) {
    const cols = row.split(/\s+/);
    assert.equal(cols.at(-5), 'yes', `font embedded: ${row}`);
  }
}

const isA4 = ([w, h]) => Math.abs(Math.max(w, h) - 841.9) < 1.5 && Math.abs(Math.min(w, h) - 595.3) < 1.5;

/** A certificate of three students, the second without a name. */
function classOfThree() {
  const d = Core.sample('excel');
  d.students[0].name = 'אליהו גולדברג';
  d.students[1].name = '';
  d.students[2].name = 'נחמיה שטרן';
  return d;
}

describe('PDF files through the real Chromium', { skip: cannot.realBrowser || (CHROMIUM ? false : 'no Chromium on this system') }, () => {
  let app;
  before(async () => {
    const root = makeRoot();
    setBrowser(root, headlessTo(CHROMIUM));
    app = await startApp({ root });
  });
  after(() => app?.stop());

  test('a class becomes one landscape A4 page per named student, named after the request', async () => {
    const d = classOfThree();
    const r = await app.api('/api/pdf', JSON.stringify({ name: 'כיתה ג׳', data: { doc: d, only: null }, parts: [] }), RUN);
    assert.equal(r.status, 200, r.text);
    const file = json(r).path;
    assert.equal(file, path.join(outDir(app), 'כיתה ג׳.pdf'));
    assert.deepEqual(fs.readdirSync(outDir(app)), ['כיתה ג׳.pdf'], 'no partial file is left');

    const sizes = pageSizes(file);
    assert.equal(sizes.length, 2);
    for (const s of sizes) assert.ok(isA4(s) && s[0] > s[1], `A4 landscape: ${s}`);
    assertFontsEmbedded(file);
    assert.ok(pageText(file, 1).includes('אליהו גולדברג'));
    assert.ok(pageText(file, 2).includes('נחמיה שטרן'));
    await until(() => browserCalls(app.root).some((a) => a.includes(file)), WAIT, 'the file to be opened for the user');
  });

  test('a report prints in portrait; without a name the file is called Mirvalet, then Mirvalet (2)', async () => {
    const rep = Core.sample('report');
    const a = await app.api('/api/pdf', JSON.stringify({ data: { doc: rep, only: null }, parts: [] }), RUN);
    assert.equal(a.status, 200, a.text);
    assert.equal(path.basename(json(a).path), 'Mirvalet.pdf');
    const sizes = pageSizes(json(a).path);
    assert.equal(sizes.length, rep.students.length);
    for (const s of sizes) assert.ok(isA4(s) && s[0] < s[1], `A4 portrait: ${s}`);

    const d = classOfThree();
    const b = await app.api('/api/pdf', JSON.stringify({ data: { doc: d, only: d.students[2].id } }), RUN);
    assert.equal(b.status, 200, b.text);
    assert.equal(path.basename(json(b).path), 'Mirvalet (2).pdf');
    assert.equal(pageSizes(json(b).path).length, 1);
    assert.ok(pageText(json(b).path, 1).includes('נחמיה שטרן'));
  });

  test('two PDF runs at once both succeed', async () => {
    const d = classOfThree();
    const body = (name) => JSON.stringify({ name, data: { doc: d, only: null }, parts: [] });
    const [a, b] = await Promise.all([app.api('/api/pdf', body('ביחד'), RUN), app.api('/api/pdf', body('ביחד'), RUN)]);
    assert.equal(a.status, 200, a.text);
    assert.equal(b.status, 200, b.text);
    assert.deepEqual([json(a).path, json(b).path].map((p) => path.basename(p)).sort(), ['ביחד (2).pdf', 'ביחד.pdf']);
    for (const r of [a, b]) assert.equal(pageSizes(json(r).path).length, 2);
  });

  test('the print kit with auto=1 prints 500 ms after its pages are set and closes 200 ms after printing', async () => {
    const d = classOfThree();
    assert.equal((await app.api('/api/print', JSON.stringify({ data: { doc: d, only: null }, parts: [] }))).status, 200);
    const kit = await until(() => browserCalls(app.root).flat().find((a) => a.startsWith('--app=') && a.includes('/kit?')), WAIT, 'the print window');
    const address = kit.slice('--app='.length);

    const browser = await chromium.launch({ executablePath: CHROMIUM, args: process.getuid?.() === 0 ? ['--no-sandbox'] : [] });
    try {
      // The page's clock stands still and moves only as the test moves it,
      // so the delays are counted in the page's own time. Resolves once the
      // pages are set, with what print and close the page called so far.
      const open = async (url) => {
        const page = await browser.newPage();
        await page.clock.install({ time: 1e12 });
        await page.clock.pauseAt(1e12 + 1000);
        await page.addInitScript(() => {
          window.__events = [];
          window.print = () => {
            window.__events.push('print');
            setTimeout(() => window.dispatchEvent(new Event('afterprint')), 50);
          };
          window.close = () => window.__events.push('close');
        });
        await page.goto(url);
        await page.evaluate(() => window.kitFitted.then(() => true));
        return { page, events: () => page.evaluate(() => window.__events.slice()) };
      };
      const auto = await open(address);
      assert.ok(await auto.page.evaluate(() => document.querySelectorAll('body > *').length) >= 2, 'the pages are drawn');
      await auto.page.clock.runFor(499);
      assert.deepEqual(await auto.events(), [], 'nothing before 500 ms');
      await auto.page.clock.runFor(1);
      assert.deepEqual(await auto.events(), ['print']);
      await auto.page.clock.runFor(50 + 199);  // the stand-in print ends 50 ms after it began
      assert.deepEqual(await auto.events(), ['print'], 'not closed before 200 ms after printing');
      await auto.page.clock.runFor(1);
      assert.deepEqual(await auto.events(), ['print', 'close']);

      const plain = await open(address.replace('auto=1&', ''));
      await plain.page.clock.runFor(5000);
      assert.deepEqual(await plain.events(), [], 'without auto=1 nothing prints');
    } finally {
      await browser.close();
    }
  });
});

describe('file endpoints with stand-in browsers', () => {
  let app;
  before(async () => {
    const root = makeRoot();
    // Windows take 1.5 s to start; headless runs write nothing.
    standIn(root, { windowDelay: 1500 });
    app = await startApp({ root });
  });
  after(() => app?.stop());

  test('/api/print answers at once, then opens the print kit in a 1000×800 window', async () => {
    const r = await app.api('/api/print', JSON.stringify({ data: { doc: { name: 'x</script>' }, only: null }, parts: [] }));
    assert.equal(r.status, 200);
    assert.deepEqual(json(r), { ok: true });
    assert.ok(!browserCalls(app.root).some((a) => a.some((x) => x.includes('/kit?'))), 'the answer did not wait for the window');
    const call = await until(() => browserCalls(app.root).find((a) => a.some((x) => x.includes('/kit?'))), WAIT, 'the print window');
    const kit = call.find((x) => x.startsWith('--app='));
    assert.match(kit, new RegExp(`^--app=http://127\\.0\\.0\\.1:${app.port}/kit\\?auto=1&job=[0-9a-f]{20}$`));
    assert.ok(call.includes('--window-size=1000,800'), call.join(' '));
    const page = await app.get(new URL(kit.slice(6)).pathname + new URL(kit.slice(6)).search);
    assert.equal(page.status, 200);
    assert.ok(page.text.includes('x\\u003c/script>'), 'the job is in its page');
  });

  test('a failed PDF run answers the failure and leaves no file, not even the reserved name', async () => {
    const r = await app.api('/api/pdf', JSON.stringify({ name: 'נכשל', data: { doc: {}, only: null } }));
    assert.equal(r.status, 400);
    assert.match(json(r).error, /^שמירת ה-PDF לא הצליחה\./);
    assert.deepEqual(fs.readdirSync(outDir(app)).filter((n) => n.startsWith('נכשל')), []);
  });

  test('/api/backupfile writes the exact bytes of data under a new name each time', async () => {
    const data = '{"docs" : [ {"id":"a","name":"ד\\u05d5ח"} ],\n "cur":"a"}';
    const body = `{"name":"  גיבוי/כיתה ","data": ${data} }`;
    const a = await app.api('/api/backupfile', body);
    const b = await app.api('/api/backupfile', body);
    assert.equal(a.status, 200, a.text);
    assert.equal(pathOf(a), path.join(outDir(app), 'גיבוי כיתה.mirva'));
    assert.equal(pathOf(b), path.join(outDir(app), 'גיבוי כיתה (2).mirva'));
    for (const r of [a, b]) {
      assert.equal(fs.readFileSync(pathOf(r), 'utf8'), data);
      assert.equal(fs.statSync(pathOf(r)).mode & 0o777, 0o644);
    }
    const shown = [pathOf(b), outDir(app)];
    await until(() => browserCalls(app.root).some((c) => shown.includes(shownPath(c))), WAIT, 'the file shown in its folder');
    for (const bad of ['', '{"name":"x"', '{"name":"x"}', '{"name":5,"data":1}']) {
      const r = await app.api('/api/backupfile', bad);
      assert.deepEqual([r.status, json(r).error], [400, BAD_BODY], bad);
    }
    assert.ok(!fs.readdirSync(outDir(app)).includes('x.mirva'), 'nothing written for a bad body');
  });

  test('/api/link opens only addresses that begin with https:// in lower case', async () => {
    const cases = [
      ['https://example.org/a?b=1', 200],
      ['HTTPS://example.org/', 400],
      ['http://example.org/', 400],
      ['file:///etc/passwd', 400],
      [' https://example.org/', 400],
      ['', 400],
    ];
    for (const [url, status] of cases) {
      const r = await app.api('/api/link', JSON.stringify({ URL: url }));
      assert.equal(r.status, status, url);
      assert.deepEqual(json(r), status === 200 ? { ok: true } : { error: 'קישור לא תקין' }, url);
    }
    await until(() => browserCalls(app.root).some((a) => a.includes('https://example.org/a?b=1')), WAIT, 'the link');
    assert.ok(!browserCalls(app.root).flat().some((x) => /example\.org\/$/.test(x)), 'refused links are never opened');
  });

  test('/gosite needs no token and opens the maker\'s site; /api/folder opens the output folder', async () => {
    for (const method of ['GET', 'POST']) {
      const r = await request(app.port, method, '/gosite', { host: app.host });
      assert.equal(r.status, 204);
      assert.equal(r.body.length, 0);
    }
    await until(() => browserCalls(app.root).some((a) => a.includes(SITE)), WAIT, 'the maker\'s site');
    const opened = () => browserCalls(app.root).filter((a) => a.includes(outDir(app))).length;
    const earlier = opened();
    const f = await app.api('/api/folder', '{}');
    assert.deepEqual(json(f), { ok: true });
    await until(() => opened() > earlier, WAIT, 'the output folder');
  });
});

test('a PDF run longer than the silence keeps the program alive, which ends after it', async () => {
  // The copy with short waits (src/base/timings.h): the stand-in browser takes
  // half as long again as the silence, well past the watcher's first look.
  const { silence, checkEvery } = await shortTimings();
  const root = makeRoot();
  standIn(root, { headless: { write: 2000, after: silence * 1.5 } });
  const app = await startApp({ root, bin: SHORT_BIN });
  try {
    // No window sends heartbeats: this request is the last sign of life.
    const r = await app.api('/api/pdf', JSON.stringify({ name: 'ארוך', data: { doc: {}, only: null } }), RUN);
    assert.equal(r.status, 200, r.text);
    assert.deepEqual([app.proc.exitCode, app.proc.signalCode], [null, null], 'alive when the answer came');
    assert.equal(fs.statSync(pathOf(r)).size, 2000);
    // Not busy any more and silent for longer than the silence: the watcher
    // ends it at its next look. Only a program that never ends fails here.
    const ended = await Promise.race([app.exitP, delay((silence + checkEvery) * 10, null, { ref: false })]);
    assert.ok(ended, 'the program ended once the run was over');
  } finally {
    await app.stop();
  }
});

describe('exports and the processes they start, one program per behaviour', () => {
  // Runs `f` with a program whose stand-in browser does `headless`.
  const withApp = async (headless, f) => {
    const root = makeRoot();
    standIn(root, { headless });
    const app = await startApp({ root });
    try {
      await f(app);
    } finally {
      await app.stop();
    }
  };

  test('a partial PDF of 499 bytes fails and is removed; one of 500 becomes the file', async () => {
    for (const [bytes, status] of [[499, 400], [500, 200]]) await withApp({ write: bytes }, async (app) => {
      const r = await app.api('/api/pdf', JSON.stringify({ name: `גודל ${bytes}`, data: { doc: {}, only: null } }));
      assert.equal(r.status, status, r.text);
      const left = fs.readdirSync(outDir(app));
      if (status === 200) {
        assert.equal(pathOf(r), path.join(outDir(app), `גודל ${bytes}.pdf`));
        assert.deepEqual(left, [`גודל ${bytes}.pdf`], 'no partial file is left');
        assert.equal(fs.statSync(pathOf(r)).size, 500);
      } else {
        assert.match(json(r).error, /^שמירת ה-PDF לא הצליחה\./);
        assert.deepEqual(left, [], 'neither the partial file nor the reserved name is left');
      }
    });
  });

  test('a Hebrew name with a comma reaches the folder action as one whole path', () => withApp(undefined, async (app) => {
    const r = await app.api('/api/backupfile', JSON.stringify({ name: 'כיתה ג, תשפ"ה', data: {} }));
    assert.equal(r.status, 200, r.text);
    const file = pathOf(r);
    assert.equal(file, path.join(outDir(app), 'כיתה ג, תשפ ה.mirva'));
    const shown = [file, outDir(app)];
    const call = await until(() => browserCalls(app.root).find((c) => shownPath(c) !== undefined), WAIT, 'the folder action');
    assert.ok(shown.includes(shownPath(call)), `one token: ${JSON.stringify(call)}`);
  }));

  test('names that Windows takes for devices are written as ordinary files', () => withApp(undefined, async (app) => {
    for (const [name, file] of [['CON', 'CON_.mirva'], ['nul', 'nul_.mirva'], ['com1', 'com1_.mirva'], ['Lpt9.notes', 'Lpt9_.notes.mirva']]) {
      const r = await app.api('/api/backupfile', JSON.stringify({ name, data: [1] }));
      assert.equal(r.status, 200, `${name}: ${r.text}`);
      assert.equal(pathOf(r), path.join(outDir(app), file));
      assert.equal(fs.readFileSync(pathOf(r), 'utf8'), '[1]', name);
    }
  }));

  for (const how of ['quit', 'kill']) {
    test(`a browser still printing, and what it started, end when the program ends by ${how}`, { skip: how === 'kill' && cannot.endTreeAtKill }, () => withApp('grandchild', async (app) => {
      const pdf = app.api('/api/pdf', JSON.stringify({ name: 'תלוי', data: { doc: {}, only: null } })).catch(() => null);
      await until(() => browserProcesses(app.root).length >= 2, WAIT, 'the browser and its child');
      if (how === 'quit') assert.equal((await app.api('/api/quit', '{}')).status, 200);
      else app.proc.kill('SIGKILL');
      await app.exitP;
      await pdf;
      await until(() => browserProcesses(app.root).length === 0, WAIT, 'no browser process left');
    }));
  }
});
