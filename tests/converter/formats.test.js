'use strict';
// Documents that libmspub read wrongly or not at all (formats before Publisher 2000, table cells,
// versions that cannot be read): what each must give, through the WebAssembly module and the
// native tool alike.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { CORPUS, nativeStream } = require('./corpus.js');
const { loadModule, convertJson } = require('./wasm-module.js');

// The stream reduced to what a reader sees: pages, and per page its text pieces (with the frame or
// table cell they are in and their paragraph and span properties) and its tables' shapes.
function summarise(ops) {
  const pages = [];
  let page, frame, table, cell, paragraph, span;
  for (const [name, props] of ops) {
    if (name === 'startPage') pages.push((page = { texts: [], tables: [], fills: [] }));
    else if (name === 'startTextObject') frame = { x: props['svg:x'], y: props['svg:y'] };
    else if (name === 'startTableObject') {
      table = { x: props['svg:x'], y: props['svg:y'], columns: props['librevenge:table-columns'].length, rows: 0 };
      page.tables.push(table);
    } else if (name === 'openTableRow') table.rows++;
    else if (name === 'openTableCell') cell = [Number(props['librevenge:row']), Number(props['librevenge:column'])];
    else if (name === 'endTableObject') table = cell = undefined;
    else if (name === 'openParagraph') paragraph = props;
    else if (name === 'openSpan') span = props;
    else if (name === 'setStyle' && props['draw:fill'] === 'solid') page.fills.push(props['draw:fill-color']);
    else if (name === 'text' && props.trim()) {
      page.texts.push({
        text: props, at: table ? { x: table.x, y: table.y, cell } : { x: frame.x, y: frame.y },
        align: paragraph['fo:text-align'], font: span['style:font-name'], size: span['fo:font-size'],
        color: span['fo:color'],
      });
    }
  }
  return pages;
}

// The text pieces that are followed by a tab at the start of a paragraph: list items' markers.
function markers(ops) {
  const found = [];
  ops.forEach(([name, text], i) => {
    if (name === 'text' && ops[i + 1]?.[0] === 'tab' && ops[i - 1]?.[0] === 'openSpan' && ops[i - 2]?.[0] === 'openParagraph') found.push(text);
  });
  return found;
}

const CASES = [
  {
    file: 'libmspub-test/3.0/essaiv3.PUB', // Publisher 3.0
    pages: 4,
    texts: [
      { page: 1, text: 'small text', at: { x: '5.0000in', y: '1.5625in' }, font: 'Times New Roman', size: '0.1389in' },
      { page: 1, text: '13pt', size: '0.1806in' },
      { page: 1, text: 'red', color: '#ff0000' },
      { page: 1, text: 'verdena', font: 'Verdana' },
      { page: 2, text: 'col3', at: { x: '3.8750in', y: '4.5000in', cell: [3, 1] }, align: 'center' },
      { page: 2, text: '3', at: { x: '3.8750in', y: '4.5000in', cell: [5, 0] } },
    ],
    tables: [{ page: 2, rows: 8, columns: 2 }],
    // Tints of the basic colours, which came out black.
    fills: [{ page: 2, colors: ['#ff9f9f', '#8b8bff', '#00003b'] }],
  },
  {
    file: 'extra/libreoffice--fdo59355-1.pub', // 3.0, Russian text in a Cyrillic font
    pages: 1,
    texts: [{ page: 1, text: 'Русский текст...', at: { x: '0.9827in', y: '0.9765in' }, font: 'Times New Roman Cyr', align: 'justify' }],
  },
  {
    file: 'extra/borewit-file-type-cfbf--XOFF.PUB', // Publisher 97
    pages: 1,
    texts: [
      { page: 1, text: 'XX%', at: { x: '0.5521in', y: '0.5208in' }, font: 'Comic Sans MS', size: '2.9722in', align: 'center' },
      { page: 1, text: 'Enter your text here', at: { x: '0.5521in', y: '8.9949in' }, size: '0.6667in' },
    ],
  },
  {
    file: 'libmspub-test/14.0/REG-TXT1-pub2010.pub', // list items: bullets of the Symbol font, then numbers
    pages: 1,
    markers: ['•', '•', '♦', '→', '◊', '*', '1', 'a', 'A'],
  },
  {
    file: 'libmspub-test/10.0/tables-one-run.pub', // 2002 tables whose cells share one paragraph run
    pages: 1,
    texts: [
      { page: 1, text: 'a', at: { x: '1.2500in', y: '2.7542in', cell: [0, 0] } },
      { page: 1, text: 'aa', at: { x: '1.2500in', y: '2.7542in', cell: [0, 1] } },
      { page: 1, text: 'aaaaaa', at: { x: '1.2500in', y: '2.7542in', cell: [1, 2] } },
    ],
    tables: [{ page: 1, rows: 2, columns: 3 }, { page: 1, rows: 2, columns: 2 }],
  },
  { file: 'libmspub-test/1.0/EMPTY1.PUB', error: 'unsupported_version:1.0', code: -5 },
  // A block length that wraps the stream position sent the style reader back for ever.
  { file: '../damaged/tables-style-wrap.pub', error: 'parse_failed', code: -2 },
];

test('documents before Publisher 2000 and unreadable versions give what they hold', { timeout: 120000 }, async (t) => {
  const mod = await loadModule();
  for (const c of CASES) {
    await t.test(c.file, () => {
      const file = path.join(CORPUS, c.file);
      const wasm = convertJson(mod, fs.readFileSync(file));
      const native = nativeStream(file);
      if (c.error) {
        assert.deepEqual([wasm.n, wasm.error], [c.code, c.error]);
        assert.deepEqual([native.status, native.stderr], [1, c.error]);
        return;
      }
      assert.ok(wasm.n > 0, wasm.error);
      assert.ok(wasm.bytes.equals(native.stdout), 'native and WebAssembly streams differ');
      const pages = summarise(JSON.parse(wasm.bytes.toString('utf8')));
      assert.equal(pages.length, c.pages, 'pages');
      if (c.markers) assert.deepEqual(markers(JSON.parse(wasm.bytes.toString('utf8'))), c.markers, 'list markers');
      for (const want of c.texts ?? []) {
        const found = pages[want.page - 1].texts.find((piece) => piece.text === want.text);
        assert.ok(found, `"${want.text}" on page ${want.page}`);
        for (const key of ['at', 'font', 'size', 'color', 'align']) {
          if (key in want) assert.deepEqual(found[key], want[key], `${key} of "${want.text}"`);
        }
      }
      if (c.tables) {
        const found = pages.flatMap((p, i) => p.tables.map(({ rows, columns }) => ({ page: i + 1, rows, columns })));
        assert.deepEqual(found, c.tables, 'tables');
      }
      for (const want of c.fills ?? []) {
        for (const color of want.colors) assert.ok(pages[want.page - 1].fills.includes(color), `fill ${color}`);
      }
    });
  }
});
