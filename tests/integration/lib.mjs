// Helpers for tests that run the real executable and talk HTTP to it.
//
// startApp() gives each test its own HOME and XDG folders in a temporary
// directory and a stand-in browser (it records its arguments into
// <root>/browser.log, one JSON array per line, and exits), so no real window
// ever opens. The program is killed when the test calls stop(). Which program
// runs, and how, is target.mjs's business (the Linux build, or the Windows
// one under Wine).
import fs from 'node:fs';
import crypto from 'node:crypto';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { prepareRoot, programPath, recordedCalls, setShellBrowser, spawnProgram } from './target.mjs';

export { OUTPUT_SHOWN, WINE, browserProcesses, cannot, endSession, holdOpen, hostPath, killedSaves, redirectDocuments, shownPath, standIn, useWindowDriver } from './target.mjs';

export const BIN = process.env.MIRVALET_BIN;
export const OLD_BIN = process.env.MIRVALET_OLD_BIN;
/** The copy whose waits are short (src/base/timings.h); shortTimings() gives them. */
export const SHORT_BIN = process.env.MIRVALET_SHORT_BIN;

let shortTimingsP;
/**
 * The waits SHORT_BIN carries, in ms: {silence, checkEvery, header,
 * handOver, fetch}, as src/base/timings.h describes them. Asked once of the build itself, which
 * writes them into a file and ends (tests/short_timings.cpp).
 */
export function shortTimings() {
  shortTimingsP ??= (async () => {
    if (!SHORT_BIN) throw new Error('MIRVALET_SHORT_BIN is not set');
    const root = makeRoot();
    const report = path.join(root, 'timings.json');
    const proc = spawnProgram(SHORT_BIN, root, { MV_TIMINGS_REPORT: programPath(report) });
    const code = await new Promise((r) => proc.on('exit', r));
    if (code !== 0) throw new Error(`${SHORT_BIN} did not report its timings (exit ${code})`);
    return JSON.parse(fs.readFileSync(report, 'utf8'));
  })();
  return shortTimingsP;
}

/** A fresh temporary root with home, config, data and a bin folder. */
export function makeRoot() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-it-'));
  for (const d of ['home', 'home/Documents', 'config', 'data', 'bin']) fs.mkdirSync(path.join(root, d), { recursive: true });
  prepareRoot(root);
  return root;
}

/** Argument lists the stand-in browser and xdg-open were started with. */
export function browserCalls(root) {
  return recordedCalls(root);
}

/** A new root whose terms are accepted and, when given, whose saved work is `store`. */
export function rootWith(store) {
  const root = makeRoot();
  const dir = path.join(root, 'config', 'MirvaletApp');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'prefs.json'), '{"accepted":true}');
  if (store !== undefined) fs.writeFileSync(path.join(dir, 'data.json'), JSON.stringify(store));
  return root;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * The bound of a wait for something the program or a browser does: far past
 * what a loaded two-core machine needs, so that only a wait for something
 * that never comes reaches it. A wait returns as soon as its state holds.
 */
export const STUCK = 60000;

/** Polls `f` (which may be async) until it gives a truthy value, which it returns; fails after `ms`. */
export async function until(f, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await f();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

/**
 * One HTTP request. `host` overrides the Host header (null sends none);
 * `body` is a string or Buffer. Resolves {status, headers, body (Buffer), text}.
 */
export function request(port, method, pathname, { headers = {}, body, host, timeout = 30000 } = {}) {
  return new Promise((resolve, reject) => {
    const h = { ...headers };
    const req = http.request({ host: '127.0.0.1', port, method, path: pathname, headers: h, setHost: host === undefined, timeout, agent: false });
    if (host !== undefined && host !== null) req.setHeader('Host', host);
    req.on('response', (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const b = Buffer.concat(chunks);
        resolve({ status: res.statusCode, headers: res.headers, body: b, text: b.toString('utf8') });
      });
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error('timeout')));
    req.on('error', reject);
    if (body !== undefined) req.end(body); else req.end();
  });
}

/** The user's secret the program under `root` proves its answers with (src/app/proof.h). */
export function secretOf(root) {
  return fs.readFileSync(path.join(root, 'config', 'MirvaletApp', 'window.key'), 'utf8').trim();
}

/** The proof the program under `root` gives of an answer to `challenge`. */
export function proofOf(root, challenge, status, body) {
  return crypto.createHmac('sha256', secretOf(root)).update(`${challenge}\n${status}\n`).update(body).digest('hex');
}

/**
 * Answers a Playwright route with `answer` ({status, contentType, body}) as
 * the program under `root` would sign it, so that the page takes it for
 * the program's own.
 */
