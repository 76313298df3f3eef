// One copy per user: a second copy finds the first through the lock in the
// settings folder and the port beside it, even when the first could not
// have the fixed port.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { BIN, OLD_BIN, browserCalls, makeRoot, sleep, startApp } from './lib.mjs';
import { spawnProgram } from './target.mjs';

/** Something that is not this program holds 47930 while `body` runs. */
async function withPortTaken(body) {
  const other = net.createServer((s) => s.destroy());
  await new Promise((r) => other.listen(47930, '127.0.0.1', r));
  try {
    return await body();
  } finally {
    await new Promise((r) => other.close(r));
  }
}

const appWindows = (root) => browserCalls(root).map((a) => a[0]).filter((a) => a.startsWith('--app='));

test('a second copy of the same version hands over to the first on the port it had to take', () => withPortTaken(async () => {
  const first = await startApp();
  try {
    assert.notEqual(first.port, 47930);
    const second = await startApp({ root: first.root });
    assert.equal((await second.exitP).code, 0, 'the second copy ends');
    let windows = [];
    for (let i = 0; i < 100 && windows.length < 2; i++, await sleep(30)) windows = appWindows(first.root);
    assert.deepEqual(windows, [`--app=http://127.0.0.1:${first.port}/`, `--app=http://127.0.0.1:${first.port}/`]);
    assert.equal((await first.api('/api/ping')).status, 200);
  } finally {
    await first.stop();
  }
}));

test('a copy of another version on another port is asked to quit, and the new one takes over', () => withPortTaken(async () => {
  const old = await startApp({ bin: OLD_BIN });
  try {
    assert.notEqual(old.port, 47930);
    const root = old.root;
    fs.rmSync(path.join(root, 'browser.log'));
    const app = await startApp({ root });
    try {
      assert.equal((await old.exitP).code, 0, 'the old copy quit');
      assert.equal(app.exited, null);
      assert.match((await app.get('/')).text, /data-version="1\.0\.0"/);
      assert.equal(fs.readFileSync(path.join(root, 'config', 'MirvaletApp', 'running.port'), 'utf8'), String(app.port));
    } finally {
      await app.stop();
    }
  } finally {
    await old.stop();
  }
}));

test('a copy that cannot reach the lock\'s holder says so and writes nothing', async () => {
  const root = makeRoot();
  const settings = path.join(root, 'config', 'MirvaletApp');
  fs.mkdirSync(settings, { recursive: true });
  // A holder that never answers: the lock taken by another process.
  const holder = spawn('flock', ['-n', path.join(settings, 'running.lock'), 'sleep', '60'], { stdio: 'ignore' });
  try {
    await sleep(300);
    const t0 = Date.now();
    const proc = spawnProgram(BIN, root);
    let stderr = '';
    proc.stderr.on('data', (c) => { stderr += c; });
    const code = await new Promise((r) => proc.on('exit', r));
    assert.equal(code, 0);
    assert.ok(Date.now() - t0 < 20000);
    assert.match(stderr, /התוכנה כבר פתוחה, אבל החלון שלה לא מגיב/);
    assert.deepEqual(browserCalls(root), [], 'no window');
    assert.deepEqual(fs.readdirSync(settings).sort(), ['running.lock']);
  } finally {
    holder.kill();
  }
});

test('a copy whose holder takes the connection and never answers gives up within its 10 s and names the open copy', async () => {
  const root = makeRoot();
  const settings = path.join(root, 'config', 'MirvaletApp');
  fs.mkdirSync(settings, { recursive: true });
  const hung = net.createServer(() => {});  // accepts, reads, never answers
  await new Promise((r) => hung.listen(0, '127.0.0.1', r));
  fs.writeFileSync(path.join(settings, 'running.port'), String(hung.address().port));
  const holder = spawn('flock', ['-n', path.join(settings, 'running.lock'), 'sleep', '60'], { stdio: 'ignore' });
  try {
    await sleep(300);
    const t0 = Date.now();
    const proc = spawnProgram(BIN, root);
    let stderr = '';
    proc.stderr.on('data', (c) => { stderr += c; });
    const code = await new Promise((r) => proc.on('exit', r));
    const took = Date.now() - t0;
    assert.equal(code, 0);
    // Each attempt once had 3 s of its own: 13.9 s in all.
    assert.ok(took < 11500, `the hand-over took ${took} ms`);
    assert.match(stderr, /התוכנה כבר פתוחה, אבל החלון שלה לא מגיב/);
    assert.deepEqual(browserCalls(root), [], 'no window');
  } finally {
    holder.kill();
    hung.close();
  }
});

test('a settings folder that is a link is refused at start, and the message says why', async () => {
  const root = makeRoot();
  const elsewhere = path.join(root, 'elsewhere');
  fs.mkdirSync(elsewhere);
  fs.mkdirSync(path.join(root, 'config'), { recursive: true });
  fs.symlinkSync(elsewhere, path.join(root, 'config', 'MirvaletApp'));
  const proc = spawnProgram(BIN, root);
  let stderr = '';
  proc.stderr.on('data', (c) => { stderr += c; });
  assert.equal(await new Promise((r) => proc.on('exit', r)), 0);
  assert.match(stderr, /תיקיית ההגדרות שלה, .*MirvaletApp, היא קישור/);
  assert.deepEqual(browserCalls(root), [], 'no window');
  assert.deepEqual(fs.readdirSync(elsewhere), [], 'nothing written through the link');
});
