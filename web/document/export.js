'use strict';
// PubExport: turns the live, laid-out page SVGs of a document into PDF and PNG.
// Neither the PDF library's SVG converter nor a canvas can draw a foreignObject, so a page is
// first flattened: its words are measured where the browser placed them (text runs in points),
// its underlines and strike-throughs where the browser draws them (line items, after the runs
// of their frame), and its shapes are cut into layers at the text frames, keeping the stacking
// order. Words are written in the faces the screen takes them from, shaped where their script
// needs it (see the script faces below).

globalThis.PubExport = (function () {
  var FAMILIES = PubFonts.FAMILIES.map(function (f) { return f.fam; });
  var LEAVES = 'rect,ellipse,circle,polygon,polyline,path,image,line,foreignObject';
  // Leaves inside these are definitions, drawn only where something refers to them.
  var DEFINITIONS = 'defs,pattern,clipPath,mask,marker,symbol,foreignObject';
  var JS_STYLE = { R: 'normal', B: 'bold', I: 'italic', BI: 'bolditalic' };

  var FONT_BASE = 'fonts/';
  var fontData = new Map();   // font id ("sans-B") -> promise of base64 text
  var metricsCache = new Map();

  // ---------------------------------------------------------------- small readers

  function fontKey(cs) {
    var name = String((cs && cs.fontFamily) || '').split(',')[0].trim().replace(/^["']/, '').replace(/["']$/, '');
    var rest = name.slice(0, 3) === 'om-' ? name.slice(3) : '';
    var fam = FAMILIES.indexOf(rest) >= 0 ? rest : 'sans';
    var weight = String((cs && cs.fontWeight) || '');
    var bold = weight === 'bold' || parseFloat(weight) >= 600;
    var slant = String((cs && cs.fontStyle) || '');
    var italic = slant === 'italic' || slant.indexOf('oblique') === 0;
    var style = bold || italic ? (bold ? 'B' : '') + (italic ? 'I' : '') : 'R';
    return { fam: fam, style: style, bold: bold, italic: italic };
  }

  var COLOR_RE = /^rgba?\(\s*(\d*\.?\d+)\s*[,\s]\s*(\d*\.?\d+)\s*[,\s]\s*(\d*\.?\d+)\s*(?:[,/]\s*(\d*\.?\d+)(%?)\s*)?\)$/i;

  function parseColor(text) {
    var m = COLOR_RE.exec(String(text == null ? '' : text).trim());
    if (!m) return { r: 0, g: 0, b: 0, a: 1 };
    var a = 1;
    if (m[4] !== undefined) a = m[5] ? Number(m[4]) / 100 : Number(m[4]);
    return { r: Number(m[1]), g: Number(m[2]), b: Number(m[3]), a: a };
  }

  function transformText(text, transform) {
    if (transform === 'uppercase') return text.toUpperCase();
    if (transform === 'lowercase') return text.toLowerCase();
    if (transform === 'capitalize') {
      return text.replace(/(^|\s)(\S)/g, function (all, space, ch) { return space + ch.toUpperCase(); });
    }
    return text;
  }

  var ROTATE_RE = /rotate\(\s*(-?\d*\.?\d+)(?:\s*[,\s]\s*(-?\d*\.?\d+)\s*[,\s]\s*(-?\d*\.?\d+))?\s*\)/;

  function parseRotate(text) {
    var m = ROTATE_RE.exec(String(text == null ? '' : text));
    if (!m) return null;
    return { a: Number(m[1]), cx: m[2] === undefined ? 0 : Number(m[2]), cy: m[3] === undefined ? 0 : Number(m[3]) };
  }

  // Screen to page coordinates through the inverse of the page's screen matrix (a DOMMatrix);
  // plain arithmetic, since a DOMPoint per corner of every word was a tenth of the export.
  function pageMapper(inv) {
    return function (x, y) {
      return { x: inv.a * x + inv.c * y + inv.e, y: inv.b * x + inv.d * y + inv.f };
    };
  }

  function rotatePoint(x, y, rot) {
    if (!rot) return { x: x, y: y };
    var t = rot.a * Math.PI / 180, c = Math.cos(t), s = Math.sin(t);
    var dx = x - rot.cx, dy = y - rot.cy;
    return { x: rot.cx + dx * c - dy * s, y: rot.cy + dx * s + dy * c };
  }

  function viewBoxSize(svg) {
    var box = String(svg.getAttribute('viewBox') || '').trim().split(/[\s,]+/).map(Number);
    var w = box[2] > 0 ? box[2] : parseFloat(svg.getAttribute('width')) || 612;
    var h = box[3] > 0 ? box[3] : parseFloat(svg.getAttribute('height')) || 792;
    return { w: w, h: h };
  }

  // ---------------------------------------------------------------- fonts on screen

  function cssFont(key) {
    return (key.italic ? 'italic' : 'normal') + ' ' + (key.bold ? 700 : 400) + " 16px 'om-" + key.fam + "'";
  }

  // Height of the content area and baseline position of a face per pixel of font size,
  // measured once per page life. Measured at 1000px: the browser rounds ascent and descent to
  // whole pixels, and at 100px that rounding would blur the proportions by up to 1 %.
  var METRIC_PX = 1000;

  function metrics(key) {
    var id = key.fam + key.style;
    var known = metricsCache.get(id);
    if (known) return known;
    var box = document.createElement('div');
    box.style.cssText = 'position:absolute;left:-10000px;top:0;white-space:nowrap;line-height:normal;' +
      "font-family:'om-" + key.fam + "';font-size:" + METRIC_PX + 'px;font-weight:' + (key.bold ? 700 : 400) +
      ';font-style:' + (key.italic ? 'italic' : 'normal');
    var span = document.createElement('span');
    span.textContent = 'Hxg';
    var mark = document.createElement('span');
    mark.style.cssText = 'display:inline-block;width:1px;height:0;vertical-align:baseline';
    box.appendChild(span);
    box.appendChild(mark);
    document.body.appendChild(box);
    var s = span.getBoundingClientRect(), k = mark.getBoundingClientRect();
    box.remove();
    var m = s.height > 0 ? { h: s.height / METRIC_PX, base: (k.bottom - s.top) / s.height } : { h: 1.15, base: 0.8 };
    metricsCache.set(id, m);
    return m;
  }

  function ensureFonts(root) {
    var wanted = new Set(["normal 400 16px 'om-sans'"]);
    var els = root.querySelectorAll('foreignObject *');
    for (var i = 0; i < els.length; i++) wanted.add(cssFont(fontKey(getComputedStyle(els[i]))));
    return Promise.all(Array.from(wanted, function (font) {
      return document.fonts.load(font).catch(function () { return null; });
    })).then(function () {});
  }

  // ---------------------------------------------------------------- text runs

  // The shadows of a computed text-shadow ("rgba(0, 0, 0, 0.35) 1px 1px 0px, …"), in points.
  function parseShadows(text, zoom) {
    var list = String(text || '');
    if (!list || list === 'none') return [];
    var out = [];
    var parts = list.split(/,(?![^(]*\))/);
    for (var i = 0; i < parts.length; i++) {
      var part = parts[i].trim();
      var color = /rgba?\([^)]*\)/.exec(part);
      var lengths = part.replace(/rgba?\([^)]*\)/, '').trim().split(/\s+/).map(parseFloat);
      if (!color || lengths.length < 2 || !lengths.every(isFinite)) continue;
      var c = parseColor(color[0]);
      if (c.a > 0) out.push({ dx: lengths[0] * zoom, dy: lengths[1] * zoom, color: c });
    }
    return out;
  }

  function styleInfo(el, frame) {
    var cs = getComputedStyle(el);
    if (cs.visibility === 'hidden' || cs.display === 'none') return null;
    var key = fontKey(cs);
    var color = parseColor(cs.color), outline = false;
    if (color.a === 0 && parseFloat(cs.webkitTextStrokeWidth) > 0) {
      outline = true;
      color = parseColor(cs.webkitTextStrokeColor);
    }
    var zoom = 1;
    for (var e = el; e && e !== frame; e = e.parentElement) zoom *= parseFloat(getComputedStyle(e).zoom) || 1;
    return {
      key: key,
      m: metrics(key),
      px: (parseFloat(cs.fontSize) || 0) * zoom,
      stroke: outline ? parseFloat(cs.webkitTextStrokeWidth) * zoom : 0,
      transform: cs.textTransform,
      smallCaps: cs.fontVariantCaps === 'small-caps' || String(cs.fontVariant || '').indexOf('small-caps') >= 0,
      color: color,
      outline: outline,
      shadows: parseShadows(cs.textShadow, zoom),
      dir: cs.direction === 'rtl' ? 'rtl' : 'ltr',
      lang: (el.closest('[lang]') || { lang: '' }).lang || '',
    };
  }

  // The browser rounds a face's ascent and descent to whole pixels at the size it uses, so a
  // text box's height is not proportional to the font size: 14px Carlito (1.0 per pixel) gives
  // a 15px box, and height / h would make small text up to 7 % too large. The used size (the
  // computed size times the zooms above the element) predicts the rounded box; when the
  // measured height agrees, that size and its rounded baseline are exact. Any other height (an
  // unforeseen transform) is read as measured.
  function sizeAndBaseline(info, height) {
    var px = info.px, m = info.m;
    if (px > 0) {
      var ascent = Math.round(m.h * m.base * px), descent = Math.round(m.h * (1 - m.base) * px);
      if (ascent + descent > 0 && Math.abs(height - (ascent + descent)) <= 1) {
        return { size: px, base: ascent / (ascent + descent) };
      }
    }
    return { size: height / m.h, base: m.base };
  }

  function rectsOf(range) {
    return Array.prototype.filter.call(range.getClientRects(), function (r) { return r.width > 0; });
  }

  // A word broken across lines has a rectangle per line, and one that mixes directions (an
  // Arabic word and its full stop) a rectangle per direction: rebuild one piece per line and
  // direction from its characters, so each part is written where it stands with its own
  // width. A right-to-left part grows to the left.
  function linePieces(range, node, start, word) {
    var pieces = [], last = null, at = start;
    for (var ch of word) {
      range.setStart(node, at);
      range.setEnd(node, at + ch.length);
      at += ch.length;
      var r = range.getClientRects()[0];
      if (!r) continue;
      var sameLine = last && Math.abs(r.top - last.top) < 1;
      if (sameLine && Math.abs(r.left - last.right) < 1.5) {
        last.text += ch;
        last.right = r.right;
      } else if (sameLine && Math.abs(r.right - last.left) < 1.5) {
        last.text += ch;
        last.left = r.left;
      } else {
        last = { text: ch, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        pieces.push(last);
      }
    }
    return pieces;
  }

  function frameRuns(svg, frame, rot, range) {
    var runs = [];
    var ctm = svg.getScreenCTM();
    if (!ctm) return runs;
    var inv = ctm.inverse();
    var toPage = pageMapper(inv);
    var fx = parseFloat(frame.getAttribute('x')) || 0, fy = parseFloat(frame.getAttribute('y')) || 0;
    var fw = parseFloat(frame.getAttribute('width')) || 0, fh = parseFloat(frame.getAttribute('height')) || 0;
    var styles = new Map();
    var walker = document.createTreeWalker(frame, NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      var el = node.parentElement;
      if (!el || !/\S/.test(node.data)) continue;
      if (!styles.has(el)) styles.set(el, styleInfo(el, frame));
      var info = styles.get(el);
      if (!info || info.color.a === 0) continue;
      var words = /\S+/g, m;
      while ((m = words.exec(node.data))) {
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        var rects = rectsOf(range), pieces;
        if (rects.length === 0) continue;
        if (rects.length === 1) {
          var r = rects[0];
          pieces = [{ text: m[0], left: r.left, top: r.top, right: r.right, bottom: r.bottom }];
        } else {
          pieces = linePieces(range, node, m.index, m[0]);
        }
        for (var i = 0; i < pieces.length; i++) {
          var p = pieces[i], a = toPage(p.left, p.top), b = toPage(p.right, p.bottom);
          var height = b.y - a.y;
          if (height <= 0.2) continue;
          var cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
          // Centred outside the box: text the frame clips away.
          if (cx < fx - 0.5 || cx > fx + fw + 0.5 || cy < fy - 0.5 || cy > fy + fh + 0.5) continue;
          var fit = sizeAndBaseline(info, height);
          var size = fit.size;
          var text = transformText(p.text, info.transform);
          if (info.smallCaps && /[a-zà-ÿ]/.test(text)) {
            text = text.toUpperCase();
            size *= 0.8;
          }
          runs.push({
            text: text, x: a.x, y: a.y + height * fit.base, w: b.x - a.x, size: size,
            fam: info.key.fam, style: info.key.style, color: info.color,
            outline: info.outline, rot: rot,
          });
          var last = runs[runs.length - 1];
          if (info.outline) last.stroke = info.stroke;
          if (info.shadows.length) last.shadows = info.shadows;
          if (info.dir === 'rtl') last.dir = 'rtl';
          if (info.lang) last.lang = info.lang;
        }
      }
    }
    return runs;
  }

  // Underlines and strike-throughs as CSS draws them: one line per line box of the element
  // that declares it, spaces included (words-only underlines are declared word by word).
  // A line item is { line: 'under' | 'strike', x, y (its baseline), w, size, color, style
  // ('solid' | 'double' | 'dotted' | 'dashed' | 'wavy', or the exact dash kind of data-u),
  // double, bold, rot }.
  var LINE_KINDS = { underline: 'under', 'line-through': 'strike' };

  function frameLines(frame, rot, toPage) {
    var fx = parseFloat(frame.getAttribute('x')) || 0, fy = parseFloat(frame.getAttribute('y')) || 0;
    var fw = parseFloat(frame.getAttribute('width')) || 0, fh = parseFloat(frame.getAttribute('height')) || 0;
    var out = [];
    var els = frame.querySelectorAll('span, u, a');
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      var cs = getComputedStyle(el);
      var decl = String(cs.textDecorationLine || '');
      if (!decl || decl === 'none' || cs.visibility === 'hidden' || !/\S/.test(el.textContent)) continue;
      var info = styleInfo(el, frame);
      if (!info) continue;
      var color = parseColor(cs.textDecorationColor);
      if (color.a === 0) color = info.color;
      if (color.a === 0) continue;
      var style = el.getAttribute('data-u') || cs.textDecorationStyle || 'solid';
      var bold = /em|px/.test(cs.textDecorationThickness) && parseFloat(cs.textDecorationThickness) > 0;
      var rects = el.getClientRects();
      for (var j = 0; j < rects.length; j++) {
        var r = rects[j];
        if (r.width <= 0) continue;
        var a = toPage(r.left, r.top), b = toPage(r.right, r.bottom);
        var height = b.y - a.y;
        if (height <= 0.2) continue;
        var cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
        if (cx < fx - 0.5 || cx > fx + fw + 0.5 || cy < fy - 0.5 || cy > fy + fh + 0.5) continue;
        var fit = sizeAndBaseline(info, height);
        Object.keys(LINE_KINDS).forEach(function (kind) {
          if (decl.indexOf(kind) < 0) return;
          out.push({
            line: LINE_KINDS[kind], x: a.x, y: a.y + height * fit.base, w: b.x - a.x, size: fit.size,
            color: color, style: style === 'double' ? 'solid' : style,
            double: style === 'double' || el.hasAttribute('data-u-double'), bold: bold, rot: rot,
          });
        });
      }
    }
    return out;
  }

  function extractText(svg) {
    var range = document.createRange();
    var frames = svg.querySelectorAll('foreignObject');
    var out = [];
    for (var i = 0; i < frames.length; i++) {
      var frame = frames[i];
      var rot = parseRotate(frame.getAttribute('transform'));
      // Measured upright; the writers turn every run back about the frame's centre.
      if (rot) frame.removeAttribute('transform');
      try {
        var items = frameRuns(svg, frame, rot, range);
        var ctm = svg.getScreenCTM();
        if (ctm) {
          var inv = ctm.inverse();
          items = items.concat(frameLines(frame, rot, pageMapper(inv)));
        }
        out.push(items);
      } finally {
        if (rot) frame.setAttribute('transform', 'rotate(' + rot.a + ' ' + rot.cx + ' ' + rot.cy + ')');
      }
    }
    range.detach();
    return out;
  }

  // ---------------------------------------------------------------- shape layers

  // Layers are built in a document of their own: there, unlike in the window's, a copied
  // picture is not fetched and decoded again for every layer.
  var inertDocument = null;

  function inert() {
    if (!inertDocument) inertDocument = document.implementation.createDocument('http://www.w3.org/2000/svg', 'svg', null);
    return inertDocument;
  }

  var REF_RE = /url\(\s*["']?#([^"')\s]+)["']?\s*\)/g;

  function refsOf(el, into) {
    for (var i = 0; i < el.attributes.length; i++) {
      var attr = el.attributes[i];
      if (attr.localName === 'href') {
        if (attr.value.charAt(0) === '#') into.push(attr.value.slice(1));
        continue;
      }
      REF_RE.lastIndex = 0;
      for (var m = REF_RE.exec(attr.value); m; m = REF_RE.exec(attr.value)) into.push(m[1]);
    }
  }

  // Keeps only the definitions the layer's shapes use, directly or through other definitions:
  // the SVG converter reads every picture it finds in a layer, used or not.
  function pruneDefinitions(svg) {
    var defs = Array.prototype.filter.call(svg.querySelectorAll('defs > [id]'), function () { return true; });
    if (!defs.length) return;
    var byId = new Map();
    defs.forEach(function (el) { byId.set(el.id, el); });
    var inDefs = function (el) { return el.parentElement && el.parentElement.closest('defs'); };
    var todo = [];
    refsOf(svg, todo);
    svg.querySelectorAll('*').forEach(function (el) { if (!inDefs(el) && el.localName !== 'defs') refsOf(el, todo); });
    var used = new Set();
    while (todo.length) {
      var id = todo.pop();
      if (used.has(id)) continue;
      used.add(id);
      var def = byId.get(id);
      if (!def) {
        // An id inside a definition: the whole definition stays.
        var inner = svg.querySelector('defs [id="' + CSS.escape(id) + '"]');
        def = inner && inner.closest('defs > [id]');
        if (!def || used.has(def.id)) continue;
        used.add(def.id);
      }
      refsOf(def, todo);
      def.querySelectorAll('*').forEach(function (el) { refsOf(el, todo); });
    }
    defs.forEach(function (el) { if (!used.has(el.id)) el.remove(); });
  }

  // Where a page that is never seen keeps its vector pictures (PubDocument's holdPictures).
  var HELD_HREF = 'data-held-href';

  // Where a text frame's words are drawn, on the page: [left, top, right, bottom] or null.
  function textBox(items) {
    var box = null;
    items.forEach(function (item) {
      var s = item.size || 0, grow = (item.stroke || 0) + 1;
      var x0 = item.x - 0.3 * s - grow, x1 = item.x + item.w + 0.3 * s + grow;
      var y0 = item.y - 1.3 * s - grow, y1 = item.y + 0.6 * s + grow;
      (item.shadows || []).forEach(function (sh) {
        x0 = Math.min(x0, x0 + sh.dx); x1 = Math.max(x1, x1 + sh.dx);
        y0 = Math.min(y0, y0 + sh.dy); y1 = Math.max(y1, y1 + sh.dy);
      });
      [[x0, y0], [x1, y0], [x0, y1], [x1, y1]].forEach(function (p) {
        var q = rotatePoint(p[0], p[1], item.rot);
        box = box ? [Math.min(box[0], q.x), Math.min(box[1], q.y), Math.max(box[2], q.x), Math.max(box[3], q.y)] : [q.x, q.y, q.x, q.y];
      });
    });
    return box;
  }

  // Where a shape paints, on the page: its box as the browser lays it out, grown by its stroke
  // (which the box leaves out) with room for mitred corners.
  function shapeBox(el, toPage) {
    var r = el.getBoundingClientRect();
    var a = toPage(r.left, r.top), b = toPage(r.right, r.bottom);
    var grow = 1;
    var paint = el.closest('[stroke]');
    if (paint && paint.getAttribute('stroke') !== 'none') {
      var width = el.closest('[stroke-width]');
      var sw = width ? parseFloat(width.getAttribute('stroke-width')) : 1;
      var m = el.getCTM();
      var scale = m ? Math.sqrt(Math.abs(m.a * m.d - m.b * m.c)) : 1;
      grow += 2 * (isFinite(sw) ? sw : 1) * (el.closest('[vector-effect]') ? 1 : scale);
    }
    return [Math.min(a.x, b.x) - grow, Math.min(a.y, b.y) - grow, Math.max(a.x, b.x) + grow, Math.max(a.y, b.y) + grow];
  }

  // The elements that paint the page, in painting order (not those inside definitions).
  function paintedLeaves(svg) {
    return Array.prototype.filter.call(svg.querySelectorAll(LEAVES), function (el) {
      return !el.parentElement || !el.parentElement.closest(DEFINITIONS);
    });
  }

  function overlap(a, b) {
    return !!a && !!b && a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
  }

  // The page as layers of shapes and text frames, in painting order. With `text` (the frames'
  // runs, from extractText), a shape that follows text frames it does not touch joins the
  // shapes before them: the page looks the same, and the PDF writer makes one pass instead of
  // one per frame.
  function buildLayers(svg, text) {
    var size = viewBoxSize(svg), w = size.w, h = size.h;
    var base = inert().importNode(svg, true);
    base.querySelectorAll('image[' + HELD_HREF + ']').forEach(function (img) {
      img.setAttribute('href', img.getAttribute(HELD_HREF));
      img.removeAttribute(HELD_HREF);
    });
    base.removeAttribute('style');
    base.setAttribute('width', String(w));
    base.setAttribute('height', String(h));
    for (var c = base.firstElementChild; c; c = c.nextElementSibling) {
      if (c.localName === 'rect' && c.getAttribute('width') === '100%') {
        c.setAttribute('width', String(w));
        c.setAttribute('height', String(h));
        break;
      }
    }
    var leaves = paintedLeaves(base);
    var ctm = text && svg.getScreenCTM();
    var toPage = ctm && pageMapper(ctm.inverse());
    var live = toPage && paintedLeaves(svg);
    if (live && live.length !== leaves.length) live = null;
    var boxes = text ? text.map(textBox) : [];
    var layers = [], textIndex = 0;
    leaves.forEach(function (el, i) {
      el.setAttribute('data-li', String(i));
      if (el.localName === 'foreignObject') {
        layers.push({ type: 'text', index: textIndex++ });
        return;
      }
      var at = layers.length - 1;
      if (live && at >= 0 && layers[at].type === 'text') {
        var box = shapeBox(live[i], toPage);
        while (at >= 0 && layers[at].type === 'text' && !overlap(boxes[layers[at].index], box)) at--;
      }
      if (at >= 0 && layers[at].type === 'shapes') layers[at].ids.push(i);
      else layers.push({ type: 'shapes', ids: [i] });
    });
    base.querySelectorAll('foreignObject').forEach(function (fo) { fo.remove(); });
    layers.forEach(function (layer) {
      if (layer.type !== 'shapes') return;
      var keep = new Set(layer.ids);
      var clone = base.cloneNode(true);
      clone.querySelectorAll('[data-li]').forEach(function (el) {
        if (!keep.has(Number(el.getAttribute('data-li')))) el.remove();
      });
      pruneDefinitions(clone);
      layer.svg = clone;
    });
    return { w: w, h: h, layers: layers };
  }

  function flattenPage(svg) {
    var text = extractText(svg);
    var cut = buildLayers(svg, text);
    return { w: cut.w, h: cut.h, layers: cut.layers, text: text };
  }

  // ---------------------------------------------------------------- PDF

  function setFontBase(prefix) {
    FONT_BASE = String(prefix);
  }

  var toBase64 = PubCommon.bytesToBase64;

  // The subset names of a document's faces, given to them only when the file is written: the
  // PDF library finds a face by its name while the text is drawn.
  var subsetNames = new WeakMap();   // PDF document -> [[font, name]]
  var embedded = new WeakMap();      // PDF document -> font id -> the bytes embedded

  function nameSubsets(doc) {
    (subsetNames.get(doc) || []).forEach(function (pair) { pair[0].fontName = pair[1]; });
    subsetNames.delete(doc);
  }

  // A face's bytes, fetched once for the page's life.
  function loadFont(id) {
    var known = fontData.get(id);
    if (known) return known;
    var fail = function () { throw new Error('font ' + id); };
    var loading = fetch(FONT_BASE + id + '.ttf').then(function (res) {
      if (!res.ok) fail();
      return res.arrayBuffer();
    }, fail).then(function (buf) { return new Uint8Array(buf); });
    loading.catch(function () { fontData.delete(id); });
    fontData.set(id, loading);
    return loading;
  }

  function loadFontB64(id) {
    return loadFont(id).then(toBase64);
  }

  // Each face the pages' text uses is embedded once, cut down to the characters drawn in it
  // (both cases too: small capitals are drawn as capitals), and named as a subset.
  function addFonts(doc, pages, added) {
    var chars = new Map();
    pages.forEach(function (page) {
      page.text.forEach(function (runs) {
        runs.forEach(function (run) {
          if (run.line) return;
          var id = run.fam + '-' + run.style;
          chars.set(id, (chars.get(id) || '') + run.text + run.text.toUpperCase() + run.text.toLowerCase());
        });
      });
    });
    var todo = Array.from(chars.keys()).filter(function (id) { return !added.has(id); });
    // Fetched and cut in parallel, registered in a fixed order.
    return Promise.all(todo.map(function (id) {
      var text = Array.from(new Set(chars.get(id))).sort().join('');
      return loadFont(id).then(function (bytes) {
        return PubFontSubset.subset(bytes, text).catch(function (err) {
          console.warn('font subset failed, embedding the whole face:', id, err);
          return null;
        }).then(function (cut) { return { bytes: cut || bytes, data: toBase64(cut || bytes), tag: cut ? PubFontSubset.tag(id + text) : '' }; });
      });
    })).then(function (faces) {
      todo.forEach(function (id, i) {
        var dash = id.indexOf('-');
        var file = 'om-' + id + '.ttf';
        var family = 'om-' + id.slice(0, dash), style = JS_STYLE[id.slice(dash + 1)];
        doc.addFileToVFS(file, faces[i].data);
        if (!embedded.has(doc)) embedded.set(doc, new Map());
        embedded.get(doc).set(id, faces[i].bytes);
        doc.addFont(file, family, style, undefined, 'Identity-H');
        if (faces[i].tag) {
          if (!subsetNames.has(doc)) subsetNames.set(doc, []);
          subsetNames.get(doc).push([doc.internal.getFont(family, style), faces[i].tag + '+' + family]);
        }
        added.add(id);
      });
    });
  }

  // ---------------------------------------------------------------- script faces

  // The browser draws a character its face lacks in the next face of the stack that has it
  // (PubFonts.fontStack): the script faces, then the Liberation family of its kind. A word is
  // written in the same faces, cut into pieces at each change of face; marks and joiners stay
  // with the letter before them. Words of scripts whose letters change shape or order
  // (Arabic, Hebrew, the Indic scripts, Thai) are shaped by HarfBuzz and written glyph by
  // glyph, with their text beside as ActualText, so that they stay real text.
  var COMPLEX_RE = /[\u0590-\u08ff\u0900-\u0dff\u0e00-\u0eff\u1cd0-\u1cff\ua8e0-\ua8ff\ufb1d-\ufdff\ufe70-\ufeff]/;
  var RTL_RE = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufeff]/;
  var STRONG_RE = /[A-Za-z\u00c0-\u024f\u0370-\u03ff\u0400-\u04ff\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufeff]/;
  var STICKY_RE = /[\p{M}\u200c\u200d\ufe00-\ufe0f]/u;
  var coverages = new Map();          // font id -> promise of the code points it draws

  function coverageOf(id) {
    var known = coverages.get(id);
    if (known) return known;
    var loading = loadFont(id).then(function (bytes) { return PubShaping.coverage(bytes); });
    loading.catch(function () { coverages.delete(id); });
    coverages.set(id, loading);
    return loading;
  }

  function parseRange(text) {
    return String(text).split(',').map(function (part) {
      var m = /U\+([0-9A-F]+)(?:-([0-9A-F]+))?/i.exec(part);
      return m ? [parseInt(m[1], 16), parseInt(m[2] || m[1], 16)] : [1, 0];
    });
  }
  var SCRIPT_RANGES = PubFonts.SCRIPTS.map(function (f) { return { fam: f.fam, ranges: parseRange(f.range) }; });

  // The faces a run may take, in the order the browser tries them: [fam, font id].
  function candidates(run) {
    var kin = PubFonts.kinOf(run.fam);
    return [[run.fam, run.fam + '-' + run.style]]
      .concat(SCRIPT_RANGES.map(function (f) { return [f.fam, f.fam + '-' + PubFonts.faceStyle(f.fam, run.style)]; }))
      .concat(kin ? [[kin, kin + '-' + run.style]] : []);
  }

  function inRanges(fam, code) {
    var f = SCRIPT_RANGES.find(function (x) { return x.fam === fam; });
    return !f || f.ranges.some(function (r) { return code >= r[0] && code <= r[1]; });
  }

  // Whether the word needs more than its own face, as jsPDF draws it.
  function plainRun(run, cover) {
    if (COMPLEX_RE.test(run.text)) return false;
    for (var ch of run.text) if (!cover.has(ch.codePointAt(0))) return false;
    return true;
  }

  function wordDirection(run) {
    var strong = STRONG_RE.exec(run.text);
    if (strong) return RTL_RE.test(strong[0]) ? 'rtl' : 'ltr';
    return run.dir === 'rtl' ? 'rtl' : 'ltr';
  }

  async function splitRun(run) {
    var faces = candidates(run);
    var cover = function (f) { return coverageOf(f[1]).catch(function () { return new Set(); }); };
    // The other faces are fetched only for a word its own face cannot draw.
    if (plainRun(run, await cover(faces[0]))) return [run];
    var covers = await Promise.all(faces.map(cover));
    var pieces = [];
    for (var ch of run.text) {
      var code = ch.codePointAt(0), last = pieces[pieces.length - 1];
      var at = STICKY_RE.test(ch) && last ? last.face : 0;
      if (!(STICKY_RE.test(ch) && last)) {
        at = faces.findIndex(function (f, i) { return inRanges(f[0], code) && covers[i].has(code); });
        if (at < 0) at = 0;
      }
      if (last && last.face === at) last.text += ch;
      else pieces.push({ face: at, text: ch });
    }
    // Natural widths, in the faces as the browser draws them, share the measured width out.
    var widths = await Promise.all(pieces.map(async function (piece) {
      var shaped = await PubShaping.shape(await loadFont(faces[piece.face][1]), piece.text, run.lang);
      return shaped.glyphs.reduce(function (a, g) { return a + g.ax; }, 0) / shaped.upem * run.size;
    }));
    var total = widths.reduce(function (a, b) { return a + b; }, 0);
    var k = total > 0 ? run.w / total : 1;
    var rtl = wordDirection(run) === 'rtl';
    var order = pieces.map(function (p, i) { return i; });
    if (rtl) order.reverse();
    var x = run.x, out = new Array(pieces.length);
    order.forEach(function (i) {
      var piece = pieces[i], face = faces[piece.face];
      var id = face[1], style = id.slice(id.indexOf('-') + 1);
      out[i] = Object.assign({}, run, {
        text: piece.text, x: x, w: widths[i] * k, fam: face[0], style: style,
        shaped: COMPLEX_RE.test(piece.text),
        fakeBold: /B/.test(run.style) && !/B/.test(style),
      });
      x += widths[i] * k;
    });
    return order.map(function (i) { return out[i]; });
  }

  // Each page's text runs, cut where their face changes.
  async function splitByFace(pages) {
    for (var n = 0; n < pages.length; n++) {
      var page = pages[n];
      for (var f = 0; f < page.text.length; f++) {
        var items = page.text[f], out = [];
        for (var i = 0; i < items.length; i++) {
          if (items[i].line) out.push(items[i]);
          else out.push.apply(out, await splitRun(items[i]));
        }
        page.text[f] = out;
      }
    }
  }

  // The glyphs of each shaped piece, in the face as embedded (the subset numbers its glyphs).
  async function shapePieces(doc, pages) {
    var faces = embedded.get(doc) || new Map();
    for (var n = 0; n < pages.length; n++) {
      for (var f = 0; f < pages[n].text.length; f++) {
        for (var run of pages[n].text[f]) {
          if (!run.shaped) continue;
          var bytes = faces.get(run.fam + '-' + run.style);
          if (bytes) run.glyphs = await PubShaping.shape(bytes, run.text, run.lang);
          else run.shaped = false;
        }
      }
    }
  }

  function utf16Hex(text) {
    var out = 'FEFF';
    for (var i = 0; i < text.length; i++) out += ('000' + text.charCodeAt(i).toString(16).toUpperCase()).slice(-4);
    return out;
  }

  // Which character each glyph of a shaped piece stands for, and the characters no glyph
  // stands for (the second letter of a ligature): a glyph that is the face's own glyph for a
  // character of its cluster is that character, any other (a joined form, a ligature) takes
  // the first one left.
  function glyphChars(run, shaped, nominalOf) {
    var clusters = Array.from(new Set(shaped.glyphs.map(function (g) { return g.cl; }))).sort(function (a, b) { return a - b; });
    var chars = shaped.glyphs.map(function () { return null; });
    var extras = [];
    clusters.forEach(function (cl, k) {
      var end = k + 1 < clusters.length ? clusters[k + 1] : run.text.length;
      var left = Array.from(run.text.slice(cl, end));
      var mine = [];
      shaped.glyphs.forEach(function (g, i) { if (g.cl === cl) mine.push(i); });
      mine.forEach(function (i) {
        var at = left.findIndex(function (ch) { return nominalOf(ch) === shaped.glyphs[i].g; });
        if (at >= 0) chars[i] = left.splice(at, 1)[0];
      });
      mine.forEach(function (i) { if (chars[i] === null && left.length) chars[i] = left.shift(); });
      left.forEach(function (ch) { extras.push({ ch: ch, at: mine }); });
    });
    return { chars: chars, extras: extras };
  }

  // A shaped piece: each glyph where HarfBuzz puts it, stretched like any word to its measured
  // width. Readers take right-to-left text in the order it is drawn, each glyph for its
  // character, and put it back in reading order themselves; left-to-right text, whose clusters
  // often fold several characters into a glyph, is marked with its text as ActualText. The
  // characters of a right-to-left ligature after its first are written invisible just before
  // it, so that no letter is lost to a reader.
  function writeShaped(doc, run, gstates) {
    var shaped = run.glyphs, s = run.size / shaped.upem;
    var natural = shaped.glyphs.reduce(function (a, g) { return a + g.ax; }, 0) * s;
    var k = natural > 0 ? run.w / natural : 1;
    if (!(k > 0.5 && k < 2)) k = 1;
    var meta = doc.getFont().metadata;
    var toGlyph = meta.characterToGlyph;
    var nominalOf = function (ch) { return toGlyph.call(meta, ch.codePointAt(0)); };
    var rtl = RTL_RE.test(run.text);
    var map = rtl ? glyphChars(run, shaped, nominalOf) : null;
    var xs = [];
    var put = function (gid, x, y, extra) {
      meta.characterToGlyph = function () { return gid; };
      writeRun(doc, Object.assign({}, run, { text: 'A', x: x, y: y, outline: false, fakeBold: false }, extra), k, gstates);
    };
    if (!rtl) doc.internal.write('/Span <</ActualText <' + utf16Hex(run.text) + '>>> BDC');
    try {
      var pen = 0;
      shaped.glyphs.forEach(function (g, i) {
        var known = meta.toUnicode[g.g];
        var x = run.x + (pen + g.dx * s) * k;
        xs.push(x);
        put(g.g, x, run.y - g.dy * s, { outline: run.outline, fakeBold: run.fakeBold });
        var ch = map ? map.chars[i] : run.text[g.cl];
        meta.toUnicode[g.g] = known !== undefined && known !== 0x41 ? known : (ch ? ch.codePointAt(0) : known);
        pen += g.ax * s;
      });
      if (map) {
        map.extras.forEach(function (extra, j) {
          var gid = nominalOf(extra.ch);
          if (!gid) return;
          var left = Math.min.apply(null, extra.at.map(function (i) { return xs[i]; }));
          put(gid, left - 0.01 * (j + 1), run.y, { invisible: true });
          meta.toUnicode[gid] = extra.ch.codePointAt(0);
        });
      }
    } finally {
      meta.characterToGlyph = toGlyph;
    }
    if (!rtl) doc.internal.write('EMC');
  }

  // True when the face has no glyph for a character of the text (a symbol such as ☎ or ✔, or
  // anything beyond the basic plane): the PDF library would cut the word short there.
  function lacksGlyphs(doc, text) {
    var font = doc.getFont(), meta = font && font.metadata;
    if (!meta || typeof meta.characterToGlyph !== 'function') return false;
    for (var i = 0; i < text.length; i++) if (!meta.characterToGlyph(text.charCodeAt(i))) return true;
    return false;
  }

  // Such a word is drawn as the screen draws it, with the browser's fallback fonts, into a
  // transparent picture at 300 dpi placed over the word's box.
  var RASTER = 300 / 72;

  function drawRunImage(doc, run) {
    var s = run.size;
    var box = [[run.x - 0.25 * s, run.y - 1.1 * s], [run.x + run.w + 0.25 * s, run.y - 1.1 * s],
      [run.x + run.w + 0.25 * s, run.y + 0.45 * s], [run.x - 0.25 * s, run.y + 0.45 * s]]
      .map(function (p) { return rotatePoint(p[0], p[1], run.rot); });
    var xs = box.map(function (p) { return p.x; }), ys = box.map(function (p) { return p.y; });
    var bx = Math.min.apply(null, xs), by = Math.min.apply(null, ys);
    var bw = Math.max.apply(null, xs) - bx, bh = Math.max.apply(null, ys) - by;
    var canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.ceil(bw * RASTER));
    canvas.height = Math.max(1, Math.ceil(bh * RASTER));
    var ctx = canvas.getContext('2d');
    ctx.translate(-bx * RASTER, -by * RASTER);
    drawTextCanvas(ctx, [run], RASTER);
    doc.addImage(canvas.toDataURL('image/png'), 'PNG', bx, by, canvas.width / RASTER, canvas.height / RASTER);
    canvas.width = canvas.height = 0;
  }

  function drawTextPdf(doc, runs) {
    var gstates = typeof doc.GState === 'function' && typeof doc.setGState === 'function';
    runs.forEach(function (run) {
      if (run.line) {
        drawLinePdf(doc, run);
        return;
      }
      doc.setFont('om-' + run.fam, JS_STYLE[run.style] || 'normal');
      doc.setFontSize(run.size);
      if (run.shaped && run.glyphs) {
        (run.shadows || []).forEach(function (sh) {
          writeShaped(doc, Object.assign({}, run, { x: run.x + sh.dx, y: run.y + sh.dy, color: sh.color, outline: false }), gstates);
        });
        writeShaped(doc, run, gstates);
        return;
      }
      if (lacksGlyphs(doc, run.text)) {
        drawRunImage(doc, run);
        return;
      }
      var natural = doc.getTextWidth(run.text);
      var k = natural > 0 ? run.w / natural : 1;
      if (!(k > 0.5 && k < 2)) k = 1;
      (run.shadows || []).forEach(function (sh) {
        writeRun(doc, Object.assign({}, run, { x: run.x + sh.dx, y: run.y + sh.dy, color: sh.color, outline: false }), k, gstates);
      });
      writeRun(doc, run, k, gstates);
    });
  }

  // Words are written into the page's content by this code: the PDF library's text call sends
  // each word through its Arabic, bidirectional and line-splitting passes, for words that come
  // here placed, shaped and on one line, and that was most of the text's cost. The library
  // embeds only the faces its own call has used, so a face's first word in a document still
  // goes through that call, and the words after it are written the same way.
  var facesCalled = new WeakMap();   // PDF document -> ids of the faces its text call has used
  var glyphsSeen = new WeakMap();    // a face's metadata -> its glyphs with a width on record

  function seenGlyphs(meta) {
    var seen = glyphsSeen.get(meta);
    if (!seen) {
      seen = new Set();
      for (var i = 0; i < meta.Unicode.widths.length; i += 2) seen.add(meta.Unicode.widths[i]);
      glyphsSeen.set(meta, seen);
    }
    return seen;
  }

  // The glyphs of a text in the face, as the library encodes them, noted as it notes them for
  // the subset, the widths and what text readers read back; a character without a glyph ends
  // the text.
  function glyphHex(font, text) {
    var meta = font.metadata, seen = seenGlyphs(meta), out = '';
    for (var i = 0; i < text.length; i++) {
      var code = text.charCodeAt(i), t = meta.characterToGlyph(code);
      meta.toUnicode[t] = code;
      if (!seen.has(t)) {
        seen.add(t);
        meta.glyIdsUsed.push(t);
        meta.Unicode.widths.push(t, [parseInt(meta.widthOfGlyph(t), 10)]);
      }
      if (t == 0) break;
      out += ('000' + t.toString(16)).slice(-4);
    }
    return out;
  }

  var RENDER_MODES = { stroke: 1, fillThenStroke: 2, invisible: 3 };

  // One word at (x, y), in the current face and size, as the library's text call writes it.
  function writeText(doc, text, x, y, opts, color) {
    if (!text) return;
    var font = doc.getFont();
    var called = facesCalled.get(doc);
    if (!called) facesCalled.set(doc, called = new Set());
    if (!called.has(font.id)) {
      called.add(font.id);
      doc.text(text, x, y, opts);
      return;
    }
    var hpf = doc.hpf, size = doc.getFontSize();
    var page = doc.internal.getCurrentPageInfo().pageContext;
    var out = 'BT\n/' + font.id + ' ' + size + ' Tf\n' + hpf(size * doc.getLineHeightFactor()) + ' TL\n' +
      doc.__private__.encodeColorString({ ch1: color.r, ch2: color.g, ch3: color.b, pdfColorType: 'text', precision: 3 }) + '\n';
    if (opts.horizontalScale !== undefined) out += hpf(opts.horizontalScale * 100) + ' Tz\n';
    var mode = RENDER_MODES[opts.renderingMode];
    if (mode !== undefined) {
      out += mode + ' Tr\n';
      page.usedRenderingMode = mode;
    } else if (page.usedRenderingMode !== undefined && page.usedRenderingMode !== -1) {
      out += '0 Tr\n';
    }
    var top = doc.internal.pageSize.getHeight() - y;
    if (opts.angle) {
      var a = opts.angle * Math.PI / 180, c = Math.cos(a), s = Math.sin(a);
      out += [c, s, -s, c, x, top].map(hpf).join(' ') + ' Tm\n';
    } else {
      out += hpf(x) + ' ' + hpf(top) + ' Td\n';
    }
    doc.internal.write(out + '<' + glyphHex(font, text) + '> Tj\nET');
  }

  function writeRun(doc, run, k, gstates) {
    var c = run.color;
    doc.setTextColor(c.r, c.g, c.b);
    var at = rotatePoint(run.x, run.y, run.rot);
    var opts = { baseline: 'alphabetic' };
    var scaled = Math.abs(k - 1) > 0.01;
    if (scaled) opts.horizontalScale = k;
    if (run.rot && run.rot.a) opts.angle = -run.rot.a;
    if (run.outline) {
      opts.renderingMode = 'stroke';
      doc.setDrawColor(c.r, c.g, c.b);
      doc.setLineWidth(run.stroke > 0 ? run.stroke : 0.04 * run.size);
    } else if (run.invisible) {
      opts.renderingMode = 'invisible';
    } else if (run.fakeBold) {
      // A face without bold is made bold as the screen makes it, by a stroke round its letters.
      opts.renderingMode = 'fillThenStroke';
      doc.setDrawColor(c.r, c.g, c.b);
      doc.setLineWidth(0.03 * run.size);
    }
    var translucent = c.a < 1 && gstates;
    if (translucent) doc.setGState(new doc.GState({ opacity: c.a }));
    writeText(doc, run.text, at.x, at.y, opts, c);
    // The horizontal scale is text state, which outlives the text object in PDF: put it back
    // so that the next word is not squeezed as well.
    if (scaled) doc.internal.write('100 Tz');
    if (translucent) doc.setGState(new doc.GState({ opacity: 1 }));
  }

  // ---------------------------------------------------------------- underlines

  // Where a line lies (its centre below the baseline, in sizes; a strike-through above it),
  // how thick it is, and the dashes of each style, in thicknesses.
  var UNDER_AT = 0.12, STRIKE_AT = -0.28;
  var DASHES = {
    dotted: [1, 1.5], dashed: [4, 2], dash: [4, 2], 'long-dash': [8, 3],
    'dot-dash': [1, 2, 4, 2], 'dot-dot-dash': [1, 2, 1, 2, 4, 2],
  };

  function lineThickness(item) {
    var t = Math.max(0.05 * item.size, 0.3);
    return item.bold ? 2 * t : t;
  }

  // The lines of an underline or strike-through: each a list of points from left to right
  // (unturned) and its dash pattern, or a wave.
  function lineShapes(item) {
    var t = lineThickness(item);
    var y0 = item.y + (item.line === 'under' ? UNDER_AT : STRIKE_AT) * item.size;
    var ys = item.double ? [y0 - t, y0 + t] : [y0];
    return ys.map(function (y) {
      if (item.style === 'wavy' || item.style === 'wave') {
        // A wave of a period of 4 thicknesses, one thickness high on either side.
        var pts = [], step = 2 * t, up = true;
        for (var x = item.x; x < item.x + item.w - 1e-6; x += step) {
          var nx = Math.min(x + step, item.x + item.w), h = t * (nx - x) / step;
          pts.push([x, y, (x + nx) / 2, y + (up ? -h : h), nx, y]);
          up = !up;
        }
        return { wave: pts, t: t };
      }
      var dash = DASHES[item.style];
      return { from: [item.x, y], to: [item.x + item.w, y], dash: dash ? dash.map(function (d) { return d * t; }) : null, t: t };
    });
  }

  // Drawn at full opacity, turned with the run.
  function drawLinePdf(doc, item) {
    var c = item.color;
    doc.setDrawColor(c.r, c.g, c.b);
    lineShapes(item).forEach(function (shape) {
      doc.setLineWidth(shape.t);
      var turn = function (p) { var q = rotatePoint(p[0], p[1], item.rot); return [q.x, q.y]; };
      if (shape.wave) {
        var start = turn([shape.wave[0][0], shape.wave[0][1]]), last = start;
        var segs = shape.wave.map(function (w) {
          // The quadratic curve as the cubic the PDF draws.
          var m = turn([w[2], w[3]]), e = turn([w[4], w[5]]);
          var c1 = [last[0] + 2 / 3 * (m[0] - last[0]), last[1] + 2 / 3 * (m[1] - last[1])];
          var c2 = [e[0] + 2 / 3 * (m[0] - e[0]), e[1] + 2 / 3 * (m[1] - e[1])];
          var seg = [c1[0] - last[0], c1[1] - last[1], c2[0] - last[0], c2[1] - last[1], e[0] - last[0], e[1] - last[1]];
          last = e;
          return seg;
        });
        doc.lines(segs, start[0], start[1], [1, 1], 'S', false);
        return;
      }
      if (shape.dash) doc.setLineDashPattern(shape.dash, 0);
      var p = turn(shape.from), q = turn(shape.to);
      doc.line(p[0], p[1], q[0], q[1]);
      if (shape.dash) doc.setLineDashPattern([], 0);
    });
  }

  // Saves the canvas state and puts the origin at the item's point, turned with its frame.
  function placeOnCanvas(ctx, item, k) {
    ctx.save();
    ctx.scale(k, k);
    var at = rotatePoint(item.x, item.y, item.rot);
    ctx.translate(at.x, at.y);
    if (item.rot && item.rot.a) ctx.rotate(item.rot.a * Math.PI / 180);
  }

  function drawLineCanvas(ctx, item, k) {
    var c = item.color;
    placeOnCanvas(ctx, item, k);
    ctx.translate(-item.x, -item.y);
    ctx.strokeStyle = 'rgba(' + c.r + ',' + c.g + ',' + c.b + ',' + c.a + ')';
    lineShapes(item).forEach(function (shape) {
      ctx.lineWidth = shape.t;
      ctx.beginPath();
      if (shape.wave) {
        ctx.moveTo(shape.wave[0][0], shape.wave[0][1]);
        shape.wave.forEach(function (w) { ctx.quadraticCurveTo(w[2], w[3], w[4], w[5]); });
      } else {
        ctx.setLineDash(shape.dash || []);
        ctx.moveTo(shape.from[0], shape.from[1]);
        ctx.lineTo(shape.to[0], shape.to[1]);
      }
      ctx.stroke();
    });
    ctx.restore();
  }

  // A hairline (a stroke the renderer draws one pixel wide whatever the scale) is a line of
  // width 0 in PDF, the thinnest the device can draw. The SVG converter skips strokes of no
  // width, so hairlines go through it with a width no document uses, turned to 0 on the way.
  var HAIRLINE_MARK = 0.01234;
  var HAIRLINES = '[vector-effect="non-scaling-stroke"]';

  // The SVG converter reads a base64 SVG picture (a metafile redrawn as SVG) byte by byte as
  // Latin-1, which garbles its accented text; percent-encoded, it reads the text as written.
  var SVG_BASE64 = /^data:image\/svg\+xml;base64,/i;

  // `seen`: href -> the href to give instead, or '' (none needed), for the document's pictures.
  function readableSvgPictures(layer, seen) {
    layer.svg.querySelectorAll('image').forEach(function (img) {
      var href = img.getAttribute('href') || img.getAttribute('xlink:href') || '';
      var m = SVG_BASE64.exec(href);
      if (!m) return;
      if (!seen.has(href)) {
        var bytes = null;
        try { bytes = PubCommon.base64ToBytes(href.slice(m[0].length)); } catch (err) { /* left as it is */ }
        var plain = !bytes || !bytes.some(function (b) { return b > 0x7f; });
        seen.set(href, plain ? '' : 'data:image/svg+xml,' + encodeURIComponent(new TextDecoder().decode(bytes)));
      }
      if (!seen.get(href)) return;
      img.setAttribute('href', seen.get(href));
      img.removeAttribute('xlink:href');
    });
  }

  // Metafile pictures drawn by PubPdfVectors: each becomes a form of the PDF, and its image in
  // the layers a one-pixel stand-in, unique to it, that the SVG converter places as it would the
  // picture (an image stretched to its box: the pictures' preserveAspectRatio is none) and that
  // is drawn as the form. `forms`: href -> { key, box, marker } or null (left to the converter);
  // `forms.markers`: marker -> the same.
  function markerGif(n) {
    var note = 'ombrel ' + n;
    var bytes = [0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
      0x21, 0xfe, note.length].concat(Array.from(note, function (c) { return c.charCodeAt(0); }),
      [0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b]);
    return 'data:image/gif;base64,' + btoa(String.fromCharCode.apply(null, bytes));
  }

  function writeForm(doc, key, compiled) {
    var box = compiled.box;
    doc.advancedAPI(function () {
      doc.beginFormObject(box[0], box[1], box[2], box[3], doc.unitMatrix);
      doc.internal.write(compiled.ops);
      doc.endFormObject(key);
    });
  }

  function vectorForm(doc, href, forms) {
    if (forms.has(href)) return forms.get(href);
    var form = null;
    if (globalThis.PubPdfVectors) {
      var compiled = PubPdfVectors.fromDataUrl(href);
      if (compiled) {
        // A picture with nothing to draw is no form (the library would write one without content).
        form = { key: compiled.ops ? 'ombrel-vectors-' + forms.size : null, box: compiled.box, marker: markerGif(forms.size) };
        if (form.key) writeForm(doc, form.key, compiled);
        forms.markers.set(form.marker, form);
      }
    }
    forms.set(href, form);
    return form;
  }

  // Bitmaps (PNG, JPEG) stretched to their box take a stand-in too: the SVG converter read
  // each one from its base64 text three times over and loaded it as an image to learn its
  // size, in every layer it was in. The stand-in is drawn as the picture, read once.
  var BITMAP_URL = /^data:image\/(png|jpeg);base64,/i;

  function bitmapStandIn(href, forms) {
    if (forms.has(href)) return forms.get(href);
    var m = BITMAP_URL.exec(href), entry = null;
    if (m) {
      try {
        entry = {
          bitmap: PubCommon.base64ToBytes(href.slice(m[0].length)), format: m[1].toUpperCase(),
          alias: 'ombrel-bitmap-' + forms.size, marker: markerGif(forms.size),
        };
        forms.markers.set(entry.marker, entry);
      } catch (err) {
        entry = null;   // left to the converter, which says what it makes of it
      }
    }
    forms.set(href, entry);
    return entry;
  }

  function useStandIns(doc, layer, forms) {
    layer.svg.querySelectorAll('image').forEach(function (img) {
      if ((img.getAttribute('preserveAspectRatio') || '').trim() !== 'none') return;
      var href = img.getAttribute('href') || img.getAttribute('xlink:href') || '';
      var form = SVG_BASE64.test(href) ? vectorForm(doc, href, forms) : bitmapStandIn(href, forms);
      if (!form) return;
      img.setAttribute('href', form.marker);
      img.removeAttribute('xlink:href');
    });
  }

  // The stand-in comes back placed on a 1 by 1 box; the form, or the bitmap, is drawn over that
  // box instead.
  function drawStandIns(doc, forms) {
    var addImage = doc.addImage;
    doc.addImage = function (data, format, x, y, w, h) {
      var form = typeof data === 'string' && forms.markers.get(data);
      if (!form) return addImage.apply(doc, arguments);
      if (form.bitmap) return addImage.call(doc, form.bitmap, form.format, x, y, w, h, form.alias);
      if (!form.key) return doc;
      var b = form.box, sx = w / b[2], sy = h / b[3];
      doc.doFormObject(form.key, new doc.Matrix(sx, 0, 0, sy, x - b[0] * sx, y - b[1] * sy));
      return doc;
    };
    return function () { doc.addImage = addImage; };
  }

  // A layer of plain shapes (no pictures, gradients, transparency or hairlines) is written as
  // metafile pictures are: the SVG converter's walk over it cost more than its drawing.
  function drawPlainShapes(doc, layer, page) {
    if (!globalThis.PubPdfVectors) return false;
    var compiled = PubPdfVectors.compileElement(layer.svg);
    if (!compiled) return false;
    doc.internal.write('q\n1 0 0 -1 0 ' + doc.hpf(page.h) + ' cm\n' + compiled.ops + '\nQ');
    return true;
  }

  async function drawShapesPdf(doc, layer, page, pictures, forms) {
    if (drawPlainShapes(doc, layer, page)) return;
    useStandIns(doc, layer, forms);
    readableSvgPictures(layer, pictures);
    var undo = [drawStandIns(doc, forms)];
    var lines = layer.svg.querySelectorAll(HAIRLINES);
    if (lines.length) {
      lines.forEach(function (el) { el.setAttribute('stroke-width', String(HAIRLINE_MARK)); });
      var setLineWidth = doc.setLineWidth;
      doc.setLineWidth = function (w) { return setLineWidth.call(doc, Math.abs(w - HAIRLINE_MARK) < 1e-9 ? 0 : w); };
      undo.push(function () { doc.setLineWidth = setLineWidth; });
    }
    try {
      return await doc.svg(layer.svg, { x: 0, y: 0, width: page.w, height: page.h });
    } finally {
      undo.forEach(function (f) { f(); });
    }
  }

  function orientation(page) {
    return page.w > page.h ? 'l' : 'p';
  }

  async function toPdf(svgs, options) {
    options = options || {};
    var jsPDF = (globalThis.jspdf && globalThis.jspdf.jsPDF) || globalThis.jsPDF;
    var list = Array.from(svgs || []);
    var pages = [];
    for (var i = 0; i < list.length; i++) {
      await ensureFonts(list[i]);
      pages.push(flattenPage(list[i]));
    }
    var first = pages[0] || { w: 612, h: 792 };
    // Streams are compressed afterwards with the browser's zlib when it can (PubPdfStreams).
    var recompress = typeof globalThis.CompressionStream === 'function' && globalThis.PubPdfStreams;
    // Numbers to a hundred-thousandth of a point (those below 1, matrix terms among them, in
    // full): the library's default of sixteen decimals wrote float noise ("595.2740000000000009"),
    // numbers three times as long as they need be, all of it to compress afterwards.
    var doc = new jsPDF({
      unit: 'pt', format: [first.w, first.h], orientation: orientation(first),
      compress: !recompress, putOnlyUsedFonts: true, floatPrecision: 'smart',
    });
    if (options.title) doc.setProperties({ title: String(options.title), creator: 'Ombrel' });
    await splitByFace(pages);
    await addFonts(doc, pages, new Set());
    await shapePieces(doc, pages);
    if (options.pdfa) await PubPdfA.prepare(doc, pages, { title: options.title });
    var shapeSvgs = [];
    pages.forEach(function (p) { p.layers.forEach(function (l) { if (l.svg) shapeSvgs.push(l.svg); }); });
    var release = globalThis.PubPdfPictures ? await PubPdfPictures.prepare(shapeSvgs) : null;
    var pictures = new Map();
    var forms = new Map();
    forms.markers = new Map();
    try {
      for (var n = 0; n < pages.length; n++) {
        var page = pages[n];
        if (n > 0) doc.addPage([page.w, page.h], orientation(page));
        for (var j = 0; j < page.layers.length; j++) {
          var layer = page.layers[j];
          if (layer.type === 'shapes') await drawShapesPdf(doc, layer, page, pictures, forms);
          else drawTextPdf(doc, page.text[layer.index] || []);
        }
        if (typeof options.onProgress === 'function') options.onProgress(n + 1, pages.length);
      }
      nameSubsets(doc);
      if (!recompress) return doc.output('blob');
      var bytes = await PubPdfStreams.compress(new Uint8Array(doc.output('arraybuffer')));
      return new Blob([bytes], { type: 'application/pdf' });
    } finally {
      if (release) release();
    }
  }

  // ---------------------------------------------------------------- PNG

  function svgToImage(svg) {
    var xml = new XMLSerializer().serializeToString(svg);
    var url = URL.createObjectURL(new Blob([xml], { type: 'image/svg+xml' }));
    return new Promise(function (resolve, reject) {
      var img = new Image();
      img.onload = function () { URL.revokeObjectURL(url); resolve(img); };
      img.onerror = function () { URL.revokeObjectURL(url); reject(new Error('image')); };
      img.src = url;
    });
  }

  function drawTextCanvas(ctx, runs, k) {
    runs.forEach(function (run) {
      if (run.line) {
        drawLineCanvas(ctx, run, k);
        return;
      }
      (run.shadows || []).forEach(function (sh) {
        drawRunCanvas(ctx, Object.assign({}, run, { x: run.x + sh.dx, y: run.y + sh.dy, color: sh.color, outline: false }), k);
      });
      drawRunCanvas(ctx, run, k);
    });
  }

  function drawRunCanvas(ctx, run, k) {
    var c = run.color;
    placeOnCanvas(ctx, run, k);
    // The whole stack, so that the canvas takes the script faces where the screen does; in the
    // direction of the word's first letter (its paragraph's for a word without letters), from
    // the run's left end.
    ctx.font = (run.style.indexOf('I') >= 0 ? 'italic ' : '') + (run.style.indexOf('B') >= 0 ? 'bold ' : '') +
      run.size + 'px ' + PubFonts.fontStack(run.fam);
    ctx.direction = wordDirection(run);
    ctx.textAlign = 'left';
    var natural = ctx.measureText(run.text).width;
    var ratio = natural > 0 ? run.w / natural : 0;
    if (ratio > 0.5 && ratio < 2) ctx.scale(ratio, 1);
    var color = 'rgba(' + c.r + ',' + c.g + ',' + c.b + ',' + c.a + ')';
    if (run.outline) {
      ctx.strokeStyle = color;
      ctx.lineWidth = 0.04 * run.size;
      ctx.strokeText(run.text, 0, 0);
    } else {
      ctx.fillStyle = color;
      ctx.fillText(run.text, 0, 0);
    }
    ctx.restore();
  }

  async function toPng(svg, options) {
    options = options || {};
    await ensureFonts(svg);
    var page = flattenPage(svg);
    var dpi = Number(options.dpi) > 0 ? Number(options.dpi) : 150;
    var k = dpi / 72;
    var canvas = document.createElement('canvas');
    canvas.width = Math.round(page.w * k);
    canvas.height = Math.round(page.h * k);
    var ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    for (var i = 0; i < page.layers.length; i++) {
      var layer = page.layers[i];
      if (layer.type === 'shapes') {
        // Drawn at the canvas's own size, so that a hairline is one pixel of the image.
        layer.svg.setAttribute('width', String(canvas.width));
        layer.svg.setAttribute('height', String(canvas.height));
        ctx.drawImage(await svgToImage(layer.svg), 0, 0, canvas.width, canvas.height);
      }
      else drawTextCanvas(ctx, page.text[layer.index] || [], k);
    }
    return new Promise(function (resolve, reject) {
      canvas.toBlob(function (blob) {
        canvas.width = canvas.height = 0;
        if (blob) resolve(blob); else reject(new Error('image'));
      }, 'image/png');
    });
  }

  return {
    HELD_HREF: HELD_HREF,
    FAMILIES: FAMILIES,
    LEAVES: LEAVES,
    JS_STYLE: JS_STYLE,
    toPdf: toPdf,
    setFontBase: setFontBase,
    toPng: toPng,
    flattenPage: flattenPage,
    fontKey: fontKey,
    metrics: metrics,
    ensureFonts: ensureFonts,
    parseColor: parseColor,
    transformText: transformText,
    parseShadows: parseShadows,
    frameLines: frameLines,
    parseRotate: parseRotate,
    extractText: extractText,
    buildLayers: buildLayers,
    rotatePoint: rotatePoint,
    loadFontB64: loadFontB64,
    addFonts: addFonts,
    drawTextPdf: drawTextPdf,
    svgToImage: svgToImage,
  };
})();
