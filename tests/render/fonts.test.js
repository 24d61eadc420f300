'use strict';
// Font substitution: the family rules, the style flags, the stacks and the symbol-font mapping.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { PubRender } = require('../lib/web-scripts').loadDocumentScripts('render.js');

test('font names map to embedded families and styles', () => {
  const cases = [
    ['Calibri Light', 'carlito', {}],
    ['Cambria Math', 'caladea', {}],
    ['Constantia', 'gelasio', {}],
    ['Georgia', 'gelasio', {}],
    ['Garamond', 'garamond', {}],
    ['Microsoft Sans Serif', 'serif', {}],
    ['Monotype Corsiva', 'mono', {}],
    ['Courier New', 'mono', {}],
    ['Comic Sans MS', 'comic', {}],
    ['Segoe Script', 'garamond', { italic: true }],
    ['Brush Script MT', 'garamond', { italic: true }],
    ['Arial Black', 'sans', { bold: true }],
    ['Rockwell Extra Bold', 'serif', { bold: true }],
    ['Franklin Gothic Demi', 'sans', { bold: true }],
    ['Times New Roman Italic', 'serif', { italic: true }],
    ['Lucida Console', 'mono', {}],
    ['Lucida Sans', 'sans', {}],
    ['Lucida Calligraphy', 'garamond', { italic: true }],
    ['Arial', 'sans', {}],
    ['Century Gothic', 'sans', {}],
    ['Wingdings', 'sans', {}],
    ['Gill Sans Ultra Bold Condensed', 'sans', { bold: true }],
    ['Segoe Print Oblique', 'comic', { italic: true }],
  ];
  for (const [name, fam, style] of cases) {
    const info = PubRender.fontInfo(name);
    assert.equal(info.fam, fam, name);
    assert.equal(Boolean(info.bold), Boolean(style.bold), `${name} bold`);
    assert.equal(Boolean(info.italic), Boolean(style.italic), `${name} italic`);
  }
  assert.deepEqual(PubRender.fontInfo(''), { fam: 'sans' });
  assert.deepEqual(PubRender.fontInfo(undefined), { fam: 'sans' });
  assert.equal(PubRender.fontInfo('Calibri'), PubRender.fontInfo('Calibri'), 'cached');
});

test('font stacks name the embedded family then a generic one', () => {
  assert.equal(PubRender.fontStack('sans'), "'om-sans', sans-serif");
  assert.equal(PubRender.fontStack('gelasio'), "'om-gelasio', serif");
  assert.equal(PubRender.fontStack('mono'), "'om-mono', monospace");
  assert.equal(PubRender.fontStack('comic'), "'om-comic', sans-serif");
  assert.equal(PubRender.fontStack('nothing'), "'om-sans', sans-serif", 'an unknown family is the first one');
});

test('symbol fonts become ordinary characters', () => {
  const cases = [
    ['l', 'Wingdings', '\u25CF'],
    ['\u00D8', 'Wingdings', '\u27A2'],
    ['\u00FC\u00FB', 'Wingdings 2', '\u2714\u2716'],
    ['(', 'Webdings', '\u260E'],
    ['a', 'Wingdings', 'a'],
    ['\u00B7', 'Symbol', '\u2022'],
    ['-', 'symbol', '\u2212'],
    ['l', 'Symbol', 'l'],
    ['\u00B7', 'Symbol MT', '\u00B7'],
    ['\uF06C', 'Arial', '\u25CF'],
    ['\uF041', 'Arial', '\u2022'],
    ['\uF0B7', 'Symbol', '\u2022'],
    ['l', 'Arial', 'l'],
    ['é€\u2022', 'Wingdings', 'é€\u2022'],
    ['A\uF06CB', '', 'A\u25CFB'],
  ];
  for (const [text, font, want] of cases) {
    assert.equal(PubRender.mapSymbolChars(text, font), want, `${JSON.stringify(text)} in ${font}`);
  }
});

test('the built fonts.css declares the 32 faces in family order, hidden until loaded', () => {
  const css = fs.readFileSync(path.join(__dirname, '..', '..', 'build', 'web', 'document', 'fonts.css'), 'utf8');
  const rules = css.match(/@font-face\s*\{[^}]*\}/g);
  const families = ['sans', 'serif', 'mono', 'carlito', 'caladea', 'gelasio', 'garamond', 'comic'];
  assert.deepEqual(globalThis.PubFonts.FAMILIES.map((f) => f.fam), families);
  const styles = [['R', 'normal', 'normal'], ['B', 'bold', 'normal'], ['I', 'normal', 'italic'],
    ['BI', 'bold', 'italic']];
  const want = families.flatMap((f) => styles.map(([s, w, st]) => ({ f, s, w, st })));
  assert.equal(rules.length, 32);
  rules.forEach((rule, i) => {
    const { f, s, w, st } = want[i];
    assert.match(rule, new RegExp(`font-family:\\s*'om-${f}'`), rule);
    assert.match(rule, new RegExp(`src:\\s*url\\('fonts/${f}-${s}\\.ttf'\\) format\\('truetype'\\)`), rule);
    assert.match(rule, new RegExp(`font-weight:\\s*${w}`), rule);
    assert.match(rule, new RegExp(`font-style:\\s*${st}`), rule);
    assert.match(rule, /font-display:\s*block/, rule);
  });
});
