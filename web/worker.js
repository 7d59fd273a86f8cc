// The Web Worker of the demonstration page: it loads the WebAssembly module (cpsweb.js), runs
// the window's commands in it and passes the window operations (web_window.cpp) on to the page
// (page.js). The coders run here, so the page stays responsive; to stop a command, the page
// ends this worker and starts a new one, handing it back the files the earlier commands wrote.
//
// From the page:
//   {type: 'init', preset, files}            start; `files` as sent in 'files' before
//   {type: 'preset', n}                      RadioButtonNClick
//   {type: 'command', command, choice}       ButtonNClick; choice null (dialog cancelled),
//                                            {path} (a file of the in-memory file system) or
//                                            {file} (a File of the user's)
//   {type: 'views', maxBytes}                the SVG views of the last command (web_views.cpp)
//   {type: 'bench', coder, name, bytes, repeats}   the coders' speed (tests/bench.mjs)
// To the page:
//   {type: 'ready', ok, samples}   {type: 'op', op, which, text, tree?}
//   {type: 'progress', done, total}   {type: 'files', files}   {type: 'done', ok, data, memory}
//   {type: 'views', count} after its {type: 'op', op: 'view'} messages
//   {type: 'bench', encode, decode, size}   {type: 'fatal', text}
'use strict';

importScripts('cpsweb.js', 'samples.js');

const kDataFolder = '/cps/Data';
const kDesktop = '/home/web_user/Desktop';
const kUpload = '/upload';
const kOps = ['caption', 'edit', 'pane', 'message', 'error', 'folder', 'progress', 'text', 'view'];

let M = null;
let fs = null;
// What the page has been sent: path -> "mtime size mode" of every file and folder below the
// Data folder and the desktop.
let sent = new Map();

// The files and folders below `root` (root itself not included), parents before children.
function walk(root) {
  const out = [];
  const visit = (dir) => {
    let names;
    try {
      names = fs.readdir(dir);
    } catch (e) {
      return;
    }
    for (const name of names.sort()) {
      if (name === '.' || name === '..') continue;
      const path = dir + '/' + name;
      const st = fs.stat(path);
      const isDir = fs.isDir(st.mode);
      out.push({path, dir: isDir, size: isDir ? 0 : st.size, mtime: st.mtime.getTime(),
                mode: st.mode & 0o7777});
      if (isDir) visit(path);
    }
  };
  visit(root);
  return out;
}

function signature(e) {
  return `${e.mtime} ${e.size} ${e.mode}`;
}

// Sends the files and folders that are new or changed since the last time.
function sendChanges() {
  const files = [];
  const transfer = [];
  for (const root of [kDataFolder, kDesktop]) {
    for (const e of walk(root)) {
      if (sent.get(e.path) === signature(e)) continue;
      sent.set(e.path, signature(e));
      const entry = {path: e.path, dir: e.dir, mtime: e.mtime, mode: e.mode};
      if (!e.dir) {
        const bytes = fs.readFile(e.path);
        entry.bytes = bytes.buffer;
        transfer.push(bytes.buffer);
      }
      files.push(entry);
    }
  }
  if (files.length > 0) postMessage({type: 'files', files}, transfer);
}

function dataFiles() {
  return walk(kDataFolder).filter((e) => !e.dir).map((e) => e.path.slice(kDataFolder.length + 1));
}

// Files of an earlier worker: written back with their times and permissions.
function restoreFiles(files) {
  const reader = new FileReaderSync();
  for (const f of files) {
    if (f.dir) {
      fs.mkdirTree(f.path);
    } else {
      fs.mkdirTree(f.path.slice(0, f.path.lastIndexOf('/')));
      try {
        fs.chmod(f.path, 0o644);
      } catch (e) {
        // not there yet
      }
      fs.writeFile(f.path, new Uint8Array(reader.readAsArrayBuffer(f.blob)));
    }
  }
  // Times and permissions once every file is in place (a folder's time changes as files go in).
  for (const f of files.slice().reverse()) {
    fs.utime(f.path, f.mtime, f.mtime);
    fs.chmod(f.path, f.mode);
  }
}

