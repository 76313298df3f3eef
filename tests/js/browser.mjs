// Headless Chromium for the page tests: the system's own browser (found on
// PATH), driven by playwright-core, and a print-kit-like page for a job.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { coreSource } from './core-loader.mjs';

/** The path of the system's Chromium, or '' when there is none. */
export function findChromium() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', 'command -v ' + name], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  return '';
}

/** Starts the browser; the caller closes it. */
export async function launch() {
  const args = ['--headless', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--no-first-run', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: findChromium(), args, headless: true });
}

const FONTSOURCE = fileURLToPath(new URL('../../node_modules/@fontsource/', import.meta.url));

/**
 * The npm package file the program serves at /fonts/<name> (a face, or
 * "<family>-licence.txt"), or '' for a name it does not stand for.
 */
export function fontFile(name) {
  const family = readdirSync(FONTSOURCE).find((f) => name.startsWith(f + '-'));
  if (!family || !/^[a-z0-9-]+\.(woff2|txt)$/.test(name)) return '';
  const file = name.endsWith('-licence.txt') ? path.join(FONTSOURCE, family, 'LICENSE') : path.join(FONTSOURCE, family, 'files', name);
  return existsSync(file) ? file : '';
}

/** The address the page tests' pages stand at, as the program's pages stand at its own. */
export const PAGE_ORIGIN = 'http://pages.test';

/**
 * A new page of `browser` (or of a context), standing at PAGE_ORIGIN, where
 * /fonts/ gives the built-in faces as the program serves them; anything
 * shown with `setContent` stays there, so its @font-face rules load.
 */
export async function newPage(browser, options) {
  const page = await browser.newPage(options);
  await page.route(PAGE_ORIGIN + '/**', (route) => {
    const at = new URL(route.request().url()).pathname;
    if (at === '/') return route.fulfill({ contentType: 'text/html; charset=utf-8', body: '<!doctype html><html></html>' });
    const file = at.startsWith('/fonts/') ? fontFile(at.slice(7)) : '';
    if (!file) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ contentType: file.endsWith('.woff2') ? 'font/woff2' : 'text/plain; charset=utf-8', body: readFileSync(file) });
  });
  await page.goto(PAGE_ORIGIN + '/');
  return page;
}

const KIT_PATH = fileURLToPath(new URL('../../web/kit.html', import.meta.url));

/**
 * The print kit page of a job, as the program fills it in (web/kit.html
 * with Core and the job's data); its pages are fitted once
 * `window.kitFitted` resolves (see `showKit`).
 */
export function kitHTML(job) {
  const data = JSON.stringify(job).replace(/</g, '\\u003c');
  const fill = { __CORE__: coreSource(), __DATA__: data, __PARTS__: '[]', __TITLE__: 'kit', __LOGO__: '' };
  return readFileSync(KIT_PATH, 'utf8').replace(/__(CORE|DATA|PARTS|TITLE|LOGO)__/g, (w) => fill[w]);
}

/** Shows a job's print kit page in `page` and waits until its pages are fitted. */
export async function showKit(page, job) {
  await page.setContent(kitHTML(job));
  return page.evaluate(() => window.kitFitted);
}

// The kit's call that fits its pages, and what stands in for it in an
// unfitted drawing: the waits fit makes before its first measure (the
// pictures decoded, the built-in faces loaded), and no fitting.
const FIT_CALL = 'return Core.fit(document.body);';
const FIT_WAITS = 'return Promise.all([].map.call(document.images, function (i) { return i.decode().catch(function () {}); }))' +
  '.then(function () { return Core.fontsReady(document); });';

/**
 * Shows a job's print kit page in `page` as showKit does, the same page
 * with the same faces and waits, but with its pages left as drawn before
 * fitting: where fitting had nothing to do, the fitted page must be this
 * one to the pixel, in any Chromium.
 */
export async function showUnfitted(page, job) {
  const html = kitHTML(job);
  if (!html.includes(FIT_CALL)) throw new Error('web/kit.html no longer fits its pages with "' + FIT_CALL + '"');
  await page.setContent(html.replace(FIT_CALL, FIT_WAITS));
  await page.evaluate(() => window.kitFitted);
}
