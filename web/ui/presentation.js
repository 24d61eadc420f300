// Reading on the whole screen. Full screen (F11) shows the page area alone, scrolled and zoomed
// as before; presentation (F5) shows one page at a time, as large as the screen allows, on
// black: the arrows, Page Up/Down, the space bar and a click move from page to page. Échap, or
// the same key again, comes back to the window. Both are the system's real full screen of one
// element of the page, never the browser's own full screen of its window.

/** @type {{ pages: HTMLElement, stage: HTMLElement, svgs: () => SVGSVGElement[],
 *           current: () => number, goTo: (n: number) => void, label: (n: number) => string } | null} */
let parts = null;
let slide = 0;

const NEXT = new Set(['ArrowRight', 'ArrowDown', 'PageDown', ' ', 'Enter', 'n']);
const PREVIOUS = new Set(['ArrowLeft', 'ArrowUp', 'PageUp', 'Backspace', 'p']);

const fullElement = () => document.fullscreenElement;

function showSlide(n) {
  const svgs = parts.svgs();
  if (!svgs.length) return;
  slide = Math.min(svgs.length, Math.max(1, n));
  const copy = /** @type {SVGSVGElement} */ (svgs[slide - 1].cloneNode(true));
  // The copy is drawn, not read: assistive technology keeps reading the page itself.
  copy.removeAttribute('aria-owns');
  copy.setAttribute('aria-hidden', 'true');
  const paper = document.createElement('div');
  paper.className = 'slide-paper';
  paper.style.aspectRatio = (copy.getAttribute('width') || '816') + ' / ' + (copy.getAttribute('height') || '1056');
  paper.append(copy);
  parts.stage.replaceChildren(paper);
  parts.stage.setAttribute('aria-label', parts.label(slide));
}

function onFullScreenKey(event) {
  const full = fullElement();
  if (!full || (full !== parts.stage && full !== parts.pages)) return;
  // The browser leaves its full screen on Échap by itself; a key sent by a program does not.
  if (event.key === 'Escape' || ((event.key === 'F5' || event.key === 'F11') && !event.ctrlKey && !event.altKey)) {
    event.preventDefault();
    event.stopPropagation();
    document.exitFullscreen();
    return;
  }
  if (full !== parts.stage) return;
  let next = 0;
  if (NEXT.has(event.key)) next = slide + 1;
  else if (PREVIOUS.has(event.key)) next = slide - 1;
  else if (event.key === 'Home') next = 1;
  else if (event.key === 'End') next = parts.svgs().length;
  if (!next) return;
  event.preventDefault();
  showSlide(next);
}

/** Full screen of the page area alone; again to leave it. */
export async function toggleFullScreen() {
  if (!parts) return;
  if (fullElement()) return document.exitFullscreen();
  return parts.pages.requestFullscreen({ navigationUI: 'hide' });
}

/** Presentation from the current page; again to leave it. */
export async function togglePresentation() {
  if (!parts) return;
  if (fullElement()) return document.exitFullscreen();
  showSlide(parts.current() || 1);
  parts.stage.hidden = false;
  await parts.stage.requestFullscreen({ navigationUI: 'hide' });
  parts.stage.focus({ preventScroll: true });
}

export const isPresenting = () => !!parts && fullElement() === parts.stage;

/** @param {NonNullable<typeof parts>} options */
export function attachPresentation(options) {
  parts = options;
  parts.stage.tabIndex = -1;
  parts.stage.addEventListener('click', (event) => showSlide(slide + (event.clientX < innerWidth / 4 ? -1 : 1)));
  document.addEventListener('keydown', onFullScreenKey, true);
  document.addEventListener('fullscreenchange', () => {
    if (fullElement() === parts.stage) return;
    // Back in the window, at the page the presentation had reached.
    if (!parts.stage.hidden) {
      parts.stage.hidden = true;
      parts.stage.replaceChildren();
      // Once the window has its own layout back, or the page would be sought in the full screen's.
      const reached = slide;
      requestAnimationFrame(() => requestAnimationFrame(() => reached && parts.goTo(reached)));
      slide = 0;
    }
    parts.pages.focus({ preventScroll: true });
  });
}
