// The real program's server against clients that stall, a descriptor limit
// that runs out, and processes of another account.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { BIN, STUCK, makeRoot, request, sleep, startApp, until } from './lib.mjs';

const ROOT_ONLY = process.getuid?.() !== 0 && 'needs root to run a client as another user';
const NOBODY = 65534;

/** The program under `root`, started with at most `limit` descriptors. */
/** The program with at most `limit` descriptors (only as its soft limit, which it may raise, when `soft`). */
function startLimited(limit, soft = false) {
  const root = makeRoot();
  const wrapper = path.join(root, 'bin', 'limited');
  fs.writeFileSync(wrapper, `#!/bin/bash\nulimit ${soft ? '-S ' : ''}-n ${limit} || exit 99\nexec '${BIN}'\n`);
  fs.chmodSync(wrapper, 0o755);
  return startApp({ root, bin: wrapper });
}

/** Opens a connection, sends `text` and keeps it open without reading. */
function stalled(port, text) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => { s.write(text); resolve(s); });
    s.on('error', () => resolve(s));
    s.pause();
  });
}

test('stalled clients that exhaust descriptors neither end the program nor lock out a client that talks', async () => {
  const app = await startLimited(96);
  const held = [];
  try {
    const host = `Host: ${app.host}\r\n`;
    // Headers never finished; bodies never finished; answers never read
    // (twenty main pages asked for at once on one connection).
    for (let i = 0; i < 150; i++) held.push(await stalled(app.port, `GET /alive HTTP/1.1\r\n${host}`));
    for (let i = 0; i < 30; i++) {
      held.push(await stalled(app.port, `POST /api/data HTTP/1.1\r\n${host}X-Token: ${app.token}\r\nContent-Length: 1000\r\n\r\n{"a":`));
    }
    for (let i = 0; i < 5; i++) held.push(await stalled(app.port, `GET / HTTP/1.1\r\n${host}\r\n`.repeat(20)));
    await sleep(500);
    for (let i = 0; i < 3; i++) {
      const r = await app.api('/api/ping', '{}', { timeout: 5000 });
      assert.equal(r.status, 200, 'answered during the attack');
      await sleep(200);
    }
    assert.equal(app.exited, null, 'still running');
    for (const s of held) s.destroy();
    await sleep(300);
    const after = await app.api('/api/ping', '{}', { timeout: 5000 });
    assert.equal(after.status, 200, 'answered after the attack');
    assert.equal(app.exited, null);
  } finally {
    for (const s of held) s.destroy();
    await app.stop();
  }
});

/**
 * Runs `code` (an async function body that gets `port` and `host` and returns
 * a value) in a Node process of another user; resolves its JSON result.
 */
function asNobody(code, port, host) {
  const script = `const net = require('node:net'); const http = require('node:http');
    (async (port, host) => { ${code} })(${port}, ${JSON.stringify(host)})
      .then((v) => process.stdout.write(JSON.stringify(v)), (e) => process.stdout.write(JSON.stringify({ error: String(e) })));`;
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['-e', script], { uid: NOBODY, gid: NOBODY, cwd: '/', stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (c) => { out += c; });
    child.on('error', reject);
    child.on('exit', () => { try { resolve(JSON.parse(out)); } catch (e) { reject(new Error(`no result: ${out}`)); } });
  });
}

// One GET from that process: its status, or 'closed' when no answer came.
const GET_ALIVE = `return await new Promise((resolve) => {
  const req = http.request({ host: '127.0.0.1', port, path: '/alive', headers: { Host: host }, agent: false, timeout: 5000 });
  req.on('response', (res) => { res.resume(); resolve(res.statusCode); });
  req.on('error', () => resolve('closed'));
  req.on('timeout', () => { req.destroy(); resolve('timeout'); });
  req.end();
});`;

test('a process of another account gets no answer; this account\'s processes do', { skip: ROOT_ONLY }, async () => {
  const app = await startApp();
  try {
    assert.equal(await asNobody(GET_ALIVE, app.port, app.host), 'closed');
    assert.equal((await app.get('/alive')).status, 204);
    // The refused connection was no heartbeat and did the program no harm.
    assert.equal((await app.api('/api/ping')).status, 200);
  } finally {
    await app.stop();
  }
});

test('a copy of another account on the port is neither asked to quit nor handed the user', { skip: ROOT_ONLY }, async () => {
  // Another account's copy of an older version: its page carries a token.
  const fake = spawn(process.execPath, ['-e', `
    const http = require('node:http');
    http.createServer((req, res) => {
      process.stdout.write(req.url + '\\n');
      res.end('<html data-app="MirvaletApp" data-version="0.9.0"><script>var TOKEN = "${'ab'.repeat(24)}";</script>');
    }).listen(47930, '127.0.0.1', () => process.stdout.write('ready\\n'));`], { uid: NOBODY, gid: NOBODY, cwd: '/', stdio: ['ignore', 'pipe', 'inherit'] });
  let seen = '';
  fake.stdout.on('data', (c) => { seen += c; });
  let app;
  try {
    await until(() => seen.includes('ready'), STUCK, 'the other account\'s copy to listen');
    const t0 = Date.now();
    app = await startApp();
    // A copy asked to quit is waited for 10 s.
    assert.ok(Date.now() - t0 < 9000, 'no waiting for it to quit');
    assert.notEqual(app.port, 47930);
    assert.equal(seen.trim(), 'ready', 'nothing was sent to it');
    assert.equal((await app.api('/api/ping')).status, 200);
  } finally {
    await app?.stop();
    fake.kill('SIGKILL');
  }
});

