// What the WebAssembly benchmarks share: their command line ([-r RUNS]
// FILE...) and the folder where scripts/bench.sh prepares its inputs
// (WORK_DIR, default the system's temporary folder's ruvo-bench), and the
// median of a run's values.
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function benchArgs() {
  const files = process.argv.slice(2);
  let runs = 5;
  if (files[0] === '-r') {
    runs = Number(files[1]);
    files.splice(0, 2);
  }
  return { runs, files, work: process.env.WORK_DIR ?? join(tmpdir(), 'ruvo-bench') };
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