// Mounts the user's file read-only at /upload and returns its path there.
function mountUpload(file) {
  try {
    fs.unmount(kUpload);
  } catch (e) {
    // nothing mounted yet
  }
  fs.mkdirTree(kUpload);
  fs.mount(fs.filesystems.WORKERFS, {files: [file]}, kUpload);
  return kUpload + '/' + file.name;
}

function post(op, which, text) {
  const message = {type: 'op', op: kOps[op], which, text};
  if (message.op === 'folder') {
    message.tree = walk(text).map((e) => ({path: e.path.slice(text.length + 1), dir: e.dir,
                                            size: e.size, mtime: e.mtime}));
  }
  postMessage(message);
}

function handle(message) {
  switch (message.type) {
    case 'preset':
      M._CpsWebPreset(message.n);
      break;
    case 'command': {
      let path = '';
      if (message.choice && message.choice.file) path = mountUpload(message.choice.file);
      else if (message.choice && message.choice.path) path = message.choice.path;
      const ok = M.ccall('CpsWebCommand', 'number', ['number', 'string'], [message.command, path]);
      sendChanges();
      // The module's memory never shrinks: its size is the most the commands so far needed.
      postMessage({type: 'done', ok: ok === 1, data: dataFiles(), memory: M.HEAP8.length});
      break;
    }
    case 'views':
      postMessage({type: 'views', count: M._CpsWebViews(message.maxBytes || 0)});
      break;
    case 'bench': {
      fs.mkdirTree('/bench');
      const path = '/bench/' + message.name;
      fs.writeFile(path, new Uint8Array(message.bytes));
      const at = M.ccall('CpsWebBench', 'number', ['number', 'string', 'number'],
                         [message.coder, path, message.repeats]);
      const r = M.HEAPF64.subarray(at / 8, at / 8 + 3);
      fs.unlink(path);
      postMessage({type: 'bench', encode: r[0], decode: r[1], size: r[2]});
      break;
    }
  }
}

let queue = [];

onmessage = (event) => {
  if (M === null) {
    queue.push(event.data);
    return;
  }
  handle(event.data);
};

// An abort of the module (a trap, memory that cannot grow where nothing catches it) ends the
// worker's usefulness: the page is told and starts a new one.
function fatal(what) {
  postMessage({type: 'fatal', text: String(what)});
}
self.addEventListener('error', (event) => fatal(event.message));

let init = null;
const first = (event) => {
  if (event.data.type !== 'init') return;
  self.removeEventListener('message', first);
  init = event.data;
  CpsModule({
    cpsPost: post,
    cpsProgress: (done, total) => postMessage({type: 'progress', done, total}),
    onAbort: fatal,
    print: () => {},
    printErr: () => {},
  }).then((module) => {
    M = module;
    fs = M.FS;
    // A user's file that can no longer be read (moved, changed or deleted since it was chosen)
    // makes the browser's reader throw; as a read error (EIO) the platform reports it with
    // its own message, instead of the module stopping.
    const readOps = fs.filesystems.WORKERFS.stream_ops;
    const read = readOps.read;
    readOps.read = function (...args) {
      try {
        return read.apply(this, args);
      } catch (e) {
        if (e instanceof fs.ErrnoError) throw e;
        throw new fs.ErrnoError(29); // EIO
      }
    };
    fs.mkdirTree(kDesktop);
    // The embedded samples get the times of the files they came from.
    for (const [path, seconds] of Object.entries(self.kSampleTimes || {})) {
      try {
        fs.utime(kDataFolder + '/' + path, seconds * 1000, seconds * 1000);
      } catch (e) {
        // a sample the module does not hold
      }
    }
    restoreFiles(init.files || []);
    sent = new Map();
    for (const root of [kDataFolder, kDesktop]) for (const e of walk(root)) sent.set(e.path, signature(e));
    const ok = M._CpsWebStart() === 1;
    if (init.preset && init.preset !== 3) M._CpsWebPreset(init.preset);
    postMessage({type: 'ready', ok, samples: dataFiles()});
    const pending = queue.filter((m) => m.type !== 'init');
    queue = [];
    for (const m of pending) handle(m);
  }, fatal);
};
self.addEventListener('message', first);
