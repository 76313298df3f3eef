// One PDF per student through the real program and the real Chromium: the
// class printed once and cut into one whole file of one page per student, in
// a folder of its own, with the names a teacher expects; a cancel or a
// failure leaves only whole files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { launch } from '../js/browser.mjs';
import { loadCore } from '../js/core-loader.mjs';
import { headlessTo, makeRoot, setBrowser, sleep, startApp, systemChromium } from './lib.mjs';

const Core = loadCore();
const CHROMIUM = systemChromium();
const out = (app) => path.join(app.root, 'home', 'Documents', 'Mirvalet');

/** A certificate class: each row [name, class]. */
function classDoc(title, rows) {
  const d = Core.sample('excel');
  const model = d.students[0];
  d.title = title;
  d.students = rows.map(([name, cls], i) => ({ ...model, id: 's' + i, name, cls }));
  return Core.doc(d);
}

function start(app, doc) {
  const named = doc.students.filter((s) => s.name);
  return app.api('/api/perpdf', JSON.stringify({
    name: doc.title, data: { doc, only: null }, names: named.map((s) => s.name), classes: named.map((s) => s.cls),
  }));
}

/** Polls the job until it ends; `each` sees every state on the way. */
async function ended(app, id, each = () => {}) {
  for (const end = Date.now() + 120000; Date.now() < end;) {
    const r = await app.api('/api/perpdfstate', JSON.stringify({ id }));
    assert.equal(r.status, 200, r.text);
    const s = JSON.parse(r.text);
    await each(s);
    if (['done', 'cancelled', 'failed'].includes(s.state)) return s;
    await sleep(10);
  }
  throw new Error('the job did not end');
}

const pagesOf = (file) => Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);

/** Every entry of `folder` is a whole one-page PDF; gives the names. */
function wholeFiles(folder) {
  const names = fs.readdirSync(folder).sort();
  for (const n of names) {
    assert.match(n, /\.pdf$/, `${n}: only finished files`);
    assert.equal(pagesOf(path.join(folder, n)), 1, n);
  }
  return names;
}

const ROWS = [
  ['נועה לוי', 'ג1'], ['דנה כהן', 'ג1'], ['איתי/בר', 'ג1'], ['דנה כהן', 'ג2'], ['יואב פרץ', 'ג1'], ['Noa', 'ג1'],
  ['noa', 'ג2'], ['רון', ''], ['רון', ''], ['מיה גל', 'ג2'], ['עומר', 'ג2'], ['שירה', 'ג2'],
];

test('twelve students make twelve one-page files named by student, each with its own page', { skip: !CHROMIUM && 'no Chromium' }, async () => {
  const root = makeRoot();
  setBrowser(root, headlessTo(CHROMIUM));
  const app = await startApp({ root });
  try {
    const doc = classDoc('תעודות ג', ROWS);
    const r = await start(app, doc);
    assert.equal(r.status, 200, r.text);
    const { id, folder, total } = JSON.parse(r.text);
    assert.equal(folder, path.join(out(app), 'תעודות ג'));
    assert.equal(total, 12);
    const seen = new Set();
    const s = await ended(app, id, (st) => { seen.add(st.state); assert.ok(st.made <= st.total); });
    assert.equal(s.state, 'done', s.error);
    assert.equal(s.made, 12);
    assert.ok(seen.has('done'));
    // Same names get the class; same name and class (none) then "(2)";
    // names that differ only in letter case count as the same.
    const expected = ['נועה לוי', 'דנה כהן ג1', 'איתי בר', 'דנה כהן ג2', 'יואב פרץ', 'Noa ג1', 'noa ג2', 'רון', 'רון (2)', 'מיה גל', 'עומר', 'שירה'];
    assert.deepEqual(wholeFiles(folder), expected.map((n) => n + '.pdf').sort());
    // Each file holds its own student's page: pdftotext finds the name.
    for (const [i, stem] of expected.entries()) {
      const text = execFileSync('pdftotext', [path.join(folder, stem + '.pdf'), '-'], { encoding: 'utf8' });
      const first = ROWS[i][0].split(/[ /]/)[0];
      assert.ok(text.includes(first), `${stem}.pdf shows ${first}`);
    }
    // The fonts each page needs came along.
    const fonts = execFileSync('pdffonts', [path.join(folder, 'שירה.pdf')], { encoding: 'utf8' });
    assert.match(fonts, /\byes\s+yes\b/, 'embedded fonts');

    // The same document again: a new folder under the "(2)" rule.
    const again = JSON.parse((await start(app, doc)).text);
    assert.equal(again.folder, path.join(out(app), 'תעודות ג (2)'));
    assert.equal((await ended(app, again.id)).state, 'done');
    assert.equal(wholeFiles(again.folder).length, 12);
  } finally {
    await app.stop();
  }
});

