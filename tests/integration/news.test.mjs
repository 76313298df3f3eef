// The version notice and announcements, fetched by the program from an HTTPS
// server that this test runs on 127.0.0.1 with certificates made for it.
// The feed tests run mirvalet_feedtest, the program with its feed pointed at
// that server (MV_FEED_SITE, MV_FEED_TRUST); each case has a path prefix of
// its own on the one server and a fresh program, so each starts with an
// empty cache.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { BIN, SHORT_BIN, STUCK, shortTimings, startApp, systemChromium, until } from './lib.mjs';

const FEED_BIN = process.env.MIRVALET_FEED_BIN;
const BAD_BODY = 'המידע שנשלח לא תקין';
const VERSION = 'apps/mirvot/version.json';
const ADS = 'apps/mirvot/ads.json';
const QUIET_FAILURE = { latest: '', url: '', newer: false, ads: [], error: true };

const certs = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-feed-certs-'));
const pem = (name) => path.join(certs, name);

/** A certificate authority, and leaf certificates it signs for the given subject names. */
function makeCertificates() {
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2'];
  const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  for (const ca of ['ca', 'stranger-ca']) {
    openssl('req', '-x509', ...ec, '-keyout', pem(`${ca}.key`), '-out', pem(`${ca}.pem`), '-subj', `/CN=Mirvalet ${ca}`,
      '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign');
  }
  for (const [leaf, name] of [['server', 'IP:127.0.0.1'], ['elsewhere', 'DNS:elsewhere.test']]) {
    openssl('req', '-x509', ...ec, '-CA', pem('ca.pem'), '-CAkey', pem('ca.key'), '-keyout', pem(`${leaf}.key`),
      '-out', pem(`${leaf}.pem`), '-subj', `/CN=${leaf}`, '-addext', `subjectAltName=${name}`);
  }
}

/**
 * What the server does for each path below a case's prefix: {status, body,
 * delay (ms), hang (never answer), trickle (head, then a byte a second)}.
 * Requests are recorded per case: [{path, cacheControl}].
 */
const cases = new Map();
const seen = new Map();
const servers = [];

function serve(req, res) {
  const [, prefix, ...rest] = req.url.split('/');
  const file = rest.join('/');
  if (!seen.has(prefix)) seen.set(prefix, []);
  seen.get(prefix).push({ path: file, cacheControl: req.headers['cache-control'] });
  const how = cases.get(prefix)?.[file] ?? { status: 404, body: 'none' };
  if (how.hang) return;
  if (how.trickle) {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    const timer = setInterval(() => res.write(' '), 1000);
    res.on('close', () => clearInterval(timer));
    return;
  }
  setTimeout(() => {
    res.writeHead(how.status ?? 200, { 'Content-Type': 'application/json' });
    res.end(typeof how.body === 'string' ? how.body : JSON.stringify(how.body));
  }, how.delay ?? 0);
}

async function listen(leaf) {
  const server = https.createServer({ key: fs.readFileSync(pem(`${leaf}.key`)), cert: fs.readFileSync(pem(`${leaf}.pem`)) }, serve);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  servers.push(server);
  return server.address().port;
}

let port;
let elsewherePort;
before(async () => {
  makeCertificates();
  port = await listen('server');
  elsewherePort = await listen('elsewhere');
});

const running = new Set();
after(async () => {
  for (const app of running) await app.stop();
  for (const s of servers) { s.closeAllConnections(); s.close(); }
  fs.rmSync(certs, { recursive: true, force: true });
});

let caseCount = 0;
/** Starts the program on a new case serving `files` ({path: how}); returns {app, site, requests()}. */
async function feedCase(files, { trust = 'ca.pem', serverPort = port, host = '127.0.0.1', bin = FEED_BIN } = {}) {
  const prefix = `case${++caseCount}`;
  cases.set(prefix, files);
  const site = `https://${host}:${serverPort}/${prefix}/`;
  const app = await startApp({ bin, env: { MV_FEED_SITE: site, MV_FEED_TRUST: pem(trust) } });
  running.add(app);
  return { app, site, requests: () => seen.get(prefix) ?? [] };
}

async function news(app) {
  const r = await app.api('/api/news', undefined, { method: 'GET' });
  assert.equal(r.status, 200, r.text);
  return JSON.parse(r.text);
}

