// The first start of the Windows program in a Wine prefix made for it alone
// (tests/wine/prefix.sh), as every run of the Wine suites begins: its window
// opens in the stand-in Edge, never in the default browser, although it is
// the prefix's first process since the boot and Wine boots the session
// around it. Only under Wine; on Linux there is no prefix to make.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { until, WINE } from './lib.mjs';

const SRC = path.resolve(import.meta.dirname, '..', '..');

test('the first start in a fresh prefix opens its window in the stand-in Edge', { skip: !WINE && 'Wine only' }, async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-prefix-'));
  const env = { PATH: process.env.PATH, HOME: path.join(root, 'home'), LANG: 'C.UTF-8', WINEPREFIX: path.join(root, 'prefix'), WINEDEBUG: '-all' };
  fs.mkdirSync(env.HOME);
  let proc;
  try {
    execFileSync('bash', [path.join(SRC, 'tests', 'wine', 'prefix.sh'), path.dirname(process.env.MIRVALET_BIN)], { env, stdio: 'ignore' });
    const log = path.join(root, 'browser.log');
    const calls = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
    proc = spawn('wine', [process.env.MIRVALET_BIN], {
      env: { ...env, WINEDLLOVERRIDES: process.env.WINEDLLOVERRIDES ?? '', MV_EDGE_LOG: 'Z:' + log.split('/').join('\\') },
      stdio: 'ignore',
    });
    // Either the app window, or the address handed to the default browser
    // (the same stand-in, as the handler of links, records it as it is).
    const opened = await until(() => calls().find((c) => c.some((a) => a.startsWith('--app=') || a.startsWith('http'))), 30000, 'the program to open its window');
    assert.ok(opened.some((a) => a.startsWith('--app=http://127.0.0.1:')), `opened without Edge: ${JSON.stringify(opened)}`);
    assert.deepEqual(calls().filter((c) => c.some((a) => a.startsWith('http'))), [], 'nothing went to the default browser');
  } finally {
    proc?.kill('SIGKILL');
    try { execFileSync('wineserver', ['-k'], { env }); } catch { /* already ended */ }
    fs.rmSync(root, { recursive: true, force: true });
  }
});
