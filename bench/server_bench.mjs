// Loopback latency of GET / and /api/ping (on one kept-alive connection, and
// on a new connection each), idle resident memory, and the time from start to
// listening, for the built program.
// Usage: MIRVALET_BIN=build/mirvalet node bench/server_bench.mjs [requests]
import fs from 'node:fs';
import http from 'node:http';
import { performance } from 'node:perf_hooks';
import net from 'node:net';
import { spawn } from 'node:child_process';
import { appEnv, makeRoot, startApp } from '../tests/integration/lib.mjs';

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
    const proc = spawn(process.env.MIRVALET_BIN, [], { env: appEnv(makeRoot()), stdio: 'ignore' });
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
