// One copy per user: a second copy finds the first through the lock in the
// settings folder and the port beside it, even when the first could not
// have the fixed port.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { BIN, OLD_BIN, SHORT_BIN, STUCK, browserCalls, makeRoot, rootWith, shortTimings, startApp, until } from './lib.mjs';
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

/**
 * Another process takes the settings folder's lock and holds it while the
 * program starts; resolves, once it is taken, to the function that ends the
 * holder.
 */
async function lockHeld(settings) {
  // A process group of its own, so that flock and its command end together.
  const holder = spawn('flock', ['-n', path.join(settings, 'running.lock'), 'sh', '-c', 'echo held; exec sleep 60'],
    { stdio: ['ignore', 'pipe', 'ignore'], detached: true });
  await new Promise((resolve, reject) => {
    holder.stdout.on('data', (d) => { if (String(d).includes('held')) resolve(); });
    holder.on('exit', (code) => reject(new Error(`flock ended (${code}) before it held the lock`)));
  });
  holder.stdout.destroy();
  return () => process.kill(-holder.pid, 'SIGKILL');
}

test('a second copy of the same version hands over to the first on the port it had to take', () => withPortTaken(async () => {
  const first = await startApp();
  try {
    assert.notEqual(first.port, 47930);
    const second = await startApp({ root: first.root });
    assert.equal((await second.exitP).code, 0, 'the second copy ends');
    const windows = await until(() => { const w = appWindows(first.root); return w.length >= 2 && w; }, STUCK, 'the first copy\'s second window');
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
  const release = await lockHeld(settings);
  try {
    // The copy with short waits: its hand-over's limit, not the program's 10 s.
    const t0 = Date.now();
    const proc = spawnProgram(SHORT_BIN, root);
    let stderr = '';
    proc.stderr.on('data', (c) => { stderr += c; });
    const code = await new Promise((r) => proc.on('exit', r));
    assert.equal(code, 0);
    // Its limit, and far less than the holder's minute.
    assert.ok(Date.now() - t0 < 30000, `it gave up after ${Date.now() - t0} ms`);
    assert.match(stderr, /התוכנה כבר פתוחה, אבל החלון שלה לא מגיב/);
    assert.deepEqual(browserCalls(root), [], 'no window');
    assert.deepEqual(fs.readdirSync(settings).sort(), ['running.lock']);
  } finally {
    release();
  }
});

test('a copy whose holder takes the connection and never answers gives up within its hand-over limit and names the open copy', async () => {
  const root = makeRoot();
  const settings = path.join(root, 'config', 'MirvaletApp');
  fs.mkdirSync(settings, { recursive: true });
  // Accepts, reads, never answers; the program's first request starts its limit.
  let asked = 0;
  const hung = net.createServer(() => { asked ||= Date.now(); });
  await new Promise((r) => hung.listen(0, '127.0.0.1', r));
  fs.writeFileSync(path.join(settings, 'running.port'), String(hung.address().port));
  const release = await lockHeld(settings);
  const { handOver } = await shortTimings();
  try {
    // The copy with short waits, whose hand-over limit is far shorter than
    // the 3 s any one request to the holder may take.
    const proc = spawnProgram(SHORT_BIN, root);
    let stderr = '';
    proc.stderr.on('data', (c) => { stderr += c; });
    const code = await new Promise((r) => proc.on('exit', r));
    const took = Date.now() - asked;
    assert.equal(code, 0);
    assert.ok(asked, 'the copy asked the holder\'s port');
    // Counted from its first request, so that a slow start counts for
    // nothing. Each attempt once had 3 s of its own, whatever was left of
    // the limit: one such attempt alone would take longer than this.
    assert.ok(took < 2800, `the hand-over took ${took} ms after the first request, its limit being ${handOver} ms`);
    assert.match(stderr, /התוכנה כבר פתוחה, אבל החלון שלה לא מגיב/);
    assert.deepEqual(browserCalls(root), [], 'no window');
  } finally {
    release();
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

// ---- a settings folder shared with another computer ----------------------------

/** The record of a holder on another computer, "LAB-07", started 3.2.2025 08:05 UTC. */
const elsewhere = 'computer=LAB-07\nuser=dana\nstarted=' + Date.UTC(2025, 1, 3, 8, 5) / 1000 + '\n';

/**
 * A stand-in zenity under `root` that records its arguments, one a line,
 * into zenity.args and answers `code` (0: the first button).
 */
function zenityAnswers(root, code) {
  const p = path.join(root, 'bin', 'zenity');
  fs.writeFileSync(p, `#!/bin/sh\nprintf '%s\\n' "$@" > '${path.join(root, 'zenity.args')}'\nexit ${code}\n`);
  fs.chmodSync(p, 0o755);
  return () => fs.readFileSync(path.join(root, 'zenity.args'), 'utf8');
}

const asked = /^--question\n[^]*\nהתוכנה כבר פתוחה במחשב אחר \(LAB-07\) מאז 3\.2\.2025 בשעה 08:05\.[^]*לפתוח אותה גם כאן\?\n$/;

test('a copy whose lock is held on another computer asks, and told no, writes nothing', async () => {
  const root = makeRoot();
  const settings = path.join(root, 'config', 'MirvaletApp');
  fs.mkdirSync(settings, { recursive: true });
  fs.writeFileSync(path.join(settings, 'running.host'), elsewhere);
  const question = zenityAnswers(root, 1);
  const release = await lockHeld(settings);
  try {
    const proc = spawnProgram(BIN, root, { DISPLAY: ':99', TZ: 'UTC' });
    assert.equal(await new Promise((r) => proc.on('exit', r)), 0);
    assert.match(question(), asked);
    assert.deepEqual(browserCalls(root), [], 'no window');
    assert.deepEqual(fs.readdirSync(settings).sort(), ['running.host', 'running.lock']);
    assert.equal(fs.readFileSync(path.join(settings, 'running.host'), 'utf8'), elsewhere);
  } finally {
    release();
  }
});

test('told yes, it opens beside the other computer\'s holder, and each saves only over the work it saw', async () => {
  // The holder ("the other computer") takes another port, so that the
  // copy opened here has 47930 to itself, as on a computer of its own.
  const other = net.createServer((s) => s.destroy());
  await new Promise((r) => other.listen(47930, '127.0.0.1', r));
  const holder = await startApp({ root: rootWith({ n: 0 }) });
  await new Promise((r) => other.close(r));
  const root = holder.root;
  const settings = path.join(root, 'config', 'MirvaletApp');
  let here;
  try {
    // What the holder recorded beside the lock: this computer, this user, now.
    const record = fs.readFileSync(path.join(settings, 'running.host'), 'utf8');
    assert.match(record, new RegExp(`^computer=${os.hostname()}\nuser=${os.userInfo().username}\nstarted=\\d+\n$`));
    assert.ok(Math.abs(Number(/started=(\d+)/.exec(record)[1]) - Date.now() / 1000) < 600);
    fs.writeFileSync(path.join(settings, 'running.host'), elsewhere);
    fs.rmSync(path.join(root, 'browser.log'));

    const question = zenityAnswers(root, 0);
    here = await startApp({ root, env: { DISPLAY: ':99', TZ: 'UTC' } });
    assert.equal(here.exited, null, 'it runs');
    assert.equal(here.port, 47930);
    assert.match(question(), asked);

    const rev = JSON.parse((await holder.api('/api/state')).text).rev;
    assert.equal(JSON.parse((await here.api('/api/state')).text).rev, rev);
    const save = (app, work, headers) => app.api('/api/data', JSON.stringify(work), { headers });

    // Here first: saved, and no daily backup, which is the holder's to make.
    const mine = await save(here, { n: 1 }, { 'X-Rev': rev });
    assert.equal(mine.status, 200);
    assert.equal(fs.existsSync(path.join(settings, 'backups')), false);
    // The holder, on the work it saw, is refused, and told the revision now.
    const late = await save(holder, { n: 2 }, { 'X-Rev': rev });
    assert.equal(late.status, 409);
    assert.equal(JSON.parse(late.text).rev, JSON.parse(mine.text).rev);
    assert.equal(fs.readFileSync(path.join(settings, 'data.json'), 'utf8'), '{"n":1}');
    // The holder saves on what is there now (and makes the day's backup);
    // a save here that names no revision is not taken as one over it.
    assert.equal((await save(holder, { n: 3 }, { 'X-Rev': JSON.parse(mine.text).rev })).status, 200);
    assert.equal(fs.readdirSync(path.join(settings, 'backups')).length, 1);
    assert.equal((await save(here, { n: 4 })).status, 409);
    assert.equal(fs.readFileSync(path.join(settings, 'data.json'), 'utf8'), '{"n":3}');

    // The holder's records are left as they were.
    assert.equal(fs.readFileSync(path.join(settings, 'running.port'), 'utf8'), String(holder.port));
    assert.equal(fs.readFileSync(path.join(settings, 'running.host'), 'utf8'), elsewhere);
  } finally {
    await here?.stop();
    await holder.stop();
  }
});
