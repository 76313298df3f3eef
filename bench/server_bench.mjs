// Loopback latency of GET / and /api/ping (on one kept-alive connection, and
// on a new connection each), idle resident memory, and the time from start to
// listening, for the built program. Then large bodies: a 5 MB state read
// against a plain Node server sending the same bytes (target: within 2x),
// a 4.8 MB save over HTTP against a bare durable write of the same bytes
// (target: within 1.3x), and the reads a save takes (counted by strace, when
// it is here).
// Usage: MIRVALET_BIN=build/mirvalet node bench/server_bench.mjs [requests]
import fs from 'node:fs';
import http from 'node:http';
import { performance } from 'node:perf_hooks';
import net from 'node:net';
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { makeRoot, request, startApp } from '../tests/integration/lib.mjs';
import { spawnProgram } from '../tests/integration/target.mjs';

const N = Number(process.argv[2] ?? 2000);
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function get(port, path, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path, headers, agent }, (res) => {
      res.on('data', () => {});
      res.on('end', resolve);
    });
    req.on('error', reject);
    req.end();
  });
}

function stats(ms) {
  ms.sort((a, b) => a - b);
  const at = (q) => ms[Math.min(ms.length - 1, Math.floor(q * ms.length))];
  return `median ${at(0.5).toFixed(3)} ms, p99 ${at(0.99).toFixed(3)} ms`;
}

