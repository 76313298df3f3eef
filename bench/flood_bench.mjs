// The window's latency while another process floods the server: 2,000 idle
// connections and 500 slow-loris ones (headers sent a byte a second), each
// opened again as soon as the server closes it. The flood comes from a
// process of this account and, when run as root, of another account
// (nobody). The window is one kept-alive connection sending POST /api/ping
// with the token every 50 ms, as the editor's requests and heartbeat do,
// and, apart, a new connection for a ping every 250 ms (what the browser
// does when it opens one more). Target: the window's p99 within 50 ms.
// Usage: MIRVALET_BIN=build/mirvalet bash tools/netns.sh node bench/flood_bench.mjs [seconds]
import http from 'node:http';
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { sleep, startApp } from '../tests/integration/lib.mjs';

const SECONDS = Number(process.argv[2] ?? 15);
const IDLE = 2000;
const LORIS = 500;
const NOBODY = 65534;

function flooder(port, host, uid) {
  const script = `
    const net = require('node:net');
    let opened = 0;
    function idle() {
      const s = net.connect(${port}, '127.0.0.1');
      s.on('connect', () => { opened++; });
      s.on('error', () => {});
      s.on('close', () => setTimeout(idle, 1));
    }
    function loris() {
      const s = net.connect(${port}, '127.0.0.1');
      let timer = 0;
      s.on('connect', () => {
        opened++;
        s.write('GET /alive HTTP/1.1\\r\\nHost: ${host}\\r\\nX-Slow: ');
        timer = setInterval(() => s.write('a'), 1000);
      });
      s.on('error', () => {});
      s.on('close', () => { clearInterval(timer); setTimeout(loris, 1); });
    }
    for (let i = 0; i < ${IDLE}; i++) idle();
    for (let i = 0; i < ${LORIS}; i++) loris();
    setInterval(() => process.stdout.write(opened + '\\n'), 1000);`;
  const opts = { stdio: ['ignore', 'pipe', 'inherit'] };
  if (uid !== undefined) Object.assign(opts, { uid, gid: uid, cwd: '/' });
  const child = spawn(process.execPath, ['-e', script], opts);
  child.opened = 0;
  child.stdout.on('data', (c) => { child.opened = Number(String(c).trim().split('\n').pop()); });
  return child;
}

function ping(port, headers, agent) {
  return new Promise((resolve) => {
    const s = performance.now();
    const req = http.request({ host: '127.0.0.1', port, path: '/api/ping', method: 'POST', headers, agent, timeout: 5000 }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode === 200 ? performance.now() - s : 5000));
    });
    req.on('error', () => resolve(5000));
    req.on('timeout', () => { req.destroy(); });
    req.end('{}');
  });
}

/** Pings every `every` ms for `seconds`; the latencies (5000 for a failure). */
async function window(port, headers, agent, every, seconds) {
  const ms = [];
  const end = performance.now() + seconds * 1000;
  while (performance.now() < end) {
    const t = performance.now();
    ms.push(await ping(port, headers, agent));
    await sleep(Math.max(0, every - (performance.now() - t)));
  }
  return ms;
}

function stats(ms) {
  const s = [...ms].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  const failed = ms.filter((m) => m >= 5000).length;
  return `median ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms, max ${s[s.length - 1].toFixed(1)} ms` +
    ` over ${ms.length}${failed ? `, ${failed} failed` : ''}`;
}

async function measure(app, label, uid) {
  const flood = uid === null ? null : flooder(app.port, app.host, uid);
  try {
    if (flood) await sleep(2000);  // the flood at full strength first
    const headers = { Host: app.host, 'X-Token': app.token, 'Content-Type': 'application/json' };
    const kept = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const fresh = new http.Agent({ keepAlive: false });
    const [a, b] = await Promise.all([
      window(app.port, headers, kept, 50, SECONDS),
      window(app.port, headers, fresh, 250, SECONDS),
    ]);
    kept.destroy();
    console.log(`${label}: kept-alive ${stats(a)}`);
    console.log(`${label}: new connection ${stats(b)}${flood ? `; the flood opened ${flood.opened} connections` : ''}`);
  } finally {
    flood?.kill('SIGKILL');
    await sleep(500);
  }
}

const app = await startApp();
try {
  await measure(app, 'no flood', null);
  await measure(app, 'flood from this account', undefined);
  if (process.getuid?.() === 0) await measure(app, 'flood from another account', NOBODY);
  else console.log('flood from another account: skipped (needs root)');
  console.log(`program still running: ${app.exited === null}`);
} finally {
  await app.stop();
}
