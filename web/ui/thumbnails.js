'use strict';
// The strip of page thumbnails beside the pages: one button per page, its picture made from
// the live page only when it scrolls into the strip, one at a time, so that a long document
// opens as fast as a short one. The strip can be hidden; the choice is kept for next time.
// Publishes OmbrelThumbnails.
(function () {
  const WIDTH_PX = 112;
  const STORE_KEY = 'ombrel.thumbnails';

  let strip = null;
  let toggle = null;
  let picture = null;
  let goTo = () => {};
  let items = [];
  let urls = [];
  let observer = null;
  let queue = Promise.resolve();
  let generation = 0;

  function shown() {
    try {
      return localStorage.getItem(STORE_KEY) !== 'hidden';
    } catch {
      return true;
    }
  }

  function setShown(on) {
    strip.hidden = !on || !items.length;
    document.body.classList.toggle('thumbs-off', !on);
    if (toggle) toggle.setAttribute('aria-pressed', String(on));
    try {
      localStorage.setItem(STORE_KEY, on ? 'shown' : 'hidden');
    } catch {
      /* the choice lasts this window only */
    }
  }

  function draw(item) {
    if (item.drawn) return;
    item.drawn = true;
    const mine = generation;
    queue = queue.then(async () => {
      if (mine !== generation) return;
      try {
        const blob = await picture(item.svg, WIDTH_PX * 2);
        if (mine !== generation) return;
        const url = URL.createObjectURL(blob);
        urls.push(url);
        item.img.src = url;
      } catch (err) {
        console.warn('thumbnail not drawn:', err);
      }
    });
  }

  // strip: the container; toggle: the show/hide button; picture(svg, widthPx): a promise of an
  // image Blob of the live page; goTo(n): shows page n.
  function attach(options) {
    strip = options.strip;
    toggle = options.toggle || null;
    picture = options.picture;
    goTo = options.goTo || goTo;
    if (toggle) toggle.addEventListener('click', () => setShown(toggle.getAttribute('aria-pressed') !== 'true'));
    setShown(shown());
  }

  function show(svgs, labelOf) {
    clear();
    const mine = generation;
    observer = new IntersectionObserver(
      (entries) => {
        if (mine !== generation) return;
        for (const entry of entries) if (entry.isIntersecting) draw(items[Number(entry.target.dataset.page) - 1]);
      },
      { root: strip, rootMargin: '200px 0px' },
    );
    items = svgs.map((svg, i) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'thumb';
      button.dataset.page = String(i + 1);
      button.title = labelOf(i + 1);
      button.setAttribute('aria-label', labelOf(i + 1));
      const frame = document.createElement('span');
      frame.className = 'thumb-paper';
      const w = Number(svg.getAttribute('width')) || 816;
      const h = Number(svg.getAttribute('height')) || 1056;
      frame.style.aspectRatio = w + ' / ' + h;
      const img = document.createElement('img');
      img.alt = '';
      frame.append(img);
      const number = document.createElement('span');
      number.className = 'thumb-number';
      number.textContent = String(i + 1);
      number.setAttribute('aria-hidden', 'true');
      button.append(frame, number);
      button.addEventListener('click', () => goTo(i + 1));
      strip.append(button);
      observer.observe(button);
      return { svg, button, img, drawn: false };
    });
    setShown(shown());
  }

  // Marks the current page and keeps it in sight in the strip.
  function mark(n) {
    items.forEach((item, i) => {
      if (i + 1 === n) item.button.setAttribute('aria-current', 'page');
      else item.button.removeAttribute('aria-current');
    });
    const item = items[n - 1];
    if (item && !strip.hidden) {
      const box = strip.getBoundingClientRect();
      const it = item.button.getBoundingClientRect();
      if (it.top < box.top || it.bottom > box.bottom) strip.scrollTop += it.top - box.top - (box.height - it.height) / 2;
    }
  }

  function clear() {
    generation++;
    if (observer) observer.disconnect();
    observer = null;
    items = [];
    if (strip) {
      strip.replaceChildren();
      strip.hidden = true;
    }
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [];
  }

  window.OmbrelThumbnails = Object.freeze({ attach, show, mark, clear });
})();
