'use strict';
// Drives the real host program (build/ombrel, or the file named by OMBREL_TEST_HOST) in a
// sandbox of temporary folders, for tests that talk to it over HTTP.
//
//   const { createHostEnv, startHost } = require('../lib/host');
//   const host = await startHost(['/tmp/a.pub']);        // a fresh sandbox and a running host
//   host.url, host.port, host.origin                     // first window address and its parts
//   host.key                                             // the access key (from the record)
//   host.launchKey                                       // the first URL's k: good for ONE visit
//   await host.api('state')                              // GET /api/state with the key header
//   await host.api('remote', { body: { files: [...] } }) // a body makes it a POST (JSON)
//   await host.request('GET', '/', { headers: { host: 'localhost' } })  // raw, nothing added
//   await host.nextUrl()                                 // waits for the next window address
//   host.standIn('browser').calls()                      // [{ argv: [...] }] of each start
//   launchPage(call.argv[0])                             // { path, mode, target } of its launch page
//   host.standIn('zenity').answer({ stdout: '/x.pub\n' })// queue the next answer (default: exit 1)
//   await host.env.launch(['b.pub'])                     // a second launch: { code, stdout }
//   await host.quit(); host.cleanup();                   // or just host.cleanup() (kills it)
//
// The sandbox (createHostEnv): OMBREL_DATA and HOME in temporary folders, a display name set (a
// stand-in browser needs none), OMBREL_PRINT_URL set
// (each window address is read from standard output), OMBREL_BROWSER pointing at a stand-in that
// records its arguments, and a bin folder first on PATH with stand-ins for `zenity` and
// `xdg-open` (options.standIns changes that list, e.g. ['kdialog', 'xdg-open', 'gdbus']). Each
// stand-in records every call (argv, its working folder and its process id) and answers with the next queued
// { stdout, code, delayMs, held } or, when the queue is empty, with nothing and exit status 1 (what
// a cancelled dialog gives); a held answer comes once the test calls release(). With options.isolatedPath the host's PATH is the bin folder alone, so
// no real browser or desktop program can be found. options.env adds or overrides variables (a
// value of undefined removes one).
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const HOST_BINARY = process.env.OMBREL_TEST_HOST || path.join(ROOT, 'build', 'ombrel');

// The stand-in program: a node script, so it needs nothing from PATH.
const STAND_IN = `#!${process.execPath}
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const dir = path.join(__dirname, '.stand-in', path.basename(process.argv[1]));
fs.mkdirSync(dir, { recursive: true });
const callsFile = path.join(dir, 'calls.jsonl');
const answersFile = path.join(dir, 'answers.json');
const index = fs.existsSync(callsFile) ? fs.readFileSync(callsFile, 'utf8').split('\\n').filter(Boolean).length : 0;
fs.appendFileSync(callsFile, JSON.stringify({ argv: process.argv.slice(2), cwd: process.cwd(), pid: process.pid }) + '\\n');
const answers = fs.existsSync(answersFile) ? JSON.parse(fs.readFileSync(answersFile, 'utf8')) : [];
const answer = answers[index] || { code: 1 };
const finish = () => {
  if (answer.stdout) process.stdout.write(answer.stdout);
  process.exitCode = answer.code === undefined ? 0 : answer.code;
};
if (answer.held) {
  // Answers once the test releases it (StandIn.release()), or its sandbox is gone.
  const released = path.join(dir, 'released');
  const end = () => {
    watcher.close();
    finish();
  };
  const look = () => {
    if (fs.existsSync(released) || !fs.existsSync(dir)) end();
  };
  const watcher = fs.watch(dir, look);
  watcher.on('error', end);
  look();
} else {
  setTimeout(finish, answer.delayMs || 0);
}
`;

// The launch page a browser was started on ("--app=file://..." or the bare file URL handed to
// the default browser): { path, mode, target } with target the address it sends the browser on
// to; null when the file is gone (its key was spent).
function launchPage(arg) {
  const url = new URL(arg.replace(/^--app=/, ''));
  if (url.protocol !== 'file:') throw new Error('not a launch page: ' + arg);
  const file = decodeURIComponent(url.pathname);
  if (!fs.existsSync(file)) return null;
  const html = fs.readFileSync(file, 'utf8');
  const m = /<meta http-equiv="refresh" content="0;url=([^"]*)">/.exec(html);
  return { path: file, mode: fs.statSync(file).mode & 0o777, target: m && m[1].replace(/&amp;/g, '&') };
}

