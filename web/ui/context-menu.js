// The window's own right-click menu: the viewer's commands (copy, select all, save as PDF,
// print) in place of the browser's page menu (back, reload, view source...), and in text fields
// the editing commands (cut, copy, paste, select all) in place of the browser's (which offers to
// import passwords and to inspect the page). Keyboard: arrows, Home, End, Enter, Escape.

const TEXTS = {
  cut: 'Couper',
  copy: 'Copier',
  paste: 'Coller',
  selectAll: 'Tout sélectionner',
};

let menu = null;
let itemsOf = () => [];
/** @type {{ available: () => boolean, read: () => Promise<string | null> } | null} */
let clipboard = null;
let returnFocus = null;

const editable = (node) =>
  node instanceof Element && !!node.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]');

/** @returns {HTMLInputElement | HTMLTextAreaElement | null} */
function textField(node) {
  if (!(node instanceof Element)) return null;
  const field = node.closest('input, textarea');
  if (field instanceof HTMLTextAreaElement) return field;
  if (field instanceof HTMLInputElement && ['text', 'search', 'url', 'email', 'tel', ''].includes(field.type)) return field;
  return null;
}

// What the editing commands act on: the field's own selection.
function fieldItems(field) {
  const selected = field.selectionStart !== field.selectionEnd;
  const locked = field.readOnly || field.disabled;
  const inField = (run) => () => {
    field.focus({ preventScroll: true });
    run();
  };
  return [
    { label: TEXTS.cut, keys: 'Ctrl+X', disabled: !selected || locked, run: inField(() => document.execCommand('cut')) },
    { label: TEXTS.copy, keys: 'Ctrl+C', disabled: !selected, run: inField(() => document.execCommand('copy')) },
    {
      label: TEXTS.paste,
      keys: 'Ctrl+V',
      disabled: locked || !clipboard || !clipboard.available(),
      // The text comes from the host, which reads the clipboard itself: the page reading it would
      // make the browser ask for a permission. insertText keeps it in the field's undo history.
      run: () => clipboard.read().then((text) => {
        if (!text || !field.isConnected) return;
        field.focus({ preventScroll: true });
        document.execCommand('insertText', false, text);
      }),
    },
    '-',
    { label: TEXTS.selectAll, keys: 'Ctrl+A', run: inField(() => field.select()) },
  ];
}

function buttons() {
  return [...menu.querySelectorAll('[role="menuitem"]:not([aria-disabled="true"])')];
}

function close(restoreFocus) {
  if (!menu || menu.hidden) return;
  menu.hidden = true;
  menu.replaceChildren();
  if (restoreFocus && returnFocus && returnFocus.isConnected) returnFocus.focus({ preventScroll: true });
  returnFocus = null;
}

function build(items) {
  menu.replaceChildren();
  for (const item of items) {
    if (item === '-') {
      const rule = document.createElement('div');
      rule.setAttribute('role', 'separator');
      rule.className = 'cm-rule';
      menu.append(rule);
      continue;
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('role', 'menuitem');
    button.tabIndex = -1;
    const label = document.createElement('span');
    label.textContent = item.label;
    button.append(label);
    if (item.keys) {
      const keys = document.createElement('kbd');
      keys.textContent = item.keys;
      button.append(keys);
      button.setAttribute('aria-keyshortcuts', item.keys.replace(/\s/g, ''));
    }
    if (item.disabled) button.setAttribute('aria-disabled', 'true');
    else {
      // Taken before the menu's own mousedown can move the focus and lose the selection.
      button.addEventListener('mousedown', (event) => event.preventDefault());
      button.addEventListener('click', () => {
        close(true);
        item.run();
      });
    }
    menu.append(button);
  }
}

function place(x, y) {
  menu.style.left = '0px';
  menu.style.top = '0px';
  const r = menu.getBoundingClientRect();
  menu.style.left = Math.max(4, Math.min(x, innerWidth - r.width - 4)) + 'px';
  menu.style.top = Math.max(4, Math.min(y, innerHeight - r.height - 4)) + 'px';
}

function open(event) {
  const field = textField(event.target);
  event.preventDefault();
  const items = field ? fieldItems(field) : itemsOf();
  if (!items.length) return;
  returnFocus = document.activeElement;
  build(items);
  menu.hidden = false;
  let x = event.clientX;
  let y = event.clientY;
  // From the keyboard (menu key, Shift+F10) the menu opens at the focused element.
  if (!x && !y && returnFocus instanceof Element && returnFocus !== document.body) {
    const r = returnFocus.getBoundingClientRect();
    x = r.left + 8;
    y = r.bottom;
  }
  place(x, y);
  const first = buttons()[0];
  if (first) first.focus({ preventScroll: true });
}

function onKey(event) {
  const list = buttons();
  const i = list.indexOf(document.activeElement);
  let next = null;
  if (event.key === 'ArrowDown') next = list[(i + 1) % list.length];
  else if (event.key === 'ArrowUp') next = list[(i - 1 + list.length) % list.length];
  else if (event.key === 'Home') next = list[0];
  else if (event.key === 'End') next = list[list.length - 1];
  else if (event.key === 'Escape' || event.key === 'Tab') {
    event.preventDefault();
    close(true);
    return;
  } else return;
  event.preventDefault();
  if (next) next.focus();
}

// items(): the entries for this moment, each { label, keys, disabled, run } or '-' for a rule.
// paste: { available(), read() } of the clipboard's text, for « Coller » in text fields (none,
// or not available: the entry is disabled).
function attach(items, paste = null) {
  itemsOf = items;
  clipboard = paste;
  menu = document.createElement('div');
  menu.className = 'context-menu';
  menu.setAttribute('role', 'menu');
  menu.setAttribute('aria-label', 'Commandes');
  menu.hidden = true;
  menu.addEventListener('keydown', onKey);
  document.body.append(menu);
  document.addEventListener('contextmenu', open);
  document.addEventListener('mousedown', (event) => {
    if (!menu.contains(event.target)) close(false);
    // A right click keeps the selection it is meant to copy.
    if (event.button === 2 && !editable(event.target)) event.preventDefault();
  }, true);
  addEventListener('blur', () => close(false));
  addEventListener('resize', () => close(false));
  document.addEventListener('scroll', () => close(false), true);
}

export const contextMenu = Object.freeze({
  attach,
  close: () => close(false),
  get open() {
    return !!menu && !menu.hidden;
  },
});
