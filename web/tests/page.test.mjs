// The demonstration page in headless Chromium, against the native programs: every command on
// a bundled sample (the texts and the message as `cps demo` shows them), on a file of the
// user's (through the dialog's file input and by a drop on a button) with the downloaded .enc
// equal to `cps encode --raw` and decoding to the original with the native `cps`, the archive
// demonstration with its archive equal to `cps demo archiver`'s and read by `cps archive list`
// and `extract`, a 100 MB file with
// progress and 中止, the drawn views of the last command, the page's refusals, and no request
// beyond the page's own files.
//
// Needs the built site (make web) and the native cps ($CPS_TOOL, default build/bin/cps);
// `make web-test` runs it. Screenshots go to $CPS_WEB_SHOTS (default build-emscripten/shots).
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync,
        rmSync, truncateSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {after, before, describe, test} from 'node:test';
import {boxText, closeBox, controls, foreignRequests, kRepo, kSite, openPage, start,
        waitForBox, waitForCommands} from './browser.mjs';

const kTool = process.env.CPS_TOOL || resolve(kRepo, 'build/bin/cps');
const kShots = process.env.CPS_WEB_SHOTS || resolve(kRepo, 'build-emscripten/shots');
const kSamples = resolve(kRepo, 'data/Data');
const kSiteFiles = new Set(readdirSync(kSite));

let env;
let work; // a scratch folder: the native demonstration, generated inputs, native outputs
let nativeExe;
const pages = [];

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'cps-web-test-'));
  // `cps demo` writes into the Data folder beside its executable: a copy of its own.
  mkdirSync(join(work, 'bin'));
  nativeExe = join(work, 'bin', 'cps');
  copyFileSync(kTool, nativeExe);
  execFileSync('chmod', ['+x', nativeExe]);
  // With their times: the archive stores them, and the page's samples carry the same.
  // (cp -a: the folders keep theirs too, which a copy in node gives them only before their files.)
  execFileSync('cp', ['-a', kSamples, join(work, 'bin', 'Data')]);
  mkdirSync(join(work, 'Desktop'));
  env = await start();
  mkdirSync(kShots, {recursive: true});
});