// A 5 MB save was read 512 bytes at a time: about 10,000 reads a save.
test('a large body from the window is read in buffers sized to it', { skip: spawnSync('strace', ['-V']).status !== 0 && 'strace is not installed' }, async () => {
  const app = await startApp();
  try {
    const body = JSON.stringify({ v: 2, docs: [{ id: 'd', logo: 'x'.repeat(5 * 1024 * 1024) }], cur: 'd' });
    const log = path.join(app.root, 'strace.txt');
    const tracer = spawn('strace', ['-f', '-c', '-e', 'trace=recvfrom,recvmsg,read,readv', '-o', log, '-p', String(app.proc.pid)], { stdio: 'ignore' });
    await until(() => traced(app.proc.pid), STUCK, 'strace to attach to every thread');
    const r = await app.api('/api/data', body, { headers: { 'X-Rev': '' } });
    assert.equal(r.status, 200, r.text);
    tracer.kill('SIGINT');
    await new Promise((done) => tracer.on('exit', done));
    const calls = fs.readFileSync(log, 'utf8').split('\n').map((l) => l.trim().split(/\s+/))
      .filter((f) => /^(recvfrom|recvmsg|read|readv)$/.test(f[f.length - 1]))
      .reduce((n, f) => n + Number(f[3]), 0);
    assert.ok(calls > 0 && calls < 1000, `${calls} reads for a body of ${body.length} bytes`);
  } finally {
    await app.stop();
  }
});

/** Whether every thread of process `pid` has a tracer. */
function traced(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/task`).every((t) => !/^TracerPid:\s+0$/m.test(fs.readFileSync(`/proc/${pid}/task/${t}/status`, 'utf8')));
  } catch {
    return false;
  }
}

/** A raw kept-alive connection that asks for POST /api/ping with `token`. */
async function windowConnection(port, host, token) {
  const s = await new Promise((resolve, reject) => {
    const c = net.connect(port, '127.0.0.1', () => resolve(c));
    c.on('error', reject);
  });
  let got = '';
  let closed = false;
  s.on('data', (d) => { got += d; });
  s.on('close', () => { closed = true; });
  s.on('error', () => {});
  return {
    /** One ping's status line, or 'closed'. */
    async ping() {
      got = '';
      if (closed) return 'closed';
      s.write(`POST /api/ping HTTP/1.1\r\nHost: ${host}\r\nX-Token: ${token}\r\nContent-Length: 2\r\n\r\n{}`);
      for (const end = Date.now() + STUCK; Date.now() < end && !got.includes('\r\n\r\n') && !closed;) await sleep(20);
      return got.includes('\r\n\r\n') ? got.split('\r\n')[0] : 'closed';
    },
    destroy() { s.destroy(); },
  };
}

// The connection bound sheds one connection per connection over it; it shed
// the one quiet longest, which was most often the window's own kept-alive one.
test('under a desktop\'s soft limit of 1,024 descriptors, 1,500 idle neighbours are held, not shed, and a new connection is answered', async () => {
  const app = await startLimited(1024, true);
  const flood = [];
  let closed = 0;
  let win;
  try {
    for (let i = 0; i < 1500; i++) {
      const s = await stalled(app.port, '');
      s.on('end', () => { closed++; });
      flood.push(s);
    }
    win = await windowConnection(app.port, app.host, app.token);
    assert.equal(await win.ping(), 'HTTP/1.1 200 OK');
    for (const s of flood) s.resume();  // a paused socket does not see its end
    await sleep(500);
    assert.equal(closed, 0, 'no idle connection was shed to make room');
  } finally {
    win?.destroy();
    for (const s of flood) s.destroy();
    await app.stop();
  }
});

test('the window\'s kept-alive connection outlasts a flood of idle connections', async () => {
  const app = await startApp();
  const flood = [];
  let win;
  try {
    win = await windowConnection(app.port, app.host, app.token);
    assert.equal(await win.ping(), 'HTTP/1.1 200 OK');
    await sleep(200);  // the window is now quieter than anything that comes
    for (let i = 0; i < 400; i++) flood.push(await stalled(app.port, ''));
    await sleep(300);
    assert.equal(await win.ping(), 'HTTP/1.1 200 OK', 'the same connection answers after the flood');
  } finally {
    win?.destroy();
    for (const s of flood) s.destroy();
    await app.stop();
  }
});
