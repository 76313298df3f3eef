// The window's seal (web/seal.js) against Node's own AES-256-GCM: what it
// seals opens there under the key and additional data the program uses
// (src/app/proof.h), through WebCrypto and through the at-once seal of a
// closing page, whose tag is computed by hand; lengths around GCM's
// 16-byte blocks are where a hand-made hash goes wrong.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const text = fs.readFileSync(fileURLToPath(new URL('../../web/seal.js', import.meta.url)), 'utf8');
const makeSeal = vm.runInThisContext(`(function () { "use strict";\n${text}\nreturn makeSeal; })()`);
const SECRET = crypto.randomBytes(32).toString('hex');
const KEY = crypto.createHmac('sha256', SECRET).update('mirvalet seal v1').digest();

function open(aad, s) {
  const d = crypto.createDecipheriv('aes-256-gcm', KEY, Buffer.from(s.iv, 'hex'));
  d.setAAD(Buffer.from(aad));
  d.setAuthTag(Buffer.from(s.bytes.subarray(s.bytes.length - 16)));
  return Buffer.concat([d.update(s.bytes.subarray(0, s.bytes.length - 16)), d.final()]);
}

/** The at-once seal of `args`, as soon as `seal` has a key stream ready (one is made in the background). */
async function sealWhenReady(seal, ...args) {
  seal.prepare();
  for (let i = 0; i < 2000; i++) {
    const s = seal.sealNow(...args);
    if (s) return s;
    await new Promise((r) => setTimeout(r, 5));
  }
  return assert.fail('no key stream was made ready');
}

test('both seals open with the standard cipher, for every length around the block size and for longer additional data', async () => {
  const seal = makeSeal(SECRET);
  const challenge = crypto.randomBytes(16).toString('hex');
  for (const n of [0, 1, 15, 16, 17, 31, 32, 33, 1000, 64 * 1024]) {
    const plain = crypto.randomBytes(n);
    for (const path of ['/api/data', '/api/' + 'x'.repeat(40)]) {
      const aad = `POST\n${path}\n${challenge}`;
      assert.deepEqual(open(aad, await seal.seal('POST', path, challenge, plain)), plain, `WebCrypto, ${n} bytes`);
      const now = await sealWhenReady(seal, 'POST', path, challenge, plain);
      assert.deepEqual(open(aad, now), plain, `at once, ${n} bytes, ${path}`);
      assert.throws(() => open(`POST\n/api/draft\n${challenge}`, now), /authenticate/, 'sealed for its own path only');
    }
  }
});

test('the at-once seal uses each key stream once, and gives nothing while none is ready', async () => {
  const seal = makeSeal(SECRET);
  assert.equal(seal.sealNow('POST', '/api/data', 'c', new Uint8Array(1)), null, 'nothing before a stream is made');
  const a = await sealWhenReady(seal, 'POST', '/api/data', 'c', new Uint8Array(16));
  assert.equal(seal.sealNow('POST', '/api/data', 'c', new Uint8Array(16)), null, 'the spent stream is not used again');
  assert.equal((await sealWhenReady(seal, 'POST', '/api/data', 'c', new Uint8Array(0))).bytes.length, 16, 'a tag alone for no text');
  const c = await sealWhenReady(seal, 'POST', '/api/data', 'c', new Uint8Array(16));
  assert.notEqual(c.iv, a.iv);
  assert.notDeepEqual(c.bytes, a.bytes);
});
