'use strict';
// Slow peers, run as another user: opens COUNT connections to 127.0.0.1:PORT and sends each a
// request head one byte every INTERVAL_MS, for as long as the host keeps them. Prints a line
// "open N" once all are connected, then, when every connection has ended (or on SIGTERM), one
// JSON line: { uid, opened, endedByHost, replyBytes, heldMs (longest a connection was kept) }.
//
//   node slow-peers.js PORT COUNT INTERVAL_MS
const net = require('node:net');

const [port, count, interval] = process.argv.slice(2).map(Number);
const head = `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: ${'s'.repeat(200)}\r\n\r\n`;
let opened = 0;
let ended = 0;
let replyBytes = 0;
let heldMs = 0;

// Every connection here ends by the host's doing (or never): this side only stops on SIGTERM.
function report() {
  process.stdout.write(JSON.stringify({ uid: process.getuid(), opened, endedByHost: ended, replyBytes, heldMs }) + '\n');
  process.exit(0);
}

for (let i = 0; i < count; i++) {
  const s = net.connect(port, '127.0.0.1');
  const since = Date.now();
  let sent = 0;
  let timer = null;
  s.on('connect', () => {
    if (++opened === count) process.stdout.write(`open ${opened}\n`);
    const next = () => {
      if (sent < head.length) s.write(head[sent++]);
      timer = setTimeout(next, interval);
    };
    next();
  });
  s.on('data', (d) => { replyBytes += d.length; });
  s.on('error', () => {});
  s.on('close', () => {
    clearTimeout(timer);
    heldMs = Math.max(heldMs, Date.now() - since);
    if (++ended === count) report();
  });
}

process.on('SIGTERM', report);