test('names that would hide or clash give visible, distinct files, in the folder a cut-off run left empty', { skip: !CHROMIUM && 'no Chromium' }, async () => {
  const root = makeRoot();
  setBrowser(root, headlessTo(CHROMIUM));
  const app = await startApp({ root });
  try {
    // A title whose 60th character is a space: the folder ends before it.
    const title = 'א'.repeat(59) + ' ב';
    const left = path.join(out(app), 'א'.repeat(59));
    fs.mkdirSync(left, { recursive: true });
    const rows = [['../../etc/passwd', ''], ['...', ''], ['Élodie', ''], ['élodie', ''], ['ΣΟΦΙΑ', ''],
      ['σοφια', ''], ['דנה', ''], ['\u200Bדנה', ''], ['e\u0301', ''], ['\u00E9', '']];
    const r = JSON.parse((await start(app, classDoc(title, rows))).text);
    assert.equal(r.folder, left);
    const s = await ended(app, r.id);
    assert.equal(s.state, 'done', s.error);
    const expected = ['etc passwd', '2', 'Élodie', 'élodie (2)', 'ΣΟΦΙΑ', 'σοφια (2)', 'דנה', 'דנה (2)', '\u00E9', '\u00E9 (2)'];
    assert.deepEqual(wholeFiles(left), expected.map((n) => n + '.pdf').sort());
  } finally {
    await app.stop();
  }
});

test('a cancel, early or while writing, leaves only whole files and says how many', { skip: !CHROMIUM && 'no Chromium' }, async () => {
  const root = makeRoot();
  setBrowser(root, headlessTo(CHROMIUM));
  const app = await startApp({ root });
  try {
    const doc = classDoc('ביטול', Array.from({ length: 60 }, (_, i) => ['תלמיד ' + i, 'ד']));
    // Cancelled while the class prints: nothing is written, no folder stays.
    const early = JSON.parse((await start(app, doc)).text);
    assert.equal((await app.api('/api/perpdfcancel', JSON.stringify({ id: early.id }))).status, 200);
    const e = await ended(app, early.id);
    assert.deepEqual([e.state, e.made], ['cancelled', 0]);
    assert.equal(fs.existsSync(early.folder), false);

    // Cancelled as soon as files are being written.
    const late = JSON.parse((await start(app, doc)).text);
    let asked = false;
    const l = await ended(app, late.id, async (st) => {
      if (st.state === 'write' && !asked) {
        asked = true;
        await app.api('/api/perpdfcancel', JSON.stringify({ id: late.id }));
      }
    });
    assert.ok(['cancelled', 'done'].includes(l.state), l.state);
    if (l.made) assert.equal(wholeFiles(late.folder).length, l.made);
    else assert.equal(fs.existsSync(late.folder), false);
  } finally {
    await app.stop();
  }
});