function localDay(offsetDays) {
  const d = new Date();
  d.setDate(d.getDate() + offsetDays);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}
const today = localDay(0);
const yesterday = localDay(-1);

const prefsOf = (app) => {
  const f = path.join(app.root, 'config', 'MirvaletApp', 'prefs.json');
  return fs.existsSync(f) ? JSON.parse(fs.readFileSync(f, 'utf8')) : undefined;
};

// ---- answers ----------------------------------------------------------------

test('the feed shaped for the page; dismissed announcements stay out while the cache holds them', async () => {
  const { app, site, requests } = await feedCase({
    [VERSION]: { body: { Version: '1.0.1', URL: 'http://insecure.example/download', notes: 'תבניות חדשות' } },
    [ADS]: {
      body: {
        ADS: [
          { id: ' a7 ', title: 'Summer', body: 'New templates', text: 'not shown', link: 'https://maker.example/t', linkText: '', label: 'Open', until: today },
          { title: 'Old', text: 'ended yesterday', until: yesterday },
          { title: 'Summer', text: 'No id', link: 'http://plain.example/', until: '' },
          { id: 12, body: 'twelve', LinkText: 'Go', label: 'not shown' },
          { id: 1000000, text: 'a million' },
          { id: null, title: 'Null id' },
          { id: 'link only', link: 'https://maker.example/nothing-to-say' },
        ],
      },
    },
  });
  const first = await news(app);
  assert.deepEqual(first, {
    latest: '1.0.1',
    url: site,
    notes: 'תבניות חדשות',
    newer: true,
    ads: [
      { id: 'a7', title: 'Summer', text: 'New templates', link: 'https://maker.example/t', label: 'Open', until: today },
      { id: 'Summer|No id', title: 'Summer', text: 'No id' },
      { id: '12', text: 'twelve', label: 'Go' },
      { id: '1e+06', text: 'a million' },
      { id: 'Null id|', title: 'Null id', text: '' },
    ],
  });
  assert.deepEqual(Object.keys(first), ['latest', 'url', 'notes', 'newer', 'ads']);
  assert.deepEqual(Object.keys(first.ads[0]), ['id', 'title', 'text', 'link', 'label', 'until']);
  assert.deepEqual(requests().map((r) => r.path).sort(), [ADS, VERSION]);
  assert.ok(requests().every((r) => r.cacheControl === 'no-cache'));

  // Identities are stored by their bytes: 79 are kept, 80 are not.
  const long79 = 'א'.repeat(39) + 'b';
  const long80 = 'א'.repeat(40);
  for (const id of ['Summer|No id', long79, long80, '']) {
    const r = await app.api('/api/adseen', JSON.stringify({ ID: id }));
    assert.equal(r.text, '{"ok":true}\n', id);
  }
  assert.deepEqual(prefsOf(app), { accepted: false, seen: { 'Summer|No id': true, [long79]: true } });
  const r = await app.api('/api/adseen', '{"id": 5}');
  assert.deepEqual([r.status, JSON.parse(r.text)], [400, { error: BAD_BODY }]);

  const second = await news(app);
  assert.deepEqual(second.ads.map((a) => a.id), ['a7', '12', '1e+06', 'Null id|']);
  assert.equal(requests().length, 2, 'answered from the cache');
  await app.stop();
});

test('ads.json as one announcement, an empty list, or something else', async () => {
  const version = { body: { version: '1.0.0', url: 'https://maker.example/download' } };
  const table = [
    [{ title: 'Only', body: 'one' }, [{ id: 'Only|one', title: 'Only', text: 'one' }]],
    [{ ads: [] }, []],
    [{ ads: [], id: 3, text: 'beside an empty list' }, [{ id: '3', text: 'beside an empty list' }]],
    [[{ title: 'in a bare list' }], []],
    ['"text"', []],
    // A malformed record is skipped alone; it once hid every announcement.
    [{ ads: [{ id: 1, text: 'first' }, { id: 2, title: 7 }, 'not a record', { id: 4, text: 'last' }] },
      [{ id: '1', text: 'first' }, { id: '4', text: 'last' }]],
    [{ ads: [{ id: 2, title: ['x'] }], id: 5, text: 'beside bad records only' }, [{ id: '5', text: 'beside bad records only' }]],
  ];
  for (const [ads, want] of table) {
    const { app } = await feedCase({ [VERSION]: version, [ADS]: { body: ads } });
    assert.deepEqual(await news(app), { latest: '1.0.0', url: 'https://maker.example/download', newer: false, ads: want }, JSON.stringify(ads));
    await app.stop();
  }
});

