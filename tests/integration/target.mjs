// The program the integration suites run: the Linux build (the default), or
// Mirvalet.exe under Wine when MIRVALET_TARGET is "wine" (tests/wine/
// integration.sh prepares the Wine prefix and sets the variables below).
// Everything that differs between the two lives here; the suites are the same.
//
// Under Wine:
// - One prefix serves the whole run. Before each start its roaming and local
//   application-data folders and its Documents folder are pointed at the
//   test root's config, data and home/Documents folders, so the files land
//   where they do on Linux; paths in the program's answers are Windows paths
//   (hostPath turns them back).
// - The stand-in Edge is tests/wine/fake_edge.c, installed where Edge lives.
//   It records its arguments into the root's browser.log and, for headless
//   runs, does what standIn() asked: write N bytes, wait, hang, or start a
//   grandchild. The same program is the prefix's handler for links, files and
//   folders, and its explorer.exe, so every shell action is recorded too.
//
// What Wine cannot show, and where it is covered instead:
// - A real Edge printing PDF files: there is none under Wine (the real-browser
//   tests run on Linux against Chromium).
// - A real Explorer selecting the item: the stand-in records what Explorer
//   is given (one "/select," argument holding the whole path).
// - The start-up message box's right-to-left reading: Wine shows no box
//   without a display; its style is a constant of the Windows unit.
// - Replacing a file that a reader holds open with delete sharing: Wine 8
//   has no POSIX rename, so only holds shorter than the program's wait are
//   shown here; tests/wine/windows_test.cpp runs the case where the system
//   has one.
// - Other programs briefly holding files (scanners, OneDrive): Linux
//   processes take no Windows sharing locks; a unit test of the Windows
//   units holds them from a thread (tests/wine/windows_test.cpp).
// - Names still being deleted, leftover hidden, system or read-only
//   temporary files, and paths past 260 characters: Wine 8 answers for
//   these as Linux does (attributes of a deleted name, recreating any file,
//   no length limit), so the unit tests that cover them fail only on Windows.
// - Accept errors of Winsock (connection reset before accept, out of sockets):
//   Wine maps them onto Linux sockets.
// - File systems that are read-only or full: mounting needs Linux paths the
//   Wine program does not report errors for in the same words; those tests
//   run on Linux only.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const WINE = process.env.MIRVALET_TARGET === 'wine';

const PREFIX = process.env.WINEPREFIX ?? '';
const USER_DIR = WINE ? path.join(PREFIX, 'drive_c', 'users', fs.readdirSync(path.join(PREFIX, 'drive_c', 'users')).find((u) => u !== 'Public')) : '';
const USER_WIN = WINE ? `C:\\users\\${path.basename(USER_DIR)}` : '';

/** Why a test cannot run against this target, or false. */
export const cannot = {
  realBrowser: WINE && 'no Edge under Wine: PDF files from a real browser are tested on Linux',
  mountedSettings: WINE && 'mounted read-only or full settings folders are tested on Linux',
  // A program killed outright on Linux ends only the run's leader (by the
  // parent-death signal); a real browser's processes end with their leader,
  // the stand-in's grandchild does not.
  endTreeAtKill: !WINE && 'a killed Linux program ends the headless run\'s leader only; Chromium\'s own processes end with it',
};

/**
 * How many kills in the middle of a save the kill -9 test waits for, each
 * after a restart: a restart takes about a second under Wine and a tenth of
 * one on Linux.
 */
export const killedSaves = WINE ? 20 : 30;

// Windows folders of the prefix and where each points during a test.
const LINKS = [
  ['AppData\\Roaming', 'config'],
  ['AppData\\Local', 'data'],
  ['Documents', path.join('home', 'Documents')],
];

/** A Windows path as the host sees it: Z: and the prefix's linked folders. */
export function hostPath(p, root = current) {
  if (!WINE || typeof p !== 'string') return p;
  const lower = p.toLowerCase();
  for (const [win, host] of LINKS) {
    const w = `${USER_WIN}\\${win}`.toLowerCase();
    if (root && (lower === w || lower.startsWith(w + '\\'))) return path.join(root, host, ...p.slice(w.length).split('\\').filter(Boolean));
  }
  const z = /^z:\\/i.exec(p);
  if (z) return '/' + p.slice(3).split('\\').join('/');
  return p;
}

/** A host path as the Wine program names it (through Z:). */
export function winPath(p) { return 'Z:' + path.resolve(p).split('/').join('\\'); }

/** A host path as the program names it: itself on Linux, through Z: under Wine. */
export function programPath(p) { return WINE ? winPath(p) : p; }

let current = '';

// Windows paths inside recorded arguments ("--user-data-dir=C:\...") turned into host paths.
function hostArgs(args, root) {
  return args.map((a) => a.replace(/(^|=|^\/select,)([A-Za-z]:\\.*)$/, (m, pre, p) => pre + hostPath(p, root)));
}

