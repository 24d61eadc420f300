// The browser's own shortcuts never answer in Ombrel's window: a key that no part of the window
// took (its handlers call preventDefault on the keys they answer) and that the browser would
// take for itself (a new window or tab, history, downloads, page source, developer tools,
// saving or printing the interface, reloading, its full screen, caret browsing) is swallowed.
// Editing keys in fields, copying, closing the window and quitting keep working.

// With Ctrl (or Cmd): the keys left to the browser. Everything else it would take is swallowed.
const CTRL_KEPT = new Set(['a', 'c', 'v', 'x', 'z', 'y', 'w', 'q', 'insert', 'backspace', 'delete',
  'arrowleft', 'arrowright', 'arrowup', 'arrowdown', 'home', 'end', 'shift', 'control', 'meta', 'alt']);

// Keys the browser answers without any modifier, or with Alt.
const BROWSER_ALONE = /^(F\d{1,2}|BrowserBack|BrowserForward|BrowserRefresh|BrowserHome|BrowserSearch|BrowserFavorites)$/;
const ALT_TAKEN = new Set(['arrowleft', 'arrowright', 'home', 'f', 'e', 'd']);

/**
 * Whether the browser would take this key press for itself.
 * @param {KeyboardEvent} event
 */
function isBrowserShortcut(event) {
  const key = String(event.key || '').toLowerCase();
  // Maj+F10 opens the window's own context menu, which the browser fires from this key.
  if (event.key === 'F10' && event.shiftKey) return false;
  if (BROWSER_ALONE.test(event.key)) return true;
  if (event.ctrlKey || event.metaKey) return !CTRL_KEPT.has(key) || (event.shiftKey && key === 'delete');
  if (event.altKey) return ALT_TAKEN.has(key);
  return false;
}

function onKey(event) {
  if (!event.defaultPrevented && isBrowserShortcut(event)) event.preventDefault();
}

// Listened to on the window, after the document's own handlers have had the key.
export function swallowBrowserKeys() {
  addEventListener('keydown', onKey);
}
