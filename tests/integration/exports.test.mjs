// The real program's exports when things around them go wrong: folders
// named in another encoding, a flood of /gosite, the program ending in the
// middle of a PDF, and a parent that ignored SIGCHLD.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import {
  BIN, STUCK, WINE, browserCalls, hostPath, makeRoot, redirectDocuments, request, setBrowser, sleep, standIn, startApp, until,
} from './lib.mjs';

const SITE = process.env.MIRVALET_SITE ?? 'https://orenbrook.example/';

// The tests that point Documents through user-dirs.dirs or run a shell stand-in browser.
const linuxOnly = { skip: WINE && 'Linux only: Documents from user-dirs.dirs, or a shell stand-in browser' };

/** Shell text for setBrowser: a headless run runs `then` with $out set to the partial file. */
const headless = (then) => `case " $* " in *" --headless=new "*)
  for a; do case "$a" in --print-to-pdf=*) out="\${a#--print-to-pdf=}";; esac; done
  pdf() { printf '%%PDF-1.4\\n'; head -c 600 /dev/zero; printf '\\n%%%%EOF\\n'; }
  ${then};;
esac`;

test('answers for a Documents folder whose name is not UTF-8 report the work that was done', linuxOnly, async () => {
  const root = makeRoot();
  const docs = Buffer.concat([Buffer.from(path.join(root, 'home') + '/'), Buffer.from([0xff, 0xfe, 0x41])]);
  fs.mkdirSync(docs);
  fs.writeFileSync(path.join(root, 'config', 'user-dirs.dirs'),
    Buffer.concat([Buffer.from('XDG_DOCUMENTS_DIR="'), docs, Buffer.from('"\n')]));
  setBrowser(root, headless('pdf > "$out"; exit 0'));
  const app = await startApp({ root });
  try {
    const out = Buffer.concat([docs, Buffer.from('/Mirvalet')]);
    for (const [route, body, file] of [
      ['/api/backupfile', { name: 'b', data: {} }, 'b.mirva'],
      ['/api/pdf', { name: 'p', data: {} }, 'p.pdf'],
    ]) {
      const r = await app.api(route, JSON.stringify(body));
      assert.equal(r.status, 200, `${route}: ${r.text}`);
      assert.equal(JSON.parse(r.text).path, `${path.join(root, 'home')}/\ufffd\ufffdA/Mirvalet/${file}`);
      const names = fs.readdirSync(out, { encoding: 'buffer' }).map(String).filter((n) => n.startsWith(file[0] + '.'));
      assert.deepEqual(names, [file], `${route}: one file, written once`);
    }
  } finally {
    await app.stop();
  }
});

test('a Documents folder that cannot be made is told, and the local one is used only when asked for', linuxOnly, async () => {
  const root = makeRoot();
  // A folder under a plain file can never be made, as a Documents on a share that is offline.
  fs.writeFileSync(path.join(root, 'plain'), 'x');
  const named = path.join(root, 'plain', 'Docs', 'Mirvalet');
  const local = path.join(root, 'home', 'Documents', 'Mirvalet');
  fs.writeFileSync(path.join(root, 'config', 'user-dirs.dirs'), `XDG_DOCUMENTS_DIR="${path.join(root, 'plain', 'Docs')}"\n`);
  setBrowser(root, headless('pdf > "$out"; exit 0'));
  const app = await startApp({ root });
  const inLocal = () => (fs.existsSync(local) ? fs.readdirSync(local).sort() : []);
  try {
    for (const [route, body, file] of [
      ['/api/backupfile', { name: 'b', data: {} }, 'b.mirva'],
      ['/api/pdf', { name: 'p', data: {} }, 'p.pdf'],
      ['/api/docx', { name: 'w', doc: {} }, 'w.docx'],
      ['/api/perpdf', { name: 'e', data: {}, names: ['a'], classes: [''] }, 'e'],
    ]) {
      const before = inLocal();
      const r = await app.api(route, JSON.stringify(body));
      assert.equal(r.status, 400, `${route}: ${r.text}`);
      const refused = JSON.parse(r.text);
      assert.ok(refused.error.includes(named), `${route}: the message names the folder: ${refused.error}`);
      assert.equal(refused.local, local, `${route}: the local folder is offered`);
      assert.deepEqual(inLocal(), before, `${route}: nothing written elsewhere`);

      const again = await app.api(route, JSON.stringify({ ...body, local: true }));
      assert.equal(again.status, 200, `${route} with local: ${again.text}`);
      const a = JSON.parse(again.text);
      assert.equal(a.path ?? a.folder, path.join(local, file), `${route} with local`);
      assert.ok(fs.existsSync(path.join(local, file)), `${route} with local: written`);
    }
  } finally {
    await app.stop();
  }
});