// Whether a process still runs (a zombie has ended: it only waits for its parent).
function alive(pid) {
  try {
    return !/^\d+ \(.*\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// A recorded program of the sandbox: its calls so far and its queue of answers.
class StandIn {
  constructor(bin, name) {
    this.name = name;
    this.file = path.join(bin, name);
    this.dir = path.join(bin, '.stand-in', name);
    fs.writeFileSync(this.file, STAND_IN, { mode: 0o755 });
  }

  calls() {
    const file = path.join(this.dir, 'calls.jsonl');
    if (!fs.existsSync(file)) return [];
    return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }

  // Queues one answer: { stdout: '...', code: 0, delayMs: 0, held: false } (code defaults to 0 here).
  answer(reply) {
    fs.mkdirSync(this.dir, { recursive: true });
    const file = path.join(this.dir, 'answers.json');
    const list = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : [];
    // Answers line up with calls: pad for calls that came before this answer was queued.
    while (list.length < this.calls().length) list.push({ code: 1 });
    list.push({ code: 0, ...reply });
    fs.writeFileSync(file, JSON.stringify(list));
  }

  // Lets every held answer out.
  release() {
    fs.mkdirSync(this.dir, { recursive: true });
    fs.writeFileSync(path.join(this.dir, 'released'), '1');
  }

  async waitForCalls(n, timeoutMs = 5000) {
    const end = Date.now() + timeoutMs;
    while (this.calls().length < n) {
      if (Date.now() > end) throw new Error(`${this.name}: ${this.calls().length} calls, expected ${n}`);
      await sleep(20);
    }
    return this.calls();
  }
}

// One HTTP exchange with full control of the headers (Host included); resolves to
// { status, headers, body } with the body as text (or Buffer with options.binary).
function rawRequest(port, method, urlPath, options = {}) {
  return new Promise((resolve, reject) => {
    const headers = { host: `127.0.0.1:${port}`, ...(options.headers || {}) };
    const req = http.request({ host: '127.0.0.1', port, method, path: urlPath, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const data = Buffer.concat(chunks);
        resolve({ status: res.statusCode, headers: res.headers, body: options.binary ? data : data.toString('utf8') });
      });
      res.on('error', reject);
    });
    req.on('error', reject);
    if (options.body !== undefined) req.write(options.body);
    req.end();
  });
}

class Host {
  constructor(env, child) {
    this.env = env;
    this.child = child;
    this.urls = [];
    this.stdout = '';
    this.stderr = '';
    this.exitCode = undefined;
    this.waiters = [];
    this.exited = new Promise((resolve) => {
      child.on('exit', (code, signal) => {
        this.exitCode = code === null ? signal : code;
        resolve(this.exitCode);
        this.wake();
      });
    });
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => {
      this.stdout += text;
      const lines = this.stdout.split('\n');
      const done = lines.slice(0, -1).filter((l) => l.startsWith('http://'));
      this.urls = done;
      this.wake();
    });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => { this.stderr += text; });
    this.seenUrls = 0;
  }

  wake() {
    for (const w of this.waiters.splice(0)) w();
  }

  // Resolves with the next window address not handed out yet.
  async nextUrl(timeoutMs = 10000) {
    const end = Date.now() + timeoutMs;
    while (this.urls.length <= this.seenUrls) {
      if (this.exitCode !== undefined) throw new Error(`host ended (${this.exitCode}) without a window address; stderr: ${this.stderr}`);
      if (Date.now() > end) throw new Error('no window address within ' + timeoutMs + ' ms');
      await Promise.race([new Promise((r) => this.waiters.push(r)), sleep(100)]);
    }
    const url = this.urls[this.seenUrls++];
    if (!this.url) {
      const u = new URL(url);
      this.url = url;
      this.port = Number(u.port);
      this.origin = u.origin;
      // A window address carries a launch key that the index page takes once; the access key
      // for API calls (as a second launch uses it) is the one in the instance record.
      this.launchKey = u.searchParams.get('k');
      const record = this.env.instanceRecord();
      this.key = record && record.port === this.port ? record.secret : undefined;
    }
    return url;
  }

  running() {
    return this.exitCode === undefined;
  }

  standIn(name) {
    return this.env.standIn(name);
  }

  // A raw request to this host: method, path (with query), { headers, body, binary }.
  request(method, urlPath, options) {
    return rawRequest(this.port, method, urlPath, options);
  }

  // An API call with the key header. options: { method, query: {..}, body (object -> JSON,
  // string or Buffer as is), headers, key: false to leave the key out }. A body makes the
  // default method POST. Resolves to { status, headers, body, json }.
  async api(name, options = {}) {
    const query = options.query ? '?' + new URLSearchParams(options.query).toString() : '';
    let body = options.body;
    const headers = { ...(options.headers || {}) };
    if (body !== undefined && !(typeof body === 'string') && !Buffer.isBuffer(body)) {
      body = JSON.stringify(body);
      headers['content-type'] = headers['content-type'] || 'application/json';
    }
    if (options.key !== false) headers['x-ombrel-secret'] = this.key;
    const method = options.method || (body !== undefined ? 'POST' : 'GET');
    const res = await this.request(method, `/api/${name}${query}`, { headers, body, binary: options.binary });
    if (!options.binary && /application\/json/.test(res.headers['content-type'] || '')) {
      res.json = JSON.parse(res.body);
    }
    return res;
  }

  // Asks the host to stop (as a second launch would) and waits for the process to end.
  async quit(timeoutMs = 5000) {
    if (this.running()) {
      try { await this.api('quit'); } catch { /* already gone */ }
    }
    return this.waitForExit(timeoutMs);
  }

  async waitForExit(timeoutMs = 10000) {
    const timer = sleep(timeoutMs).then(() => 'timeout');
    const result = await Promise.race([this.exited, timer]);
    if (result === 'timeout') throw new Error(`host still running after ${timeoutMs} ms`);
    return result;
  }

  kill() {
    if (this.running()) this.child.kill('SIGKILL');
  }

  // Kills the host if it still runs and removes the sandbox.
  cleanup() {
    this.kill();
    this.env.cleanup();
  }
}

