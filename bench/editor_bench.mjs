// The editor page in Chromium against the real program, with a report of 300
// students, each with grades in seven subjects and a note: the time from a
// keystroke in the year line to the preview showing the new text, painted
// (the 90 ms pause included), and the cost of one preview page alone.
// Usage: MIRVALET_BIN=build/mirvalet bash tools/netns.sh node bench/editor_bench.mjs [keystrokes]
import { loadCore } from '../tests/js/core-loader.mjs';
import { launch } from '../tests/js/browser.mjs';
import { rootWith, sleep, startApp } from '../tests/integration/lib.mjs';

const Core = loadCore();
const KEYS = Number(process.argv[2] ?? 30);

const report = Core.sample('report');
const model = report.students;
report.students = Array.from({ length: 300 }, (_, i) => Core.student({
  ...model[i % model.length], id: undefined, name: `תלמיד ${i + 1}`,
  note: '{שם} היקר, ' + 'ראינו השנה התמדה יפה ורצון אמיתי לדעת. '.repeat(8),
}));

const root = rootWith({ docs: [report], cur: report.id });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.9)];

const app = await startApp({ root });
const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(`http://127.0.0.1:${app.port}/`);
  await page.waitForFunction(() => document.getElementById('pvName').textContent.includes('מתוך 300'));
  await page.locator('#fYear').fill('שנת Q');
  await page.locator('#fYear').focus();
  await sleep(500);

  // In the page: the keystroke's time, then a frame-by-frame look at the
  // preview until it holds the field's new text; the time is taken in the
  // animation frame after it appeared, when it has been painted.
  await page.evaluate(() => {
    window.lat = [];
    const f = document.getElementById('fYear');
    // The first event of a keystroke that changes the field, before any handler.
    document.addEventListener('beforeinput', () => {
      const t0 = performance.now();
      const want = () => f.value;
      const look = () => {
        const b = document.getElementById('sf').contentDocument?.body;
        if (b && b.textContent.includes(want())) {
          requestAnimationFrame(() => window.lat.push(performance.now() - t0));
        } else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    }, true);
  });
  for (let i = 0; i < KEYS; i++) {
    await page.keyboard.type(String(i % 10));
    await sleep(400);
  }
  const lat = await page.evaluate(() => window.lat);
  // The engine's share of one redraw: the one page of the shown student.
  const one = await page.evaluate((d) => {
    const t = [];
    for (let i = 0; i < 20; i++) {
      const t0 = performance.now();
      Core.kitParts({ doc: d, only: d.students[0].id }, []);
      t.push(performance.now() - t0);
    }
    return t;
  }, report);
  console.log(`keystroke to painted preview, ${lat.length} keystrokes: median ${median(lat).toFixed(1)} ms, p90 ${p90(lat).toFixed(1)} ms, max ${Math.max(...lat).toFixed(1)} ms`);
  console.log(`one preview page drawn by the engine: median ${median(one).toFixed(2)} ms`);
  await page.close();
} finally {
  await browser.close();
  await app.stop();
}