/** The stand-in browser's recorded argument lists under `root`. */
export function recordedCalls(root) {
  const f = path.join(root, 'browser.log');
  if (!fs.existsSync(f)) return [];
  const calls = fs.readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  return WINE ? calls.map((c) => hostArgs(c, root)) : calls;
}

/**
 * The output folder as the program's notices name it in a test's root:
 * Documents by the name Windows shows, the home folder as "~" on Linux.
 */
export const OUTPUT_SHOWN = WINE ? 'מסמכים\\Mirvalet' : '~/Documents/Mirvalet';

/**
 * The path a folder action showed, from one recorded call, or undefined:
 * Explorer's "/select," argument under Wine; the folder handed to xdg-open
 * on Linux.
 */
export function shownPath(call) {
  if (WINE) return call.length === 1 && call[0].startsWith('/select,') ? call[0].slice(8) : undefined;
  return call.length === 1 && call[0].startsWith('/') ? call[0] : undefined;
}

const STAND_IN = `#!/bin/sh
printf '%s\\n' "$(node -e 'console.log(JSON.stringify(process.argv.slice(1)))' -- "$@")" >> "$MV_BROWSER_LOG"
`;

/** Puts the stand-in programs into a new root. */
export function prepareRoot(root) {
  if (WINE) return;
  for (const name of ['chromium', 'xdg-open']) {
    const p = path.join(root, 'bin', name);
    fs.writeFileSync(p, STAND_IN);
    fs.chmodSync(p, 0o755);
  }
}

/**
 * What the stand-in browser under `root` does from now on:
 * {headless: {write: bytes, after: ms} | 'hang' | 'grandchild', windowDelay: ms}.
 * Written files of 16 bytes or more are framed like a PDF file.
 * A headless run with no `headless` writes nothing.
 */
export function standIn(root, { headless, windowDelay = 0 } = {}) {
  if (WINE) {
    fs.writeFileSync(path.join(root, 'edge.json'), JSON.stringify({ headless, windowDelay }));
    return;
  }
  let body = '';
  if (windowDelay) body += `case " $* " in *" --headless=new "*) ;; *) sleep ${windowDelay / 1000};; esac\n`;
  if (headless === 'hang') body += 'case " $* " in *" --headless=new "*) exec sleep 100000;; esac\n';
  if (headless === 'grandchild') body += 'case " $* " in *" --headless=new "*) sleep 100000 & exec sleep 100000;; esac\n';
  if (headless?.write !== undefined) {
    body += 'case " $* " in *" --headless=new "*)\n' +
      '  for a; do case "$a" in --print-to-pdf=*) out="${a#--print-to-pdf=}";; esac; done\n' +
      `  sleep ${(headless.after ?? 0) / 1000}; ${pdfShaped(headless.write)} > "$out";; esac\n`;
  }
  setShellBrowser(root, body);
}

// Shell text that writes `n` bytes, framed like a PDF file ("%PDF-1.4" to
// "%%EOF") from 16 bytes on, as fake_edge.c does.
function pdfShaped(n) {
  if (n < 16) return `head -c ${n} /dev/zero`;
  return `{ printf '%%PDF-1.4\\n'; head -c ${n - 16} /dev/zero; printf '\\n%%%%EOF\\n'; }`;
}

/** Linux only: the stand-in browser runs the shell text `body` first. */
export function setShellBrowser(root, body) {
  const p = path.join(root, 'bin', 'chromium');
  fs.writeFileSync(p, STAND_IN.replace('\n', '\n' + body + '\n'));
  fs.chmodSync(p, 0o755);
}

// What every Wine process needs: the prefix, and a UTF-8 locale, without
// which Wine cannot give Hebrew file names to the Linux file system.
function wineEnv() {
  return { PATH: process.env.PATH, HOME: process.env.HOME, LANG: 'C.UTF-8', WINEPREFIX: PREFIX, WINEDEBUG: '-all' };
}

// The shell's record of the user's Documents: where Windows looks it up, and
// the copy older programs read.
const DOCUMENTS_KEYS = [
  'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders',
  'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders',
];

/**
 * Wine only: points the user's Documents (the shell's "Personal" folder) at
 * the Windows path `to`, as a redirection to a share does; gives a function
 * that puts back what the prefix had.
 */
export function redirectDocuments(to) {
  const reg = (...args) => execFileSync('wine', ['reg', ...args], { env: wineEnv(), encoding: 'utf8' });
  const before = DOCUMENTS_KEYS.map((key) => {
    const m = /Personal\s+(REG_\w+)\s+(.*?)\r?$/m.exec(reg('query', key, '/v', 'Personal'));
    return m && [key, m[1], m[2]];
  });
  for (const key of DOCUMENTS_KEYS) reg('add', key, '/v', 'Personal', '/t', 'REG_SZ', '/d', to, '/f');
  return () => {
    for (const [i, key] of DOCUMENTS_KEYS.entries()) {
      if (before[i]) reg('add', key, '/v', 'Personal', '/t', before[i][1], '/d', before[i][2], '/f');
      else reg('delete', key, '/v', 'Personal', '/f');
    }
  };
}

