// The feed's two speed targets, for the built program with its default site
// address (which never resolves):
//  - /api/news answered from the cache, against /api/ping on the same
//    connection (keep-alive);
//  - the first /api/news of a run, against the resolver's own failure for
//    the site's host name (getaddrinfo, as the program's HTTPS client calls
//    it).
// With --dns-delay=MS the script also runs a name server on 127.0.0.1:53 that
// answers every question "no such name" after MS ms; run it where
// /etc/resolv.conf names only 127.0.0.1 (see README-news.md).
// Usage: MIRVALET_BIN=build/mirvalet node bench/news_bench.mjs [--dns-delay=MS] [requests]
import dgram from 'node:dgram';
import dns from 'node:dns';
import http from 'node:http';
import { performance } from 'node:perf_hooks';
import { startApp } from '../tests/integration/lib.mjs';

const args = process.argv.slice(2);
const delayArg = args.find((a) => a.startsWith('--dns-delay='));
const DNS_DELAY = delayArg ? Number(delayArg.split('=')[1]) : null;
const N = Number(args.find((a) => !a.startsWith('--')) ?? 2000);
const STARTS = 15;
const HOST = new URL(process.env.MIRVALET_SITE ?? 'https://orenbrook.example/').hostname;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p99 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(0.99 * xs.length))];

/** Answers every DNS question with NXDOMAIN after `ms`. */
function slowNameServer(ms) {
  const sock = dgram.createSocket('udp4');
  sock.on('message', (q, peer) => {
    setTimeout(() => {
      const a = Buffer.from(q);
      a[2] = 0x81 | (q[2] & 0x01); // an answer, recursion desired as asked
      a[3] = 0x83; // recursion available, NXDOMAIN
      a.writeUInt16BE(0, 6); a.writeUInt16BE(0, 8); a.writeUInt16BE(0, 10);
      sock.send(a, peer.port, peer.address);
    }, ms);
  });
  return new Promise((resolve, reject) => {
    sock.on('error', reject);
    sock.bind(53, '127.0.0.1', () => resolve(sock));
  });
}

async function resolverFailure() {
  const t0 = performance.now();
  try { await dns.promises.lookup(HOST, { all: true }); } catch { /* the failure is what is timed */ }
  return performance.now() - t0;
}

function get(port, path, headers, agent) {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const req = http.request({ host: '127.0.0.1', port, path, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ ms: performance.now() - t0, text: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    req.end();
  });
}

const nameServer = DNS_DELAY === null ? null : await slowNameServer(DNS_DELAY);
try {
  const lookups = [];
  for (let i = 0; i < 15; i++) lookups.push(await resolverFailure());

  const firsts = [];
  let answer = '';
  for (let i = 0; i < STARTS; i++) {
    const app = await startApp();
    try {
      const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
      const headers = { Host: app.host, 'X-Token': app.token };
      await get(app.port, '/api/ping', headers, agent); // the connection is open before timing
      const first = await get(app.port, '/api/news', headers, agent);
      firsts.push(first.ms);
      answer = first.text.trim();
      if (i === 0) {
        const timed = {};
        for (const path of ['/api/ping', '/api/news']) {
          for (let k = 0; k < 50; k++) await get(app.port, path, headers, agent);
          const ms = [];
          for (let k = 0; k < N; k++) ms.push((await get(app.port, path, headers, agent)).ms);
          timed[path] = ms;
        }
        for (const [path, ms] of Object.entries(timed)) {
          console.log(`GET ${path} (cached news): median ${median(ms).toFixed(3)} ms, p99 ${p99(ms).toFixed(3)} ms over ${N}`);
        }
      }
      agent.destroy();
    } finally {
      await app.stop();
    }
  }
  const dnsNote = DNS_DELAY === null ? 'the system\'s resolver' : `a name server answering after ${DNS_DELAY} ms`;
  console.log(`resolver failure for ${HOST} (${dnsNote}): median ${median(lookups).toFixed(2)} ms over ${lookups.length}`);
  console.log(`first /api/news of a run: median ${median(firsts).toFixed(2)} ms, max ${Math.max(...firsts).toFixed(2)} ms over ${STARTS} runs`);
  console.log(`  answer: ${answer}`);
  console.log(`  over the resolver's failure: ${(median(firsts) - median(lookups)).toFixed(2)} ms (target: at most 10 ms)`);
} finally {
  nameServer?.close();
}
