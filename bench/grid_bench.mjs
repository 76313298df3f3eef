// The student grid of a 300-student, 30-subject report in Chromium against
// the real program: the time from the click on "📊 התלמידים והציונים" to the
// grid painted, from a keystroke in a grade cell to its letter painted, the
// longest task of the page while typing, the time to close the grid, and,
// with the grid closed, a keystroke in the year line to the preview painted.
// Keys are pressed as a Hebrew keyboard sends them (keydown, keypress, input,
// keyup). A keystroke in the grid is timed by the browser's own Event Timing
// (what it reports as interaction to next paint): from the key event's time
// stamp to the next frame presented after its handlers ran, in steps of 8 ms;
// the browser reports only keystrokes of 16 ms or more, so one it does not
// report counts as 16 ms. The preview's redraw comes in a later task, so it
// is timed from the keydown's time stamp to the task after the animation
// frame that follows the preview holding the new text (the frame that paints
// it).
// Usage: MIRVALET_BIN=build/mirvalet bash tools/netns.sh node bench/grid_bench.mjs [keystrokes]
// Targets: open under 500 ms, a keystroke painted within 50 ms (median) with
// no task over 100 ms, the preview painted within 150 ms of a keystroke.
import { loadCore } from '../tests/js/core-loader.mjs';
import { launch } from '../tests/js/browser.mjs';
import { rootWith, sleep, startApp } from '../tests/integration/lib.mjs';

const Core = loadCore();
const KEYS = Number(process.argv[2] ?? 20);

/** A report of 300 students, every one graded in 30 subjects, with a note. */
export function bigReport() {
  const d = Core.sample('report');
  d.subjects = Array.from({ length: 30 }, (_, i) => Core.subject({ name: 'מקצוע ' + (i + 1) }));
  d.students = Array.from({ length: 300 }, (_, i) => {
    const grades = {};
    d.subjects.forEach((s, k) => { grades[s.id] = Core.WORDS[(i + k) % Core.WORDS.length]; });
    return Core.student({ name: 'תלמיד ' + (i + 1), cls: 'ה׳' + (1 + (i % 3)), grades, note: 'הערה קצרה ל{שם}.' });
  });
  return d;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.9))];

/** The keys of a Hebrew keyboard that the benchmark types: the letter and the key that sends it. */
const HEBREW_KEYS = { 'א': ['KeyT', 84], 'ב': ['KeyC', 67], Backspace: ['Backspace', 8] };

/** Presses and releases the key of a Hebrew letter (or Backspace), as the keyboard sends it. */
async function press(cdp, letter) {
  const [code, vk] = HEBREW_KEYS[letter];
  const key = { key: letter, code, windowsVirtualKeyCode: vk, nativeVirtualKeyCode: vk };
  const text = letter.length === 1 ? { text: letter, unmodifiedText: letter } : {};
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...text, ...key });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
}

