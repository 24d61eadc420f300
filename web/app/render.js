/*
 * PubRender: turns a document's operation stream into one SVG document per page, and lays out
 * the text frames of the live pages (linked stories, shrink to fit).
 *
 * Pages are assembled as text: shapes, fills and pictures become SVG elements in points, and
 * each text frame becomes HTML inside a foreignObject, so the browser itself breaks the lines
 * with the embedded font families declared by fonts.css. Inside a frame one CSS pixel is one
 * page point.
 */
(function (root, factory) {
  'use strict';
  const api = factory();
  if (typeof module === 'object' && module && module.exports) module.exports = api;
  if (root) root.PubRender = api;
})(typeof globalThis !== 'undefined' ? globalThis : this, function () {
  'use strict';

  const SVG_NS = 'http://www.w3.org/2000/svg';
  const XLINK_NS = 'http://www.w3.org/1999/xlink';
  const XHTML_NS = 'http://www.w3.org/1999/xhtml';

  // ---------------------------------------------------------------------------------------
  // Reading values. Every stream value is text; absent or unreadable ones take a default.

  const LENGTH_RE = /^-?[0-9.]+(in|pt|%)?$/;

  // A length in points: inches (or no unit) times 72, points as they are, percentages default.
  function pt(value, def = 0) {
    if (value === undefined || value === null) return def;
    const text = String(value).trim();
    const m = LENGTH_RE.exec(text);
    if (!m || m[1] === '%') return def;
    const n = parseFloat(text);
    if (!Number.isFinite(n)) return def;
    return m[1] === 'pt' ? n : n * 72;
  }

  // The leading number of a value; zero or nothing readable gives the default.
  function num(value, def = 0) {
    if (value === undefined || value === null) return def;
    const n = parseFloat(String(value));
    return n ? n : def;
  }

  function isPct(value) {
    return typeof value === 'string' && value.trim().endsWith('%');
  }

  // A fraction: a percentage divided by 100, anything else as it is.
  function fraction(value, def) {
    const n = num(value, def);
    return isPct(value) ? n / 100 : n;
  }

  // Nearest 1/1000, halves upward, in the shortest decimal form. The intermediate product is
  // cleaned first so that 0.0005 * 1000 lands on the half it means.
  function r(n) {
    const v = Math.round(Number((n * 1000).toPrecision(12))) / 1000;
    return Object.is(v, -0) ? '0' : String(v);
  }

  function esc(value) {
    return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;')
      .replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  function given(value) {
    return value !== undefined && value !== null;
  }

  // ---------------------------------------------------------------------------------------
  // Fonts: every document font is drawn in one of eight embedded families.

  const FAM_CSS = {
    sans: 'sans-serif', serif: 'serif', mono: 'monospace', carlito: 'sans-serif',
    caladea: 'serif', gelasio: 'serif', garamond: 'serif', comic: 'sans-serif',
  };

  const FONT_RULES = [
    { re: /calibri|candara|corbel/i, fam: 'carlito' },
    { re: /cambria/i, fam: 'caladea' },
    { re: /georgia|constantia/i, fam: 'gelasio' },
    { re: /garamond|goudy|perpetua|sabon|minion|calisto|centaur|jenson/i, fam: 'garamond' },
    { re: /courier|consolas|lucida console|mono|typewriter|ocr/i, fam: 'mono' },
    { re: /comic|segoe print|kristen|desyrel|chalk|marker|junebug|bradley/i, fam: 'comic' },
    {
      re: /times|book antiqua|bookman|palatino|century schoolbook|baskerville|bodoni|caslon|rockwell|elephant|sylfaen|cooper|algerian|serif|roman|antiqua|didot|clarendon|cheltenham|imprint|modern no/i,
      fam: 'serif',
    },
    {
      re: /script|brush|vivaldi|kunstler|edwardian|mistral|freestyle|handwriting|harlow|blackadder|gabriola|chancery|lucida calligraphy|rage|palace|vladimir/i,
      fam: 'garamond', italic: true,
    },
  ];
  const BOLD_RE = /black|heavy|bold|demi|extra ?b|ultra/i;
  const ITALIC_RE = /italic|oblique/i;

  const fontCache = new Map();

  function fontInfo(name) {
    if (!name) return { fam: 'sans' };
    const key = String(name);
    const cached = fontCache.get(key);
    if (cached) return cached;
    const info = { fam: 'sans' };
    const rule = FONT_RULES.find((x) => x.re.test(key));
    if (rule) {
      info.fam = rule.fam;
      info.italic = rule.italic === true;
    }
    if (BOLD_RE.test(key)) info.bold = true;
    if (ITALIC_RE.test(key)) info.italic = true;
    Object.freeze(info);
    fontCache.set(key, info);
    return info;
  }

  function fontStack(fam) {
    return "'om-" + fam + "', " + (FAM_CSS[fam] || 'sans-serif');
  }

  const WINGDINGS = new Map([
    [0x28, '\u260E'], [0x2A, '\u2709'], [0x3F, '\u270D'], [0x46, '\u261E'], [0x4A, '\u263A'],
    [0x4C, '\u2639'], [0x6C, '\u25CF'], [0x6E, '\u25A0'], [0x6F, '\u25A1'], [0x70, '\u25A0'],
    [0x71, '\u25A1'], [0x75, '\u25C6'], [0x76, '\u2756'], [0x9F, '\u2022'], [0xA7, '\u25AA'],
    [0xA8, '\u25FB'], [0xAB, '\u2605'], [0xD8, '\u27A2'], [0xE0, '\u2192'], [0xE8, '\u2794'],
    [0xFB, '\u2716'], [0xFC, '\u2714'],
  ]);
  const SYMBOL = new Map([
    [0x2D, '\u2212'], [0xA7, '\u2663'], [0xA8, '\u2666'], [0xA9, '\u2665'], [0xAA, '\u2660'],
    [0xAE, '\u2192'], [0xB0, '\u00B0'], [0xB4, '\u00D7'], [0xB7, '\u2022'], [0xD8, '\u00AC'],
  ]);

  // Symbol fonts put pictograms on ordinary letter codes (or on private-use copies of them);
  // the embedded families have no such faces, so the pictograms become real characters.
  function mapSymbolChars(text, fontName) {
    const name = String(fontName || '');
    const wing = /wingdings|webdings/i.test(name);
    const sym = name.toLowerCase() === 'symbol';
    const re = wing || sym ? /[\u0020-\u00ff\uf020-\uf0ff]/g : /[\uf020-\uf0ff]/g;
    const table = sym ? SYMBOL : WINGDINGS;
    return text.replace(re, (ch) => {
      const code = ch.charCodeAt(0);
      const privateUse = code >= 0xF020;
      const found = table.get(privateUse ? code - 0xF000 : code);
      if (found) return found;
      return privateUse ? '\u2022' : ch;
    });
  }

  // ---------------------------------------------------------------------------------------
  // Pictures. A metafile is redrawn once and kept, since that is the expensive step; only the
  // latest METAFILES_KEPT are, and other pictures not at all: a folder conversion renders
  // document after document in one page, and keeping every picture would grow without end.

  const METAFILES_KEPT = 100;
  const metafileCache = new Map();

  function imageUrl(mime, data) {
    if (!data) return null;
    const b64 = String(data);
    const type = mime ? String(mime) : 'image/png';
    if (!/wmf|emf/.test(type)) return 'data:' + type + ';base64,' + b64;
    const key = type + ':' + b64.length + ':' + b64.slice(0, 64) + b64.slice(-64);
    if (metafileCache.has(key)) return metafileCache.get(key);
    const url = metafileToDataUrl(type, b64);
    if (metafileCache.size >= METAFILES_KEPT) metafileCache.delete(metafileCache.keys().next().value);
    metafileCache.set(key, url);
    return url;
  }

  function base64ToBytes(b64) {
    if (typeof atob === 'function') {
      const bin = atob(b64);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      return bytes;
    }
    return new Uint8Array(Buffer.from(b64, 'base64'));
  }

  function utf8ToBase64(text) {
    if (typeof btoa !== 'function') return Buffer.from(text, 'utf8').toString('base64');
    const bytes = new TextEncoder().encode(text);
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(bin);
  }

  // Browsers cannot draw WMF or EMF: rtf.js redraws them as SVG over a 1000 by 1000 box.
  function metafileToDataUrl(mime, b64) {
    try {
      const bytes = base64ToBytes(b64);
      const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
      const g = typeof globalThis !== 'undefined' ? globalThis : {};
      let svg;
      if (/wmf/.test(mime) && g.WMFJS) {
        svg = new g.WMFJS.Renderer(buffer).render({
          width: '1000px', height: '1000px', xExt: 1000, yExt: 1000, mapMode: 8,
        });
      } else if (/emf/.test(mime) && g.EMFJS) {
        svg = new g.EMFJS.Renderer(buffer).render({
          width: '1000px', height: '1000px', wExt: 1000, hExt: 1000, xExt: 1000, yExt: 1000,
          mapMode: 8,
        });
      } else {
        return null;
      }
      svg.setAttribute('xmlns', SVG_NS);
      const text = new XMLSerializer().serializeToString(svg);
      return 'data:image/svg+xml;base64,' + utf8ToBase64(text);
    } catch (err) {
      console.warn('metafile conversion failed', err);
      return null;
    }
  }

  // ---------------------------------------------------------------------------------------
  // Strokes, fills and shadows, all from the current style.

  function strokeAttrs(style) {
    const kind = style['draw:stroke'];
    if (!kind || kind === 'none') return ' stroke="none"';
    let out = ' stroke="' + esc(style['svg:stroke-color'] || '#000000') + '"';
    out += ' stroke-width="' + r(Math.max(0.25, pt(style['svg:stroke-width'], 0.75))) + '"';
    if (given(style['svg:stroke-opacity'])) {
      out += ' stroke-opacity="' + r(fraction(style['svg:stroke-opacity'], 100)) + '"';
    }
    if (given(style['svg:stroke-linecap'])) {
      out += ' stroke-linecap="' + esc(style['svg:stroke-linecap']) + '"';
    }
    if (given(style['svg:stroke-linejoin'])) {
      out += ' stroke-linejoin="' + esc(style['svg:stroke-linejoin']) + '"';
    }
    if (kind === 'dash') {
      const w = pt(style['svg:stroke-width'], 1);
      out += ' stroke-dasharray="' + r(dashLength(style['draw:dots1-length'], 3 * w)) + ' '
        + r(dashLength(style['draw:distance'], 2 * w)) + '"';
    }
    return out;
  }

  function dashLength(value, fallback) {
    if (!given(value) || isPct(value)) return fallback;
    const n = pt(value, 0);
    return n ? n : fallback;
  }

  function fillAttrs(style, page, state) {
    const kind = style['draw:fill'];
    if (!kind || kind === 'none') return ' fill="none"';
    // A zero opacity reads as no opacity at all: the fill is drawn opaque.
    const alpha = isPct(style['draw:opacity']) ? num(style['draw:opacity'], 0) : 0;
    const opacity = alpha ? ' fill-opacity="' + r(alpha / 100) + '"' : '';
    const rule = given(style['svg:fill-rule']) ? ' fill-rule="' + esc(style['svg:fill-rule']) + '"' : '';
    if (kind === 'solid') {
      return ' fill="' + esc(style['draw:fill-color'] || '#ffffff') + '"' + opacity + rule;
    }
    if (kind === 'gradient') {
      return ' fill="url(#' + gradientDef(style, page, state) + ')"' + opacity + rule;
    }
    if (kind === 'bitmap') {
      const id = patternDef(style, page, state);
      return id ? ' fill="url(#' + id + ')"' + opacity : ' fill="none"';
    }
    return ' fill="' + esc(style['draw:fill-color'] || 'none') + '"';
  }

  function gradientDef(style, page, state) {
    const id = 'g' + (++state.ids);
    const list = Array.isArray(style['svg:linearGradient']) && style['svg:linearGradient'].length
      ? style['svg:linearGradient'] : style['svg:radialGradient'];
    let stops = '';
    if (Array.isArray(list) && list.length) {
      for (const s of list) {
        const stop = s || {};
        const op = isPct(stop['svg:stop-opacity']) ? num(stop['svg:stop-opacity'], 100) / 100 : 1;
        stops += '<stop offset="' + r(fraction(stop['svg:offset'], 0)) + '" stop-color="'
          + esc(stop['svg:stop-color'] || '#000') + '" stop-opacity="' + r(op) + '"/>';
      }
    } else {
      stops = '<stop offset="0" stop-color="'
        + esc(style['draw:start-color'] || style['draw:fill-color'] || '#fff') + '"/>'
        + '<stop offset="1" stop-color="' + esc(style['draw:end-color'] || '#000') + '"/>';
    }
    if (style['draw:style'] === 'radial' || Array.isArray(style['svg:radialGradient'])) {
      page.defs.push('<radialGradient id="' + id + '">' + stops + '</radialGradient>');
    } else {
      const angle = num(style['draw:angle'], 0);
      page.defs.push('<linearGradient id="' + id + '" gradientTransform="rotate(' + r(90 - angle)
        + ' .5 .5)">' + stops + '</linearGradient>');
    }
    return id;
  }

  // One pattern per distinct picture and tiling on a page, however many shapes it fills.
  function patternDef(style, page, state) {
    const url = imageUrl(style['librevenge:mime-type'], style['draw:fill-image']);
    if (!url) return null;
    const tiled = style['style:repeat'] === 'repeat';
    const tw = pt(style['draw:fill-image-width'], 36);
    const th = pt(style['draw:fill-image-height'], 36);
    const key = (tiled ? 'r' + r(tw) + 'x' + r(th) + ':' : 's:') + url.length + url.slice(-48);
    const known = page.patterns.get(key);
    if (known) return known;
    const id = 'p' + (++state.ids);
    page.patterns.set(key, id);
    if (tiled) {
      page.defs.push('<pattern id="' + id + '" patternUnits="userSpaceOnUse" width="' + r(tw)
        + '" height="' + r(th) + '"><image href="' + url + '" width="' + r(tw) + '" height="'
        + r(th) + '" preserveAspectRatio="none"/></pattern>');
    } else {
      page.defs.push('<pattern id="' + id + '" patternUnits="objectBoundingBox" '
        + 'patternContentUnits="objectBoundingBox" width="1" height="1"><image href="' + url
        + '" width="1" height="1" preserveAspectRatio="none"/></pattern>');
    }
    return id;
  }

  // A shape's markup, preceded by its shadow copy when the style asks for one.
  function withShadow(markup, style) {
    if (style['draw:shadow'] !== 'visible') return markup;
    const color = esc(style['draw:shadow-color'] || '#808080');
    const dx = pt(style['draw:shadow-offset-x'], 2);
    const dy = pt(style['draw:shadow-offset-y'], 2);
    const op = fraction(style['draw:shadow-opacity'], 1);
    const copy = markup.replace(/ fill="[^"]*"/, ' fill="' + color + '"')
      .replace(/ stroke="[^"]*"/, ' stroke="' + color + '"');
    return '<g transform="translate(' + r(dx) + ' ' + r(dy) + ')" opacity="' + r(op) + '">'
      + copy + '</g>' + markup;
  }

  // ---------------------------------------------------------------------------------------
  // Shapes.

  function pointList(props) {
    const list = props['svg:points'];
    if (!Array.isArray(list)) return [];
    return list.map((p) => [pt((p || {})['svg:x']), pt((p || {})['svg:y'])]);
  }

  const PATH_ARGS = {
    M: ['svg:x', 'svg:y'], L: ['svg:x', 'svg:y'], H: ['svg:x'], V: ['svg:y'],
    C: ['svg:x1', 'svg:y1', 'svg:x2', 'svg:y2', 'svg:x', 'svg:y'],
    S: ['svg:x2', 'svg:y2', 'svg:x', 'svg:y'], Q: ['svg:x1', 'svg:y1', 'svg:x', 'svg:y'],
    T: ['svg:x', 'svg:y'], Z: [],
  };

  function arcFlag(value) {
    return value === 'true' || value === '1' || value === true || value === 1 ? 1 : 0;
  }

  function pathData(props) {
    const list = props['svg:d'];
    if (!Array.isArray(list)) return '';
    const parts = [];
    for (const item of list) {
      const seg = item || {};
      const action = seg['librevenge:path-action'];
      if (action === 'A') {
        parts.push('A' + [r(pt(seg['svg:rx'])), r(pt(seg['svg:ry'])),
          String(num(seg['librevenge:rotate'], 0)), arcFlag(seg['librevenge:large-arc']),
          arcFlag(seg['librevenge:sweep']), r(pt(seg['svg:x'])), r(pt(seg['svg:y']))].join(' '));
      } else if (Object.prototype.hasOwnProperty.call(PATH_ARGS, action)) {
        parts.push(action + PATH_ARGS[action].map((k) => r(pt(seg[k]))).join(' '));
      }
    }
    return parts.join(' ');
  }

  function rotation(angle, cx, cy) {
    return ' transform="rotate(' + String(-angle) + ' ' + r(cx) + ' ' + r(cy) + ')"';
  }

  function drawRectangle(props, page, state) {
    const x = pt(props['svg:x']), y = pt(props['svg:y']);
    const w = pt(props['svg:width']), h = pt(props['svg:height']);
    const markup = '<rect x="' + r(x) + '" y="' + r(y) + '" width="' + r(w) + '" height="' + r(h)
      + '" rx="' + r(pt(props['svg:rx'])) + '" ry="' + r(pt(props['svg:ry'])) + '"'
      + fillAttrs(state.style, page, state) + strokeAttrs(state.style) + '/>';
    page.body.push(withShadow(markup, state.style));
  }

  function drawEllipse(props, page, state) {
    const cx = pt(props['svg:cx']), cy = pt(props['svg:cy']);
    const angle = num(props['librevenge:rotate'], 0);
    const markup = '<ellipse cx="' + r(cx) + '" cy="' + r(cy) + '" rx="' + r(pt(props['svg:rx']))
      + '" ry="' + r(pt(props['svg:ry'])) + '"' + (angle ? rotation(angle, cx, cy) : '')
      + fillAttrs(state.style, page, state) + strokeAttrs(state.style) + '/>';
    page.body.push(withShadow(markup, state.style));
  }

  function drawPoly(props, page, state, closedOp) {
    const points = pointList(props);
    if (!points.length) return;
    const text = points.map((p) => r(p[0]) + ',' + r(p[1])).join(' ');
    let markup;
    if (closedOp && points.length > 2) {
      markup = '<polygon points="' + text + '"' + fillAttrs(state.style, page, state)
        + strokeAttrs(state.style) + '/>';
      if (state.style['draw:fill'] === 'bitmap') {
        const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
        const x = Math.min(...xs), y = Math.min(...ys);
        page.obstacles.push({ x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y,
          z: page.body.length, kind: 'image' });
      }
    } else {
      markup = '<polyline points="' + text + '" fill="none"' + strokeAttrs(state.style) + '/>';
    }
    page.body.push(withShadow(markup, state.style));
  }

  function drawPath(props, page, state) {
    const d = pathData(props);
    if (!d) return;
    const markup = '<path d="' + d + '"' + fillAttrs(state.style, page, state)
      + strokeAttrs(state.style) + '/>';
    page.body.push(withShadow(markup, state.style));
  }

  function drawGraphicObject(props, page) {
    const url = imageUrl(props['librevenge:mime-type'], props['office:binary-data']);
    if (!url) return;
    const x = pt(props['svg:x']), y = pt(props['svg:y']);
    const w = pt(props['svg:width']), h = pt(props['svg:height']);
    page.obstacles.push({ x, y, w, h, z: page.body.length, kind: 'image' });
    const angle = num(props['librevenge:rotate'], 0);
    page.body.push('<image x="' + r(x) + '" y="' + r(y) + '" width="' + r(w) + '" height="' + r(h)
      + '" preserveAspectRatio="none" href="' + url + '"'
      + (angle ? rotation(angle, x + w / 2, y + h / 2) : '') + '/>');
  }

  // ---------------------------------------------------------------------------------------
  // Text frames: the story as HTML, with CSS from the spans and paragraphs.

  function spanCss(props) {
    const out = [];
    const name = props['style:font-name'];
    const info = fontInfo(name);
    if (given(name)) out.push('font-family:' + esc(fontStack(info.fam)));
    if (given(props['fo:font-size'])) out.push('font-size:' + r(pt(props['fo:font-size'], 10)) + 'px');
    if (given(props['fo:color'])) out.push('color:' + esc(props['fo:color']));
    if (info.bold) out.push('font-weight:bold');
    else if (given(props['fo:font-weight'])) out.push('font-weight:' + esc(props['fo:font-weight']));
    if (info.italic) out.push('font-style:italic');
    else if (given(props['fo:font-style'])) out.push('font-style:' + esc(props['fo:font-style']));
    if (given(props['fo:font-variant'])) out.push('font-variant:' + esc(props['fo:font-variant']));
    if (given(props['fo:text-transform'])) out.push('text-transform:' + esc(props['fo:text-transform']));
    if (given(props['fo:letter-spacing'])) {
      out.push('letter-spacing:' + r(pt(props['fo:letter-spacing'])) + 'px');
    }
    if (given(props['fo:text-shadow']) && props['fo:text-shadow'] !== 'none') {
      out.push('text-shadow:1px 1px 0 rgba(0,0,0,.35)');
    }
    if (String(props['style:text-outline']) === 'true') {
      out.push('-webkit-text-stroke:.4px ' + esc(props['fo:color'] || '#000000'), 'color:transparent');
    }
    const lines = [];
    const under = props['style:text-underline-type'];
    const through = props['style:text-line-through-type'];
    if (given(under) && under !== 'none') lines.push('underline');
    if (given(through) && through !== 'none') lines.push('line-through');
    if (lines.length) out.push('text-decoration:' + lines.join(' '));
    const position = props['style:text-position'];
    if (given(position)) {
      const text = String(position);
      const n = parseFloat(text);
      if (text.startsWith('super') || (/^[0-9]/.test(text) && n > 0)) {
        out.push('vertical-align:super;font-size:smaller');
      } else if (text.startsWith('sub') || n < 0) {
        out.push('vertical-align:sub;font-size:smaller');
      }
    }
    const scale = props['fo:text-scale'];
    if (isPct(scale) && num(scale, 100) !== 100) {
      out.push('display:inline-block;transform:scaleX(' + r(num(scale, 100) / 100)
        + ');transform-origin:left');
    }
    return out.join(';');
  }

  const LINE_HEIGHT = 1.17;

  function paraCss(props) {
    const out = [];
    const align = props['fo:text-align'];
    if (given(align)) {
      out.push('text-align:' + (align === 'end' ? 'right' : align === 'start' ? 'left' : esc(align)));
    }
    for (const side of ['top', 'bottom', 'left', 'right']) {
      const v = props['fo:margin-' + side];
      if (given(v)) out.push('margin-' + side + ':' + r(pt(v)) + 'px');
    }
    if (given(props['fo:text-indent'])) out.push('text-indent:' + r(pt(props['fo:text-indent'])) + 'px');
    const lh = props['fo:line-height'];
    if (given(lh)) {
      out.push(isPct(lh)
        ? 'line-height:' + String(Number((num(lh, 100) / 100 * LINE_HEIGHT).toPrecision(12)))
        : 'line-height:' + r(pt(lh)) + 'px');
    }
    if (given(props['fo:background-color'])) out.push('background:' + esc(props['fo:background-color']));
    return out.join(';');
  }

  const WRAP_MARK = '<!--pub-wrap-->';
  const CHAIN_MIN = 40;

  function startTextObject(props) {
    return {
      x: pt(props['svg:x']), y: pt(props['svg:y']),
      w: pt(props['svg:width']), h: pt(props['svg:height']),
      rotate: num(props['librevenge:rotate'], 0),
      pad: ['top', 'right', 'bottom', 'left'].map((s) => Number(r(pt(props['fo:padding-' + s], 3.6)))),
      valign: props['draw:textarea-vertical-align'] || 'top',
      columns: Math.max(1, Math.floor(num(props['fo:column-count'], 1))) || 1,
      gap: pt(props['fo:column-gap'], 9),
      story: '',
      paraOpen: false,
    };
  }

  function append(tb, markup) {
    if (!tb.paraOpen) {
      tb.story += '<p style="margin:0">';
      tb.paraOpen = true;
    }
    tb.story += markup;
  }

  function closePara(tb) {
    if (tb.paraOpen) {
      tb.story += '</p>';
      tb.paraOpen = false;
    }
  }

  const JUSTIFY = { top: 'flex-start', middle: 'center', bottom: 'flex-end' };

  // The foreignObject of a frame. A turned frame turns about its own centre, or about the
  // centre (cx, cy) that its builder names (a table cell turns with its table).
  function frameMarkup(tb, chainAttrs, wrapMark) {
    const [padTop, padRight, padBottom, padLeft] = tb.pad;
    const cx = tb.cx === undefined ? tb.x + tb.w / 2 : tb.cx;
    const cy = tb.cy === undefined ? tb.y + tb.h / 2 : tb.cy;
    let markup = '<foreignObject x="' + r(tb.x) + '" y="' + r(tb.y) + '" width="' + r(tb.w)
      + '" height="' + r(tb.h) + '"' + (tb.rotate ? rotation(tb.rotate, cx, cy) : '') + '>';
    markup += '<div xmlns="' + XHTML_NS + '" style="box-sizing:border-box;width:' + r(tb.w)
      + 'px;height:' + r(tb.h) + 'px;padding:' + padTop + 'px ' + padRight + 'px ' + padBottom
      + 'px ' + padLeft + 'px;display:flex;flex-direction:column;justify-content:'
      + (JUSTIFY[tb.valign] || 'flex-start') + ';overflow:hidden;font-family:' + fontStack('sans')
      + ';font-size:10px;line-height:' + LINE_HEIGHT
      + ';white-space:pre-wrap;overflow-wrap:break-word;tab-size:36px;font-kerning:normal">';
    const columns = tb.columns > 1
      ? 'column-count:' + tb.columns + ';column-gap:' + r(tb.gap) + 'px;column-fill:auto;height:100%;'
      : '';
    return markup + '<div class="pub-tf"' + chainAttrs + ' style="' + columns + '">'
      + (wrapMark ? WRAP_MARK : '') + tb.story + '</div></div></foreignObject>';
  }

  function visibleText(story) {
    return story.replace(/<[^>]*>/g, '').trim() !== '';
  }

  // page is null when the frame ends outside a page; its markup then goes to the scratch body
  // that the next page start empties.
  function endTextObject(tb, page, state, sink) {
    closePara(tb);
    const story = tb.story;
    let chainAttrs = '';
    if (page && story.length > CHAIN_MIN) {
      let chain = page.chains.get(story);
      if (!chain) {
        chain = { id: 'c' + (++state.ids), count: 0 };
        page.chains.set(story, chain);
      }
      chainAttrs = ' data-chain="' + chain.id + '" data-chain-i="' + chain.count + '"';
      chain.count++;
    }
    // Only unrotated frames on a page get wrap floats, put in place of the mark at the page end.
    const wraps = Boolean(page) && !tb.rotate;
    const markup = frameMarkup(tb, chainAttrs, wraps);
    if (page) {
      const z = page.body.length;
      if (wraps) page.frames.push({ x: tb.x, y: tb.y, w: tb.w, h: tb.h, pad: tb.pad, z });
      if (visibleText(story)) page.obstacles.push({ x: tb.x, y: tb.y, w: tb.w, h: tb.h, z, kind: 'text' });
    }
    sink.body.push(markup);
  }

  // ---------------------------------------------------------------------------------------
  // Tables. Each cell becomes a text frame of its own, placed from the column widths and row
  // heights once the whole table is known (a merged cell needs the heights of later rows).
  // Cells are never linked, never wrap and are no obstacles.

  function startTableObject(props) {
    const cols = Array.isArray(props['librevenge:table-columns'])
      ? props['librevenge:table-columns'].map((c) => pt((c || {})['style:column-width'])) : [];
    return {
      x: pt(props['svg:x']), y: pt(props['svg:y']),
      w: pt(props['svg:width']), h: pt(props['svg:height']),
      rotate: num(props['librevenge:rotate'], 0),
      cols, rows: [], cells: [], row: -1, col: 0,
    };
  }

  function wholeNumber(value, def) {
    const n = parseInt(String(value === undefined || value === null ? '' : value), 10);
    return Number.isFinite(n) && n >= 0 ? n : def;
  }

  function openTableCell(table, props) {
    // Publisher's cells keep 0.04 in of margin on every side.
    const margin = '0.04in';
    const cell = startTextObject({
      'fo:padding-top': margin, 'fo:padding-right': margin, 'fo:padding-bottom': margin, 'fo:padding-left': margin,
    });
    cell.row = Math.max(0, table.row);
    cell.col = wholeNumber(props['librevenge:column'], table.col);
    cell.colSpan = Math.max(1, wholeNumber(props['table:number-columns-spanned'], 1));
    cell.rowSpan = Math.max(1, wholeNumber(props['table:number-rows-spanned'], 1));
    table.col = cell.col + cell.colSpan;
    return cell;
  }

  function endTableObject(table, sink) {
    let rows = table.rows.slice();
    const known = rows.reduce((a, b) => a + b, 0);
    // Without row heights the rows share the table's height.
    if (!known && rows.length) rows = rows.map(() => table.h / rows.length);
    const cols = table.cols.length ? table.cols : [table.w];
    const sum = (list, from, to) => list.slice(from, to).reduce((a, b) => a + b, 0);
    for (const cell of table.cells) {
      cell.x = table.x + sum(cols, 0, cell.col);
      cell.y = table.y + sum(rows, 0, cell.row);
      cell.w = sum(cols, cell.col, cell.col + cell.colSpan);
      cell.h = sum(rows, cell.row, cell.row + cell.rowSpan);
      if (cell.w <= 0 || cell.h <= 0 || !visibleText(cell.story)) continue;
      cell.rotate = table.rotate;
      cell.cx = table.x + table.w / 2;
      cell.cy = table.y + table.h / 2;
      sink.body.push(frameMarkup(cell, '', false));
    }
  }

  // ---------------------------------------------------------------------------------------
  // Wrap floats: text keeps clear of pictures and frames drawn above its frame.

  const GAP = 4;

  function wrapFloats(frame, obstacles) {
    const cx = frame.x + frame.pad[3], cy = frame.y + frame.pad[0];
    const cw = frame.w - frame.pad[1] - frame.pad[3];
    const ch = frame.h - frame.pad[0] - frame.pad[2];
    const boxes = [];
    for (const o of obstacles) {
      if (o.z <= frame.z) continue;
      const x0 = Math.max(o.x - GAP, cx), x1 = Math.min(o.x + o.w + GAP, cx + cw);
      const y0 = Math.max(o.y - GAP, cy), y1 = Math.min(o.y + o.h + GAP, cy + ch);
      if (x1 - x0 < 2 || y1 - y0 < 2) continue;
      if ((x1 - x0) * (y1 - y0) > 0.6 * cw * ch) continue;
      boxes.push({ x0: x0 - cx, x1: x1 - cx, y0: y0 - cy, y1: y1 - cy });
    }
    if (!boxes.length) return '';
    boxes.sort((a, b) => a.y0 - b.y0);
    const cursor = { left: 0, right: 0 };
    let lastTop = 0;
    let out = '';
    for (const b of boxes) {
      const full = b.x1 - b.x0 > 0.7 * cw;
      const side = full || b.x0 < cw - b.x1 ? 'left' : 'right';
      const width = full ? cw : side === 'left' ? b.x1 : cw - b.x0;
      const start = Math.max(cursor[side], lastTop);
      const top = Math.max(b.y0, start);
      lastTop = top;
      if (top - start > 0.5) {
        out += '<div class="pub-wrap" style="float:' + side + ';clear:' + side
          + ';width:0;height:' + r(top - start) + 'px"></div>';
      }
      out += '<div class="pub-wrap" style="float:' + side + ';clear:' + side + ';width:' + r(width)
        + 'px;height:' + r(b.y1 - top) + 'px"></div>';
      cursor[side] = b.y1;
      if (full) cursor.right = Math.max(cursor.right, b.y1);
    }
    return out;
  }

  function applyWrap(page) {
    for (const frame of page.frames) {
      page.body[frame.z] = page.body[frame.z].replace(WRAP_MARK, wrapFloats(frame, page.obstacles));
    }
  }

  // ---------------------------------------------------------------------------------------
  // The stream, operation by operation.

  function newPage(props) {
    return {
      width: pt(props['svg:width'], 612), height: pt(props['svg:height'], 792),
      chains: new Map(), frames: [], obstacles: [], defs: [], body: [], patterns: new Map(),
    };
  }

  function pageSvg(page) {
    const w = r(page.width), h = r(page.height);
    return '<svg xmlns="' + SVG_NS + '" xmlns:xlink="' + XLINK_NS + '" width="' + w + 'pt" height="'
      + h + 'pt" viewBox="0 0 ' + w + ' ' + h + '">\n<defs>' + page.defs.join('') + '</defs>\n'
      + '<rect width="100%" height="100%" fill="#ffffff"/>\n' + page.body.join('\n') + '\n</svg>';
  }

  function cleanText(text) {
    return String(text).replace(/[\r\n]+$/, '').replace(/\r/g, '\n');
  }

  function renderPages(ops) {
    const results = [];
    const state = { ids: 0, style: {}, font: '' };
    let page = null;
    let tb = null;
    let table = null;
    // What is drawn while no page is open lands here, and the next page start drops it.
    const scratch = newPage({});
    for (const op of ops) {
      if (!Array.isArray(op)) throw new TypeError('operation is not a list');
      const name = op[0];
      const props = op[1] && typeof op[1] === 'object' ? op[1] : {};
      const target = page || scratch;
      switch (name) {
        case 'startPage':
          page = newPage(props);
          state.style = {};
          Object.assign(scratch, newPage({}));
          break;
        case 'endPage':
          if (page) {
            applyWrap(page);
            // blank: nothing could be drawn on it (libmspub writes no page without shapes, so
            // such a page holds only shapes it cannot draw).
            const blank = !page.body.some((markup) => markup !== '<g>' && markup !== '</g>');
            results.push({ width: page.width, height: page.height, svg: pageSvg(page), blank });
            page = null;
          }
          break;
        case 'setStyle': state.style = props; break;
        case 'startLayer': case 'openGroup': target.body.push('<g>'); break;
        case 'endLayer': case 'closeGroup': target.body.push('</g>'); break;
        case 'drawRectangle': drawRectangle(props, target, state); break;
        case 'drawEllipse': drawEllipse(props, target, state); break;
        case 'drawPolygon': drawPoly(props, target, state, true); break;
        case 'drawPolyline': drawPoly(props, target, state, false); break;
        case 'drawPath': drawPath(props, target, state); break;
        case 'drawGraphicObject': drawGraphicObject(props, target); break;
        case 'startTextObject': tb = startTextObject(props); table = null; break;
        case 'endTextObject':
          if (tb && !table) endTextObject(tb, page, state, target);
          tb = null;
          break;
        case 'startTableObject':
          table = startTableObject(props);
          tb = null;
          break;
        case 'openTableRow':
          if (table) {
            table.row++;
            table.col = 0;
            table.rows.push(pt(props['librevenge:row-height']));
          }
          break;
        case 'openTableCell':
          if (table) tb = openTableCell(table, props);
          break;
        case 'closeTableCell':
          if (table && tb) {
            closePara(tb);
            table.cells.push(tb);
          }
          tb = null;
          break;
        case 'coveredCell':
          if (table) table.col = wholeNumber(props['librevenge:column'], table.col) + 1;
          break;
        case 'endTableObject':
          if (table) endTableObject(table, target);
          table = null;
          tb = null;
          break;
        case 'openSpan':
          state.font = props['style:font-name'] ? String(props['style:font-name']) : '';
          if (tb) append(tb, '<span style="' + spanCss(props) + '">');
          break;
        case 'closeSpan': if (tb) append(tb, '</span>'); break;
        case 'openParagraph':
          if (tb) {
            closePara(tb);
            tb.story += '<p style="margin:0;min-height:1em;' + paraCss(props) + '">';
            tb.paraOpen = true;
          }
          break;
        case 'closeParagraph': if (tb) closePara(tb); break;
        case 'text':
          if (tb) {
            const raw = op[1] === undefined || op[1] === null ? '' : op[1];
            const text = esc(mapSymbolChars(cleanText(raw), state.font));
            if (text) append(tb, text);
          }
          break;
        case 'space': if (tb) append(tb, ' '); break;
        case 'tab': if (tb) append(tb, '\t'); break;
        case 'lineBreak': if (tb) append(tb, '<br/>'); break;
        case 'openLink':
          if (tb) {
            const href = props['xlink:href'];
            append(tb, '<a style="color:inherit" href="' + (given(href) ? esc(href) : '#') + '">');
          }
          break;
        case 'closeLink': if (tb) append(tb, '</a>'); break;
        default: break;
      }
    }
    return results;
  }

  // ---------------------------------------------------------------------------------------
  // Live layout pass, over page SVGs inserted in the document.

  // One edge ('bottom' or 'right') of a frame's content box, in screen pixels: the inline
  // padding is in points, scaled by the screen size over the inline size along that axis.
  function contentEdge(outer, edge, size) {
    const rect = outer.getBoundingClientRect();
    const pad = parseFloat(outer.style.getPropertyValue('padding-' + edge)) || 0;
    const inline = parseFloat(outer.style[size]);
    const scale = rect[size] / (inline > 0 ? inline : rect[size] || 1);
    return rect[edge] - pad * scale;
  }

  const frameLimit = (outer) => contentEdge(outer, 'bottom', 'height');
  const frameRight = (outer) => contentEdge(outer, 'right', 'width');

  // Whether the last piece of a range lies past the frame: below the limit or, in a frame of
  // several columns, in an overflow column to the right of the right limit.
  function pastLimit(range, limit, right) {
    const rects = range.getClientRects();
    if (!rects.length) return null;
    const last = rects[rects.length - 1];
    return last.bottom > limit + 0.5 || (right !== undefined && last.left >= right - 0.5);
  }

  // First text position whose line ends below the limit, backed up to the start of its word.
  // right is given for frames of several columns, whose overflow runs to the right.
  function cutPoint(tf, limit, right) {
    const doc = tf.ownerDocument;
    const walker = doc.createTreeWalker(tf, 4 /* NodeFilter.SHOW_TEXT */);
    const range = doc.createRange();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const len = node.data.length;
      if (!len) continue;
      range.selectNodeContents(node);
      if (!pastLimit(range, limit, right)) continue;
      let lo = 0, hi = len - 1, answer = len - 1;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        range.setStart(node, mid);
        range.setEnd(node, mid + 1);
        if (pastLimit(range, limit, right)) {
          answer = mid;
          hi = mid - 1;
        } else {
          lo = mid + 1;
        }
      }
      while (answer > 0 && !/\s/.test(node.data[answer - 1])) answer--;
      return { node, offset: answer };
    }
    return null;
  }

  // Takes everything from the cut to the end of the frame out of it. Range extraction clones
  // the paragraph and span that the cut splits, attributes and all.
  function takeFrom(tf, cut) {
    const range = tf.ownerDocument.createRange();
    let node = cut.node;
    if (cut.offset === 0) {
      // The whole node moves: take its first-child ancestors whole rather than leave empty
      // shells (an empty paragraph would still hold a line) behind.
      while (node.parentNode !== tf && node.parentNode.firstChild === node) node = node.parentNode;
      range.setStartBefore(node);
    } else {
      range.setStart(node, cut.offset);
    }
    range.setEnd(tf, tf.childNodes.length);
    return range.extractContents();
  }

  function ownFloats(tf) {
    return Array.from(tf.children).filter((c) => c.classList.contains('pub-wrap'));
  }

  function flowChain(frames) {
    for (let k = 0; k < frames.length - 1; k++) {
      const cur = frames[k], next = frames[k + 1];
      const outer = cur.parentElement;
      const alignment = outer.style.justifyContent;
      outer.style.justifyContent = 'flex-start';
      const columns = Number(cur.style.columnCount) > 1;
      const cut = cutPoint(cur, frameLimit(outer), columns ? frameRight(outer) : undefined);
      if (!cut) {
        if (k === 0) {
          // The whole story fits the first frame: repeated copies, not a linked chain.
          for (const f of frames) f.removeAttribute('data-chain');
          outer.style.justifyContent = alignment;
        } else {
          for (const f of frames.slice(k + 1)) f.textContent = '';
        }
        return;
      }
      const moved = takeFrom(cur, cut);
      for (const f of moved.querySelectorAll('.pub-wrap')) f.remove();
      const floats = ownFloats(next);
      next.textContent = '';
      for (const f of floats) next.appendChild(f);
      next.appendChild(moved);
      const firstPara = Array.from(next.children).find((c) => c.tagName.toLowerCase() === 'p');
      if (firstPara) firstPara.style.textIndent = '0';
    }
  }

  // The stream gives a story's frames in drawing order, which is not always the order of the
  // links (a newsletter's middle column may come first). Frames are read in columns: of two
  // frames that share part of their width the upper one comes first, otherwise the one on
  // the left. Frames that do not differ keep their drawing order.
  function frameBox(tf) {
    const fo = tf.closest('foreignObject');
    const get = (name) => parseFloat(fo && fo.getAttribute(name)) || 0;
    return { x: get('x'), y: get('y'), w: get('width') };
  }

  function readingOrder(frames) {
    const boxes = new Map(frames.map((f) => [f, frameBox(f)]));
    const before = (a, b) => {
      const p = boxes.get(a), q = boxes.get(b);
      const shared = Math.min(p.x + p.w, q.x + q.w) - Math.max(p.x, q.x);
      if (shared > 1) return p.y - q.y;
      return p.x - q.x;
    };
    // Insertion sort: the comparison is not a total order for odd layouts, and a stable,
    // predictable pass over a handful of frames is all that is needed.
    const out = [];
    for (const f of frames) {
      let i = out.length;
      while (i > 0 && before(out[i - 1], f) > 0) i--;
      out.splice(i, 0, f);
    }
    return out;
  }

  function flowChains(root) {
    const groups = new Map();
    for (const tf of root.querySelectorAll('.pub-tf[data-chain]')) {
      const id = tf.getAttribute('data-chain');
      if (!groups.has(id)) groups.set(id, []);
      groups.get(id).push(tf);
    }
    for (const frames of groups.values()) {
      if (frames.length < 2) {
        frames[0].removeAttribute('data-chain');
        continue;
      }
      frames.sort((a, b) => Number(a.getAttribute('data-chain-i')) - Number(b.getAttribute('data-chain-i')));
      flowChain(readingOrder(frames));
    }
  }

  const ZOOM_MIN = 0.72;
  const ZOOM_STEP = 0.02;

  function shrinkFrame(tf) {
    const outer = tf.parentElement;
    const cs = getComputedStyle(outer);
    const available = outer.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
    const overflows = () => {
      const zoom = parseFloat(tf.style.zoom) || 1;
      if (tf.offsetHeight * zoom > available + 1) return true;
      // The frame's own break-word setting would break a word that is too wide silently.
      tf.style.overflowWrap = 'normal';
      const wide = tf.scrollWidth > tf.clientWidth + 1;
      tf.style.removeProperty('overflow-wrap');
      return wide;
    };
    if (!overflows()) return;
    const floats = ownFloats(tf);
    const sizes = floats.map((f) => [parseFloat(f.style.width) || 0, parseFloat(f.style.height) || 0]);
    const apply = (zoom) => {
      if (zoom === 1) tf.style.removeProperty('zoom');
      else tf.style.zoom = zoom.toFixed(2);
      floats.forEach((f, i) => {
        f.style.width = sizes[i][0] / zoom + 'px';
        f.style.height = sizes[i][1] / zoom + 'px';
      });
    };
    let zoom = 1;
    while (zoom > ZOOM_MIN + 1e-9 && overflows()) {
      zoom = Math.round((zoom - ZOOM_STEP) * 100) / 100;
      apply(zoom);
    }
    if (overflows()) apply(1);
  }

  function layout(root) {
    if (!root || typeof root.querySelectorAll !== 'function') return;
    flowChains(root);
    for (const tf of root.querySelectorAll('.pub-tf')) {
      if (!tf.hasAttribute('data-chain')) shrinkFrame(tf);
    }
  }

  return {
    renderPages, layout, pt, fontInfo,
    // Shared with the exporters and the tests.
    fontStack, mapSymbolChars, spanCss, paraCss, imageUrl, cutPoint, frameLimit,
    FONT_RULES, FAM_CSS, WINGDINGS, SYMBOL,
  };
});
