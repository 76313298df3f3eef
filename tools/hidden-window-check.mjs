// Does a hidden window keep the program alive? Opens the real program's page
// in a visible Chromium (run it under xvfb-run), hides the page behind a new
// tab of its window, and watches for `minutes` (default 8: Chromium slows the
// timers of a page hidden for five minutes to one wake-up a minute). Prints
// the heartbeats seen after the first five hidden minutes and whether the
// program still runs. The browser is driven over its debugging port only:
// Playwright would turn every kind of background slowing off.
//
// Usage: MIRVALET_BIN=build/mirvalet xvfb-run -a bash tools/netns.sh \
//          node --experimental-websocket tools/hidden-window-check.mjs <case> [minutes]
// Cases: tab      an ordinary tab, no switch of ours: the heartbeat's worker
//        switch   page timers only (no Worker), with the app window's switch
//        control  page timers only, no switch: the program is expected to end
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findChromium } from '../tests/js/browser.mjs';
import { startApp, sleep } from '../tests/integration/lib.mjs';

const which = process.argv[2] ?? 'tab';
const minutes = Number(process.argv[3] ?? 8);
const port = 9333;

/** One debugging connection: send(method, params, session) resolves the result; on(event, fn). */
function connect(url) {
  const ws = new WebSocket(url);
  const waiting = new Map();
  const handlers = new Map();
  let id = 0;
  ws.onmessage = (m) => {
    const d = JSON.parse(m.data);
    if (waiting.has(d.id)) { waiting.get(d.id)(d.result); waiting.delete(d.id); }
    if (d.method) handlers.get(d.method)?.(d.params);
  };
  return new Promise((ready) => { ws.onopen = () => ready({
    send: (method, params = {}, sessionId) => new Promise((r) => {
      waiting.set(++id, r);
      ws.send(JSON.stringify({ id, method, params, sessionId }));
    }),
    on: (event, fn) => handlers.set(event, fn),
  }); });
}

const app = await startApp();
await app.api('/api/accept', '{}');
const address = `http://127.0.0.1:${app.port}/`;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-hidden-'));
const args = ['--no-first-run', '--disable-gpu', `--user-data-dir=${profile}`, `--remote-debugging-port=${port}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
if (which === 'switch') args.push('--disable-background-timer-throttling');
const chrome = spawn(findChromium(), [...args, 'about:blank'], { stdio: 'ignore' });

let targets;
for (let i = 0; !targets; i++) {
  try { targets = await (await fetch(`http://127.0.0.1:${port}/json`)).json(); } catch (e) { if (i > 100) throw e; await sleep(100); }
}
const version = await (await fetch(`http://127.0.0.1:${port}/json/version`)).json();
const tab = targets.find((t) => t.type === 'page');
const page = await connect(tab.webSocketDebuggerUrl);
const browser = await connect(version.webSocketDebuggerUrl);

// Heartbeats as the network of the page and of its worker sees them.
const beats = [];
page.on('Network.requestWillBeSent', (e) => { if (e.request.url.endsWith('/alive')) beats.push(Date.now()); });
page.on('Target.attachedToTarget', (e) => {
  page.send('Network.enable', {}, e.sessionId);
  page.send('Runtime.runIfWaitingForDebugger', {}, e.sessionId);
});
await page.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: true });
await page.send('Network.enable');
await page.send('Page.enable');
// Without a Worker the frame falls back to the page's own timer.
if (which !== 'tab') await page.send('Page.addScriptToEvaluateOnNewDocument', { source: 'delete window.Worker;' });
await page.send('Page.navigate', { url: address });
await sleep(2000);
const evaluate = async (expression) => (await page.send('Runtime.evaluate', { expression })).result.value;
const worker = await evaluate('typeof Worker');

await browser.send('Target.createTarget', { url: 'about:blank' });
await sleep(500);
const hiddenAt = Date.now();
console.log(which, '| page is', await evaluate('document.visibilityState'), '| Worker:', worker);

const end = hiddenAt + minutes * 60000;
while (Date.now() < end && !app.exited) await sleep(1000);
const late = beats.filter((t) => t > hiddenAt + 5 * 60000);
let gap = 0;
for (let i = 1; i < late.length; i++) gap = Math.max(gap, late[i] - late[i - 1]);
console.log(which, `| still ${await evaluate('document.visibilityState')}`,
  `| heartbeats: ${beats.length}, of which after 5 hidden minutes ${late.length}, longest pause then ${(gap / 1000).toFixed(1)} s`,
  `| program ${app.exited ? `ended after ${((Date.now() - hiddenAt) / 60000).toFixed(1)} hidden minutes` : 'still running'}`);
chrome.kill();
await new Promise((r) => chrome.once("exit", r));
await app.stop();
fs.rmSync(profile, { recursive: true, force: true });
process.exit(0);