export function fulfillProven(route, root, { status = 200, contentType, body = '' }) {
  const challenge = route.request().headers()['x-challenge'] || '';
  return route.fulfill({ status, contentType, body, headers: { 'X-Proof': proofOf(root, challenge, status, Buffer.from(body)) } });
}

/** The key a window seals its bodies with, made from the user's secret (src/app/proof.h). */
function sealKeyOf(secret) {
  return crypto.createHmac('sha256', secret).update('mirvalet seal v1').digest();
}

/**
 * `text` sealed as a window of the program with `secret` seals it for
 * `method`, `path` and `challenge`: {iv (the X-Seal header), body}.
 */
export function sealFor(secret, method, pathname, challenge, text, iv = crypto.randomBytes(12)) {
  const c = crypto.createCipheriv('aes-256-gcm', sealKeyOf(secret), iv);
  c.setAAD(Buffer.from(`${method}\n${pathname}\n${challenge}`));
  const body = Buffer.concat([c.update(Buffer.from(text)), c.final(), c.getAuthTag()]);
  return { iv: iv.toString('hex'), body };
}

/** The text of a body sealed as sealFor does, or null when it does not open. */
export function openSealed(secret, method, pathname, challenge, iv, body) {
  try {
    const d = crypto.createDecipheriv('aes-256-gcm', sealKeyOf(secret), Buffer.from(iv, 'hex'));
    d.setAAD(Buffer.from(`${method}\n${pathname}\n${challenge}`));
    d.setAuthTag(body.subarray(body.length - 16));
    return Buffer.concat([d.update(body.subarray(0, body.length - 16)), d.final()]).toString('utf8');
  } catch {
    return null;
  }
}

/**
 * The body of a Playwright request as the window meant it: opened with the
 * secret of the program under `root` when it went sealed, else as sent.
 */
export function bodyOf(root, request) {
  const h = request.headers();
  if (!h['x-seal']) return request.postData();
  return openSealed(secretOf(root), request.method(), new URL(request.url()).pathname, h['x-challenge'], h['x-seal'],
    request.postDataBuffer());
}

/** Reads the run's token from the served main page. */
export function tokenOf(pageText) {
  const m = /var TOKEN = "([0-9a-f]+)"/.exec(pageText);
  return m ? m[1] : '';
}

/** Waits until something answers on the port. */
export async function waitListening(port, ms = STUCK) {
  const end = Date.now() + ms;
  for (;;) {
    try { await request(port, 'GET', '/alive', { host: `127.0.0.1:${port}`, timeout: 1000 }); return; } catch (e) {
      if (Date.now() > end) throw new Error(`nothing listens on ${port}`);
      await sleep(50);
    }
  }
}

/**
 * Starts the program under a new root (or `opts.root`) and waits for it to
 * listen. The port is 47930 unless the program fell back to another one, which
 * is then read from the stand-in browser's --app= argument.
 */
export async function startApp(opts = {}) {
  const root = opts.root ?? makeRoot();
  const bin = opts.bin ?? BIN;
  const proc = spawnProgram(bin, root, opts.env);
  let exited = null;
  const exitP = new Promise((r) => proc.on('exit', (code, sig) => { exited = { code, sig }; r(exited); }));
  let port = opts.port ?? 47930;
  const end = Date.now() + STUCK;
  for (;;) {
    const arg = browserCalls(root).map((a) => a.find((x) => x.startsWith('--app='))).find(Boolean);
    if (arg) { port = Number(new URL(arg.slice(6)).port); break; }
    if (exited) break;
    if (Date.now() > end) {
      // Ended, so that it holds no port and no lock for the next start.
      proc.kill('SIGKILL');
      await exitP;
      throw new Error('program did not open its window');
    }
    await sleep(25);
  }
  const app = { root, proc, port, exitP, get exited() { return exited; } };
  if (exited) return app;
  const host = `127.0.0.1:${port}`;
  const page = await request(port, 'GET', '/', { host });
  return Object.assign(app, {
    host,
    token: tokenOf(page.text),
    /**
     * An API call with the right Host and token unless overridden; as the
     * page's Base.api, GET without a body, else POST.
     */
    api(pathname, body, { method = body === undefined ? 'GET' : 'POST', headers = {}, ...rest } = {}) {
      return request(port, method, pathname, { host, body, headers: { 'X-Token': app.token, ...headers }, ...rest });
    },
    get(pathname, o = {}) { return request(port, 'GET', pathname, { host, ...o }); },
    async stop() {
      if (!exited) { proc.kill('SIGKILL'); await exitP; }
    },
  });
}

/**
 * Replaces the stand-in browser under `root` by one that first runs the shell
 * text `body`, which sees the arguments as "$@", and then, unless `body`
 * ended the script (exit, exec), records its arguments into browser.log.
 */
