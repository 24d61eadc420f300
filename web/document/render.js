'use strict';
/*
 * PubRender: turns a document's operation stream into one SVG document per page and, beside
 * it, the page's frame table.
 *
 * Pages are assembled as text: shapes, fills and pictures become SVG elements in points, and
 * each text frame becomes HTML inside a foreignObject, so the browser itself breaks the lines
 * with the embedded font families declared by fonts.css. Inside a frame one CSS pixel is one
 * page point.
 *
 * The frame table (`page.frames`) is the same page as data, in drawing order, for the writers
 * that rebuild it in another format (PowerPoint, Word) and must not read it back from SVG:
 *   { kind: 'text', id, x, y, w, h, rotate, cx, cy, pad: [t, r, b, l], columns, gap,
 *     valign: 'top' | 'middle' | 'bottom', chain: { id, index } | null, story, cell,
 *     paragraphs: [{ style, runs: [{ text, style } | { br: true, style }] }] }
 *   { kind: 'rect', x, y, w, h, rx, ry, paint }  { kind: 'ellipse', cx, cy, rx, ry, rotate, paint }
 *   { kind: 'polygon' | 'polyline', points: [[x, y]], paint }  { kind: 'path', segments, paint }
 *   { kind: 'image', x, y, w, h, rotate, url }
 * Points throughout, to 1/1000 as the page SVG draws them (`drawn`); `rotate` in degrees
 * counter-clockwise, about (cx, cy) for text frames and about the shape's centre otherwise.
 * `paint` = { fill, stroke, shadow }: fill { type:
 * 'none' | 'solid' | 'linear' | 'radial' | 'pattern', color, opacity, stops: [{ offset, color,
 * opacity }], angle, url, tiled }, stroke null or { color, width, opacity, cap, join, dash },
 * shadow null or { dx, dy, color, opacity }. Path segments are [command, ...numbers] with the
 * commands M L H V C S Q T A Z, as drawn. Paragraph and span styles are records shared by the
 * whole document (`page.styles.paragraphs[i]`, `page.styles.spans[j]`); the live HTML names
 * them in data-p and data-s, since the layout pass moves paragraphs from frame to frame. The
 * text frame's HTML carries its id in data-frame.
 */
