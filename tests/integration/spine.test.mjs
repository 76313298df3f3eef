// The real program over HTTP: the gate, the frame, the pages, the hand-over
// between copies and the lifetime rules.
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { test } from 'node:test';
import { OLD_BIN, SHORT_BIN, browserCalls, makeRoot, request, shortTimings, startApp, until } from './lib.mjs';

const PORT = 47930;
// An end this many times later than the program's waits allow is taken for
// none: only a program that never ends fails, not a slow computer.
const LATE = 10;

/** A stand-in for another program on the port: serves `page`, records requests. */
function fakeCopy(page, { quitCloses = true } = {}) {
  const seen = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, token: req.headers['x-token'], body, type: req.headers['content-type'] });
      res.end(req.url === '/api/quit' ? '{"ok":true}\n' : page);
      if (req.url === '/api/quit' && quitCloses) setTimeout(() => server.close(), 300);
    });
  });
  server.keepAliveTimeout = 1;
  return new Promise((resolve) => server.listen(PORT, '127.0.0.1', () => resolve({ server, seen })));
}

const closeServer = (s) => new Promise((r) => { s.closeAllConnections?.(); s.close(() => r()); if (!s.listening) r(); });

test('the gate admits only the exact listening address, and refusals are no heartbeat', async () => {
  const app = await startApp();
  try {
    for (const host of ['localhost:47930', '127.0.0.2:47930', '[::1]:47930', 'example.com', null]) {
      for (const p of ['/', '/alive', '/kit', '/api/ping']) {
        const r = await request(app.port, 'GET', p, { host, headers: { 'X-Token': app.token } });
        assert.equal(r.status, 403, `${p} with Host ${host}`);
        assert.equal(r.text, 'forbidden\n');
      }
    }
    const upper = app.token.toUpperCase();
    const off = app.token.slice(0, -1) + (app.token.endsWith('0') ? '1' : '0');
    for (const t of [undefined, upper, off, app.token.slice(0, 20)]) {
      const headers = t === undefined ? {} : { 'X-Token': t };
      const r = await request(app.port, 'GET', '/api/ping', { host: app.host, headers });
      assert.equal(r.status, 403, `token ${t}`);
    }
    assert.equal((await app.api('/api/ping', undefined, { method: 'PUT' })).status, 405);
    assert.equal((await app.api('/api/ping', undefined, { method: 'PUT', headers: { 'X-Token': 'x' } })).status, 403);
    const ok = await app.api('/api/ping', '{}');
    assert.equal(ok.status, 200);
    assert.deepEqual(JSON.parse(ok.text), { ok: true });
    for (const p of ['/api/ping/', '/api/unknown', '/favicon.ico']) {
      const r = await app.get(p);
      assert.equal(r.status, 404, p);
      assert.equal(r.text, '404 page not found\n');
    }
    const a = await app.get('/');
    const b = await app.get('/');
    assert.ok(a.body.equals(b.body), 'the main page is the same on every request');
    assert.match(a.text, /<html[^>]* data-app="MirvaletApp" data-version="1\.0\.0"/);
    assert.equal(a.headers['x-frame-options'], 'DENY');
    const miss = await app.get('/kit?job=00000000000000000000');
    assert.equal(miss.status, 404);
    assert.equal(miss.text, 'החלון הזה כבר לא פעיל. אפשר לפתוח אותו שוב מהתוכנה.\n');
    assert.equal((await app.get('/alive', { method: 'DELETE' })).status, 204);
  } finally {
    await app.stop();
  }
});

test('the window opener starts the browser with the app-window switches', async () => {
  const app = await startApp();
  try {
    const calls = browserCalls(app.root);
    assert.equal(calls.length, 1);
    const args = calls[0].filter((a) => a !== '--no-sandbox' && a !== '--test-type');
    assert.deepEqual(args, [
      'http://127.0.0.1:47930/'.replace(/^/, '--app='),
      `--user-data-dir=${app.root}/data/MirvaletApp/window`,
      '--no-first-run',
      '--no-default-browser-check',
      '--disable-features=Translate',
      '--lang=he',
      '--autoplay-policy=no-user-gesture-required',
      '--disable-background-timer-throttling',
      '--window-size=1400,900',
    ]);
  } finally {
    await app.stop();
  }
});

test('a second start of the same version opens a window on the first and ends', async () => {
  const first = await startApp();
  try {
    const second = await startApp({ root: first.root });
    const { code } = await second.exitP;
    assert.equal(code, 0);
    const apps = await until(() => {
      const a = browserCalls(first.root).filter((c) => c[0].startsWith('--app='));
      return a.length >= 2 && a;
    }, 30000, 'the second window');
    assert.equal(apps.length, 2);
    assert.equal(apps[1][0], '--app=http://127.0.0.1:47930/');
    assert.equal((await first.api('/api/ping')).status, 200, 'the first copy still serves');
  } finally {
    await first.stop();
  }
});

test('a copy of another version gets exactly one quit with its own token and gives up the port', async () => {
  const token = 'ab'.repeat(24);
  const fake = await fakeCopy(`<html data-app="MirvaletApp" data-version="0.9.0"><script>var TOKEN = "${token}";</script>`);
  let app;
  try {
    app = await startApp();
    const quits = fake.seen.filter((r) => r.url === '/api/quit');
    assert.equal(quits.length, 1);
    assert.equal(quits[0].method, 'POST');
    assert.equal(quits[0].token, token);
    assert.equal(quits[0].body, '{}');
    assert.equal(quits[0].type, undefined);
    assert.equal(app.port, PORT, 'the new copy took the fixed port');
  } finally {
    await app?.stop();
    await closeServer(fake.server);
  }
});

