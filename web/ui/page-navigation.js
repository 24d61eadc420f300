// Where the reader is: the current page of the shown document, told in the toolbar's page field
// ("Page 2 sur 14") and to whoever listens (the thumbnails, the window's memory of the page),
// and the moves from page to page.

let scroller = null;
let field = null;
let totalLabel = null;
let sheets = [];
let current = 0;
const listeners = [];

// The page under the upper part of the view is the one being read; at the very end of the
// scroll, the last page is, even when a short one does not reach that far up.
function pageInView() {
  if (!sheets.length) return 0;
  if (scroller.scrollTop > 0 && scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2) return sheets.length;
  const line = scroller.getBoundingClientRect().top + scroller.clientHeight * 0.4;
  let n = 1;
  sheets.forEach((sheet, i) => {
    if (sheet.getBoundingClientRect().top <= line) n = i + 1;
  });
  return n;
}

function setCurrent(n) {
  if (n === current) return;
  current = n;
  if (field && document.activeElement !== field) field.value = n ? String(n) : '';
  for (const listener of listeners) listener(n, sheets.length);
}

let pending = false;

function onScroll() {
  if (pending || !sheets.length) return;
  pending = true;
  requestAnimationFrame(() => {
    pending = false;
    setCurrent(pageInView());
  });
}

// Brings page n (from 1) to the top of the view.
function goTo(n) {
  if (!sheets.length) return;
  const page = Math.min(sheets.length, Math.max(1, Math.round(Number(n)) || 1));
  const top = sheets[page - 1].getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  scroller.scrollTop += top - 16;
  setCurrent(page);
}

function onField() {
  const n = Number(String(field.value).trim());
  if (Number.isInteger(n) && n >= 1) goTo(n);
  else field.value = current ? String(current) : '';
}

const KEYS = { PageDown: 1, PageUp: -1, Home: 'first', End: 'last' };

// PageUp, PageDown, Home and End move page by page; true when the key was taken.
function onKey(event) {
  if (!sheets.length || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return false;
  if (!Object.hasOwn(KEYS, event.key)) return false;
  const move = KEYS[event.key];
  if (move === 'first') goTo(1);
  else if (move === 'last') goTo(sheets.length);
  else goTo(pageInView() + move);
  return true;
}

function attach(options) {
  scroller = options.scroller;
  field = options.field || null;
  totalLabel = options.total || null;
  scroller.addEventListener('scroll', onScroll, { passive: true });
  if (field) {
    field.addEventListener('change', onField);
    field.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        onField();
        field.select();
      }
    });
    field.addEventListener('blur', () => {
      field.value = current ? String(current) : '';
    });
  }
}

function show(figures, totalText) {
  sheets = [...figures];
  current = -1;
  if (field) field.max = String(sheets.length);
  if (totalLabel) totalLabel.textContent = totalText;
  setCurrent(sheets.length ? 1 : 0);
}

function clear() {
  sheets = [];
  setCurrent(0);
}

export const pageNav = Object.freeze({
  attach,
  show,
  clear,
  goTo,
  onKey,
  // listener(n, total) after each change of the current page
  listen: (listener) => listeners.push(listener),
  get current() {
    return current;
  },
  get total() {
    return sheets.length;
  },
});
