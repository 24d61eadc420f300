// The converter worker's client: a .pub file's bytes to its operation stream, off the main
// thread. One worker per page, kept while it behaves; one reply per request, matched by id.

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
    done(reply);
  };
  // A worker that failed to load, or let an error escape, is not trusted with more work.
  w.onerror = (event) => {
    event.preventDefault();
    for (const done of requests.values()) done({ ok: false, error: 'exception' });
    requests.clear();
    w.terminate();
    if (worker === w) worker = null;
  };
  worker = w;
  return w;
}

function convert(buffer) {
  const id = ++lastRequest;
  return new Promise((resolve) => {
    requests.set(id, resolve);
    try {
      getWorker().postMessage({ id, buffer }, [buffer]);
    } catch (err) {
      console.warn('conversion request not sent:', err);
      requests.delete(id);
      resolve({ ok: false, error: 'exception' });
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
