'use strict';
// Figures for the host core (run: node tests/host/host-bench.js): start-up to the first window
// address, a second launch's hand-off, API round trips on one keep-alive connection, many
// connections at once, and static file throughput.
const http = require('node:http');
const { createHostEnv } = require('../lib/host');

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function get(agent, port, p, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: p, agent, headers: { host: `127.0.0.1:${port}`, ...headers } }, (res) => {
      let n = 0;
      res.on('data', (c) => { n += c.length; });
      res.on('end', () => resolve(n));
    });
    req.on('error', reject);
    req.end();
  });
}

async function main() {
  const env = createHostEnv();
  try {
    const starts = [];
    for (let i = 0; i < 10; i++) {
      const t0 = process.hrtime.bigint();
      const host = await env.start();
      starts.push(Number(process.hrtime.bigint() - t0) / 1e6);
      await host.quit();
    }
    console.log(`start-up to first window address: median ${median(starts).toFixed(1)} ms (10 runs)`);

    const host = await env.start();
    const handoffs = [];
    for (let i = 0; i < 5; i++) {
      const t0 = process.hrtime.bigint();
      await env.launch(['x.pub']);
      handoffs.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    console.log(`second launch handing over to the running host: median ${median(handoffs).toFixed(1)} ms (5 runs)`);

    const key = { 'x-ombrel-secret': host.key };
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const n = 2000;
    let t0 = process.hrtime.bigint();
    for (let i = 0; i < n; i++) await get(agent, host.port, '/api/ping?w=bench', key);
    let ms = Number(process.hrtime.bigint() - t0) / 1e6;
    console.log(`API round trips on one connection: ${(n / (ms / 1000)).toFixed(0)} per second (${(ms / n * 1000).toFixed(0)} µs each)`);
    agent.destroy();

    const parallel = 200;  // under the host's limit of 256 connections at once
    t0 = process.hrtime.bigint();
    await Promise.all(Array.from({ length: parallel }, () => get(false, host.port, '/api/state', key)));
    ms = Number(process.hrtime.bigint() - t0) / 1e6;
    console.log(`${parallel} connections at once, one request each: ${ms.toFixed(0)} ms in all`);

    const big = new http.Agent({ keepAlive: true, maxSockets: 1 });
    let bytes = 0;
    t0 = process.hrtime.bigint();
    for (let i = 0; i < 50; i++) bytes += await get(big, host.port, '/document/convert/pub2svg.wasm');
    ms = Number(process.hrtime.bigint() - t0) / 1e6;
    console.log(`static file (converter module, ${(bytes / 50 / 1e6).toFixed(2)} MB): ${(bytes / 1e6 / (ms / 1000)).toFixed(0)} MB/s`);
    big.destroy();
    await host.quit();
  } finally {
    env.cleanup();
  }
}

main().catch((err) => { console.error(err); process.exitCode = 1; });
