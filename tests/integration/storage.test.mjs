// The state and saving endpoints of the real program, and what its files look
// like on disk: first start, the stored bytes, daily backups, preferences,
// and faults with real processes and real file systems (kill -9 in the middle
// of saves, a read-only and a full settings file system, many clients).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { OUTPUT_SHOWN, WINE, cannot, holdOpen, hostPath, killedSaves, makeRoot, sleep, startApp } from './lib.mjs';

const BAD_BODY = 'המידע שנשלח לא תקין';
const SAVE_FAILED = 'השמירה לא הצליחה';
const NOT_FOUND = 'לא נמצא';

const settings = (root) => path.join(root, 'config', 'MirvaletApp');
const backups = (root) => path.join(settings(root), 'backups');
/**
 * The file's text, or undefined when nothing has the name: also when it
 * goes between the look and the read, as a replacing save under Wine (no
 * POSIX rename there) lets a reader see for a moment.
 */
const read = (file) => {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch (e) {
    if (e.code === 'ENOENT') return undefined;
    throw e;
  }
};
const json = (r) => JSON.parse(r.text);

/** Today's local date as the program names its backups. */
function today() {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** Writes files under `root` before the program starts: {relative path: text}. */
function seed(root, files) {
  for (const [rel, text] of Object.entries(files)) {
    const f = path.join(root, rel);
    fs.mkdirSync(path.dirname(f), { recursive: true });
    fs.writeFileSync(f, text);
  }
}

const running = new Set();
async function start(opts) {
  const app = await startApp(opts);
  running.add(app);
  return app;
}
async function stop(app) {
  running.delete(app);
  await app.stop();
}
after(async () => { for (const app of running) await app.stop(); });

// ---- answers ------------------------------------------------------------

test('first start: no work, defaults, and the output folder is made', async () => {
  const app = await start();
  const r = await app.api('/api/state');
  assert.equal(r.status, 200);
  const docs = path.join(app.root, 'home', 'Documents', 'Mirvalet');
  const state = json(r);
  assert.deepEqual({ ...state, docs: hostPath(state.docs) }, { prefs: { accepted: false }, draft: null, data: null, rev: '', folder: 'Mirvalet', version: '1.0.0', docs, docsShown: OUTPUT_SHOWN });
  assert.ok(fs.statSync(docs).isDirectory());
  // Only the running copy's lock, its port, its record and the windows' key are there.
  assert.deepEqual(fs.readdirSync(settings(app.root)).sort(), ['running.host', 'running.lock', 'running.port', 'window.key'], 'reading the state writes nothing');
  assert.deepEqual(json(await app.api('/api/backups')), []);
  await stop(app);
});

test('the state splices the stored values and reports damaged ones as null', async () => {
  const root = makeRoot();
  const data = '{ "docs" : [ {"id":"d1","name":"\u05EA\u05E2\u05D5\u05D3\u05D4"} ],\n "cur": "d1" }';
  seed(root, {
    'config/MirvaletApp/data.json': `\n  ${data}  \n`,
    'config/MirvaletApp/draft.json': '{"cut": [1, 2',
    'config/MirvaletApp/prefs.json': '{"accepted": true, "seen": {"ad2": true, "ad1": true}}',
  });
  const app = await start({ root });
  const r = await app.api('/api/state');
  assert.equal(r.status, 200);
  assert.ok(r.text.includes(`"data":${data}`), 'the stored bytes themselves');
  const s = json(r);
  assert.deepEqual(s.prefs, { accepted: true, seen: { ad1: true, ad2: true } });
  assert.equal(s.draft, null);
  for (const [text, want] of [['{"a":1} {"b":2}', null], ['', null], ['null', null], ['[1]', [1]]]) {
    fs.writeFileSync(path.join(settings(root), 'draft.json'), text);
    assert.deepEqual(json(await app.api('/api/state')).draft, want, text);
  }
  await stop(app);
});

test('a damaged data.json is kept beside, told apart from a first start, and offered in part', async () => {
  const root = makeRoot();
  const work = '{"docs":[{"id":"d1","name":"a"},{"id":"d2","name":"b"}],"cur":"d2"}';
  seed(root, {
    'config/MirvaletApp/data.json': work + '\0'.repeat(4096),
    'config/MirvaletApp/backups/data-2025-01-02.json': work,
  });
  const app = await start({ root });
  const s = json(await app.api('/api/state'));
  assert.equal(s.data, null);
  assert.equal(s.rev, '');
  assert.deepEqual(s.damaged, { kept: `data.json.damaged-${today()}`, part: JSON.parse(work), backup: '2025-01-02' });
  assert.equal(fs.readFileSync(path.join(settings(root), s.damaged.kept), 'latin1'), work + '\0'.repeat(4096));
  assert.equal(fs.statSync(path.join(settings(root), 'data.json')).size, work.length + 4096, 'left as it was');
  await stop(app);
});

test('a data.json planted as a link is held with the reason, never served nor saved through', { skip: WINE && 'the links are the host system\'s' }, async () => {
  const root = makeRoot();
  const theirs = path.join(root, 'theirs.json');
  const work = '{"docs":[{"id":"t1","name":"theirs"}],"cur":"t1"}';
  seed(root, { 'theirs.json': work, 'config/MirvaletApp/backups/data-2025-01-02.json': '{"docs":[]}' });
  fs.symlinkSync(theirs, path.join(settings(root), 'data.json'));
  const app = await start({ root });
  const s = json(await app.api('/api/state'));
  assert.equal(s.data, null);
  assert.equal(s.damaged, undefined, 'not damaged: nothing is kept or replaced');
  assert.match(s.held, /קישור/);
  for (const rev of ['', undefined]) {
    const r = await app.api('/api/data', '{"docs":[]}', { headers: rev === undefined ? {} : { 'X-Rev': rev } });
    assert.notEqual(r.status, 200);
  }
  assert.equal(read(theirs), work);
  assert.ok(fs.lstatSync(path.join(settings(root), 'data.json')).isSymbolicLink());
  await stop(app);
});

test('/api/accept keeps the dismissed announcements and writes the exact file', async () => {
  const root = makeRoot();
  seed(root, { 'config/MirvaletApp/prefs.json': '{"accepted":false,"seen":{"b":true,"a":true}}' });
  const app = await start({ root });
  for (let i = 0; i < 2; i++) {
    const r = await app.api('/api/accept', '{}');
    assert.equal(r.status, 200);
    assert.deepEqual(json(r), { ok: true });
  }
  assert.equal(read(path.join(settings(root), 'prefs.json')), '{\n "accepted": true,\n "seen": {\n  "a": true,\n  "b": true\n }\n}');
  fs.rmSync(path.join(settings(root), 'prefs.json'));
  assert.equal((await app.api('/api/accept', '{}')).status, 200);
  assert.equal(read(path.join(settings(root), 'prefs.json')), '{\n "accepted": true\n}');
  await stop(app);
});

test('/api/data and /api/draft store the exact value and refuse what is not one', async () => {
  const app = await start();
  const dataFile = path.join(settings(app.root), 'data.json');
  const first = '{"docs": [ {"id": "d1"} ],  "cur": "d1"}';
  assert.equal((await app.api('/api/data', first)).status, 200);
  assert.equal(read(dataFile), first);

  const refused = [
    ['an empty body', ''],
    ['white space only', ' \n '],
    ['malformed JSON', '{"docs": [}'],
    ['a cut value', '{"docs": ['],
    // null would read back as "nothing was ever saved" and lose the work.
    ['null', 'null'],
    ['null with white space', '  null \n'],
    ['one byte over 40 MiB', `"${'x'.repeat(41943041 - 2)}"`],
  ];
  for (const [what, body] of refused) {
    const r = await app.api('/api/data', body);
    assert.equal(r.status, 400, what);
    assert.deepEqual(json(r), { error: BAD_BODY }, what);
    assert.equal(read(dataFile), first, `${what}: data.json untouched`);
  }
  const stored = fs.readdirSync(settings(app.root)).filter((n) => !n.startsWith('running.'));
  assert.deepEqual(stored.sort(), ['backups', 'data.json', 'window.key']);

  // Only the value, from its first character to its last, is stored.
  assert.equal((await app.api('/api/data', ' \r\n[ 1,\n 2 ] and then {"other": text')).status, 200);
  assert.equal(read(dataFile), '[ 1,\n 2 ]');
  const limit = `"${'y'.repeat(41943040 - 2)}"`;
  assert.equal((await app.api('/api/data', limit)).status, 200, 'exactly 40 MiB is taken');
  assert.equal(fs.statSync(dataFile).size, 41943040);

  const draftFile = path.join(settings(app.root), 'draft.json');
  assert.equal((await app.api('/api/draft', '{"d": "\u05D8\u05D9\u05D5\u05D8\u05D4"}\n\nrest')).status, 200);
  assert.equal(read(draftFile), '{"d": "\u05D8\u05D9\u05D5\u05D8\u05D4"}');
  const bad = await app.api('/api/draft', '{"d": ');
  assert.deepEqual([bad.status, json(bad)], [400, { error: BAD_BODY }]);
  assert.equal(read(draftFile), '{"d": "\u05D8\u05D9\u05D5\u05D8\u05D4"}');
  assert.equal((await app.api('/api/draft', 'null')).status, 200, 'a draft may be null');
  assert.equal(json(await app.api('/api/state')).draft, null);
  await stop(app);
});

test('three saves in a day: data.json holds the third, the backup the first', async () => {
  const app = await start();
  for (const n of [1, 2, 3]) assert.equal((await app.api('/api/data', `{"n":${n}}`)).status, 200);
  assert.equal(read(path.join(settings(app.root), 'data.json')), '{"n":3}');
  assert.deepEqual(fs.readdirSync(backups(app.root)), [`data-${today()}.json`]);
  assert.equal(read(path.join(backups(app.root), `data-${today()}.json`)), '{"n":1}');
  assert.deepEqual(json(await app.api('/api/state')).data, { n: 3 });
  await stop(app);
});

test('/api/backups lists dated backups newest first with their sizes and what they hold', async () => {
  const root = makeRoot();
  const b = 'config/MirvaletApp/backups/';
  seed(root, {
    [`${b}data-2025-01-07.json`]: '{"a":1}',
    [`${b}data-2025-03-07.json`]: '{"docs":[{"students":[{},{}]},{}]}',
    [`${b}data-2024-12-31.json`]: '[]',
    [`${b}data-2025-02-01.json.tmp`]: 'left over',
    [`${b}data-notes.txt`]: 'notes',
    [`${b}other.json`]: '{}',
  });
  const app = await start({ root });
  const r = await app.api('/api/backups');
  assert.equal(r.status, 200);
  assert.deepEqual(json(r), [
    { day: '2025-03-07', size: 34, docs: 2, students: 2, damaged: false },
    { day: '2025-01-07', size: 7, docs: 0, students: 0, damaged: true },
    { day: '2024-12-31', size: 2, docs: 0, students: 0, damaged: true },
  ]);
  await stop(app);
});

test('/api/backupread reads only date-shaped days that hold JSON', async () => {
  const root = makeRoot();
  seed(root, {
    'config/MirvaletApp/backups/data-2025-01-07.json': ' \n{"docs": [1, 2]}\n',
    'config/MirvaletApp/backups/data-2025-02-02.json': 'not JSON at all',
    // Where "data-" + "../prefs" + ".json" would lead if the day were not checked.
    'config/MirvaletApp/backups/data-../prefs.json': '{"leak": true}',
  });
  const app = await start({ root });
  const found = [['{"day":"2025-01-07"}'], ['{"Day":"2025-01-07"}'], ['{"DAY":"2025-01-07","x":[1]}']];
  for (const [body] of found) {
    const r = await app.api('/api/backupread', body);
    assert.equal(r.status, 200, body);
    assert.deepEqual(json(r), { docs: [1, 2] }, body);
  }
  const missing = ['{"day":"2025-1-7"}', '{"day":"../prefs"}', '{"day":"2025-01-08"}', '{"day":"2025-02-02"}',
    '{"day":"2025-01-07 "}', '{"day":"2025-01-07\\n"}', '{"day":"２０２５-01-07"}', '{"day":5}', 'garbage', '', '{}'];
  for (const body of missing) {
    const r = await app.api('/api/backupread', body);
    assert.equal(r.status, 400, body);
    assert.deepEqual(json(r), { error: NOT_FOUND }, body);
  }
  await stop(app);
});

test('a save while another program reads data.json, sharing reading, writing and deletion, succeeds', async () => {
  const app = await start();
  const dataFile = path.join(settings(app.root), 'data.json');
  assert.equal((await app.api('/api/data', '{"n":1}')).status, 200);
  await holdOpen(dataFile, 700);
  const r = await app.api('/api/data', '{"n":2}');
  assert.equal(r.status, 200);
  assert.match(r.text, /^\{"ok":true,"rev":"[0-9a-f]{16}-7"\}\n$/);
  assert.equal(read(dataFile), '{"n":2}');
  await stop(app);
});

// ---- faults -----------------------------------------------------------------

/** A deterministic body for save number `i` of about `size` bytes. */
function bodyOf(i, size) {
  const unit = `\u05E9${i % 97} `;
  const pad = unit.repeat(Math.max(0, Math.ceil((size - 40) / Buffer.byteLength(unit))));
  return `{"i":${i},"size":${size},"pad":"${pad}"}`;
}
/** Which save `text` is, when it is one of the bodies whole; else -1. */
function whichBody(text) {
  const m = /^\{"i":(\d+),"size":(\d+),/.exec(text ?? '');
  if (!m) return -1;
  const i = Number(m[1]);
  return bodyOf(i, Number(m[2])) === text ? i : -1;
}

/** A seeded sequence of numbers in [0, 1). */
function seeded(seed) {
  let n = seed;
  return () => ((n = (n * 1103515245 + 12345) % 2147483648) / 2147483648);
}

test(`kill -9 at random moments, ${killedSaves} times in the middle of a save, never leaves a mixed or empty file`, async () => {
  const root = makeRoot();
  const dataFile = path.join(settings(root), 'data.json');
  // Two sequences, so that save i has the same size and round r the same
  // kill moment however many saves a round makes on this machine.
  const sizeDraw = seeded(12345);
  const momentDraw = seeded(54321);
  const sizes = [];
  const sizeOf = (i) => {
    while (sizes.length <= i) sizes.push(Math.round(1024 * Math.pow(8192, sizeDraw())));
    return sizes[i];
  };
  // What data.json may hold: the last acknowledged save, or any save posted
  // after it whose answer a kill cut off.
  let possible = new Set();
  let answered = 0;
  let next = 0;
  let kills = 0;
  let cut = 0;  // kills that landed in the middle of a save
  // Rounds go on until enough kills cut a save and enough saves were
  // answered; a round takes a restart and under half a second, so only a
  // program that stops answering or restarting reaches the bound.
  const most = 10 * killedSaves;
  // Each start under the same root must find its own window's address.
  const restart = () => {
    fs.rmSync(path.join(root, 'browser.log'), { force: true });
    return start({ root });
  };
  while (cut < killedSaves || answered < killedSaves) {
    assert.ok(kills < most, `after ${kills} kills only ${cut} landed in a save and ${answered} saves were answered`);
    const app = await restart();
    assert.ok(!app.exited, 'the program restarts');
    const killAt = Date.now() + 20 + momentDraw() * 400;
    const killer = sleep(killAt - Date.now()).then(() => app.proc.kill('SIGKILL'));
    while (Date.now() < killAt) {
      const i = next++;
      possible.add(i);
      try {
        const r = await app.api('/api/data', bodyOf(i, sizeOf(i)));
        assert.equal(r.status, 200, `save ${i}`);
        possible = new Set([i]);
        answered++;
      } catch (e) {
        if (e.code === 'ERR_ASSERTION') throw e;
        cut++;
        break;  // the kill cut this request
      }
    }
    await killer;
    await app.exitP;
    running.delete(app);
    kills++;

    const text = read(dataFile);
    if (!answered && text === undefined) continue;  // no save had reached the disk yet
    const i = whichBody(text);
    assert.ok(possible.has(i), `data.json is one of saves ${[...possible]} whole, not ${JSON.stringify(text?.slice(0, 30))} (${text?.length} chars)`);
    for (const name of fs.readdirSync(backups(root))) {
      if (name.endsWith('.json')) assert.ok(whichBody(read(path.join(backups(root), name))) >= 0, `${name} is one whole body`);
    }
  }
  const app = await restart();
  const data = JSON.stringify(json(await app.api('/api/state')).data);
  assert.equal(data, read(dataFile), 'the restarted program reads the work back');
  await stop(app);
});

/** Runs `cmd` quietly; true when it succeeded. */
function tryRun(cmd, args) {
  try { execFileSync(cmd, args, { stdio: 'ignore' }); return true; } catch { return false; }
}

/**
 * Puts a file system of `size` of its own under the root's configuration
 * folder: a tmpfs when running as root (which ignores permission bits).
 * Gives an unmount function, or null when no file system can be mounted.
 */
function mountSettings(root, size) {
  const dir = path.join(root, 'config');
  if (process.getuid?.() !== 0) return null;
  if (!tryRun('mount', ['-t', 'tmpfs', '-o', `size=${size},mode=0755`, 'tmpfs', dir])) return null;
  return () => tryRun('umount', ['-l', dir]);
}

test('a settings folder that cannot be written: saving fails and keeps the files', { skip: cannot.mountedSettings }, async (t) => {
  const root = makeRoot();
  const unmount = mountSettings(root, '8m');
  const isRoot = process.getuid?.() === 0;
  if (!unmount && isRoot) return t.skip('running as root, which ignores permission bits, and no file system can be mounted here');
  try {
    const app = await start({ root });
    assert.equal((await app.api('/api/data', '{"kept":1}')).status, 200);
    assert.equal((await app.api('/api/accept', '{}')).status, 200);
    const dir = settings(root);
    const before = Object.fromEntries(['data.json', 'prefs.json', `backups/data-${today()}.json`].map((f) => [f, read(path.join(dir, f))]));

    // Read-only: a remount when it is our own tmpfs, else the permission bits.
    if (unmount) assert.ok(tryRun('mount', ['-o', 'remount,ro', path.join(root, 'config')]), 'remount read-only');
    else { fs.chmodSync(dir, 0o555); fs.chmodSync(path.join(dir, 'backups'), 0o555); }
    const system = unmount ? 'Read-only file system' : 'Permission denied';

    const d = await app.api('/api/data', '{"lost":2}');
    assert.deepEqual([d.status, json(d)], [400, { error: SAVE_FAILED }]);
    const a = await app.api('/api/accept', '{}');
    assert.deepEqual([a.status, json(a)], [400, { error: system }]);
    const dr = await app.api('/api/draft', '{}');
    assert.deepEqual([dr.status, json(dr)], [400, { error: system }]);
    for (const [f, text] of Object.entries(before)) assert.equal(read(path.join(dir, f)), text, f);
    assert.deepEqual(json(await app.api('/api/state')).data, { kept: 1 });
    if (!unmount) fs.chmodSync(dir, 0o755);
    await stop(app);
  } finally {
    unmount?.();
  }
});

test('a full settings file system: saving fails and keeps the files', { skip: cannot.mountedSettings }, async (t) => {
  const root = makeRoot();
  const unmount = mountSettings(root, '2m');
  if (!unmount) return t.skip('a small file system can be mounted only by root');
  try {
    const app = await start({ root });
    const kept = bodyOf(1, 64 * 1024);
    assert.equal((await app.api('/api/data', kept)).status, 200);
    assert.equal((await app.api('/api/accept', '{}')).status, 200);
    const dir = settings(root);
    const prefs = read(path.join(dir, 'prefs.json'));

    // Larger than the room left: the temporary file fills the disk and fails.
    const d = await app.api('/api/data', bodyOf(2, 3 * 1024 * 1024));
    assert.deepEqual([d.status, json(d)], [400, { error: SAVE_FAILED }]);
    assert.equal(read(path.join(dir, 'data.json')), kept);

    // Fill what is left, then the preferences cannot be written either.
    fs.rmSync(path.join(dir, 'data.json.tmp'), { force: true });
    const filler = path.join(root, 'config', 'filler');
    const fd = fs.openSync(filler, 'w');
    try { for (;;) fs.writeSync(fd, Buffer.alloc(64 * 1024, 1)); } catch (e) { assert.equal(e.code, 'ENOSPC'); }
    try { for (;;) fs.writeSync(fd, Buffer.alloc(1, 1)); } catch (e) { assert.equal(e.code, 'ENOSPC'); }
    fs.closeSync(fd);
    const a = await app.api('/api/accept', '{}');
    assert.deepEqual([a.status, json(a)], [400, { error: 'No space left on device' }]);
    assert.equal(read(path.join(dir, 'prefs.json')), prefs);
    assert.equal(read(path.join(dir, 'data.json')), kept);
    assert.equal((await app.api('/api/data', '{"small":1}')).status, 400);
    assert.equal(read(path.join(dir, 'data.json')), kept);
    assert.equal(whichBody(JSON.stringify(json(await app.api('/api/state')).data)), 1);
    await stop(app);
  } finally {
    unmount();
  }
});

test('50 concurrent clients saving, accepting and reading: nothing fails or mixes', async () => {
  const app = await start();
  const dir = settings(app.root);
  const bodies = new Set();
  const failures = [];
  let done = false;

  // Watches the files the whole time: each is always whole.
  const watcher = (async () => {
    while (!done) {
      const p = read(path.join(dir, 'prefs.json'));
      if (p !== undefined) {
        try { assert.deepEqual(JSON.parse(p), { accepted: true }); } catch (e) { failures.push(`prefs.json: ${e.message}`); }
      }
      const d = read(path.join(dir, 'data.json'));
      if (d !== undefined && whichBody(d) < 0) failures.push(`data.json mixed: ${d.length} chars`);
      await sleep(2);
    }
  })();

  const client = async (c) => {
    for (let k = 0; k < 12; k++) {
      const kind = (c + k) % 3;
      let r;
      if (kind === 0) {
        const i = c * 100 + k;
        const body = bodyOf(i, 1024 * (1 + ((i * 37) % 200)));
        bodies.add(body);
        r = await app.api('/api/data', body);
      } else if (kind === 1) {
        r = await app.api('/api/accept', '{}');
      } else {
        r = await app.api('/api/state');
        if (r.status === 200) {
          const s = json(r);
          if (!s.prefs || (s.data !== null && whichBody(JSON.stringify(s.data)) < 0)) failures.push('state: bad data');
        }
      }
      if (r.status !== 200) failures.push(`${kind}: ${r.status} ${r.text}`);
    }
  };
  await Promise.all(Array.from({ length: 50 }, (_, c) => client(c)));
  done = true;
  await watcher;

  assert.deepEqual(failures, []);
  assert.deepEqual(JSON.parse(read(path.join(dir, 'prefs.json'))), { accepted: true });
  assert.ok(bodies.has(read(path.join(dir, 'data.json'))));
  assert.deepEqual(fs.readdirSync(path.join(dir, 'backups')), [`data-${today()}.json`]);
  assert.ok(bodies.has(read(path.join(dir, 'backups', `data-${today()}.json`))));
  await stop(app);
});