async function main() {
  const report = bigReport();
  const root = rootWith({ docs: [report], cur: report.id });
  const app = await startApp({ root });
  const browser = await launch();
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(`http://127.0.0.1:${app.port}/`);
    await page.waitForFunction(() => document.getElementById('pvName').textContent.includes('מתוך 300'));
    await page.locator('input[name=tab][value=l]').check({ force: true });
    if (process.env.EXP) await page.addStyleTag({ content: process.env.EXP });
    await sleep(300);
    await page.evaluate(() => {
      window.tasks = [];
      new PerformanceObserver((l) => { for (const e of l.getEntries()) window.tasks.push(e.duration); })
        .observe({ type: 'longtask', buffered: false });
    });

    const opened = await page.evaluate(() => new Promise((done) => {
      const t0 = performance.now();
      document.getElementById('gridBtn').click();
      const look = () => {
        if (document.querySelector('#grid tbody input[data-i="0"]')) {
          requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
        } else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    }));

    // A row in the middle of the class, reached by scrolling as a teacher would.
    await page.evaluate(() => { const b = document.getElementById('grid').parentNode; b.scrollTop = b.scrollHeight / 2; });
    await sleep(300);
    const cell = page.locator('#grid tbody input[data-i="150"][data-s]').nth(15);
    await cell.click();
    await sleep(300);
    const cdp = await page.context().newCDPSession(page);
    await page.evaluate(() => {
      window.tasks = [];
      window.keys = 0;
      window.slow = {};
      document.addEventListener('keydown', () => { window.keys++; }, true);
      new PerformanceObserver((l) => {
        for (const e of l.getEntries()) {
          if (e.interactionId) window.slow[e.interactionId] = Math.max(window.slow[e.interactionId] || 0, e.duration);
        }
      }).observe({ type: 'event', durationThreshold: 16, buffered: false });
    });
    // Two letters, then both taken back, and again: every keystroke changes
    // the cell, which never reaches its length limit.
    for (let i = 0; i < KEYS; i++) {
      await press(cdp, i % 4 < 2 ? 'א' : 'Backspace');
      await sleep(120);
    }
    await sleep(800);
    const typing = await page.evaluate(() => {
      const lat = Object.values(window.slow);
      while (lat.length < window.keys) lat.push(16);
      return { lat, tasks: window.tasks, reported: Object.keys(window.slow).length };
    });

    const closed = await page.evaluate(() => new Promise((done) => {
      const t0 = performance.now();
      document.querySelector('#gridDlg .btn--gold[data-close=gridDlg]').click();
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
    }));

    await sleep(500);
    await page.locator('input[name=tab][value=t]').check({ force: true });
    await page.locator('#fYear').focus();
    await page.evaluate(() => {
      window.pv = [];
      const f = document.getElementById('fYear');
      document.addEventListener('keydown', (e) => {
        const t0 = e.timeStamp;
        const look = () => {
          const b = document.getElementById('sf').contentDocument?.body;
          if (b && b.textContent.includes(f.value)) {
            requestAnimationFrame(() => setTimeout(() => window.pv.push(performance.now() - t0), 0));
          } else requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      }, true);
    });
    for (let i = 0; i < 10; i++) {
      await press(cdp, 'ב');
      await sleep(400);
    }
    const pv = await page.evaluate(() => window.pv);

    // The print dialog checks every page of the class out of sight.
    const printTasks = await page.evaluate(() => new Promise((done) => {
      window.tasks = [];
      document.getElementById('printBtn').click();
      const t0 = performance.now();
      const look = () => {
        if (performance.now() - t0 > 20000 || !document.getElementById('fitScratch').contentDocument.body.childElementCount &&
            performance.now() - t0 > 1500) done(window.tasks.slice());
        else setTimeout(look, 100);
      };
      setTimeout(look, 100);
    }));
    const most = Math.max(0, ...typing.tasks);
    console.log('grid open: ' + opened.toFixed(0) + ' ms (target 500)');
    console.log('keystroke painted: median ' + median(typing.lat) + ' ms, p90 ' + p90(typing.lat) + ' ms, worst ' +
      Math.max(...typing.lat) + ' ms of ' + typing.lat.length + ' keystrokes, ' + (typing.lat.length - typing.reported) +
      ' under 16 ms (target 50)');
    console.log('longest task while typing: ' + most.toFixed(0) + ' ms (target 100)');
    console.log('grid closed: ' + closed.toFixed(0) + ' ms');
    console.log('preview painted after a keystroke, grid closed: median ' + median(pv).toFixed(0) + ' ms, worst ' +
      Math.max(...pv).toFixed(0) + ' ms (target 150)');
    console.log('print dialog: longest task ' + Math.max(0, ...printTasks).toFixed(0) + ' ms of ' + printTasks.length + ' long tasks');
    const ok = opened <= 500 && median(typing.lat) <= 50 && most <= 100 && median(pv) <= 150;
    process.exitCode = ok ? 0 : 1;
  } finally {
    await browser.close();
    await app.stop();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) await main();
