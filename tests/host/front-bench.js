'use strict';
// What one connection can make the host spend, as another local user would try it (figures, not a
// test): resident memory under a 2 GiB request line and under 134,144 headers of 8,000 bytes,
// CPU of 6 and 500 idle keep-alive connections, and CPU and reply time of a refused request
// carrying 1 MB of gzip (about 1 GB once decompressed).
//   node tests/host/front-bench.js            the program in build/
//   OMBREL_TEST_HOST=/path/to/ombrel node tests/host/front-bench.js    another build of it
const net = require('node:net');
const fs = require('node:fs');
const zlib = require('node:zlib');
const { startHost, sleep, HOST_BINARY } = require('../lib/host');

const TICK = 100;  // clock ticks per second of /proc/<pid>/stat

function status(pid, field) {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
  return m ? Number(m[1]) * 1024 : 0;
}

function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICK;
}

const mib = (n) => `${(n / 1048576).toFixed(0)} MiB`;

// Writes `total` bytes from make(size) chunks as fast as the host takes them, until it answers or
// cuts the connection; resolves to { sent, reply } (the first bytes of the reply, if any).
function flood(port, head, total, chunk) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    let sent = 0;
    let reply = '';
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      s.destroy();
      resolve({ sent, reply });
    };
    s.on('data', (d) => { reply += d.toString('latin1'); if (reply.includes('\r\n\r\n')) finish(); });
    s.on('error', finish);
    s.on('close', finish);
    s.on('connect', () => {
      s.write(head);
      const pump = () => {
        while (!done && sent < total) {
          const n = Math.min(chunk.length, total - sent);
          sent += n;
          if (!s.write(n === chunk.length ? chunk : chunk.subarray(0, n))) return s.once('drain', pump);
        }
        if (!done) setTimeout(finish, 3000);  // all sent: give the host time to answer
      };
      pump();
    });
  });
}

async function withHost(fn) {
  const host = await startHost();
  try {
    return await fn(host, host.child.pid);
  } finally {
    host.cleanup();
  }
}

async function longLine() {
  await withHost(async (host, pid) => {
    const before = status(pid, 'VmRSS');
    const r = await flood(host.port, 'GET /', 2 * 1024 ** 3, Buffer.alloc(1024 * 1024, 'a'));
    console.log(`2 GiB request line: peak resident ${mib(status(pid, 'VmHWM'))} (${mib(before)} before), ` +
      `${mib(r.sent)} taken, reply ${JSON.stringify(r.reply.split('\r\n')[0] || 'none')}`);
  });
}

async function manyHeaders() {
  await withHost(async (host, pid) => {
    const before = status(pid, 'VmRSS');
    const count = 134144;
    const line = (i) => `X-${String(i).padStart(6, '0')}: ${'v'.repeat(7990)}\r\n`;
    const block = Buffer.from(Array.from({ length: 128 }, (_, i) => line(i)).join(''));
    const r = await flood(host.port, `GET / HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n`, (count / 128) * block.length, block);
    console.log(`${count} headers of 8,000 bytes: peak resident ${mib(status(pid, 'VmHWM'))} (${mib(before)} before), ` +
      `${mib(r.sent)} taken, reply ${JSON.stringify(r.reply.split('\r\n')[0] || 'none')}`);
  });
}

async function idle(n) {
  await withHost(async (host, pid) => {
    const sockets = [];
    let served = 0;
    for (let i = 0; i < n; i++) {
      sockets.push(await new Promise((resolve) => {
        const s = net.connect(host.port, '127.0.0.1', () => {
          s.write(`GET /document/index.js HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n\r\n`);
        });
        s.once('data', (d) => { if (d.toString('latin1').startsWith('HTTP/1.1 200')) served++; resolve(s); });
        s.on('error', () => resolve(s));
      }));
    }
    await sleep(1000);
    const t0 = cpuSeconds(pid);
    const seconds = 10;
    await sleep(seconds * 1000);
    const cpu = (cpuSeconds(pid) - t0) / seconds * 100;
    const threads = fs.readdirSync(`/proc/${pid}/task`).length;
    const start = Date.now();
    const ok = await fetchState(host);
    console.log(`${n} idle connections (${served} served): ${cpu.toFixed(1)} % CPU over ${seconds} s, ` +
      `${threads} threads, resident ${mib(status(pid, 'VmRSS'))}; a new request then: ${ok} in ${Date.now() - start} ms`);
    sockets.forEach((s) => s.destroy());
  });
}

function fetchState(host) {
  return new Promise((resolve) => {
    const s = net.connect(host.port, '127.0.0.1', () => {
      s.write(`GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\nX-Ombrel-Secret: ${host.key}\r\nConnection: close\r\n\r\n`);
    });
    let text = '';
    s.on('data', (d) => { text += d; });
    s.on('close', () => resolve(text.split('\r\n')[0] || 'no reply'));
    s.on('error', () => {});
    s.setTimeout(10000, () => s.destroy());
  });
}

function gzipBomb(size) {
  return new Promise((resolve) => {
    const gz = zlib.createGzip({ level: 9 });
    const parts = [];
    let length = 0;
    gz.on('data', (d) => { parts.push(d); length += d.length; });
    gz.on('end', () => resolve(Buffer.concat(parts).subarray(0, size)));
    const zeros = Buffer.alloc(4 * 1024 * 1024);
    const pump = () => {
      while (length < size) if (!gz.write(zeros)) return gz.once('drain', pump);
      gz.end();
    };
    pump();
  });
}

async function refusedGzip() {
  const body = await gzipBomb(1000 * 1000);
  await withHost(async (host, pid) => {
    const t0 = cpuSeconds(pid);
    const start = Date.now();
    const r = await flood(host.port, `POST /api/state HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n` +
      `Content-Encoding: gzip\r\nContent-Length: ${body.length}\r\n\r\n`, body.length, body);
    const ms = Date.now() - start;
    await sleep(500);
    console.log(`refused request with 1 MB of gzip: ${(cpuSeconds(pid) - t0).toFixed(2)} s CPU, ` +
      `reply ${JSON.stringify(r.reply.split('\r\n')[0] || 'none')} after ${ms} ms, peak resident ${mib(status(pid, 'VmHWM'))}`);
  });
}

async function main() {
  console.log(`host: ${HOST_BINARY}`);
  await longLine();
  await manyHeaders();
  await idle(6);
  await idle(500);
  await refusedGzip();
}

main().catch((err) => { console.error(err); process.exitCode = 1; });
