'use strict';
// Figures for the host's file services on this machine (not a test; run with node):
//   node tests/host/files-bench.js
// Folder scan of 20000 documents, batch outputs written through write-out, one large save and
// one large read.
const fs = require('node:fs');
const path = require('node:path');
const { startHost } = require('../lib/host');

async function timed(label, fn) {
  const start = process.hrtime.bigint();
  const extra = await fn();
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  console.log(`${label}: ${ms.toFixed(0)} ms${extra ? ` (${extra})` : ''}`);
}

(async () => {
  const host = await startHost([], { standIns: ['zenity', 'xdg-open'] });
  try {
    const post = (name, options) => host.api(name, { method: 'POST', ...options });
    const src = path.join(host.env.root, 'Beaucoup');
    for (let i = 0; i < 400; i++) {
      fs.mkdirSync(path.join(src, `d${i}`), { recursive: true });
      for (let j = 0; j < 50; j++) fs.writeFileSync(path.join(src, `d${i}`, `f${j}.pub`), '');
    }
    let job;
    host.standIn('zenity').answer({ stdout: `${src}\n` });
    await timed('folder-dialog over 20000 documents in 400 folders', async () => {
      job = (await post('folder-dialog')).json;
      return `${job.files.length} entries`;
    });

    const page = Buffer.alloc(200 * 1024, 7);
    await timed('write-out of 500 outputs of 200 KiB, 4 at a time', async () => {
      for (let i = 0; i < 500; i += 4) {
        await Promise.all([0, 1, 2, 3].map((k) =>
          post('write-out', { query: { folder: job.folder, rel: `d${i + k}\\page.png` }, body: page })));
      }
      return `${(500 * page.length / 1048576).toFixed(0)} MiB`;
    });

    const big = Buffer.alloc(64 * 1048576, 1);
    const target = path.join(host.env.root, 'gros.zip');
    host.standIn('zenity').answer({ stdout: target });
    await timed('save of 64 MiB', async () => (await post('save', { query: { name: 'gros.zip' }, body: big })).json.path);

    fs.writeFileSync(path.join(host.env.root, 'gros.pub'), big);
    host.standIn('zenity').answer({ stdout: path.join(host.env.root, 'gros.pub') });
    const [entry] = (await post('open-dialog')).json.files;
    await timed('file read of 64 MiB', async () => {
      const res = await host.api('file', { query: { id: entry.id }, binary: true });
      return `${res.body.length} bytes`;
    });
  } finally {
    host.cleanup();
  }
})();
