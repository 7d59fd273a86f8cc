// The coders' speed in the browser beside the native program, on the benchmark corpus
// (`make web-bench`): for every corpus file and each of the window's coders (Huffman, LZ77 and
// the block coder on one thread, as the window configures them), the median time of an
// encoding and of a decoding in the page's WebAssembly module in headless Chromium and in the
// native cps_web_timing, taken one after the other in the same run; then the ratio of the
// two over the whole corpus. Not a test: figures for docs/WEB.md and the README.
//
//   node web/tests/bench.mjs CORPUS      ($CPS_BENCH: the native cps_web_timing; $CPS_REPEATS;
//                                         $CPS_CODERS: some of huffman,lz77,compress)
import {execFileSync} from 'node:child_process';
import {readdirSync, statSync} from 'node:fs';
import {join, resolve} from 'node:path';
import {kRepo, start} from './browser.mjs';

const corpus = resolve(process.argv[2] || join(kRepo, '../shared/corpus'));
const nativeTool = process.env.CPS_BENCH || join(kRepo, 'build/bin/cps_web_timing');
const repeats = Number(process.env.CPS_REPEATS || 5);
const kAllCoders = {1: 'Huffman', 2: 'LZ77', 5: 'Compress'};
const chosen = (process.env.CPS_CODERS || '').toLowerCase().split(',').filter(Boolean);
const kCoders = Object.fromEntries(Object.entries(kAllCoders).filter(
    ([, name]) => chosen.length === 0 || chosen.includes(name.toLowerCase())));
if (Object.keys(kCoders).length === 0) throw new Error(`no coder in CPS_CODERS=${process.env.CPS_CODERS}`);
const files = readdirSync(corpus).filter((f) => statSync(join(corpus, f)).isFile()).sort();

const env = await start({'/corpus/': corpus});
try {
  const page = await env.browser.newPage();
  await page.goto(env.site.url + 'index.html', {waitUntil: 'load'});
  await page.evaluate(() => new Promise((resolvePromise) => {
    const w = new Worker('worker.js');
    window.benchWorker = w;
    w.addEventListener('message', (e) => e.data.type === 'ready' && resolvePromise());
    w.postMessage({type: 'init', preset: 3, files: []});
  }));
  const browserTime = (coder, name, n) => page.evaluate(async (c, f, r) => {
    const bytes = await (await fetch('/corpus/' + encodeURIComponent(f))).arrayBuffer();
    return new Promise((resolvePromise) => {
      const w = window.benchWorker;
      const on = (e) => {
        if (e.data.type !== 'bench') return;
        w.removeEventListener('message', on);
        resolvePromise(e.data);
      };
      w.addEventListener('message', on);
      w.postMessage({type: 'bench', coder: c, name: f, bytes, repeats: r}, [bytes]);
    });
  }, coder, name, n);
  const nativeTime = (coder, path, n) =>
    JSON.parse(execFileSync(nativeTool, [String(coder), path, String(n)], {encoding: 'utf8'}));

  const totals = {};
  console.log(`Median of ${repeats} runs; MB/s of the input (10^6 bytes per second).`);
  console.log('file             coder     size  | encode: native  browser  ratio | decode: native  browser  ratio');
  for (const file of files) {
    const path = join(corpus, file);
    const size = statSync(path).size;
    for (const coder of Object.keys(kCoders).map(Number)) {
      const n = nativeTime(coder, path, repeats);
      const b = await browserTime(coder, file, repeats);
      if (b.size !== n.size) throw new Error(`${file}: ${kCoders[coder]} sizes differ (${b.size}, ${n.size})`);
      const t = totals[coder] ||= {ne: 0, be: 0, nd: 0, bd: 0};
      t.ne += n.encodeMs; t.be += b.encode; t.nd += n.decodeMs; t.bd += b.decode;
      const mbs = (ms) => (size / 1e6 / (ms / 1000)).toFixed(1).padStart(7);
      console.log(`${file.padEnd(16)} ${kCoders[coder].padEnd(8)} ${String(size).padStart(7)} |` +
                  `        ${mbs(n.encodeMs)}  ${mbs(b.encode)}  ${(b.encode / n.encodeMs).toFixed(2).padStart(5)} |` +
                  `        ${mbs(n.decodeMs)}  ${mbs(b.decode)}  ${(b.decode / n.decodeMs).toFixed(2).padStart(5)}`);
    }
  }
  console.log('\nWhole corpus, browser time / native time (1.00: as fast; the goal is at most 2):');
  for (const [coder, t] of Object.entries(totals)) {
    console.log(`  ${kCoders[coder].padEnd(8)}  encode ${(t.be / t.ne).toFixed(2)}  decode ${(t.bd / t.nd).toFixed(2)}`);
  }
  await page.close();
} finally {
  await env.close();
}
