'use strict';
// Stand-ins for the desktop programs the host's file services start (zenity, kdialog, gdbus,
// xdg-open, xdg-user-dir, the browser), and a host started with them first on PATH.
// Each stand-in records every call's arguments and answers what the test told it to.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const ROOT = path.resolve(__dirname, '../..');

const STAND_IN = `#!/bin/sh
name=$(basename "$0")
d=$(dirname "$0")
i=0
while ! mkdir "$d/$name.$i.call" 2>/dev/null; do i=$((i+1)); done
printf '%s\\0' "$@" > "$d/$name.$i.call/args"
[ -f "$d/$name.out" ] && cat "$d/$name.out"
exit "$(cat "$d/$name.status" 2>/dev/null || echo 0)"
`;

// A folder of stand-in programs. `answer(name, out, status)` sets what the next calls print
// and end with; `calls(name)` lists the argument vectors received so far, in order.
function makeStandIns(names) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-standins-'));
  for (const name of names) fs.writeFileSync(path.join(dir, name), STAND_IN, { mode: 0o755 });
  return {
    dir,
    answer(name, out, status = 0) {
      fs.writeFileSync(path.join(dir, `${name}.out`), out);
      fs.writeFileSync(path.join(dir, `${name}.status`), String(status));
    },
    calls(name) {
      const list = [];
      for (let i = 0; fs.existsSync(path.join(dir, `${name}.${i}.call`)); i++) {
        const file = path.join(dir, `${name}.${i}.call`, 'args');
        if (!fs.existsSync(file)) break;
        list.push(fs.readFileSync(file, 'utf8').split('\0').slice(0, -1));
      }
      return list;
    },
    // Waits for the calls of a program the host starts without waiting for it.
    async waitCalls(name, count, ms = 5000) {
      const end = Date.now() + ms;
      while (this.calls(name).length < count && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
      return this.calls(name);
    },
    remove() { fs.rmSync(dir, { recursive: true, force: true }); },
  };
}

// Starts build/ombrel (or OMBREL_BIN) with HOME and OMBREL_DATA in a fresh folder and the
// stand-ins first on PATH (only the system folders after them). Resolves once the first window's
// address is printed.
async function startHost(standIns, { env = {} } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-home-'));
  const bin = process.env.OMBREL_BIN || path.join(ROOT, 'build/ombrel');
  const child = spawn(bin, [], {
    env: {
      PATH: `${standIns.dir}:/usr/bin:/bin`,
      HOME: home,
      OMBREL_DATA: path.join(home, 'data'),
      OMBREL_PRINT_URL: '1',
      OMBREL_BROWSER: path.join(standIns.dir, 'browser'),
      ...env,
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no window address from ${bin}: ${out}`)), 10000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\?k=[0-9a-f]+/);
      if (m) { clearTimeout(timer); resolve(new URL(m[0])); }
    });
    child.on('exit', (code) => reject(new Error(`host ended (${code}) before its first window`)));
  });
  const base = `http://${url.host}`;
  const key = url.searchParams.get('k');
  const host = {
    home, base, key, port: Number(url.port),
    // An API call with the key; `body`: an object (sent as JSON), a Buffer or a string.
    async api(name, { query = {}, body, method = 'POST' } = {}) {
      const q = new URLSearchParams(query).toString();
      const payload = body === undefined || Buffer.isBuffer(body) || typeof body === 'string' ? body : JSON.stringify(body);
      const res = await fetch(`${base}/api/${name}${q ? `?${q}` : ''}`, {
        method, body: payload, headers: { 'X-Ombrel-Secret': key },
      });
      const text = await res.text();
      return { status: res.status, headers: res.headers, text, json: text ? safeJson(text) : undefined };
    },
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((r) => child.once('exit', r));
        child.kill('SIGKILL');
        await ended;
      }
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
  return host;
}

function safeJson(text) {
  try { return JSON.parse(text); } catch { return undefined; }
}

module.exports = { makeStandIns, startHost };