/** Time from spawn until a TCP connect to 47930 succeeds, median of `runs`. */
async function timeToListen(runs) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const proc = spawnProgram(process.env.MIRVALET_BIN, makeRoot());
    const t0 = performance.now();
    for (;;) {
      const ok = await new Promise((r) => {
        const s = net.connect(47930, '127.0.0.1', () => { s.destroy(); r(true); });
        s.on('error', () => r(false));
      });
      if (ok) break;
    }
    times.push(performance.now() - t0);
    proc.kill('SIGKILL');
    await new Promise((r) => proc.on('exit', r));
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const startMs = await timeToListen(20);
const app = await startApp();
try {
  const headers = { Host: app.host, 'X-Token': app.token };
  for (const path of ['/', '/api/ping']) {
    for (let i = 0; i < 50; i++) await get(app.port, path, headers);
    const ms = [];
    for (let i = 0; i < N; i++) {
      const s = performance.now();
      await get(app.port, path, headers);
      ms.push(performance.now() - s);
    }
    console.log(`GET ${path}: ${stats(ms)} over ${N} requests (keep-alive)`);
  }
  // Each request on a connection of its own: what a new connection costs,
  // the owner check of the peer included.
  const fresh = new http.Agent({ keepAlive: false });
  const ms = [];
  for (let i = 0; i < N; i++) {
    const s = performance.now();
    await new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: app.port, path: '/api/ping', headers, agent: fresh }, (res) => {
        res.on('data', () => {});
        res.on('end', resolve);
      });
      req.on('error', reject);
      req.end();
    });
    ms.push(performance.now() - s);
  }
  console.log(`GET /api/ping: ${stats(ms)} over ${N} requests (a new connection each)`);
  await new Promise((r) => setTimeout(r, 1000));
  const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${app.proc.pid}/status`, 'utf8'))[1];
  console.log(`idle resident memory: ${(rss / 1024).toFixed(1)} MiB`);
  console.log(`start to listening: median ${startMs.toFixed(1)} ms over 20 starts`);
} finally {
  agent.destroy();
  await app.stop();
}

// ---- large bodies ----
function bigStore(bytes) {
  const pic = 'data:image/png;base64,' + 'QUJD'.repeat(16384);
  const docs = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const d = { id: 'd' + i, title: 'תעודה ' + i, logo: pic, students: Array.from({ length: 40 }, (_, k) => ({ id: 'p' + k, name: 'ישראל ישראלי', grade: 95 })) };
    docs.push(d);
    size += JSON.stringify(d).length;
  }
  return JSON.stringify({ v: 2, docs, cur: 'd0' });
}

function timed(port, method, pathname, headers, body, runs) {
  const ms = [];
  return (async () => {
    const big = new http.Agent({ keepAlive: true, maxSockets: 1 });
    for (let i = 0; i < runs + 3; i++) {
      const s = performance.now();
      await new Promise((resolve, reject) => {
        const req = http.request({ host: '127.0.0.1', port, path: pathname, method, headers, agent: big }, (res) => {
          res.on('data', () => {});
          res.on('end', resolve);
        });
        req.on('error', reject);
        req.end(body);
      });
      if (i >= 3) ms.push(performance.now() - s);
    }
    big.destroy();
    ms.sort((a, b) => a - b);
    return ms[Math.floor(ms.length / 2)];
  })();
}

const store = bigStore(4.8e6);
const root = makeRoot();
const big = await startApp({ root });
try {
  const headers = { Host: big.host, 'X-Token': big.token };
  const saved = await big.api('/api/data', store, { headers: { 'X-Rev': '' } });
  if (saved.status !== 200) throw new Error('save failed: ' + saved.text);
  const state = (await request(big.port, 'GET', '/api/state', { host: big.host, headers: { 'X-Token': big.token } })).text;
  const stateMs = await timed(big.port, 'GET', '/api/state', headers, undefined, 20);
  const plain = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(state) });
    res.end(state);
  });
  await new Promise((r) => plain.listen(0, '127.0.0.1', r));
  const plainMs = await timed(plain.address().port, 'GET', '/', {}, undefined, 20);
  plain.close();
  console.log(`state read of ${(state.length / 1e6).toFixed(1)} MB: median ${stateMs.toFixed(2)} ms, a plain server ${plainMs.toFixed(2)} ms (${(stateMs / plainMs).toFixed(2)}x)`);

  // The save over HTTP against a bare durable write of the same bytes in the
  // same folder: write, flush to disk, rename, flush of the folder. The
  // day's backup exists by now, so each save writes data.json once.
  const dir = path.join(root, 'config', 'MirvaletApp');
  const bare = () => {
    const tmp = path.join(dir, 'bare.tmp');
    const fd = fs.openSync(tmp, 'w');
    fs.writeSync(fd, bytes);
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fs.renameSync(tmp, path.join(dir, 'bare.json'));
    const d = fs.openSync(dir, 'r');
    fs.fsyncSync(d);
    fs.closeSync(d);
  };
  const bytes = Buffer.from(store);  // the page sends bytes; their making is not the program's
  const saveAgent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  let rev = JSON.parse(saved.text).rev;
  const save = () => new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: big.port, path: '/api/data', method: 'POST', agent: saveAgent,
      headers: { ...headers, 'X-Rev': rev, 'Content-Length': bytes.length } }, (res) => {
      let text = '';
      res.on('data', (c) => { text += c; });
      res.on('end', () => {
        if (res.statusCode !== 200) return reject(new Error('save failed: ' + text));
        rev = JSON.parse(text).rev;
        resolve();
      });
    });
    req.on('error', reject);
    req.end(bytes);
  });
  const saveMs = [];
  const bareMs = [];
  // In turn, so both meet the same disk and load, each after a pause: the
  // program frees the file a save replaced once it has answered, and
  // neither is to meet the other's leftover disk work.
  const pause = () => new Promise((r) => setTimeout(r, 40));
  for (let i = 0; i < 23; i++) {
    await pause();
    let s = performance.now();
    await save();
    if (i >= 3) saveMs.push(performance.now() - s);
    await pause();
    s = performance.now();
    bare();
    if (i >= 3) bareMs.push(performance.now() - s);
  }
  saveAgent.destroy();
  const median = (ms) => [...ms].sort((a, b) => a - b)[Math.floor(ms.length / 2)];
  const ratio = median(saveMs) / median(bareMs);
  console.log(`save of ${(store.length / 1e6).toFixed(1)} MB over HTTP: median ${median(saveMs).toFixed(2)} ms, a bare durable write ${median(bareMs).toFixed(2)} ms (${ratio.toFixed(2)}x)`);

  const tracing = spawnSync('strace', ['-V']).status === 0;
  if (tracing) {
    const log = path.join(root, 'strace.txt');
    const tracer = spawn('strace', ['-f', '-c', '-e', 'trace=recvfrom,recvmsg,read', '-o', log, '-p', String(big.proc.pid)], { stdio: 'ignore' });
    await new Promise((r) => setTimeout(r, 500));
    for (let i = 0; i < 10; i++) {
      const r = await big.api('/api/data', store, { headers: { 'X-Rev': rev } });
      rev = JSON.parse(r.text).rev;
    }
    tracer.kill('SIGINT');
    await new Promise((r) => tracer.on('exit', r));
    const counts = fs.readFileSync(log, 'utf8').split('\n').filter((l) => /recvfrom|recvmsg|\bread\b/.test(l))
      .map((l) => l.trim().split(/\s+/)).map((f) => `${f[f.length - 1]} ${f[3]}`);
    console.log(`10 saves of ${(store.length / 1e6).toFixed(1)} MB: ${counts.join(', ')} calls`);
  }
} finally {
  await big.stop();
}
