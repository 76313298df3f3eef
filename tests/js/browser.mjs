// Headless Chromium for the page tests: the system's own browser (found on
// PATH), driven by playwright-core, and a print-kit-like page for a job.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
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
