// The page's seal (web/seal.js) of a 5 MB store through WebCrypto, in
// headless Chromium and in Node, and the at-once seal of a closing page's
// 63 KiB request (its tag hashed by hand). Medians of `rounds` (default 9).
//
//   node bench/seal_bench.mjs [rounds]
import fs from 'node:fs';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import { launch } from '../tests/js/browser.mjs';

const ROUNDS = Number(process.argv[2] || 9);
const text = fs.readFileSync(fileURLToPath(new URL('../web/seal.js', import.meta.url)), 'utf8');
const SECRET = 'a'.repeat(64);

/** Runs in the page or in Node: medians in ms of the 5 MB seal and of the at-once 63 KiB seal. */
async function measure(makeSeal, secret, rounds) {
  const seal = makeSeal(secret);
  const store = new Uint8Array(5e6).fill(0x41);
  const small = new Uint8Array(63 * 1024).fill(0x42);
  const median = (a) => a.sort((x, y) => x - y)[a.length >> 1];
  const big = [], now = [];
  await seal.seal('POST', '/api/data', 'c', store);
  for (let i = 0; i < rounds; i++) {
    let t = performance.now();
    await seal.seal('POST', '/api/data', 'c', store);
    big.push(performance.now() - t);
    seal.prepare();
    for (;;) {
      await new Promise((r) => setTimeout(r, 5));
      t = performance.now();
      if (seal.sealNow('POST', '/api/data', 'c', small)) { now.push(performance.now() - t); break; }
    }
  }
  return { store5MB: median(big), closing63KiB: median(now) };
}

const inNode = await measure(vm.runInThisContext(`(function () {\n${text}\nreturn makeSeal; })()`), SECRET, ROUNDS);
const browser = await launch();
let inChromium;
try {
  const page = await browser.newPage();
  // A secure context, as the program's loopback address is: WebCrypto needs one.
  await page.route('http://localhost/**', (r) => r.fulfill({ contentType: 'text/html', body: '<!doctype html><p>seal</p>' }));
  await page.goto('http://localhost/');
  inChromium = await page.evaluate(async ([src, secret, rounds, fn]) => {
    const makeSeal = new Function(`${src}\nreturn makeSeal;`)();
    return (0, eval)(`(${fn})`)(makeSeal, secret, rounds);
  }, [text, SECRET, ROUNDS, measure.toString()]);
} finally {
  await browser.close();
}
console.log(JSON.stringify({ rounds: ROUNDS, chromium: inChromium, node: inNode }, null, 1));
