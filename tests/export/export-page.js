'use strict';
// Test bench for the exporters: a page that loads the document library's modules as the window
// does, takes hand-written page SVGs (the renderer's structure: an svg in points with a
// background rect and text frames as foreignObject HTML), inserts them at a screen scale and
// runs PubExport on them. Outputs come back as bytes for the real readers (poppler, qpdf).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch } = require('../lib/browser.js');
const { startStatic } = require('../lib/static-server.js');
const { libraryRoute } = require('../lib/page-modules.js');

const PAGE = `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/document/fonts.css"><style>
body{margin:0;font-family:sans-serif} #pages svg{display:block;margin:8px}</style></head>
<body><div id="pages"></div>
<script type="module" src="/test/library.js"></script>
<script>
  // Insert page SVG texts as the window does (HTML parser), sized in screen pixels.
  window.showPages = async function (svgs, scale) {
    const box = document.getElementById('pages');
    box.innerHTML = '';
    for (const text of svgs) {
      box.insertAdjacentHTML('beforeend', text);
      const svg = box.lastElementChild;
      const vb = svg.getAttribute('viewBox').split(' ').map(Number);
      svg.setAttribute('width', (vb[2] * scale).toFixed(2) + 'px');
      svg.setAttribute('height', (vb[3] * scale).toFixed(2) + 'px');
    }
    await document.fonts.ready;
    await new Promise(requestAnimationFrame);
    return box.children.length;
  };
  window.pages = () => Array.from(document.querySelectorAll('#pages > svg'));
  window.b64 = async function (blob) {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { type: blob.type, data: btoa(s) };
  };
</script></body></html>`;

// ------------------------------------------------------------------ fixture markup

const OUTER = 'box-sizing:border-box;width:%Wpx;height:%Hpx;padding:%Ppx %Ppx %Ppx %Ppx;display:flex;' +
  'flex-direction:column;justify-content:%J;overflow:hidden;font-family:\'om-sans\', sans-serif;' +
  'font-size:10px;line-height:1.17;white-space:pre-wrap;overflow-wrap:break-word;tab-size:36px;font-kerning:normal';

// A text frame: html is the story markup (paragraphs and spans).
function frame({ x, y, w, h, rot = 0, pad = 3.6, valign = 'flex-start', html }) {
  const turn = rot ? ` transform="rotate(${-rot} ${x + w / 2} ${y + h / 2})"` : '';
  const style = OUTER.replace('%W', w).replace('%H', h).replace(/%P/g, pad).replace('%J', valign);
  return `<foreignObject x="${x}" y="${y}" width="${w}" height="${h}"${turn}>` +
    `<div xmlns="http://www.w3.org/1999/xhtml" style="${style}"><div class="pub-tf" style="">${html}</div></div></foreignObject>`;
}

const para = (text, style = '') => `<p style="margin:0;min-height:1em;${style}">${text}</p>`;
const span = (text, style) => `<span style="${style}">${text}</span>`;

function page(w, h, body, { defs = '', background = true } = {}) {
  return `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="${w}pt" ` +
    `height="${h}pt" viewBox="0 0 ${w} ${h}"><defs>${defs}</defs>` +
    (background ? '<rect width="100%" height="100%" fill="#ffffff"/>\n' : '') + body + '</svg>';
}

// ------------------------------------------------------------------ browser session

async function openBench() {
  const server = await startStatic({ '/export-bench.html': { body: PAGE }, ...libraryRoute() });
  const browser = await launch();
  const tab = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const problems = [];
  tab.on('pageerror', (e) => problems.push(String(e)));
  await tab.goto(server.url + '/export-bench.html');
  await tab.waitForFunction(() => window.libraryReady);
  return {
    tab, problems, url: server.url,
    show: (svgs, scale = 1.25) => tab.evaluate(([s, k]) => window.showPages(s, k), [svgs, scale]),
    // Runs fn(PubExport, pages, arg) in the page; a Blob result comes back as a Buffer.
    async run(fn, arg) {
      const out = await tab.evaluate(async ([src, a]) => {
        const f = new Function('return ' + src)();
        const r = await f(PubExport, window.pages(), a);
        return r instanceof Blob ? { blob: await window.b64(r) } : { value: r };
      }, [fn.toString(), arg]);
      if (!out.blob) return out.value;
      const buf = Buffer.from(out.blob.data, 'base64');
      buf.type = out.blob.type;
      return buf;
    },
    async close() { await browser.close(); await server.close(); },
  };
}

// ------------------------------------------------------------------ readers

function tempDir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `ombrel-${name}-`));
}

function tool(cmd, args) {
  return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// pdfinfo -f 1 -l N: one {w, h} per page, in points.
function pdfPages(file) {
  const info = tool('pdfinfo', ['-f', '1', '-l', '999', file]);
  return [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => ({ w: +m[1], h: +m[2] }));
}

function pdfInfo(file) {
  const out = {};
  for (const line of tool('pdfinfo', [file]).split('\n')) {
    const m = /^([^:]+):\s*(.*)$/.exec(line);
    if (m) out[m[1].trim()] = m[2].trim();
  }
  return out;
}

// pdffonts rows: { name, type, emb }.
function pdfFonts(file) {
  return tool('pdffonts', [file]).split('\n').slice(2).filter(Boolean).map((line) => {
    const cols = line.trim().split(/\s+/);
    return { name: cols[0], emb: cols[cols.length - 5], sub: cols[cols.length - 4] };
  });
}

// pdftotext -bbox words of page n: { text, x0, y0, x1, y1 }.
function pdfWords(file, n = 1) {
  const html = tool('pdftotext', ['-bbox', '-f', String(n), '-l', String(n), file, '-']);
  return [...html.matchAll(/<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)<\/word>/g)]
    .map((m) => ({ text: m[5].replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>'), x0: +m[1], y0: +m[2], x1: +m[3], y1: +m[4] }));
}

function qpdfCheck(file) {
  try {
    return { ok: true, out: tool('qpdf', ['--check', file]) };
  } catch (e) {
    return { ok: false, out: String(e.stdout) + String(e.stderr) };
  }
}

// The page content streams, uncompressed, for checking operators (Tz, gs, Tr).
function pdfContent(file) {
  const qdf = file + '.qdf';
  execFileSync('qpdf', ['--qdf', '--object-streams=disable', file, qdf]);
  return fs.readFileSync(qdf, 'latin1');
}

// Grey level (0 black to 255 white) of one point of a PDF page rendered at 72 dpi.
function pdfGray(file, x, y, n = 1) {
  const pgm = execFileSync('pdftoppm', ['-r', '72', '-gray', '-f', String(n), '-l', String(n),
    '-x', String(Math.round(x)), '-y', String(Math.round(y)), '-W', '1', '-H', '1', file]);
  return pgm[pgm.length - 1];
}

module.exports = {
  pdfGray, openBench, frame, para, span, page, tempDir, tool, pdfPages, pdfInfo, pdfFonts, pdfWords, qpdfCheck, pdfContent,
};