// A very long announcement once made the bar 42,382 px tall, and one word of
// 400 letters made the page 3,885 px wide with the close button off screen.
test('long announcement texts wrap and are cut, and the close button stays in view', { skip: !systemChromium() && 'no Chromium here' }, async () => {
  const version = { body: { version: '1.0.0', url: 'https://maker.example/download' } };
  const long = 'הודעה ארוכה מאוד. '.repeat(3000);
  const word = 'א'.repeat(400);
  const { app } = await feedCase({ [VERSION]: version, [ADS]: { body: { ads: [
    { id: 1, title: 'כותרת', text: long, link: 'https://maker.example/x', linkText: 'לפרטים '.repeat(40) },
    { id: 2, title: word, text: word + ' ' + word },
  ] } } });
  const browser = await chromium.launch({ executablePath: systemChromium(), args: process.getuid?.() === 0 ? ['--no-sandbox'] : [] });
  try {
    const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
    await page.goto(`http://${app.host}/`);
    for (const id of [1, 2]) {
      await page.waitForSelector('#news:not([hidden])', { timeout: STUCK });
      const m = await page.evaluate(() => {
        const bar = document.getElementById('news').getBoundingClientRect();
        const x = document.querySelector('#news .x').getBoundingClientRect();
        return { bar: { w: bar.width, h: bar.height }, x: { l: x.left, r: x.right, t: x.top, b: x.bottom },
          page: document.documentElement.scrollWidth, vw: innerWidth, vh: innerHeight };
      });
      const what = `announcement ${id}: ${JSON.stringify(m)}`;
      assert.ok(m.bar.h <= m.vh / 2, what);
      assert.ok(m.bar.w <= m.vw, what);
      assert.ok(m.page <= m.vw, what);
      assert.ok(m.x.l >= 0 && m.x.r <= m.vw && m.x.t >= 0 && m.x.b <= m.vh, what);
      await page.evaluate(() => document.querySelector('#news .x').click());  // the first-run dialog covers the page
    }
  } finally {
    await browser.close();
    await app.stop();
  }
});

// ---- failures ---------------------------------------------------------------

test('a failed version document gives the quiet error; the announcements stand alone; failures are cached', async () => {
  const ad = { body: { title: 'Still', text: 'shown' } };
  const shown = [{ id: 'Still|shown', title: 'Still', text: 'shown' }];
  const ok = { body: { version: '2.0.0' } };
  const table = [
    ['status 500', { [VERSION]: { status: 500, body: { version: '9.9.9' } }, [ADS]: ad }, { ...QUIET_FAILURE, ads: shown }],
    ['body over 1 MiB', { [VERSION]: { body: `{"version":"9.9.9","notes":"${'x'.repeat(1 << 20)}"}` }, [ADS]: ad }, { ...QUIET_FAILURE, ads: shown }],
    ['version not text', { [VERSION]: { body: { version: 2 } }, [ADS]: ad }, { ...QUIET_FAILURE, ads: shown }],
    ['not JSON', { [VERSION]: { body: '<html>' }, [ADS]: ad }, { ...QUIET_FAILURE, ads: shown }],
    ['the value, then over 1 MiB of anything', { [VERSION]: { body: `{"version":"2.0.0"} ${'?'.repeat(2 << 20)}` }, [ADS]: ad },
      { latest: '2.0.0', url: 'SITE', newer: true, ads: shown }],
    ['announcements with status 500', { [VERSION]: ok, [ADS]: { status: 500, body: ad.body } }, { latest: '2.0.0', url: 'SITE', newer: true, ads: [] }],
    ['announcements not found', { [VERSION]: ok }, { latest: '2.0.0', url: 'SITE', newer: true, ads: [] }],
  ];
  for (const [name, files, want] of table) {
    const { app, site, requests } = await feedCase(files);
    const expected = { ...want, url: want.url === 'SITE' ? site : want.url };
    assert.deepEqual(await news(app), expected, name);
    assert.deepEqual(await news(app), expected, name);
    assert.equal(requests().length, 2, `${name}: one pair of downloads`);
    await app.stop();
  }
});