test('a print that cannot be cut fails with the print message and leaves no folder', async () => {
  const root = makeRoot();
  // A file that passes for a whole print by its ends, but is no PDF inside.
  setBrowser(root, `case " $* " in *" --headless=new "*)
  for a; do case "$a" in --print-to-pdf=*) out="\${a#--print-to-pdf=}";; esac; done
  { printf '%%PDF-1.4\\n'; head -c 600 /dev/zero; printf '\\n%%%%EOF\\n'; } > "$out"; exit 0;; esac`);
  const app = await startApp({ root });
  try {
    const doc = classDoc('שבור', ROWS.slice(0, 3));
    const r = JSON.parse((await start(app, doc)).text);
    const s = await ended(app, r.id);
    assert.deepEqual([s.state, s.made], ['failed', 0]);
    assert.match(s.error, /PDF/);
    assert.equal(fs.existsSync(r.folder), false);
    for (const body of [{ name: 'x', data: {}, names: [], classes: [] }, { name: 'x', data: {}, names: ['a'], classes: [] }]) {
      assert.equal((await app.api('/api/perpdf', JSON.stringify(body))).status, 400);
    }
    assert.equal((await app.api('/api/perpdfstate', JSON.stringify({ id: 'nope' }))).status, 400);
  } finally {
    await app.stop();
  }
});

test('the print dialog\'s button shows "n מתוך m", then says how many files were saved', { skip: !CHROMIUM && 'no Chromium' }, async () => {
  const root = makeRoot();
  const settings = path.join(root, 'config', 'MirvaletApp');
  const doc = classDoc('מהעורך', ROWS.slice(0, 4));
  fs.mkdirSync(settings, { recursive: true });
  fs.writeFileSync(path.join(settings, 'data.json'), JSON.stringify({ docs: [doc], cur: doc.id }));
  fs.writeFileSync(path.join(settings, 'prefs.json'), '{"accepted": true}');
  setBrowser(root, headlessTo(CHROMIUM));
  const app = await startApp({ root });
  const browser = await launch();
  try {
    const page = await browser.newPage();
    await page.goto(`http://${app.host}/`);
    await page.waitForFunction((t) => document.getElementById('fTitle').value === t, doc.title);
    await page.click('#printBtn');
    await page.waitForSelector('#prDlg:not([hidden])');
    await page.click('#prEach');
    await page.waitForSelector('#prEachRun:not([hidden])');
    assert.match(await page.textContent('#prEachN'), /^\d+ מתוך 4$/);
    await page.waitForSelector('#toast:not([hidden])', { timeout: 60000 });
    assert.match(await page.textContent('#toast'), /נשמרו 4 קובצי PDF/);
    assert.equal(await page.isHidden('#prDlg'), true);
    assert.equal(await page.isHidden('#prEachRun'), true);
    assert.equal(wholeFiles(path.join(out(app), 'מהעורך')).length, 4);
  } finally {
    await browser.close();
    await app.stop();
  }
});

// The class as one PDF, followed and stopped: /api/pdfstart and its state.

/** A report of `n` students. */
function report(n) {
  const d = Core.sample('report');
  d.students = Array.from({ length: n }, (_, i) => ({ ...d.students[0], id: 's' + i, name: 'תלמיד ' + (i + 1) }));
  return Core.doc(d);
}

async function classEnded(app, id, each = () => {}) {
  for (const end = Date.now() + 240000; Date.now() < end;) {
    const r = await app.api('/api/pdfstate', JSON.stringify({ id }));
    assert.equal(r.status, 200, r.text);
    const s = JSON.parse(r.text);
    each(s);
    if (['done', 'cancelled', 'failed'].includes(s.state)) return s;
    await sleep(20);
  }
  throw new Error('the run did not end');
}

/**
 * The program's headless prints held until the test lets them go: the
 * first `free` prints run at once, every later one waits for the gate.
 * A stop is then made while a print is surely still under way, however fast
 * the machine. Gives the function that opens the gate.
 */
function gatedBrowser(root, free) {
  const gate = path.join(root, 'gate');
  fs.mkdirSync(gate, { recursive: true });
  const held = Array.from({ length: free }, (_, i) => `mkdir '${gate}/free${i}' 2>/dev/null && exec '${CHROMIUM}' "$@";`).join(' ');
  setBrowser(root, `case " $* " in *" --headless=new "*) ${held} while [ ! -e '${gate}/open' ]; do sleep 0.05; done; exec '${CHROMIUM}' "$@";; esac`);
  return () => fs.writeFileSync(path.join(gate, 'open'), '');
}