/** Starts the program `bin` for the test root `root` with `extra` environment. */
export function spawnProgram(bin, root, extra = {}) {
  if (!WINE) {
    const env = {
      PATH: `${path.join(root, 'bin')}:/usr/bin:/bin`,
      HOME: path.join(root, 'home'),
      XDG_CONFIG_HOME: path.join(root, 'config'),
      XDG_DATA_HOME: path.join(root, 'data'),
      MV_BROWSER_LOG: path.join(root, 'browser.log'),
      ...extra,
    };
    return spawn(bin, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  }
  current = root;
  for (const [win, host] of LINKS) {
    const link = path.join(USER_DIR, ...win.split('\\'));
    fs.mkdirSync(path.join(root, host), { recursive: true });
    fs.rmSync(link, { recursive: true, force: true });
    fs.symlinkSync(path.join(root, host), link);
  }
  let edge = {};
  try { edge = JSON.parse(fs.readFileSync(path.join(root, 'edge.json'), 'utf8')); } catch { /* the default */ }
  const h = edge.headless;
  const headless = h === 'hang' || h === 'grandchild' ? h : h?.write !== undefined ? `sleep:${h.after ?? 0},write:${h.write}` : '';
  const env = {
    ...wineEnv(),
    WINEDLLOVERRIDES: process.env.WINEDLLOVERRIDES ?? '',
    MV_EDGE_LOG: winPath(path.join(root, 'browser.log')),
    MV_EDGE_HEADLESS: headless,
    MV_EDGE_DELAY: String(edge.windowDelay ?? 0),
    ...extra,
  };
  return spawn('wine', [bin], { env, stdio: ['ignore', 'ignore', 'pipe'] });
}

/**
 * Process ids of stand-in browsers still running (Wine: any msedge.exe of
 * this run's prefix; another run's Wine suites on the same machine have
 * stand-ins of their own).
 */
export function browserProcesses(root) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    let cmd = '';
    try { cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { continue; }
    if (WINE ? /msedge\.exe/i.test(cmd) && ofThisPrefix(pid) : cmd.includes(path.join(root, 'bin', 'chromium')) || cmd.includes('sleep\u0000100000')) found.push(Number(pid));
  }
  return found;
}

function ofThisPrefix(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`WINEPREFIX=${PREFIX}`);
  } catch {
    return false;
  }
}

/**
 * Keeps `file` open as another program's reader that allows reading, writing
 * and deletion, for `ms`. Resolves once the file is open.
 */
export function holdOpen(file, ms) {
  if (!WINE) {
    const fd = fs.openSync(file, 'r');
    setTimeout(() => fs.closeSync(fd), ms);
    return Promise.resolve();
  }
  const p = spawn('wine', [process.env.MV_FAKE_EDGE, '--hold', winPath(file), String(ms)], {
    env: wineEnv(),
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return new Promise((resolve, reject) => {
    p.stdout.on('data', (d) => { if (String(d).includes('held')) resolve(); });
    p.on('exit', (code) => reject(new Error(`the reader ended (${code}) before it held ${file}`)));
  });
}

/**
 * Wine only: from now on the prefix's windows get Wine's null display
 * driver and Wine's own desktop (explorer.exe, which the stand-in replaces
 * otherwise), so a program can make its hidden top-level window without a
 * display. A message box would then wait for a click, and Explorer opens no
 * folder: only suites that need neither may use it. The prefix's server
 * restarts to take it; `on` false puts the prefix back as it was.
 */
export function useWindowDriver(on) {
  if (!WINE) return;
  const reg = path.join(PREFIX, on ? 'mv-null-driver.reg' : 'mv-no-driver.reg');
  fs.writeFileSync(reg, `REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\n"Graphics"=${on ? '"null"' : '-'}\n`);
  execFileSync('wine', ['regedit', '/S', winPath(reg)], { env: wineEnv() });
  execFileSync('wineserver', ['-k'], { env: wineEnv() });
  try { execFileSync('wineserver', ['-w'], { env: wineEnv() }); } catch { /* already gone */ }
  const overrides = process.env.WINEDLLOVERRIDES ?? '';
  process.env.WINEDLLOVERRIDES = on ? overrides.replace('explorer.exe=n', 'explorer.exe=b') : overrides.replace('explorer.exe=b', 'explorer.exe=n');
}

/**
 * Ends this user's session as the system does at logoff: SIGTERM on Linux;
 * under Wine, WM_QUERYENDSESSION and WM_ENDSESSION to every top-level window
 * (the stand-in's --end-session). Gives how many windows were asked (1 on
 * Linux).
 */
export function endSession(proc) {
  if (!WINE) { proc.kill('SIGTERM'); return 1; }
  const env = { ...wineEnv(), WINEDLLOVERRIDES: process.env.WINEDLLOVERRIDES ?? '' };
  const out = execFileSync('wine', [process.env.MV_FAKE_EDGE, '--end-session'], { env, encoding: 'utf8' });
  return Number(/asked (\d+)/.exec(out)?.[1] ?? 0);
}