test('a Documents redirected to a share that does not answer is told, and the local one is used only when asked for', {
  skip: !WINE && 'a redirected Documents is a Windows setting; the test above is its Linux form',
}, async () => {
  const root = makeRoot();
  standIn(root, { headless: { write: 600 } });
  const share = String.raw`\\nosuchserver\share\Documents`;
  const local = path.join(root, 'home', 'Documents', 'Mirvalet');
  const inLocal = () => (fs.existsSync(local) ? fs.readdirSync(local).sort() : []);
  const restore = redirectDocuments(share);
  let app;
  try {
    app = await startApp({ root });
    for (const [route, body, file] of [
      ['/api/pdf', { name: 'p', data: {} }, 'p.pdf'],
      ['/api/docx', { name: 'w', doc: {} }, 'w.docx'],
    ]) {
      const before = inLocal();
      const r = await app.api(route, JSON.stringify(body));
      assert.equal(r.status, 400, `${route}: ${r.text}`);
      const refused = JSON.parse(r.text);
      assert.ok(refused.error.includes(share + '\\Mirvalet'), `${route}: the message names the folder: ${refused.error}`);
      assert.equal(hostPath(refused.local), local, `${route}: the local folder is offered`);
      assert.deepEqual(inLocal(), before, `${route}: nothing written in the local Documents`);

      const again = await app.api(route, JSON.stringify({ ...body, local: true }));
      assert.equal(again.status, 200, `${route} with local: ${again.text}`);
      assert.equal(hostPath(JSON.parse(again.text).path), path.join(local, file), `${route} with local: it says where`);
      assert.ok(fs.existsSync(path.join(local, file)), `${route} with local: written`);
    }
  } finally {
    await app?.stop();
    restore();
  }
});

test('a flood of /gosite opens the maker\'s site once per few seconds', async () => {
  const app = await startApp();
  try {
    const opened = () => browserCalls(app.root).filter((a) => a.includes(SITE)).length;
    const answers = await Promise.all(Array.from({ length: 20 }, () => app.get('/gosite')));
    assert.deepEqual(new Set(answers.map((r) => r.status)), new Set([204]));
    await until(() => opened() >= 1, STUCK, 'the site');
    await sleep(300);
    assert.equal(opened(), 1);
    await sleep(3000);
    assert.equal((await app.get('/gosite')).status, 204);
    await until(() => opened() === 2, STUCK, 'the site again, once the time has passed');
  } finally {
    await app.stop();
  }
});

// The headless run writes part of its file and hangs, recording its pid.
for (const end of ['quit', 'SIGTERM', 'SIGHUP', 'SIGKILL, then a new start']) {
  test(`a PDF cut off by the program's end (${end}) leaves no file and no browser`, linuxOnly, async () => {
    const root = makeRoot();
    const pidFile = path.join(root, 'headless.pid');
    setBrowser(root, headless(`echo $$ > '${pidFile}'; printf '%%PDF-1.4 half' > "$out"; exec sleep 600`));
    const app = await startApp({ root });
    const outDir = path.join(root, 'home', 'Documents', 'Mirvalet');
    try {
      app.api('/api/pdf', JSON.stringify({ name: 'cut', data: {} }), { timeout: 60000 }).catch(() => {});
      await until(() => fs.existsSync(path.join(outDir, 'cut.pdf.part.pdf')) && fs.existsSync(pidFile), STUCK, 'the run');
      const browserPid = Number(fs.readFileSync(pidFile, 'utf8'));
      if (end === 'quit') await app.api('/api/quit', '{}');
      else app.proc.kill(end.split(',')[0]);
      await app.exitP;
      await until(() => { try { process.kill(browserPid, 0); return false; } catch { return true; } }, STUCK, 'the browser to end');
      if (end.startsWith('SIGKILL')) {
        fs.rmSync(path.join(root, 'browser.log'));  // so the next start's window is told apart
        const next = await startApp({ root });
        await next.stop();
      }
      assert.deepEqual(fs.readdirSync(outDir).filter((n) => n.startsWith('cut')), []);
    } finally {
      await app.stop();
    }
  });
}

test('a parent that ignored SIGCHLD gets one window, not also the default browser', linuxOnly, async () => {
  const root = makeRoot();
  const wrapper = path.join(root, 'bin', 'ignoring');
  fs.writeFileSync(wrapper, `#!/bin/bash\ntrap '' CHLD  # bash, unlike dash, passes the ignored signal on\nexec '${BIN}'\n`);
  fs.chmodSync(wrapper, 0o755);
  const app = await startApp({ root, bin: wrapper });
  try {
    await sleep(500);
    const calls = browserCalls(root);
    assert.equal(calls.length, 1, JSON.stringify(calls));
    assert.ok(calls[0][0].startsWith('--app='));
  } finally {
    await app.stop();
  }
});
