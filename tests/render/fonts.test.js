'use strict';
// Font substitution: the family rules, the style flags, the stacks and the symbol-font mapping.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const PubRender = require('../../web/document/view/render.js');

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
    ['Gill Sans Ultra Bold Condensed', 'narrow', { bold: true }],
    ['Arial Narrow', 'narrow', {}],
    ['Franklin Gothic Demi Cond', 'narrow', { bold: true }],
    ['Rockwell Condensed', 'serif', {}],
    ['Calibri Condensed', 'carlito', {}],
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

test('font stacks name the embedded family, the script faces, the Liberation family of its kind, a generic one', () => {
  const scripts = "'om-arabic', 'om-hebrew', 'om-thai', 'om-deva', 'om-cjk'";
  assert.equal(PubRender.fontStack('sans'), `'om-sans', ${scripts}, sans-serif`);
  assert.equal(PubRender.fontStack('gelasio'), `'om-gelasio', ${scripts}, 'om-serif', serif`);
  assert.equal(PubRender.fontStack('mono'), `'om-mono', ${scripts}, monospace`);
  assert.equal(PubRender.fontStack('comic'), `'om-comic', ${scripts}, 'om-sans', sans-serif`);
  assert.equal(PubRender.fontStack('narrow'), `'om-narrow', ${scripts}, 'om-sans', sans-serif`);
  assert.equal(PubRender.fontStack('nothing'), `'om-sans', ${scripts}, sans-serif`, 'an unknown family is the first one');
  // Script faces without italics draw them upright; the CJK face has no bold either.
  const P = require('../../web/document/model/font-families.js');
  assert.deepEqual(['R', 'B', 'I', 'BI'].map((st) => P.fileName('thai', st)), ['thai-R.ttf', 'thai-B.ttf', 'thai-R.ttf', 'thai-B.ttf']);
  assert.deepEqual(['R', 'B', 'I', 'BI'].map((st) => P.fileName('cjk', st)), ['cjk-R.ttf', 'cjk-R.ttf', 'cjk-R.ttf', 'cjk-R.ttf']);
  assert.equal(P.fileName('narrow', 'BI'), 'narrow-BI.ttf');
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

test('the built fonts.css declares four faces per family and the script faces, hidden until loaded', () => {
  const dir = path.join(__dirname, '..', '..', 'build', 'web', 'document');
  const css = fs.readFileSync(path.join(dir, 'fonts.css'), 'utf8');
  const rules = css.match(/@font-face\s*\{[^}]*\}/g);
  const P = require('../../web/document/model/font-families.js');
  const families = ['sans', 'serif', 'mono', 'carlito', 'caladea', 'gelasio', 'garamond', 'comic', 'narrow'];
  assert.deepEqual(P.FAMILIES.map((f) => f.fam), families);
  const styles = { R: ['normal', 'normal'], B: ['bold', 'normal'], I: ['normal', 'italic'], BI: ['bold', 'italic'] };
  const want = [
    ...families.flatMap((f) => ['R', 'B', 'I', 'BI'].map((s) => ({ f, s }))),
    ...P.SCRIPTS.flatMap((x) => x.styles.map((s) => ({ f: x.fam, s, range: x.range }))),
  ];
  assert.equal(rules.length, want.length);
  rules.forEach((rule, i) => {
    const { f, s, range } = want[i];
    const [w, st] = styles[s];
    assert.match(rule, new RegExp(`font-family:\\s*'om-${f}'`), rule);
    assert.match(rule, new RegExp(`src:\\s*url\\('fonts/${f}-${s}\\.ttf'\\) format\\('truetype'\\)`), rule);
    assert.match(rule, new RegExp(`font-weight:\\s*${w}`), rule);
    assert.match(rule, new RegExp(`font-style:\\s*${st}`), rule);
    assert.match(rule, /font-display:\s*block/, rule);
    if (range) assert.ok(rule.includes(`unicode-range:${range}`), rule);
    assert.ok(fs.statSync(path.join(dir, 'fonts', `${f}-${s}.ttf`)).size > 10000, `${f}-${s}.ttf`);
  });
});
