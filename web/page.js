// The demonstration page: binds the window's HTML controls to the module running in a Web
// Worker (worker.js, web_window.cpp). What it adds around the window's logic, and nothing more:
//
//   the file-open dialog   an in-page box listing the Data folder, with a file input for a
//                          file of the user's; a file dropped on a coder button runs that
//                          command on it, as in the desktop window
//   message and error box  in-page modal boxes, titled with the application's title
//   the progress dialog    after half a second of a command, with a bar and 中止; 中止 ends
//                          the worker (a busy worker hears no message) and starts a new one,
//                          handing it back every file written so far: the page is as before
//   downloads              NAME.enc, NAME.dec and every file the archive demonstration wrote
//   opening a folder       the restored tree in a box, each file and the archive downloadable
//   ?run=COMMAND&file=NAME runs a command at load on a bundled sample
//   the drawn views       after a command's success, the SVG views of what its coders decided
//                         (src/views), below the window; for a file over 8 MB on request
//
// Nothing leaves the machine: the page and its worker load only their own files.
'use strict';

(() => {
  // A file larger than this is refused before the worker sees it: the coders hold a file several
  // times in the module's memory, which cannot grow past 2 GB (docs/WEB.md).
  const kMaxFileBytes = 256 * 1024 * 1024;
  const kProgressDelayMs = 500;
  const kDataFolder = '/cps/Data';
  // Views are made at once for files up to this size; they run the coders once more.
  const kViewsAtOnceBytes = 8 * 1024 * 1024;
  const kCommands = {'huffman': 1, 'lz77': 2, 'lz77+huffman': 3, 'huffman+lz77': 4,
                     'compress': 5, 'archive': 6};
  const kTexts = {0: 'FormCaption', 1: 'Button1', 2: 'Button2', 3: 'Button3', 4: 'Button4',
                  5: 'Button5', 6: 'Button6', 7: 'RadioCaption1', 8: 'RadioCaption2',
                  9: 'RadioCaption3'};

  const $ = (id) => document.getElementById(id);
  const root = document.documentElement;

  let worker = null;
  let firstStart = true;
  let title = 'Cpsdemo'; // the module's ApplicationTitle, until it has said so itself
  let preset = 3;
  let dataFiles = [];
  let dialogFileName = kDataFolder + '/Sample.txt';
  // Every file and folder the commands wrote: path -> {dir, mtime, mode, blob}, in order.
  const written = new Map();
  let lastArchive = '';
  const urls = new Map();

  // The running command.
  let busy = false;
  let ops = [];
  let progressTimer = 0;
  let progressBox = null;
  let finishCommand = null;
  let commandName = '';

  const ready = {};
  ready.promise = new Promise((resolve) => { ready.resolve = resolve; });

  function setState(state) {
    root.dataset.state = state;
  }
  setState('loading');

  // ---- the worker --------------------------------------------------------------------------

  function startWorker() {
    const w = new Worker('worker.js');
    worker = w;
    // Only the current worker is listened to: one that was ended may have said more.
    w.onmessage = (event) => {
      if (w === worker) onWorkerMessage(event.data);
    };
    w.onerror = (event) => {
      event.preventDefault();
      if (w === worker) onFatal(event.message || 'worker');
    };
    const files = [];
    for (const [path, f] of written) files.push({path, ...f});
    worker.postMessage({type: 'init', preset, files});
  }

  function onWorkerMessage(m) {
    switch (m.type) {
      case 'op':
        if (m.op === 'view') viewDocuments.push(m.text);
        else if (busy) ops.push(m);
        else if (firstStart) applyNow(m);
        break;
      case 'progress':
        if (progressBox) progressBox.bar.value = m.total > 0 ? m.done / m.total : 0;
        break;
      case 'files':
        for (const f of m.files) {
          written.set(f.path, {dir: f.dir, mtime: f.mtime, mode: f.mode,
                               blob: f.dir ? null : new Blob([f.bytes])});
          if (!f.dir && f.path.endsWith('.cps')) lastArchive = f.path;
        }
        break;
      case 'done':
        dataFiles = m.data;
        if (m.ok) requestViews(kViewsAtOnceBytes);
        endCommand({ok: m.ok, memory: m.memory});
        break;
      case 'views':
        showViews(m.count);
        break;
      case 'ready':
        dataFiles = m.samples;
        if (firstStart) {
          firstStart = false;
          setState('idle');
          $('FrameForm').removeAttribute('aria-busy');
          ready.resolve();
        }
        break;
      case 'fatal':
        onFatal(m.text);
        break;
    }
  }

  // The worker died (the module aborted, or could not load): the command ends with the page's
  // own error box and a new worker takes over.
  function onFatal(what) {
    worker.terminate();
    const text = '   処理を続けられなくなりました ( ' + what + ' ) 。   ';
    if (firstStart) {
      // The module never started (a file of the site missing, a browser without WebAssembly):
      // a new worker would fare no better.
      errorBox(text);
      return;
    }
    if (busy) {
      ops = [{type: 'op', op: 'error', text}];
      endCommand({ok: false, failed: true}, true);
    } else {
      errorBox(text);
    }
    startWorker();
  }

  // ---- the controls ------------------------------------------------------------------------

  function applyNow(m) {
    switch (m.op) {
      case 'text':
        if (m.which === 10) title = m.text;
        else $(kTexts[m.which]).textContent = m.text;
        if (m.which === 0) document.title = m.text;
        break;
      case 'caption':
        $('Label' + m.which).textContent = m.text;
        break;
      case 'edit':
        $('Edit' + m.which).value = m.text;
        updateDownloads();
        break;
      case 'pane':
        $('RichEdit' + m.which).value = m.text;
        break;
    }
  }

  // Applies a finished command's operations in order; the boxes are modal, so each waits for its
  // OK before the next operation, as the desktop's do.
  async function applyOps(list) {
    for (const m of list) {
      if (m.op === 'message') await messageBox(m.text, false);
      else if (m.op === 'error') await messageBox(m.text, true);
      else if (m.op === 'folder') await folderBox(m.text, m.tree);
      else applyNow(m);
    }
  }

  function baseName(path) {
    return path.slice(path.lastIndexOf('/') + 1);
  }

  function downloadLink(a, path) {
    const f = written.get(path);
    if (!f || f.dir) {
      a.hidden = true;
      a.removeAttribute('href');
      return;
    }
    let url = urls.get(path);
    if (!url || url.blob !== f.blob) {
      if (url) URL.revokeObjectURL(url.href);
      url = {href: URL.createObjectURL(f.blob), blob: f.blob};
      urls.set(path, url);
    }
    a.href = url.href;
    a.download = baseName(path);
    a.hidden = false;
  }

  function updateDownloads() {
    downloadLink($('Download2'), $('Edit2').value);
    downloadLink($('Download3'), $('Edit3').value);
  }

  function setBusy(on) {
    busy = on;
    $('FrameForm').classList.toggle('busy', on);
    for (const b of document.querySelectorAll('.client button, .client input[type=radio]')) b.disabled = on;
  }

  // ---- boxes -------------------------------------------------------------------------------

  let openBoxes = 0;

  // A modal box: title, body and buttons ({text, value, isDefault, isCancel}); resolves with the
  // value of the button pressed (Enter: the default one, Esc: the cancel one).
  function box(heading, body, buttons, className) {
    return new Promise((resolve) => {
      const veil = document.createElement('div');
      veil.className = 'veil';
      const frame = document.createElement('div');
      frame.className = 'box' + (className ? ' ' + className : '');
      frame.setAttribute('role', 'dialog');
      frame.setAttribute('aria-modal', 'true');
      const head = document.createElement('div');
      head.className = 'title';
      head.textContent = heading;
      const row = document.createElement('div');
      row.className = 'buttons';
      frame.append(head, body, row);
      veil.append(frame);
      const close = (value) => {
        veil.remove();
        openBoxes--;
        $('FrameForm').inert = openBoxes > 0;
        if (openBoxes === 0) setState(busy ? 'busy' : 'idle');
        resolve(value);
      };
      let focus = null;
      for (const b of buttons) {
        const button = document.createElement('button');
        button.textContent = b.text;
        if (b.id) button.id = b.id;
        button.addEventListener('click', () => (b.onClick ? b.onClick(close) : close(b.value)));
        row.append(button);
        if (b.isDefault || !focus) focus = button;
      }
      veil.addEventListener('keydown', (event) => {
        if (event.key === 'Escape') {
          const cancel = buttons.find((b) => b.isCancel);
          if (cancel) {
            event.preventDefault();
            cancel.onClick ? cancel.onClick(close) : close(cancel.value);
          }
        }
      });
      $('Dialogs').append(veil);
      openBoxes++;
      // Modal: the window takes neither clicks nor the focus while a box is open.
      $('FrameForm').inert = true;
      setState('dialog');
      frame.close = close;
      body.box = frame;
      focus.focus();
    });
  }

  function textBody(text, isError) {
    const body = document.createElement('div');
    body.className = 'body';
    if (isError) {
      const icon = document.createElement('div');
      icon.className = 'icon';
      icon.textContent = '×';
      body.append(icon);
    }
    const p = document.createElement('div');
    p.className = 'text';
    p.id = isError ? 'ErrorText' : 'MessageText';
    p.textContent = text.replace(/\r\n/g, '\n');
    body.append(p);
    return body;
  }

  function messageBox(text, isError) {
    return box(title, textBody(text, isError), [{text: 'OK', value: true, isDefault: true,
                                                 isCancel: true, id: 'MessageOK'}],
               isError ? 'error' : 'message');
  }
  function errorBox(text) {
    return messageBox(text, true);
  }

  // The file-open dialog: the Data folder's files (the dialog's start), or a file of the user's.
  // Resolves with {path}, {file} or null (cancelled).
  function fileDialog() {
    const body = document.createElement('div');
    body.className = 'body';
    body.style.flexDirection = 'column';
    const list = document.createElement('select');
    list.id = 'FileList';
    list.size = 10;
    for (const name of dataFiles) {
      const option = document.createElement('option');
      option.value = kDataFolder + '/' + name;
      option.textContent = 'Data/' + name;
      if (option.value === dialogFileName) option.selected = true;
      list.append(option);
    }
    const other = document.createElement('button');
    other.id = 'OtherFile';
    other.textContent = 'コンピューターのファイルを選ぶ…';
    body.append(list, other);
    const input = $('FileInput');
    input.value = '';
    const result = box('ファイルを開く', body, [
      {text: '開く', id: 'OpenFile', isDefault: true,
       onClick: (close) => (list.value ? close({path: list.value}) : undefined)},
      {text: 'キャンセル', id: 'CancelFile', value: null, isCancel: true},
    ], 'open');
    // The box also closes through the file input and a double click on the list.
    const frame = body.box;
    input.onchange = () => {
      if (input.files.length > 0) frame.close({file: input.files[0]});
    };
    other.onclick = () => input.click();
    list.ondblclick = () => list.value && frame.close({path: list.value});
    return result.finally(() => { input.onchange = null; });
  }

  // In place of opening the restored folder: its tree, each file downloadable, and the archive.
  function folderBox(path, tree) {
    const body = document.createElement('div');
    body.className = 'body';
    body.style.flexDirection = 'column';
    const lines = document.createElement('pre');
    lines.className = 'tree';
    lines.id = 'FolderTree';
    const add = (text, linkPath) => {
      lines.append(text);
      if (linkPath) {
        const a = document.createElement('a');
        a.textContent = 'ダウンロード';
        downloadLink(a, linkPath);
        lines.append('  ', a);
      }
      lines.append('\n');
    };
    if (lastArchive) add('書庫ファイル ' + baseName(lastArchive), lastArchive);
    add(baseName(path) + '/');
    for (const e of tree) {
      const depth = e.path.split('/').length;
      const stamp = new Date(e.mtime).toLocaleString('ja-JP');
      const name = '  '.repeat(depth) + baseName(e.path);
      if (e.dir) add(name + '/');
      else add(name.padEnd(32) + String(e.size).padStart(9) + ' バイト  ' + stamp, path + '/' + e.path);
    }
    body.append(lines);
    return box(path, body, [{text: '閉じる', id: 'CloseFolder', value: true, isDefault: true,
                             isCancel: true}], 'folder');
  }

  function showProgress() {
    progressTimer = 0;
    const body = document.createElement('div');
    body.className = 'body';
    body.style.flexDirection = 'column';
    const name = document.createElement('div');
    name.textContent = commandName;
    const bar = document.createElement('progress');
    bar.id = 'ProgressBar';
    bar.max = 1;
    bar.value = 0;
    body.append(name, bar);
    box(title, body, [{text: '中止', id: 'CancelButton', isCancel: true,
                       onClick: () => cancelCommand()}], 'progress');
    progressBox = {frame: body.box, bar};
  }

  function closeProgress() {
    if (progressTimer) clearTimeout(progressTimer);
    progressTimer = 0;
    if (progressBox) progressBox.frame.close();
    progressBox = null;
  }

  // ---- the drawn views ---------------------------------------------------------------------

  let viewDocuments = [];

  function clearViews() {
    viewDocuments = [];
    $('ViewsBox').replaceChildren();
    $('ViewsNote').hidden = true;
    $('Views').hidden = true;
    root.dataset.views = 'none';
  }

  function requestViews(maxBytes) {
    viewDocuments = [];
    root.dataset.views = 'pending';
    worker.postMessage({type: 'views', maxBytes});
  }

  // The documents are the views' own SVG (no script, no outside reference; every text escaped);
  // they go into the page as SVG elements, so their titles show on hover.
  function showViews(count) {
    if (busy) {
      // Views asked for before the running command: not this command's.
      viewDocuments = [];
      return;
    }
    const boxOfViews = $('ViewsBox');
    boxOfViews.replaceChildren();
    $('ViewsNote').hidden = count !== -1;
    for (const text of viewDocuments) {
      const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
      const svg = doc.documentElement;
      if (svg.nodeName !== 'svg') continue;
      for (const script of svg.querySelectorAll('script')) script.remove();
      svg.classList.add('view');
      boxOfViews.append(document.importNode(svg, true));
    }
    viewDocuments = [];
    $('Views').hidden = count === 0;
    root.dataset.views = count > 0 ? 'shown' : count === -1 ? 'on-request' : 'none';
  }

  // ---- commands ----------------------------------------------------------------------------

  function tooLargeMessage(file) {
    return '   ' + file.name + ' は ' + file.size + ' バイトあり、このページで扱える大きさ ( ' +
           kMaxFileBytes + ' バイト ) を超えています。   ';
  }

  // Runs command 1..6 as its button does; `choice` answers the dialog (undefined: ask).
  async function runCommand(command, choice) {
    if (busy || openBoxes > 0) return {ok: false, refused: true};
    await ready.promise;
    if (command !== 6 && choice === undefined) choice = await fileDialog();
    if (choice && choice.file && choice.file.size > kMaxFileBytes) {
      await messageBox(tooLargeMessage(choice.file), false);
      return {ok: false, refused: true};
    }
    if (choice && choice.path) dialogFileName = choice.path;
    setBusy(true);
    setState('busy');
    clearViews();
    ops = [];
    commandName = $('Button' + command).textContent;
    progressTimer = setTimeout(showProgress, kProgressDelayMs);
    const done = new Promise((resolve) => { finishCommand = resolve; });
    worker.postMessage({type: 'command', command, choice: choice || null});
    return done;
  }

  async function endCommand(outcome, keepOps) {
    closeProgress();
    const list = ops;
    ops = [];
    setBusy(false);
    setState(openBoxes > 0 ? 'dialog' : 'idle');
    if (!keepOps && outcome.cancelled) list.length = 0;
    // The count goes up once the outcome is on the page: its first box is open by then.
    const applied = applyOps(list);
    updateDownloads();
    window.cpsOutcome = outcome;
    root.dataset.commands = String(Number(root.dataset.commands || 0) + 1);
    const finish = finishCommand;
    finishCommand = null;
    await applied;
    updateDownloads();
    if (finish) finish(outcome);
  }

  // 中止: the worker is ended with everything it did in this command; what the page showed
  // before the command stays, and a new worker gets the files written before.
  function cancelCommand() {
    if (!busy) return;
    worker.terminate();
    ops = [];
    endCommand({ok: false, cancelled: true});
    startWorker();
  }

  // ---- wiring ------------------------------------------------------------------------------

  for (let n = 1; n <= 6; n++) {
    $('Button' + n).addEventListener('click', () => runCommand(n));
  }
  $('MakeViews').addEventListener('click', () => {
    if (!busy) requestViews(0);
  });
  for (let n = 1; n <= 5; n++) {
    const button = $('Button' + n);
    button.addEventListener('dragover', (event) => {
      if (busy || openBoxes > 0) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
      button.classList.add('drop');
    });
    button.addEventListener('dragleave', () => button.classList.remove('drop'));
    button.addEventListener('drop', (event) => {
      event.preventDefault();
      button.classList.remove('drop');
      const files = event.dataTransfer.files;
      if (files.length > 0) runCommand(n, {file: files[0]});
    });
  }
  // A file dropped anywhere else is not opened by the browser in place of the page.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());
  for (let n = 1; n <= 3; n++) {
    $('RadioButton' + n).addEventListener('change', () => {
      preset = n;
      worker.postMessage({type: 'preset', n});
    });
  }

  // The query's values as written: a "+" stays a "+" (lz77+huffman), unlike URLSearchParams.
  function queryValue(name) {
    for (const part of location.search.slice(1).split('&')) {
      const eq = part.indexOf('=');
      const key = eq < 0 ? part : part.slice(0, eq);
      if (key === name) {
        try {
          return decodeURIComponent(eq < 0 ? '' : part.slice(eq + 1));
        } catch (e) {
          return part.slice(eq + 1);
        }
      }
    }
    return null;
  }

  async function runFromQuery() {
    const run = queryValue('run');
    if (run === null) return;
    const command = kCommands[run.toLowerCase()];
    if (!command) {
      await messageBox('   run=' + run + ' というコマンドはありません。' +
                       Object.keys(kCommands).join(', ') + ' のどれかを指定してください。   ',
                       false);
      return;
    }
    if (command === 6) {
      await runCommand(6, null);
      return;
    }
    const file = queryValue('file') || 'Sample.txt';
    if (!dataFiles.includes(file)) {
      await messageBox('   ' + file + ' は同梱のサンプルにありません。' + dataFiles.join(', ') +
                       ' から選んでください。   ', false);
      return;
    }
    await runCommand(command, {path: kDataFolder + '/' + file});
  }

  // For the page's tests and for lessons that drive it: the same paths a user's clicks take.
  window.cpsPage = {ready: ready.promise, runCommand, cancelCommand};

  startWorker();
  ready.promise.then(runFromQuery);
})();