test('certificates not trusted or not for this host: an error and nothing shown', async () => {
  const files = { [VERSION]: { body: { version: '9.0.0' } }, [ADS]: { body: { title: 'Secret', text: 'unseen' } } };
  for (const [name, opts] of [['another authority', { trust: 'stranger-ca.pem' }], ['another host name', { serverPort: elsewherePort }]]) {
    const { app } = await feedCase(files, opts);
    assert.deepEqual(await news(app), QUIET_FAILURE, name);
    await app.stop();
  }
});

// The error comes after the feed's 8 s, never before, and well before two
// waits of 8 s one after the other. This test keeps the program's own 8 s:
// the other endpoints must be seen answering inside that wait, and only a
// wait that long holds them on a slow machine.
const FEED_WAIT = [7500, 15000];

test('a server that never answers or never ends: the error after 8 s, and nothing else waits', async () => {
  const { app, requests } = await feedCase({ [VERSION]: { hang: true }, [ADS]: { trickle: true } });
  const t0 = Date.now();
  let settled = false;
  const pending = news(app).then((n) => { settled = true; return n; });
  await until(() => requests().length >= 2, STUCK, 'both downloads under way');
  for (const p of ['/api/state', '/api/ping']) {
    assert.equal((await app.api(p)).status, 200, p);
  }
  assert.equal(settled, false, 'other endpoints answered while the feed waited');
  assert.deepEqual(await pending, QUIET_FAILURE);
  const took = Date.now() - t0;
  assert.ok(took >= FEED_WAIT[0] && took < FEED_WAIT[1], `answered after ${took} ms`);
  await app.stop();
});

test('name servers that never answer: the error after the feed\'s limit all the same, not the resolver\'s 30 s', async (t) => {
  // The program runs in a mount namespace of its own whose /etc/resolv.conf
  // names only a name server of this test's that takes every question and
  // never answers, and lets the system's resolver wait 30 s for it.
  try { execFileSync('unshare', ['-m', 'true'], { stdio: 'ignore' }); } catch { return t.skip('no mount namespace here'); }
  const silent = dgram.createSocket('udp4');
  try { await new Promise((ok, no) => { silent.once('error', no); silent.bind(53, '127.0.0.1', ok); }); } catch (e) {
    silent.close();
    return t.skip(`no name server can listen here: ${e.code}`);
  }
  try {
    fs.writeFileSync(pem('resolv.conf'), 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n');
    const wrapper = pem('hidden-names.sh');
    // The copy with short waits: its feed limit is the program's, shortened.
    const { fetch } = await shortTimings();
    fs.writeFileSync(wrapper, `#!/bin/sh\nexec unshare -m sh -c 'mount --bind "$1" /etc/resolv.conf && exec "$2"' sh '${pem('resolv.conf')}' '${SHORT_BIN}'\n`);
    fs.chmodSync(wrapper, 0o755);
    const { app } = await feedCase({ [VERSION]: { body: { version: '9.0.0' } } }, { host: 'feed.test', bin: wrapper });
    const t0 = Date.now();
    assert.deepEqual(await news(app), QUIET_FAILURE);
    const took = Date.now() - t0;
    // Not before the limit; far sooner than the resolver's own 30 s.
    assert.ok(took >= fetch * 0.9 && took < 20000, `answered after ${took} ms, the limit being ${fetch} ms`);
    await app.stop();
  } finally {
    silent.close();
  }
});

test('two /api/news at the same moment cause one pair of downloads', async () => {
  const { app, requests } = await feedCase({
    [VERSION]: { delay: 400, body: { version: '1.0.0' } },
    [ADS]: { delay: 400, body: { title: 'Once', text: 'only' } },
  });
  const [a, b] = await Promise.all([news(app), news(app)]);
  assert.deepEqual(a, b);
  assert.equal(a.ads.length, 1);
  assert.deepEqual(requests().map((r) => r.path).sort(), [ADS, VERSION]);
  await app.stop();
});

test('the shipped program: the maker\'s default address fails quietly', async () => {
  const app = await startApp({ bin: BIN });
  running.add(app);
  assert.deepEqual(await news(app), QUIET_FAILURE);
  await app.stop();
});
