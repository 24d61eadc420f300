// What a window keeps across a reload: the open document's file id and page live in the history
// entry (a reload keeps it, a new window does not have it). Nothing asks before the window
// closes: the browser's own question would speak for it, and work under way ends cleanly
// instead (see the folder conversion in desktop.js).

function entry() {
  const state = history.state;
  return state && typeof state === 'object' ? state : {};
}

function write(state) {
  history.replaceState(Object.keys(state).length ? state : null, '', location.pathname + location.search);
}

// The host's id of the document now shown (empty: a document the host does not know).
function remember(id) {
  const state = { ...entry() };
  delete state.page;
  if (id) state.doc = id;
  else delete state.doc;
  write(state);
}

function rememberPage(n) {
  const state = entry();
  if (!state.doc || state.page === n) return;
  write({ ...state, page: n });
}

function forget() {
  write({});
}

// { doc, page } of the document to reopen after a reload, or null.
function restored() {
  const { doc, page } = entry();
  return typeof doc === 'string' && /^[0-9a-f]{16}$/.test(doc) ? { doc, page: Number(page) || 1 } : null;
}

export const session = Object.freeze({
  remember,
  rememberPage,
  forget,
  restored,
});
