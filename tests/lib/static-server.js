'use strict';
// A plain static server over the served tree (web/ and the build's build/web/, as the program
// embeds them), for page-level tests that need the document library but not the host: the same
// paths as in the program (/document/..., /assets/..., /ui/...).
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const WEB = path.resolve(__dirname, '..', '..', 'web');
const WEB_GEN = path.resolve(__dirname, '..', '..', 'build', 'web');

// The file behind a served path (relative, without a leading slash), or null outside the tree.
function webFile(rel) {
  const clean = path.normalize(rel).replace(/^(\.\.[/\\])+/, '');
  for (const root of [WEB, WEB_GEN]) {
    const file = path.join(root, clean);
    if (!file.startsWith(root + path.sep)) return null;
    if (fs.existsSync(file)) return file;
  }
  return null;
}

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.wasm': 'application/wasm', '.svg': 'image/svg+xml',
  '.png': 'image/png', '.ttf': 'font/ttf', '.woff': 'font/woff', '.txt': 'text/plain; charset=utf-8',
};

// extra: { '/path': { type, body } } served before the tree (test pages, streams).
function startStatic(extra = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const own = extra[url.pathname];
    if (own) {
      res.writeHead(200, { 'Content-Type': own.type || 'text/html; charset=utf-8' });
      return res.end(own.body);
    }
    const file = webFile(decodeURIComponent(url.pathname).replace(/^\/+/, ''));
    if (!file) { res.writeHead(404); return res.end(); }
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404); return res.end(); }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

module.exports = { startStatic, webFile, WEB, WEB_GEN };