test('the real 0.9.0 build quits for 1.0.0, which then holds the fixed port', async () => {
  const old = await startApp({ bin: OLD_BIN });
  const app = await startApp();
  try {
    const { code } = await old.exitP;
    assert.equal(code, 0);
    assert.equal(app.port, PORT);
    assert.match((await app.get('/')).text, /data-version="1\.0\.0"/);
  } finally {
    await old.stop();
    await app.stop();
  }
});

for (const [what, page] of [
  ['a foreign program', '<html data-app="OtherApp" data-version="0.9.0">var TOKEN = "abcd";'],
  ['a copy without a token', '<html data-app="MirvaletApp" data-version="0.9.0">'],
]) {
  test(`${what} on the port: a free port at once, no quit`, async () => {
    const fake = await fakeCopy(page);
    let app;
    try {
      app = await startApp();
      assert.notEqual(app.port, PORT);
      // Asked once who it is and never to quit: the program waits for the
      // fixed port only after a quit.
      assert.deepEqual(fake.seen.map((r) => r.url), ['/']);
      assert.equal(app.host, `127.0.0.1:${app.port}`);
      assert.equal((await request(app.port, 'GET', '/alive', { host: `127.0.0.1:${PORT}` })).status, 403);
      assert.equal((await app.api('/api/ping')).status, 200);
    } finally {
      await app?.stop();
      await closeServer(fake.server);
    }
  });
}

test('a copy started right after one was killed takes the fixed port again', async () => {
  const a = await startApp();
  await a.get('/');  // leaves a connection in TIME_WAIT on the server side
  await a.stop();
  const b = await startApp();
  try {
    assert.equal(b.port, PORT);
  } finally {
    await b.stop();
  }
});

test('the maker\'s default address never resolves: the feed answers its quiet failure in time', async () => {
  const app = await startApp();
  try {
    // The feed gives up after 8 s; the request's own limit only catches one that never answers.
    const r = await app.api('/api/news', undefined, { method: 'GET', timeout: 60000 });
    assert.equal(r.status, 200);
    assert.deepEqual(JSON.parse(r.text), { latest: '', url: '', newer: false, ads: [], error: true });
  } finally {
    await app.stop();
  }
});

test('quit ends the process shortly after answering', async () => {
  const app = await startApp();
  const t0 = Date.now();
  const r = await app.api('/api/quit', '{}');
  assert.equal(r.status, 200);
  assert.deepEqual(JSON.parse(r.text), { ok: true });
  const { code } = await app.exitP;
  assert.equal(code, 0);
  assert.ok(Date.now() - t0 >= 250, 'not before the answer had time to arrive');
});

// The lifetime rules below run the copy with short waits: the program's
// are the same divided alike (src/base/timings.h).
test('a client that never finishes its headers is cut off once its time for them is over', async () => {
  const { header } = await shortTimings();
  const app = await startApp({ bin: SHORT_BIN });
  try {
    const t0 = performance.now();
    const closedAfter = await new Promise((resolve, reject) => {
      const s = net.connect(app.port, '127.0.0.1', () => s.write(`GET /alive HTTP/1.1\r\nHost: ${app.host}\r\n`));
      s.on('error', reject);
      s.on('close', () => resolve(performance.now() - t0));
      s.resume();
    });
    assert.ok(closedAfter >= header * 0.95 && closedAfter < header * LATE, `closed after ${closedAfter} ms, ${header} ms allowed`);
  } finally {
    await app.stop();
  }
});

test('with no admitted request for longer than the silence the process ends soon after; refused requests do not keep it alive', async () => {
  const { silence, checkEvery } = await shortTimings();
  const app = await startApp({ bin: SHORT_BIN });
  // From before the last admitted request, so no end may come sooner.
  const t0 = performance.now();
  assert.equal((await app.api('/api/ping')).status, 200);
  const knock = setInterval(() => {
    request(app.port, 'GET', '/alive', { host: 'localhost:47930', timeout: 1000 }).catch(() => {});
  }, silence / 6);
  try {
    const { code } = await app.exitP;
    const after = performance.now() - t0;
    assert.equal(code, 0);
    assert.ok(after > silence * 0.98 && after < (silence + checkEvery) * LATE,
      `ended after ${after} ms, silence ${silence} ms, checked every ${checkEvery} ms`);
  } finally {
    clearInterval(knock);
    await app.stop();
  }
});

test('a body over 40 MiB fails to decode whether its length is declared or chunked', async () => {
  const app = await startApp();
  try {
    const big = Buffer.alloc(41943041, 0x20);
    big[0] = 0x22; big[big.length - 1] = 0x22;  // one JSON string
    // Declared length: refused while the header is read.
    const declared = await app.api('/api/data', big);
    assert.equal(declared.status, 400);
    assert.deepEqual(JSON.parse(declared.text), { error: 'המידע שנשלח לא תקין' });
    // Chunked: refused while the body is read.
    const chunked = await new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: app.port, method: 'POST', path: '/api/data',
        headers: { Host: app.host, 'X-Token': app.token, 'Transfer-Encoding': 'chunked' }, agent: false });
      req.on('response', (res) => {
        let t = '';
        res.on('data', (c) => { t += c; });
        res.on('end', () => resolve({ status: res.statusCode, text: t }));
      });
      req.on('error', reject);
      for (let i = 0; i < big.length; i += 1 << 20) req.write(big.subarray(i, i + (1 << 20)));
      req.end();
    });
    assert.equal(chunked.status, 400);
    assert.deepEqual(JSON.parse(chunked.text), { error: 'המידע שנשלח לא תקין' });
    assert.equal((await app.api('/api/ping')).status, 200, 'the program still serves');
  } finally {
    await app.stop();
  }
});
