// A document's links never load in the window: a link to one of its own pages goes to that page,
// a web or mail link is handed to the host, which asks the user and gives it to the user's own
// browser or mail program; anything else (a file on the computer the document was made on) is
// only named. Every way of following a link (a click with or without modifiers, the middle
// button, Enter on a focused link, dragging it out) ends here.

const OUTSIDE = /^(https?:\/\/|mailto:)/i;
// How a link to a page of the same document is written: "#page=3", "#3".
const OWN_PAGE = /^#(?:page=)?(\d+)$/i;

/** @param {Element} link */
function hrefOf(link) {
  return link.getAttribute('href') || link.getAttributeNS('http://www.w3.org/1999/xlink', 'href') || '';
}

/**
 * What following the link does: { page } of this document, { outside } address, or { other }.
 * @param {string} href
 */
function linkTarget(href) {
  const text = String(href).trim();
  const own = OWN_PAGE.exec(text);
  if (own) return { page: Number(own[1]) };
  if (OUTSIDE.test(text)) return { outside: text };
  return { other: text };
}

/**
 * @param {{ root: Element, goTo: (page: number) => void, open: (url: string) => void,
 *           other: (href: string) => void }} options
 */
export function attachLinks({ root, goTo, open, other }) {
  const follow = (event) => {
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || !root.contains(link)) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.type !== 'click' || event.button !== 0) return;
    const target = linkTarget(hrefOf(link));
    if (target.page) goTo(target.page);
    else if (target.outside) open(target.outside);
    else if (target.other && target.other !== '#') other(target.other);
  };
  root.addEventListener('click', follow);
  // The middle button would open a new window.
  root.addEventListener('auxclick', follow);
  root.addEventListener('dragstart', (event) => {
    if (event.target instanceof Element && event.target.closest('a')) event.preventDefault();
  });
}
