// Headless Chromium for the page tests: the system's own browser (found on
// PATH), driven by playwright-core, and a print-kit-like page for a job.
import { execFileSync } from 'node:child_process';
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

/**
 * The print kit page's work for one job: Core inlined, the job's pages
 * drawn with Core.kitParts into the style element and the body.
 */
export function kitHTML(job) {
  const data = JSON.stringify(job).replace(/</g, '\\u003c');
  return '<!doctype html><html lang="he" dir="rtl" translate="no"><head><meta charset="utf-8">' +
    '<meta name="google" content="notranslate"><title>kit</title><style id="kitcss"></style>' +
    '<script>' + coreSource() + '</script></head><body><script>' +
    'var k = Core.kitParts(Core.unpack(' + data + '), []);' +
    'document.title = k.title; document.getElementById("kitcss").textContent = k.css;' +
    'document.body.innerHTML = k.body;</script></body></html>';
}
