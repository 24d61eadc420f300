// A button that opens a short menu of commands below it (the popover of its `popovertarget`):
// the arrow keys move among the items, Échap and a click elsewhere close it, and choosing an
// item closes it and gives the focus back to the button.

/** @param {HTMLButtonElement} button */
export function attachMenuButton(button) {
  const menu = document.getElementById(button.getAttribute('popovertarget') || '');
  if (!menu) return;
  const items = () => /** @type {HTMLElement[]} */ ([...menu.querySelectorAll('button:not([hidden]):not(:disabled), select')])
    .filter((item) => item.offsetParent !== null || item === document.activeElement);
  button.setAttribute('aria-haspopup', 'menu');
  button.setAttribute('aria-expanded', 'false');
  menu.addEventListener('toggle', (event) => {
    const open = /** @type {ToggleEvent} */ (event).newState === 'open';
    button.setAttribute('aria-expanded', String(open));
    if (open) requestAnimationFrame(() => items()[0]?.focus());
  });
  menu.addEventListener('click', (event) => {
    if (event.target instanceof Element && event.target.closest('button') && menu.matches(':popover-open')) {
      menu.hidePopover();
      button.focus();
    }
  });
  menu.addEventListener('keydown', (event) => {
    const list = items();
    const at = list.indexOf(/** @type {HTMLElement} */ (document.activeElement));
    const move = { ArrowDown: 1, ArrowUp: -1 }[event.key];
    if (move && !(document.activeElement instanceof HTMLSelectElement)) {
      event.preventDefault();
      list[(at + move + list.length) % list.length]?.focus();
    } else if (event.key === 'Home' || event.key === 'End') {
      event.preventDefault();
      list[event.key === 'Home' ? 0 : list.length - 1]?.focus();
    }
  });
}
