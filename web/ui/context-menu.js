// The window's own right-click menu: the viewer's commands (copy, select all, save as PDF,
// print) in place of the browser's page menu (back, reload, view source...). Text fields keep
// the browser's editing menu. Keyboard: arrows, Home, End, Enter, Escape.

let menu = null;
let itemsOf = () => [];
let returnFocus = null;

const editable = (node) =>
  node instanceof Element && !!node.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]');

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
  if (editable(event.target)) return;
  event.preventDefault();
  const items = itemsOf();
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
function attach(items) {
  itemsOf = items;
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