globalThis.PubRender = (function () {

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

  // A length as the page SVG writes it, as a number.
  const drawn = (n) => Number(r(n));

  const esc = PubCommon.escapeMarkup;

  function given(value) {
    return value !== undefined && value !== null;
  }

  // ---------------------------------------------------------------------------------------
  // Fonts: every document font is drawn in one of eight embedded families.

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

  const fontStack = (fam) => PubFonts.fontStack(fam);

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

  const { base64ToBytes, utf8ToBase64 } = PubCommon;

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
    const id = state.prefix + 'g' + (++state.ids);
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
    const id = state.prefix + 'p' + (++state.ids);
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

  // The same fill, stroke and shadow as data, for the frame table: the numbers the attributes
  // above carry, unrounded only where they carry none.
  function gradientStops(style) {
    const list = Array.isArray(style['svg:linearGradient']) && style['svg:linearGradient'].length
      ? style['svg:linearGradient'] : style['svg:radialGradient'];
    if (Array.isArray(list) && list.length) {
      return list.map((s) => {
        const stop = s || {};
        const op = isPct(stop['svg:stop-opacity']) ? num(stop['svg:stop-opacity'], 100) / 100 : 1;
        return {
          offset: Number(r(fraction(stop['svg:offset'], 0))),
          color: String(stop['svg:stop-color'] || '#000'), opacity: Number(r(op)),
        };
      });
    }
    return [
      { offset: 0, color: String(style['draw:start-color'] || style['draw:fill-color'] || '#fff'), opacity: 1 },
      { offset: 1, color: String(style['draw:end-color'] || '#000'), opacity: 1 },
    ];
  }

  function fillRecord(style) {
    const kind = style['draw:fill'];
    if (!kind || kind === 'none') return { type: 'none' };
    const alpha = isPct(style['draw:opacity']) ? num(style['draw:opacity'], 0) : 0;
    const opacity = alpha ? Number(r(alpha / 100)) : 1;
    const rule = given(style['svg:fill-rule']) ? String(style['svg:fill-rule']) : null;
    if (kind === 'solid') return { type: 'solid', color: String(style['draw:fill-color'] || '#ffffff'), opacity, rule };
    if (kind === 'gradient') {
      const radial = style['draw:style'] === 'radial' || Array.isArray(style['svg:radialGradient']);
      return radial
        ? { type: 'radial', stops: gradientStops(style), opacity, rule }
        : { type: 'linear', stops: gradientStops(style), angle: Number(r(90 - num(style['draw:angle'], 0))), opacity, rule };
    }
    if (kind === 'bitmap') {
      const url = imageUrl(style['librevenge:mime-type'], style['draw:fill-image']);
      if (!url) return { type: 'none' };
      const tiled = style['style:repeat'] === 'repeat';
      return {
        type: 'pattern', url, tiled, opacity,
        tileWidth: Number(r(pt(style['draw:fill-image-width'], 36))),
        tileHeight: Number(r(pt(style['draw:fill-image-height'], 36))),
      };
    }
    const color = style['draw:fill-color'];
    return color ? { type: 'solid', color: String(color), opacity: 1, rule: null } : { type: 'none' };
  }

  function strokeRecord(style) {
    const kind = style['draw:stroke'];
    if (!kind || kind === 'none') return null;
    const w = pt(style['svg:stroke-width'], 1);
    return {
      color: String(style['svg:stroke-color'] || '#000000'),
      width: Number(r(Math.max(0.25, pt(style['svg:stroke-width'], 0.75)))),
      opacity: given(style['svg:stroke-opacity']) ? Number(r(fraction(style['svg:stroke-opacity'], 100))) : 1,
      cap: given(style['svg:stroke-linecap']) ? String(style['svg:stroke-linecap']) : null,
      join: given(style['svg:stroke-linejoin']) ? String(style['svg:stroke-linejoin']) : null,
      dash: kind === 'dash'
        ? [Number(r(dashLength(style['draw:dots1-length'], 3 * w))), Number(r(dashLength(style['draw:distance'], 2 * w)))]
        : null,
    };
  }

  function shadowRecord(style) {
    if (style['draw:shadow'] !== 'visible') return null;
    return {
      dx: Number(r(pt(style['draw:shadow-offset-x'], 2))), dy: Number(r(pt(style['draw:shadow-offset-y'], 2))),
      color: String(style['draw:shadow-color'] || '#808080'),
      opacity: Number(r(fraction(style['draw:shadow-opacity'], 1))),
    };
  }

  const paintOf = (style, filled = true) => ({
    fill: filled ? fillRecord(style) : { type: 'none' }, stroke: strokeRecord(style), shadow: shadowRecord(style),
  });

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

  // A path's segments as [command, ...numbers], numbers as drawn.
  function pathSegments(props) {
    const list = props['svg:d'];
    if (!Array.isArray(list)) return [];
    const segments = [];
    for (const item of list) {
      const seg = item || {};
      const action = seg['librevenge:path-action'];
      if (action === 'A') {
        segments.push(['A', Number(r(pt(seg['svg:rx']))), Number(r(pt(seg['svg:ry']))),
          num(seg['librevenge:rotate'], 0), arcFlag(seg['librevenge:large-arc']),
          arcFlag(seg['librevenge:sweep']), Number(r(pt(seg['svg:x']))), Number(r(pt(seg['svg:y'])))]);
      } else if (Object.prototype.hasOwnProperty.call(PATH_ARGS, action)) {
        segments.push([action, ...PATH_ARGS[action].map((k) => Number(r(pt(seg[k]))))]);
      }
    }
    return segments;
  }

  const pathData = (segments) => segments.map((seg) => seg[0] + seg.slice(1).map(String).join(' ')).join(' ');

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
    page.frames.push({
      kind: 'rect', x: Number(r(x)), y: Number(r(y)), w: Number(r(w)), h: Number(r(h)),
      rx: Number(r(pt(props['svg:rx']))), ry: Number(r(pt(props['svg:ry']))), paint: paintOf(state.style),
    });
  }

  function drawEllipse(props, page, state) {
    const cx = pt(props['svg:cx']), cy = pt(props['svg:cy']);
    const angle = num(props['librevenge:rotate'], 0);
    const markup = '<ellipse cx="' + r(cx) + '" cy="' + r(cy) + '" rx="' + r(pt(props['svg:rx']))
      + '" ry="' + r(pt(props['svg:ry'])) + '"' + (angle ? rotation(angle, cx, cy) : '')
      + fillAttrs(state.style, page, state) + strokeAttrs(state.style) + '/>';
    page.body.push(withShadow(markup, state.style));
    page.frames.push({
      kind: 'ellipse', cx: Number(r(cx)), cy: Number(r(cy)), rx: Number(r(pt(props['svg:rx']))),
      ry: Number(r(pt(props['svg:ry']))), rotate: angle, paint: paintOf(state.style),
    });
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
    const closed = closedOp && points.length > 2;
    page.frames.push({
      kind: closed ? 'polygon' : 'polyline', points: points.map((p) => [Number(r(p[0])), Number(r(p[1]))]),
      paint: paintOf(state.style, closed),
    });
  }

  function drawPath(props, page, state) {
    const segments = pathSegments(props);
    const d = pathData(segments);
    if (!d) return;
    const markup = '<path d="' + d + '"' + fillAttrs(state.style, page, state)
      + strokeAttrs(state.style) + '/>';
    page.body.push(withShadow(markup, state.style));
    page.frames.push({ kind: 'path', segments, paint: paintOf(state.style) });
  }

  function drawGraphicObject(props, page) {
    const url = imageUrl(props['librevenge:mime-type'], props['office:binary-data']);
    if (!url) return;
    const x = pt(props['svg:x']), y = pt(props['svg:y']);
    const w = pt(props['svg:width']), h = pt(props['svg:height']);
    page.obstacles.push({ x, y, w, h, z: page.body.length, kind: 'image' });
    const angle = num(props['librevenge:rotate'], 0);
    page.frames.push({ kind: 'image', x: Number(r(x)), y: Number(r(y)), w: Number(r(w)), h: Number(r(h)), rotate: angle, url });
    page.body.push('<image x="' + r(x) + '" y="' + r(y) + '" width="' + r(w) + '" height="' + r(h)
      + '" preserveAspectRatio="none" href="' + url + '"'
      + (angle ? rotation(angle, x + w / 2, y + h / 2) : '') + '/>');
  }

  // ---------------------------------------------------------------------------------------
  // Text frames: the story as HTML, with CSS from the spans and paragraphs.

  // A span's style as data: what the stream gives, null where it gives nothing, so that a
  // reader inherits those from the paragraph as CSS does. Sizes and spacing in points.
  //   fontName, fam (embedded family, when a font is named), size, color, weight, fontStyle,
  //   variant, transform, letterSpacing, shadow, outline, underline, strike (the stream's line
  //   types), position ('super' | 'sub'), scale (horizontal, 1 = 100 %)
  function spanStyle(props) {
    const name = props['style:font-name'];
    const info = fontInfo(name);
    const text = (key) => (given(props[key]) ? String(props[key]) : null);
    const line = (key) => (given(props[key]) && props[key] !== 'none' ? String(props[key]) : null);
    let position = null;
    if (given(props['style:text-position'])) {
      const value = String(props['style:text-position']);
      const n = parseFloat(value);
      if (value.startsWith('super') || (/^[0-9]/.test(value) && n > 0)) position = 'super';
      else if (value.startsWith('sub') || n < 0) position = 'sub';
    }
    const scale = props['fo:text-scale'];
    return {
      fontName: given(name) ? String(name) : null,
      fam: given(name) ? info.fam : null,
      size: given(props['fo:font-size']) ? Number(r(pt(props['fo:font-size'], 10))) : null,
      color: text('fo:color'),
      weight: info.bold ? 'bold' : text('fo:font-weight'),
      fontStyle: info.italic ? 'italic' : text('fo:font-style'),
      variant: text('fo:font-variant'),
      transform: text('fo:text-transform'),
      letterSpacing: given(props['fo:letter-spacing']) ? Number(r(pt(props['fo:letter-spacing']))) : null,
      shadow: given(props['fo:text-shadow']) && props['fo:text-shadow'] !== 'none',
      outline: String(props['style:text-outline']) === 'true',
      underline: line('style:text-underline-type'),
      strike: line('style:text-line-through-type'),
      position,
      scale: isPct(scale) && num(scale, 100) !== 100 ? num(scale, 100) / 100 : null,
    };
  }

  function spanCss(props) {
    const s = spanStyle(props);
    const out = [];
    if (s.fam !== null) out.push('font-family:' + esc(fontStack(s.fam)));
    if (s.size !== null) out.push('font-size:' + r(s.size) + 'px');
    if (s.color !== null) out.push('color:' + esc(s.color));
    if (s.weight !== null) out.push('font-weight:' + esc(s.weight));
    if (s.fontStyle !== null) out.push('font-style:' + esc(s.fontStyle));
    if (s.variant !== null) out.push('font-variant:' + esc(s.variant));
    if (s.transform !== null) out.push('text-transform:' + esc(s.transform));
    if (s.letterSpacing !== null) out.push('letter-spacing:' + r(s.letterSpacing) + 'px');
    if (s.shadow) out.push('text-shadow:1px 1px 0 rgba(0,0,0,.35)');
    if (s.outline) out.push('-webkit-text-stroke:.4px ' + esc(s.color || '#000000'), 'color:transparent');
    const lines = [];
    if (s.underline !== null) lines.push('underline');
    if (s.strike !== null) lines.push('line-through');
    if (lines.length) out.push('text-decoration:' + lines.join(' '));
    if (s.position === 'super') out.push('vertical-align:super;font-size:smaller');
    else if (s.position === 'sub') out.push('vertical-align:sub;font-size:smaller');
    if (s.scale !== null) {
      out.push('display:inline-block;transform:scaleX(' + r(s.scale) + ');transform-origin:left');
    }
    return out.join(';');
  }

  const LINE_HEIGHT = 1.17;

  // A paragraph's style as data, null where the stream gives nothing; lengths in points.
  //   align ('left' | 'right' | 'center' | 'justify'), marginTop, marginBottom, marginLeft,
  //   marginRight, indent, lineHeight ({ percent } of the font's own spacing, or { points }),
  //   background
  function paraStyle(props) {
    const length = (key) => (given(props[key]) ? Number(r(pt(props[key]))) : null);
    const align = props['fo:text-align'];
    const lh = props['fo:line-height'];
    let lineHeight = null;
    if (given(lh)) lineHeight = isPct(lh) ? { percent: num(lh, 100) } : { points: Number(r(pt(lh))) };
    return {
      align: given(align) ? (align === 'end' ? 'right' : align === 'start' ? 'left' : String(align)) : null,
      marginTop: length('fo:margin-top'), marginBottom: length('fo:margin-bottom'),
      marginLeft: length('fo:margin-left'), marginRight: length('fo:margin-right'),
      indent: length('fo:text-indent'),
      lineHeight,
      background: given(props['fo:background-color']) ? String(props['fo:background-color']) : null,
    };
  }

  function paraCss(props) {
    const s = paraStyle(props);
    const out = [];
    if (s.align !== null) out.push('text-align:' + esc(s.align));
    for (const side of ['Top', 'Bottom', 'Left', 'Right']) {
      if (s['margin' + side] !== null) out.push('margin-' + side.toLowerCase() + ':' + r(s['margin' + side]) + 'px');
    }
    if (s.indent !== null) out.push('text-indent:' + r(s.indent) + 'px');
    if (s.lineHeight && 'percent' in s.lineHeight) {
      out.push('line-height:' + String(Number((s.lineHeight.percent / 100 * LINE_HEIGHT).toPrecision(12))));
    } else if (s.lineHeight) {
      out.push('line-height:' + r(s.lineHeight.points) + 'px');
    }
    if (s.background !== null) out.push('background:' + esc(s.background));
    return out.join(';');
  }

  const WRAP_MARK = '<!--pub-wrap-->';
  const CHAIN_MIN = 40;

  function startTextObject(props) {
    return {
      story: given(props['ombrel:story']) ? String(props['ombrel:story']) : null,
      storyOrder: given(props['ombrel:story-order']) ? num(props['ombrel:story-order'], 0) : null,
      paragraphs: [], para: null, spanStyle: null, link: null,
      x: pt(props['svg:x']), y: pt(props['svg:y']),
      w: pt(props['svg:width']), h: pt(props['svg:height']),
      rotate: num(props['librevenge:rotate'], 0),
      pad: ['top', 'right', 'bottom', 'left'].map((s) => Number(r(pt(props['fo:padding-' + s], 3.6)))),
      valign: props['draw:textarea-vertical-align'] || 'top',
      columns: Math.max(1, Math.floor(num(props['fo:column-count'], 1))) || 1,
      gap: pt(props['fo:column-gap'], 9),
      markup: '',
      paraOpen: false,
    };
  }

  // A paragraph of the frame table; the HTML paragraph names its style record in data-p.
  function openParaRecord(tb, state, style) {
    const index = state.styles.paragraphs.push(style) - 1;
    tb.para = { style, runs: [] };
    tb.paragraphs.push(tb.para);
    return index;
  }

  function append(tb, markup, state) {
    if (!tb.paraOpen) {
      tb.markup += '<p data-p="' + openParaRecord(tb, state, paraStyle({})) + '" style="margin:0">';
      tb.paraOpen = true;
    }
    tb.markup += markup;
  }

  function addRun(tb, state, run) {
    if (!tb.paraOpen) append(tb, '', state);
    if (tb.spanStyle) run.style = tb.spanStyle;
    if (tb.link !== null) run.link = tb.link;
    tb.para.runs.push(run);
  }

  function closePara(tb) {
    if (tb.paraOpen) {
      tb.markup += '</p>';
      tb.paraOpen = false;
      tb.para = null;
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
    return markup + '<div class="pub-tf" data-frame="' + tb.id + '"' + chainAttrs + ' style="' + columns + '">'
      + (wrapMark ? WRAP_MARK : '') + tb.markup + '</div></div></foreignObject>';
  }

  function visibleText(story) {
    return story.replace(/<[^>]*>/g, '').trim() !== '';
  }

  // The frame table's record of a text frame (chain: the chain and place it got, if any).
  // Lengths as the frame's markup draws them, like the shapes' records.
  function textRecord(tb, chain) {
    return {
      kind: 'text', id: tb.id, x: drawn(tb.x), y: drawn(tb.y), w: drawn(tb.w), h: drawn(tb.h), rotate: tb.rotate,
      cx: drawn(tb.cx === undefined ? tb.x + tb.w / 2 : tb.cx), cy: drawn(tb.cy === undefined ? tb.y + tb.h / 2 : tb.cy),
      pad: tb.pad.slice(), columns: tb.columns, gap: drawn(tb.gap), valign: tb.valign,
      chain, story: tb.story, storyOrder: tb.storyOrder, cell: tb.cell || null, paragraphs: tb.paragraphs,
    };
  }

  // page is null when the frame ends outside a page; its markup then goes to the scratch body
  // that the next page start empties.
  function endTextObject(tb, page, state, sink) {
    closePara(tb);
    tb.id = state.prefix + 'f' + (++state.frameIds);
    const story = tb.markup.replace(/ data-[ps]="\d+"/g, '');
    let chainAttrs = '';
    let place = null;
    if (page && story.length > CHAIN_MIN) {
      let chain = page.chains.get(story);
      if (!chain) {
        chain = { id: state.prefix + 'c' + (++state.ids), count: 0 };
        page.chains.set(story, chain);
      }
      chainAttrs = ' data-chain="' + chain.id + '" data-chain-i="' + chain.count + '"';
      place = { id: chain.id, index: chain.count };
      chain.count++;
    }
    sink.frames.push(textRecord(tb, place));
    // Only unrotated frames on a page get wrap floats, put in place of the mark at the page end.
    const wraps = Boolean(page) && !tb.rotate;
    const markup = frameMarkup(tb, chainAttrs, wraps);
    if (page) {
      const z = page.body.length;
      if (wraps) page.wraps.push({ x: tb.x, y: tb.y, w: tb.w, h: tb.h, pad: tb.pad, z });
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

  function endTableObject(table, sink, state) {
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
      if (cell.w <= 0 || cell.h <= 0 || !visibleText(cell.markup)) continue;
      cell.rotate = table.rotate;
      cell.cx = table.x + table.w / 2;
      cell.cy = table.y + table.h / 2;
      cell.id = state.prefix + 'f' + (++state.frameIds);
      cell.cell = { row: cell.row, col: cell.col, rowSpan: cell.rowSpan, colSpan: cell.colSpan };
      sink.frames.push(textRecord(cell, null));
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
    for (const frame of page.wraps) {
      page.body[frame.z] = page.body[frame.z].replace(WRAP_MARK, wrapFloats(frame, page.obstacles));
    }
  }

  // ---------------------------------------------------------------------------------------
  // The stream, operation by operation.

  function newPage(props) {
    return {
      width: pt(props['svg:width'], 612), height: pt(props['svg:height'], 792),
      chains: new Map(), wraps: [], obstacles: [], defs: [], body: [], patterns: new Map(), frames: [],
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

  // options.idPrefix starts every id of the document's SVG (gradients, patterns, chains,
  // frames), so that two documents shown in one page never share one.
  function renderPages(ops, options = {}) {
    const results = [];
    const styles = { paragraphs: [], spans: [] };
    const state = { ids: 0, frameIds: 0, prefix: String(options.idPrefix || ''), style: {}, font: '', styles };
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
            results.push({ width: page.width, height: page.height, svg: pageSvg(page), blank, frames: page.frames, styles });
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
          if (table) endTableObject(table, target, state);
          table = null;
          tb = null;
          break;
        case 'openSpan':
          state.font = props['style:font-name'] ? String(props['style:font-name']) : '';
          if (tb) {
            tb.spanStyle = spanStyle(props);
            const index = styles.spans.push(tb.spanStyle) - 1;
            append(tb, '<span data-s="' + index + '" style="' + spanCss(props) + '">', state);
          }
          break;
        case 'closeSpan':
          if (tb) {
            append(tb, '</span>', state);
            tb.spanStyle = null;
          }
          break;
        case 'openParagraph':
          if (tb) {
            closePara(tb);
            const index = openParaRecord(tb, state, paraStyle(props));
            tb.markup += '<p data-p="' + index + '" style="margin:0;min-height:1em;' + paraCss(props) + '">';
            tb.paraOpen = true;
          }
          break;
        case 'closeParagraph': if (tb) closePara(tb); break;
        case 'text':
          if (tb) {
            const raw = op[1] === undefined || op[1] === null ? '' : op[1];
            const plain = mapSymbolChars(cleanText(raw), state.font);
            const text = esc(plain);
            if (text) {
              append(tb, text, state);
              addRun(tb, state, { text: plain });
            }
          }
          break;
        case 'space':
          if (tb) {
            append(tb, ' ', state);
            addRun(tb, state, { text: ' ' });
          }
          break;
        case 'tab':
          if (tb) {
            append(tb, '\t', state);
            addRun(tb, state, { text: '\t' });
          }
          break;
        case 'lineBreak':
          if (tb) {
            append(tb, '<br/>', state);
            addRun(tb, state, { br: true });
          }
          break;
        case 'openLink':
          if (tb) {
            const href = props['xlink:href'];
            append(tb, '<a style="color:inherit" href="' + (given(href) ? esc(href) : '#') + '">', state);
            tb.link = given(href) ? String(href) : '';
          }
          break;
        case 'closeLink':
          if (tb) {
            append(tb, '</a>', state);
            tb.link = null;
          }
          break;
        default: break;
      }
    }
    return results;
  }

  return Object.freeze({
    renderPages, pt, fontInfo, drawn,
    // Shared with the layout pass, the exporters and the tests.
    fontStack, mapSymbolChars, spanCss, paraCss, spanStyle, paraStyle, imageUrl,
    FONT_RULES, WINGDINGS, SYMBOL, LINE_HEIGHT,
  });
})();
