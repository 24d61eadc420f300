'use strict';
// Benchmark (not a test): for every corpus document, the median conversion time to the operation
// stream natively (build/converter_bench) and in the WebAssembly module under node, each after a
// warm-up in one process, their ratio, and the module's size. Goal: wasm within 3x, module < 2 MB.
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { performance } = require('node:perf_hooks');
const { ROOT, CORPUS, corpusFiles } = require('./corpus.js');
const { APP, loadModule } = require('./wasm-module.js');

const RUNS = Number(process.env.RUNS || 9);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

async function main() {
  const files = corpusFiles();
  const nativeOut = execFileSync(path.join(ROOT, 'build', 'converter_bench'), [String(RUNS), ...files],
    { encoding: 'utf8', maxBuffer: 1 << 26 });
  const native = new Map(nativeOut.trim().split('\n').map((line) => {
    const at = line.indexOf(' ');
    return [line.slice(at + 1), Number(line.slice(0, at))];
  }));

  const mod = await loadModule();
  const convert = (bytes) => {
    const at = mod._malloc(Math.max(bytes.length, 1));
    mod.HEAPU8.set(bytes, at);
    const n = mod._pub_convert_json(at, bytes.length);
    mod._free(at);
    return n;
  };

  console.log(`converter benchmark: median of ${RUNS} runs after a warm-up (ms)`);
  console.log(`${'document'.padEnd(40)} ${'bytes'.padStart(8)} ${'native'.padStart(9)} ${'wasm'.padStart(9)} ${'ratio'.padStart(6)}`);
  // Warm-up over every document first: V8 compiles hot functions to optimised code lazily, so a
  // cold module would make whichever document comes first look slow.
  for (const file of files) convert(fs.readFileSync(file));
  let worst = 0;
  for (const file of files) {
    const bytes = fs.readFileSync(file);
    const result = convert(bytes);
    const times = [];
    for (let r = 0; r < RUNS; r++) {
      const start = performance.now();
      convert(bytes);
      times.push(performance.now() - start);
    }
    const wasm = median(times);
    const nat = native.get(file);
    const ratio = wasm / nat;
    // Documents that fail at the support test take microseconds: their ratio says nothing.
    if (result > 0) worst = Math.max(worst, ratio);
    console.log(`${path.relative(CORPUS, file).padEnd(40)} ${String(bytes.length).padStart(8)} ` +
      `${nat.toFixed(2).padStart(9)} ${wasm.toFixed(2).padStart(9)} ${ratio.toFixed(2).padStart(6)}` +
      (result > 0 ? '' : `  (fails: ${mod.UTF8ToString(mod._pub_error())})`));
  }
  const wasmSize = fs.statSync(path.join(APP, 'pub2svg.wasm')).size;
  const jsSize = fs.statSync(path.join(APP, 'pub2svg.mjs')).size;
  console.log(`worst ratio on converted documents: ${worst.toFixed(2)} (goal: at most 3)`);
  console.log(`module: pub2svg.wasm ${wasmSize} bytes + pub2svg.mjs ${jsSize} bytes = ` +
    `${((wasmSize + jsSize) / 1048576).toFixed(2)} MiB (goal: under 2 MB)`);
}

main().catch((err) => { console.error(err); process.exit(1); });
