// The class PDF printed in one run against printed in parts at once and
// joined: a 300-page report and 300 certificates through the real program
// (/api/pdf), the program and its browsers held to four cores and to two
// (taskset), each number of parts fixed with MIRVALET_PRINT_PARTS. Prints
// the median wall time of the call and the file's size against the single
// print.
// Usage: MIRVALET_BIN=build/mirvalet bash tools/netns.sh node bench/pdfjoin_bench.mjs [repeats]
// (MV_CPUS and MV_PRESETS below choose the core sets and documents)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { loadCore } from '../tests/js/core-loader.mjs';
import { BIN, headlessTo, makeRoot, setBrowser, startApp, systemChromium } from '../tests/integration/lib.mjs';

const REPEATS = Number(process.argv[2] ?? 3);
const Core = loadCore();
const CHROMIUM = systemChromium();
if (!CHROMIUM) throw new Error('no Chromium on this system');

function makeDoc(preset, n) {
  const d = Core.sample(preset);
  const model = d.students;
  d.students = Array.from({ length: n }, (_, i) => ({ ...model[i % model.length], id: 's' + i, name: 'תלמיד ' + (i + 1) }));
  return Core.doc(d);
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-joinbench-'));
const rows = [];
// MV_CPUS="0-7:8,0-3:4" picks other core sets (taskset list : count).
const SETS = (process.env.MV_CPUS ?? '0-3:4,0-1:2').split(',').map((s) => s.split(':')).map(([c, n]) => [c, Number(n)]);
const PRESETS = (process.env.MV_PRESETS ?? 'report,excel').split(',');
for (const [cpus, label] of SETS) {
  const wrapper = path.join(work, `on-${label}.sh`);
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec taskset -c ${cpus} ${path.resolve(BIN)} "$@"\n`, { mode: 0o755 });
  for (const preset of PRESETS) {
    const doc = makeDoc(preset, 300);
    let single = 0, singleSize = 0;
    for (let parts = 1; parts <= label && parts <= 4; parts++) {
      const root = makeRoot();
      setBrowser(root, headlessTo(CHROMIUM));
      const app = await startApp({ root, bin: wrapper, env: { MIRVALET_PRINT_PARTS: String(parts) } });
      const times = [];
      let size = 0;
      try {
        for (let r = 0; r <= REPEATS; r++) {
          const t0 = performance.now();
          const res = await app.api('/api/pdf', JSON.stringify({ name: 'b', data: { doc, only: null }, parts: [] }), { timeout: 600000 });
          const ms = performance.now() - t0;
          if (res.status !== 200) throw new Error(res.text);
          const file = JSON.parse(res.text).path;
          size = fs.statSync(file).size;
          if (process.env.MV_KEEP && parts === 1 && preset === 'report') fs.copyFileSync(file, process.env.MV_KEEP);
          fs.rmSync(file);
          if (r > 0) times.push(ms);  // the first run warms the profiles
        }
      } finally {
        await app.stop();
      }
      const ms = median(times);
      if (parts === 1) [single, singleSize] = [ms, size];
      rows.push(`| ${preset === 'report' ? 'report' : 'certificates'} | ${label} | ${parts} | ${ms.toFixed(0)} | ${(ms / single).toFixed(2)}× | ${(size / 1024).toFixed(0)} | ${((size / singleSize - 1) * 100).toFixed(1)} % |`);
      console.log(rows.at(-1));
    }
  }
}
console.log('\n| document (300) | cores | parts | /api/pdf (ms) | against one run | PDF (KB) | size against one run |\n|---|---:|---:|---:|---:|---:|---:|');
for (const r of rows) console.log(r);