class HostEnv {
  constructor(options = {}) {
    this.options = options;
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-host-'));
    this.dataDir = path.join(this.root, 'data');
    this.home = path.join(this.root, 'home');
    this.bin = path.join(this.root, 'bin');
    this.work = path.join(this.root, 'work');
    for (const d of [this.home, this.bin, this.work]) fs.mkdirSync(d, { recursive: true });
    this.standIns = {};
    for (const name of ['browser', ...(options.standIns || ['zenity', 'xdg-open'])]) {
      this.standIns[name] = new StandIn(this.bin, name);
    }
    this.hosts = [];
  }

  standIn(name) {
    const s = this.standIns[name];
    if (!s) throw new Error(`no stand-in named ${name}`);
    return s;
  }

  environment(extra = {}) {
    const env = { ...process.env };
    for (const k of ['OMBREL_DATA', 'XDG_DATA_HOME', 'DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS']) delete env[k];
    Object.assign(env, {
      // A screen by name only (no such server): the host opens windows instead of saying it cannot.
      WAYLAND_DISPLAY: 'ombrel-test-no-such-display',
      OMBREL_DATA: this.dataDir,
      HOME: this.home,
      OMBREL_PRINT_URL: '1',
      OMBREL_BROWSER: this.standIns.browser.file,
      PATH: this.options.isolatedPath ? this.bin : `${this.bin}:${process.env.PATH}`,
    });
    for (const [k, v] of Object.entries({ ...(this.options.env || {}), ...extra })) {
      if (v === undefined) delete env[k]; else env[k] = v;
    }
    return env;
  }

  // options: { cwd, env, binary (another copy of the program) }.
  spawn(args = [], options = {}) {
    return spawn(options.binary || HOST_BINARY, args, {
      cwd: options.cwd || this.work,
      env: this.environment(options.env),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
  }

  // Starts a host and waits for its first window address.
  async start(args = [], options = {}) {
    const host = new Host(this, this.spawn(args, options));
    this.hosts.push(host);
    if (options.wait !== false) await host.nextUrl();
    return host;
  }

  // Runs the program to its end (a second launch, an uninstall); resolves to { code, stdout, stderr }.
  launch(args = [], options = {}) {
    const child = this.spawn(args, options);
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (t) => { stdout += t; });
    child.stderr.on('data', (t) => { stderr += t; });
    return new Promise((resolve) => {
      const timer = setTimeout(() => child.kill('SIGKILL'), options.timeoutMs || 15000);
      child.on('exit', (code, signal) => {
        clearTimeout(timer);
        resolve({ code: code === null ? signal : code, stdout, stderr });
      });
    });
  }

  instanceRecord() {
    try {
      return JSON.parse(fs.readFileSync(path.join(this.dataDir, 'instance.json'), 'utf8'));
    } catch {
      return null;
    }
  }

  cleanup() {
    for (const h of this.hosts) h.kill();
    const killed = this.hosts.map((h) => h.child.pid).filter(Boolean);
    // A stand-in that a killed host had started (a browser, an opener) may still be writing
    // its record into the sandbox.
    for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n) && Number(n) !== process.pid)) {
      let cmdline = '';
      try { cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { continue; }
      if (cmdline.includes(this.root + path.sep)) {
        try { process.kill(Number(pid), 'SIGKILL'); killed.push(pid); } catch { /* already gone */ }
      }
    }
    // A signalled browser goes on writing its profile until the kernel has ended it: the folder
    // is removed once every process killed here is gone (or a zombie, which writes nothing).
    const pause = new Int32Array(new SharedArrayBuffer(4));
    for (const deadline = Date.now() + 10000; killed.some(alive) && Date.now() < deadline;) {
      Atomics.wait(pause, 0, 0, 20);
    }
    fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

function createHostEnv(options) {
  return new HostEnv(options);
}

// A fresh sandbox and a host started in it (host.env is the sandbox; host.cleanup() removes it).
async function startHost(args = [], options = {}) {
  const env = createHostEnv(options);
  try {
    return await env.start(args, options);
  } catch (err) {
    env.cleanup();
    throw err;
  }
}

module.exports = { createHostEnv, startHost, rawRequest, launchPage, alive, HOST_BINARY, sleep };