export function setBrowser(root, body) {
  setShellBrowser(root, body);
}

/** The system's own Chromium (never a test root's stand-in), or ''. */
export function systemChromium() {
  for (const dir of ['/usr/bin', '/usr/local/bin', '/snap/bin']) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const p = path.join(dir, name);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* next */ }
    }
  }
  return '';
}

/** Shell text for setBrowser: headless runs go to the real `chromium` (unrecorded), windows stay stand-ins. */
export function headlessTo(chromium) {
  return `case " $* " in *" --headless=new "*) exec '${chromium}' "$@";; esac`;
}

/**
 * Readies a browser page before it loads, so that stateHandled can tell when
 * it has taken its state answer. The result gives the bodies of the
 * /api/data requests the page has made so far, recorded by the page as it
 * calls fetch and so never behind it. With `clock` the page's clock stands
 * still and its timers run only when a test moves it (page.clock.runFor): a
 * delay such as the editor's save pause is then counted in the page's own
 * time, which a loaded machine can neither stretch nor shrink.
 * The texts are the bodies as the page meant them: a sealed one opened.
 */
export async function watchPage(page, { clock = false } = {}) {
  if (clock) {
    await page.clock.install({ time: 1e12 });
    await page.clock.pauseAt(1e12 + 1000);
  }
  await page.addInitScript(() => {
    const sent = [];
    const fetch = window.fetch;
    window.__sent = sent;
    window.fetch = function (url, init) {
      const p = fetch.apply(this, arguments);
      const to = String(url);
      if (to.endsWith('/api/data')) {
        const h = (init && init.headers) || {};
        const b = init && init.body;
        sent.push(b instanceof Uint8Array
          ? { sealed: Array.from(b, (x) => (x < 16 ? '0' : '') + x.toString(16)).join(''), iv: h['X-Seal'], challenge: h['X-Challenge'] }
          : { plain: b });
      }
      if (to.endsWith('/api/state')) {
        // Set as the page gets the answer's text: the page's own handlers
        // follow in the same turn, before anything outside can look.
        const done = () => { window.__stateRead = true; };
        p.then((r) => {
          for (const read of ['text', 'arrayBuffer']) {
            const f = r[read];
            r[read] = function () {
              const t = f.call(this);
              t.then(done, done);
              return t;
            };
          }
        }, done);
      }
      return p;
    };
  });
  // The bodies went sealed (web/seal.js): the page's own secret opens them.
  return async () => {
    const [list, secret] = await page.evaluate(() => [window.__sent.slice(),
      (/var SECRET = "([0-9a-f]{64})"/.exec(document.documentElement.innerHTML) || [])[1]]);
    return list.map((s) => (s.sealed === undefined ? s.plain
      : openSealed(secret, 'POST', '/api/data', s.challenge, s.iv, Buffer.from(s.sealed, 'hex'))));
  };
}

/** Waits until a page readied by watchPage has handled its state answer, or its failure. */
export async function stateHandled(page, ms = STUCK) {
  const end = Date.now() + ms;
  while (!(await page.evaluate(() => window.__stateRead === true))) {
    if (Date.now() > end) throw new Error('the page did not handle its state answer');
    await sleep(25);
  }
}

/**
 * Opens the editor of `app` in a new page of `browser` (1400 x 900 unless
 * `viewport` says otherwise), watched by watchPage, and waits until it has
 * handled its state answer. `errors` collects the page's uncaught errors.
 */
export async function openEditor(browser, app, { viewport = { width: 1400, height: 900 } } = {}) {
  const page = await browser.newPage({ viewport });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await watchPage(page);
  await page.goto(`http://127.0.0.1:${app.port}/`);
  await stateHandled(page);
  return { page, errors };
}

/**
 * Waits until the dialog `id` of a page is shown and holds the focus.
 * Base.open moves the focus into a dialog a moment after showing it, so a
 * focus a test sets before then would be taken away.
 */
export async function dialogFocused(page, id) {
  await page.waitForFunction((id) => {
    const d = document.getElementById(id);
    return !d.hidden && d.contains(document.activeElement);
  }, id, { timeout: STUCK });
}

/**
 * Waits for two animation frames of `page`: a scroll's event comes in the
 * first, and what the page draws for it in that frame's callbacks.
 */
export function framesDrawn(page) {
  return page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

/**
 * Closes `page` as its window is closed, running its handlers for leaving,
 * and resolves once it is gone (page.close alone resolves before then).
 */
export async function closeWindow(page) {
  const closed = page.waitForEvent('close', { timeout: STUCK });
  await page.close({ runBeforeUnload: true });
  await closed;
}