after(async () => {
  // Nothing left the machine, and nothing but the page's own files was asked for.
  for (const page of pages) {
    assert.deepEqual(foreignRequests(page, env), [], 'requests beyond the page\'s server');
  }
  const asked = new Set(env.site.requests.map((u) => u.replace(/^\//, '').replace(/\?.*$/, '')));
  for (const path of asked) assert.ok(kSiteFiles.has(path), `the page asked for ${path}`);
  await env.close();
  rmSync(work, {recursive: true, force: true});
});

async function newPage(query) {
  const page = await openPage(env, query);
  pages.push(page);
  return page;
}

function native(args, options = {}) {
  return execFileSync(nativeExe, args, {encoding: options.encoding ?? 'utf8', cwd: work,
                                        env: {...process.env, LANG: 'C.UTF-8', TZ: 'UTC',
                                              XDG_DESKTOP_DIR: join(work, 'Desktop')}});
}

// What `cps demo` showed last for each control, and its message.
function nativeDemo(command, file) {
  const out = native(['demo', command, ...(file ? [file] : [])]);
  const shown = {};
  let key = null;
  for (const line of out.split('\n')) {
    let m;
    if ((m = /^(Label[1-5]|Edit[1-3]): (.*)$/.exec(line))) {
      key = null;
      shown[m[1]] = m[2];
    } else if ((m = /^(RichEdit[12]):$/.exec(line))) {
      key = m[1];
      shown[key] = [];
    } else if (/^OpenFolder: /.test(line)) {
      key = null;
      shown.openFolder = line.slice('OpenFolder: '.length);
    } else if (/^\[Cps\] (message|error)$/.test(line)) {
      key = 'message';
      shown[key] = [];
    } else if (key) {
      shown[key].push(line);
    }
  }
  for (const k of ['RichEdit1', 'RichEdit2']) if (shown[k]) shown[k] = shown[k].join('\n').replace(/\n$/, '');
  shown.message = (shown.message || []).join('\n').replace(/\n$/, '');
  return shown;
}

// Times differ from run to run: both sides' time texts become "T".
function untimed(text) {
  return text.replace(/時間は .*? +です。/, '時間は T です。');
}

async function waitForDownload(page, name) {
  const path = join(page.downloads, name);
  for (let i = 0; i < 200 && (!existsSync(path) || existsSync(path + '.crdownload')); i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(existsSync(path), `${name} was downloaded`);
  return readFileSync(path);
}

// Chooses `path` through the dialog's file input for command `n`.
async function uploadAndRun(page, n, path) {
  const before = await page.evaluate(() => Number(document.documentElement.dataset.commands || 0));
  await page.click('#Button' + n);
  await page.waitForSelector('.box.open');
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#OtherFile')]);
  await chooser.accept([path]);
  await waitForCommands(page, before + 1);
}

const kRuns = [
  {run: 'huffman', button: 1, file: 'Sample.txt'},
  {run: 'lz77', button: 2, file: 'Tree.pas'},
  {run: 'lz77+huffman', button: 3, file: 'Words.txt'},
  {run: 'huffman+lz77', button: 4, file: 'Data2/ReadMe.txt'},
  {run: 'compress', button: 5, file: 'Sample.txt'},
];

describe('a link that runs a command shows what the window shows', () => {
  for (const c of kRuns) {
    test(`?run=${c.run}&file=${c.file}`, async () => {
      const page = await newPage(`?run=${c.run}&file=${c.file}`);
      await waitForCommands(page, 1);
      const shown = await controls(page);
      const message = await boxText(page);
      const expected = nativeDemo(c.run, join(work, 'bin', 'Data', c.file));
      // A pane's text ends with its last line's CR LF, which `cps demo` prints as a line end.
      for (const k of ['Label1', 'Label2', 'Label3', 'Label4', 'Label5', 'RichEdit1', 'RichEdit2']) {
        assert.equal(shown[k].replace(/\n$/, ''), expected[k], k);
      }
      const base = c.file.replace(/\.[^.]*$/, '');
      assert.equal(shown.Edit1, '/cps/Data/' + c.file);
      assert.equal(shown.Edit2, '/cps/Data/' + base.replace(/^.*\//, '') + '.enc');
      assert.equal(shown.Edit3, '/cps/Data/' + base.replace(/^.*\//, '') + '.dec');
      assert.match(message, /^ {3}エンコード並びにデコードは成功しました。/);
      assert.equal(untimed(message), untimed(expected.message));
      if (c.run === 'huffman') await page.screenshot({path: join(kShots, 'huffman.png')});
      await page.close();
    });
  }
});

describe('a file of the user\'s gives the native tool\'s bytes', () => {
  let page;
  let input;
  before(async () => {
    page = await newPage('');
    // Text-like data with runs and a binary tail: every coder has work to do.
    const words = ['圧縮', 'data', 'Huffman', 'LZ77', '辞書', 'block', '\r\n', ' ', '0123'];
    let text = '';
    let seed = 27;
    while (text.length < 150000) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      text += words[seed % words.length];
    }
    const bytes = Buffer.concat([Buffer.from(text), Buffer.alloc(5000, 7),
                                 Buffer.from(Array.from({length: 3000}, (_, i) => (i * 37) & 255))]);
    input = join(work, 'upload.bin');
    writeFileSync(input, bytes);
  });
  after(() => page.close());

  const kNative = {
    1: ['-c', 'huffman'],
    2: ['-c', 'lz77'],
    3: ['-c', 'lz77+huffman'],
    4: ['-c', 'huffman+lz77'],
    5: ['-c', 'compress', '--block-size', '65536'],
  };
  const kPresets = {1: 'speed', 2: 'balanced', 3: 'ratio'};
  const kCases = [[1, 1], [2, 3], [2, 1], [3, 2], [4, 3], [5, 3], [5, 1]];
  for (const [button, preset] of kCases) {
    test(`command ${button} with preset ${kPresets[preset]}`, async () => {
      await page.click('#RadioButton' + preset);
      await uploadAndRun(page, button, input);
      const message = await boxText(page);
      assert.match(message, /成功しました/);
      await closeBox(page);
      const shown = await controls(page);
      assert.equal(shown.Edit1, '/upload/upload.bin');
      assert.equal(shown.Edit2, '/cps/Data/upload.enc');
      rmSync(join(page.downloads, 'upload.enc'), {force: true});
      await page.click('#Download2');
      const enc = await waitForDownload(page, 'upload.enc');
      const out = join(work, `native-${button}-${preset}.enc`);
      // Huffman alone has no LZ77 search to preset.
      const presetArgs = button === 1 ? [] : ['--preset', kPresets[preset]];
      native(['encode', '--raw', ...kNative[button], ...presetArgs, '-f', '-o', out, input]);
      assert.ok(enc.equals(readFileSync(out)), 'the .enc is the native tool\'s byte for byte');
      const downloaded = join(work, 'downloaded.enc');
      writeFileSync(downloaded, enc);
      const decoded = join(work, 'decoded.bin');
      native(['decode', ...kNative[button].slice(0, 2), '-f', '-o', decoded, downloaded]);
      assert.ok(readFileSync(decoded).equals(readFileSync(input)), 'decodes to the original');
    });
  }

  test('a file dropped on a coder button runs that command on it', async () => {
    const before = await page.evaluate(() => Number(document.documentElement.dataset.commands));
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['dropped dropped dropped text'], 'dropped.txt'));
      const button = document.getElementById('Button2');
      button.dispatchEvent(new DragEvent('dragover', {dataTransfer: data, bubbles: true, cancelable: true}));
      button.dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));
    });
    await waitForCommands(page, before + 1);
    assert.match(await boxText(page), /成功しました/);
    await closeBox(page);
    const shown = await controls(page);
    assert.equal(shown.Edit1, '/upload/dropped.txt');
    assert.equal(shown.Label4, 'LZ77 符号化時の一致データの一致長のハフマン分布と関連配列');
  });

  test('a file gone since it was chosen gets the file error in the error box', async () => {
    const gone = join(work, 'gone.txt');
    writeFileSync(gone, 'short-lived text');
    await uploadAndRun(page, 1, gone);
    await closeBox(page);
    await page.evaluate(() => { window.kept = document.getElementById('FileInput').files[0]; });
    rmSync(gone);
    const before = await page.evaluate(() => Number(document.documentElement.dataset.commands));
    await page.evaluate(() => { window.cpsPage.runCommand(1, {file: window.kept}); });
    await waitForCommands(page, before + 1);
    assert.equal(await page.$eval('.box.error #ErrorText', (e) => e.textContent),
                 'ファイル /upload/gone.txt は開けません.');
    await closeBox(page);
  });

  test('the file the command writes is refused as its input', async () => {
    const before = await page.evaluate(() => Number(document.documentElement.dataset.commands));
    await page.click('#Button1');
    await page.waitForSelector('.box.open');
    await page.select('#FileList', '/cps/Data/upload.enc');
    await page.click('#OpenFile');
    await waitForCommands(page, before + 1);
    assert.match(await boxText(page), /このコマンドが出力するファイルそのものです/);
    await closeBox(page);
  });

  test('a file past the page\'s cap gets the page\'s message, and nothing runs', async () => {
    const big = join(work, 'big.bin');
    writeFileSync(big, '');
    truncateSync(big, 300 * 1024 * 1024); // sparse: nothing is read before the refusal
    const labels = await controls(page);
    await page.click('#Button5');
    await page.waitForSelector('.box.open');
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#OtherFile')]);
    await chooser.accept([big]);
    const text = await waitForBox(page, 'message');
    assert.match(text, /big\.bin は 314572800 バイトあり、このページで扱える大きさ \( 268435456 バイト \) を超えています/);
    await closeBox(page);
    assert.deepEqual(await controls(page), labels);
  });
});

describe('the archive demonstration', () => {
  test('builds, restores in memory, shows the tree and offers the archive', async () => {
    const page = await newPage('?run=archive');
    await waitForCommands(page, 1);
    const message = await boxText(page);
    const expected = nativeDemo('archiver');
    assert.equal(untimed(message), untimed(expected.message));
    const name = /^ {3}7 個のファイルを含む書庫ファイル (\S+\.cps) をデスクトップに作成し/.exec(message);
    assert.ok(name, message);
    const archiveName = name[1];
    await closeBox(page);
    const tree = await waitForBox(page, 'folder');
    for (const entry of ['Data2/', 'Notes/', 'Memo.txt', 'ReadMe.txt', 'Crc.pas', 'Sample.txt',
                         'Tree.pas', 'Words.txt', 'Sorting.pas', archiveName]) {
      assert.ok(tree.includes(entry), `the tree shows ${entry}`);
    }
    await page.screenshot({path: join(kShots, 'archive.png')});
    await page.click('#FolderTree a'); // the archive's own download comes first
    const archive = join(work, archiveName);
    writeFileSync(archive, await waitForDownload(page, archiveName));
    const nativeArchive = readFileSync(join(work, 'Desktop', archiveName));
    assert.ok(readFileSync(archive).equals(nativeArchive),
              'the archive is the native demonstration\'s byte for byte');
    const listing = native(['archive', 'list', archive]);
    for (const entry of ['Memo.txt', 'ReadMe.txt', 'Crc.pas', 'Sample.txt', 'Tree.pas',
                         'Words.txt', 'Sorting.pas']) {
      assert.ok(listing.includes(entry), `cps archive list shows ${entry}`);
    }
    const out = join(work, 'extracted');
    native(['archive', 'extract', archive, '-C', out]);
    const top = existsSync(join(out, 'Sample.txt')) ? out : join(out, readdirSync(out)[0]);
    for (const entry of ['Sample.txt', 'Words.txt', 'Data2/ReadMe.txt', 'Data2/Notes/Memo.txt']) {
      assert.ok(readFileSync(join(top, entry)).equals(readFileSync(join(kSamples, entry))), entry);
    }
    await closeBox(page);
    // Again: a second, numbered archive, as on the desktop.
    await page.click('#Button6');
    await waitForCommands(page, 2);
    assert.match(await boxText(page), new RegExp('書庫ファイル ' + archiveName.replace('.cps', '0\\.cps')));
    await page.close();
  });
});

describe('a large file', () => {
  test('100 MB runs with progress; 中止 leaves the page as it was, and its files and preset', async () => {
    const page = await newPage('?run=huffman');
    await waitForCommands(page, 1);
    await closeBox(page);
    await page.click('#RadioButton1'); // 速度重視: the new worker must keep it
    const beforeBig = await controls(page);
    const big = join(work, 'large.bin');
    const chunk = Buffer.alloc(1 << 20);
    for (let i = 0; i < chunk.length; i++) chunk[i] = (i * 7 + (i >> 9)) % 251;
    writeFileSync(big, Buffer.concat(Array(100).fill(chunk)));
    await page.click('#Button5');
    await page.waitForSelector('.box.open');
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#OtherFile')]);
    await chooser.accept([big]);
    const text = await waitForBox(page, 'progress');
    assert.match(text, /Compress/);
    assert.match(text, /中止/);
    await page.waitForFunction(() => document.getElementById('ProgressBar').value > 0.05,
                               {timeout: 120000});
    await page.screenshot({path: join(kShots, 'progress.png')});
    await page.click('#CancelButton');
    await page.waitForFunction(() => window.cpsOutcome && window.cpsOutcome.cancelled);
    assert.equal(await page.$('.veil'), null, 'no box after 中止');
    assert.deepEqual(await controls(page), beforeBig);
    assert.equal(await page.$eval('#RadioButton1', (r) => r.checked), true);
    // The new worker has the files written before (the earlier .enc still downloads) and the
    // preset: the next command writes the native tool's bytes for 速度重視.
    await page.click('#Download2');
    const enc = await waitForDownload(page, 'Sample.enc');
    const out = join(work, 'sample-native.enc');
    native(['encode', '--raw', '-c', 'huffman', '-f', '-o', out, join(kSamples, 'Sample.txt')]);
    assert.ok(enc.equals(readFileSync(out)));
    await page.click('#Button2');
    await page.waitForSelector('.box.open');
    await page.select('#FileList', '/cps/Data/Tree.pas');
    await page.click('#OpenFile');
    await waitForCommands(page, 3);
    assert.match(await boxText(page), /成功しました/);
    await closeBox(page);
    await page.click('#Download2');
    const tree = await waitForDownload(page, 'Tree.enc');
    const treeOut = join(work, 'tree-native.enc');
    native(['encode', '--raw', '-c', 'lz77', '--preset', 'speed', '-f', '-o', treeOut,
            join(kSamples, 'Tree.pas')]);
    assert.ok(tree.equals(readFileSync(treeOut)));
    rmSync(big, {force: true});
    await page.close();
  });
});

describe('the drawn views of the last command', () => {
  // One SVG document per coder the command ran, each drawing its own kind of element; an LZ77
  // pass over a Huffman stream gives up and draws the stored form's note instead of tokens.
  const kViews = [
    ['?run=huffman', ['leaf']],
    ['?run=lz77&file=Tree.pas', ['match']],
    ['?run=lz77+huffman&file=Words.txt', ['match', 'leaf']],
    ['?run=huffman+lz77', ['leaf', 'stored']],
    ['?run=compress', ['block']],
    ['?run=archive', ['entry']],
  ];
  for (const [query, kinds] of kViews) {
    test(query, async () => {
      const page = await newPage(query);
      await waitForCommands(page, 1);
      await page.waitForFunction(() => document.documentElement.dataset.views === 'shown');
      const found = await page.evaluate(() => [...document.querySelectorAll('#ViewsBox > svg')]
        .map((svg) => ['leaf', 'match', 'block', 'entry'].find((c) => svg.querySelector('.' + c)) ||
                      (svg.textContent.includes('stored form') ? 'stored' : 'nothing')));
      assert.deepEqual(found, kinds);
      if (query === '?run=lz77&file=Tree.pas') {
        await closeBox(page);
        await page.screenshot({path: join(kShots, 'views.png'), fullPage: true});
      }
      await page.close();
    });
  }
});

test('the views of a file over 8 MB are made on request', async () => {
  const page = await newPage('');
  const path = join(work, 'nine.bin');
  writeFileSync(path, Buffer.from('abcabd'.repeat(1.5 * 1024 * 1024)));
  await uploadAndRun(page, 1, path);
  await closeBox(page);
  await page.waitForFunction(() => document.documentElement.dataset.views === 'on-request');
  assert.equal(await page.$eval('#ViewsNote', (e) => e.hidden), false);
  await page.click('#MakeViews');
  await page.waitForFunction(() => document.documentElement.dataset.views === 'shown');
  assert.equal(await page.$$eval('#ViewsBox > svg .leaf', (l) => l.length), 4);
  rmSync(path);
  await page.close();
});

test('Tab goes through the controls in the window\'s order', async () => {
  const page = await newPage('');
  await page.focus('#Button1');
  const seen = [];
  for (let i = 0; i < 11; i++) {
    await page.keyboard.press('Tab');
    seen.push(await page.evaluate(() => document.activeElement.id));
  }
  // The radio buttons are one group: Tab stops at the selected one.
  assert.deepEqual(seen, ['Edit1', 'Edit2', 'Edit3', 'RichEdit1', 'RichEdit2', 'Button2', 'Button3',
                          'Button4', 'Button5', 'RadioButton3', 'Button6']);
  await page.close();
});

describe('the page\'s refusals of a link', () => {
  const kBad = [
    ['?run=zip', /run=zip というコマンドはありません/],
    ['?run=huffman&file=../../etc/passwd', /\.\.\/\.\.\/etc\/passwd は同梱のサンプルにありません/],
    ['?run=lz77&file=Nothing.txt', /Nothing\.txt は同梱のサンプルにありません/],
  ];
  for (const [query, expected] of kBad) {
    test(query, async () => {
      const page = await newPage(query);
      assert.match(await waitForBox(page, 'message'), expected);
      assert.equal((await controls(page)).Edit1, '');
      await page.close();
    });
  }
});
