// A static file server for the built page (`make web-run`, and the browser tests): the files of
// one folder, on 127.0.0.1 only, with the types a browser needs (application/wasm for the
// module's streaming compilation). Nothing else: no listing, no path outside the folder.
//
//   node web/serve.mjs [FOLDER] [PORT]      FOLDER default build-web, PORT default 8027 (0: any)
import {createServer} from 'node:http';
import {readFile, stat} from 'node:fs/promises';
import {extname, join, resolve, sep} from 'node:path';
import {fileURLToPath} from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.json': 'application/json', '.txt': 'text/plain; charset=utf-8',
  '.png': 'image/png', '.svg': 'image/svg+xml',
};

// Starts serving `folder`; resolves with {server, url, requests} once listening. `requests`
// records every path asked for (the tests check that the page asks for nothing else).
// `extra` maps further URL prefixes to folders (the benchmark's corpus).
export function serve(folder, port = 0, extra = {}) {
  const base = resolve(folder);
  const requests = [];
  const server = createServer(async (req, res) => {
    requests.push(req.url);
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch (e) {
      res.writeHead(400).end();
      return;
    }
    let top = base;
    for (const [prefix, dir] of Object.entries(extra)) {
      if (path.startsWith(prefix)) {
        top = resolve(dir);
        path = path.slice(prefix.length - 1);
      }
    }
    if (path.endsWith('/')) path += 'index.html';
    const file = resolve(join(top, path));
    if (file !== top && !file.startsWith(top + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!(await stat(file)).isFile()) throw new Error('not a file');
      const body = await readFile(file);
      res.writeHead(200, {'Content-Type': kTypes[extname(file)] || 'application/octet-stream',
                          'Cache-Control': 'no-cache'});
      res.end(req.method === 'HEAD' ? undefined : body);
    } catch (e) {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const url = `http://127.0.0.1:${server.address().port}/`;
      resolvePromise({server, url, requests});
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const folder = process.argv[2] || 'build-web';
  const port = Number(process.argv[3] ?? 8027);
  const {url} = await serve(folder, port);
  console.log(`Serving ${resolve(folder)} at ${url}  (Ctrl+C ends)`);
}
