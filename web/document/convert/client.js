// The converter worker's client: a .pub file's bytes to its operation stream, off the main
// thread. One worker per page, kept while it behaves; one reply per request, matched by id.
// A document that keeps the worker busy past the time limit, or leaves its memory grown past
// the memory limit, ends that worker: the request fails as "too_large" (too large or damaged)
// and the next one starts in a fresh worker, so one document never holds up a run.

// The corpus's slowest document takes well under a second.
const TIME_LIMIT_MS = 60000;
const MEMORY_LIMIT_BYTES = 1024 * 1024 * 1024;

let worker = null;
let lastRequest = 0;
const requests = new Map();

function getWorker() {
  if (worker) return worker;
  const w = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  w.onmessage = (event) => {
    const reply = event.data || {};
    const done = requests.get(reply.id);
    if (!done) return;
    requests.delete(reply.id);
    if (reply.memory > MEMORY_LIMIT_BYTES) end(w, 'exception');
    done(reply.memory > MEMORY_LIMIT_BYTES ? { ok: false, error: 'too_large' } : reply);
  };
  // A worker that failed to load, or let an error escape, is not trusted with more work.
  w.onerror = (event) => {
    event.preventDefault();
    end(w, 'exception');
  };
  worker = w;
  return w;
}

// Ends `w`; the requests it still held fail with `error`.
function end(w, error) {
  for (const [id, done] of requests) {
    if (done.worker !== w) continue;
    requests.delete(id);
    done({ ok: false, error });
  }
  w.terminate();
  if (worker === w) worker = null;
}

/**
 * @param {ArrayBuffer} buffer the file's bytes, handed over to the worker
 * @param {{ timeLimitMs?: number }} [options]
 */
function convert(buffer, options = {}) {
  const id = ++lastRequest;
  return new Promise((resolve) => {
    let w;
    try {
      w = getWorker();
    } catch (err) {
      console.warn('conversion worker not started:', err);
      resolve({ ok: false, error: 'exception' });
      return;
    }
    const timer = setTimeout(() => {
      const held = requests.get(id);
      if (!held) return;
      requests.delete(id);
      end(w, 'exception');
      resolve({ ok: false, error: 'too_large' });
    }, options.timeLimitMs ?? TIME_LIMIT_MS);
    const done = Object.assign((/** @type {any} */ reply) => { clearTimeout(timer); resolve(reply); }, { worker: w });
    requests.set(id, done);
    try {
      w.postMessage({ id, buffer }, [buffer]);
    } catch (err) {
      console.warn('conversion request not sent:', err);
      requests.delete(id);
      done({ ok: false, error: 'exception' });
    }
  });
}

// Starts the worker ahead of the first document, so that the module loads meanwhile.
function prepare() {
  try {
    getWorker();
  } catch (err) {
    console.warn('conversion worker not started:', err);
  }
}

export { convert, prepare };
