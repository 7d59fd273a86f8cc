// The module's memory for large files (docs/WEB.md's cap): each of the six commands in a page
// of its own on a generated file of $CPS_MEMORY_MB megabytes (default 100; half text-like, half
// random bytes, so that every coder stores some blocks), through the page's file input; prints
// the outcome and the size the module's memory grew to. Not a test.
//
//   node web/tests/memory.mjs [MEGABYTES...]
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {boxText, openPage, start, waitForCommands} from './browser.mjs';

const sizes = process.argv.slice(2).map(Number);
if (sizes.length === 0) sizes.push(Number(process.env.CPS_MEMORY_MB || 100));
const work = mkdtempSync(join(tmpdir(), 'cps-memory-'));
const env = await start();
try {
  for (const mb of sizes) {
    const path = join(work, `large-${mb}.bin`);
    const bytes = Buffer.alloc(mb * 1024 * 1024);
    let seed = 1;
    const words = Buffer.from('the quick brown fox 圧縮 jumps over the lazy dog 0123456789\r\n');
    for (let i = 0; i < bytes.length; i++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      bytes[i] = i < bytes.length / 2 ? words[(seed >>> 16) % words.length] : seed >>> 24;
    }
    writeFileSync(path, bytes);
    for (const command of [1, 2, 3, 4, 5]) {
      const page = await openPage(env, '');
      const started = Date.now();
      await page.click('#Button' + command);
      await page.waitForSelector('.box.open');
      const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#OtherFile')]);
      await chooser.accept([path]);
      await waitForCommands(page, 1, 600000);
      const outcome = await page.evaluate(() => window.cpsOutcome);
      const text = (await boxText(page)).replace(/\s+/g, ' ').trim().slice(0, 60);
      console.log(`${mb} MB, command ${command}: ${((Date.now() - started) / 1000).toFixed(1)} s, ` +
                  `memory ${(outcome.memory / 1048576).toFixed(0)} MB, ${text}`);
      await page.close();
    }
    rmSync(path);
  }
} finally {
  await env.close();
  rmSync(work, {recursive: true, force: true});
}