/** Every PDF anywhere under `dir`, the program's own part files too. */
const pdfsUnder = (dir) => fs.readdirSync(dir, { recursive: true }).filter((f) => /\.pdf$/i.test(f));

test('a class PDF in parts counts them to a whole file; one stopped leaves no file at all', { skip: !CHROMIUM && 'no Chromium', timeout: 600000 }, async () => {
  const root = makeRoot();
  setBrowser(root, headlessTo(CHROMIUM));
  const app = await startApp({ root, env: { MIRVALET_PRINT_PARTS: '3' } });
  try {
    const body = JSON.stringify({ name: 'כיתה', data: { doc: report(90), only: null }, parts: [] });
    const first = JSON.parse((await app.api('/api/pdfstart', body)).text);
    assert.equal(first.path, path.join(out(app), 'כיתה.pdf'));
    const seen = [];
    const s = await classEnded(app, first.id, (st) => seen.push(`${st.made}/${st.total}`));
    assert.equal(s.state, 'done', s.error);
    assert.equal(pagesOf(first.path), 90);
    const counts = [...new Set(seen)].filter((c) => !c.endsWith('/0'));
    assert.ok(counts.every((c, i) => i === 0 || Number(c.split('/')[0]) >= Number(counts[i - 1].split('/')[0])), seen.join(' '));
    assert.equal(counts.at(-1), '3/3');
    fs.rmSync(first.path);

    // Every part held until the stop has been asked for.
    const release = gatedBrowser(root, 0);
    const stopped = JSON.parse((await app.api('/api/pdfstart', body)).text);
    assert.equal((await app.api('/api/pdfcancel', JSON.stringify({ id: stopped.id }))).status, 200);
    release();
    const c = await classEnded(app, stopped.id);
    assert.equal(c.state, 'cancelled');
    assert.deepEqual(pdfsUnder(root), [], 'neither the reserved file nor any part stays');

    assert.equal((await app.api('/api/pdfstate', JSON.stringify({ id: 'nope' }))).status, 400);
    assert.equal((await app.api('/api/pdfcancel', JSON.stringify({ id: 'nope' }))).status, 400);
  } finally {
    await app.stop();
  }
});

test('the dialog\'s PDF button shows the run with its stop button, and a stop says no file was saved', { skip: !CHROMIUM && 'no Chromium', timeout: 300000 }, async () => {
  const root = makeRoot();
  const settings = path.join(root, 'config', 'MirvaletApp');
  const doc = report(90);
  fs.mkdirSync(settings, { recursive: true });
  fs.writeFileSync(path.join(settings, 'data.json'), JSON.stringify({ docs: [doc], cur: doc.id }));
  fs.writeFileSync(path.join(settings, 'prefs.json'), '{"accepted": true}');
  // The first part prints, the second waits until the stop has been clicked.
  const release = gatedBrowser(root, 1);
  const app = await startApp({ root, env: { MIRVALET_PRINT_PARTS: '2' } });
  const browser = await launch();
  try {
    const page = await browser.newPage();
    await page.goto(`http://${app.host}/`);
    await page.waitForFunction((t) => document.getElementById('fTitle').value === t, doc.title);
    await page.click('#printBtn');
    await page.waitForSelector('#prDlg:not([hidden])');
    await page.click('#prPdf');
    await page.waitForSelector('#prEachRun:not([hidden])');
    await page.waitForFunction(() => /^\d מתוך 2$/.test(document.getElementById('prEachN').textContent), null, { timeout: 60000 });
    await page.click('#prEachStop');
    release();
    await page.waitForSelector('#toast:not([hidden])', { timeout: 240000 });
    assert.match(await page.textContent('#toast'), /נעצר. קובץ ה-PDF לא נשמר/);
    assert.equal(await page.isHidden('#prEachRun'), true);
    assert.deepEqual(pdfsUnder(root), []);
  } finally {
    await browser.close();
    await app.stop();
  }
});
