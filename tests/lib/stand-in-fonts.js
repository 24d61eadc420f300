'use strict';
// A fontconfig set-up under which LibreOffice draws every font an exported Office package names
// in the stand-in the package declares for it, as Word substitutes a missing font (by
// w:altName and PANOSE): Ombrel lays text out in the stand-ins, and LibreOffice itself ignores
// both and takes fontconfig's nearest face (Noto Sans for most), wider than the page's.
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { WEB_GEN } = require('./static-server');

const FONTS = path.join(WEB_GEN, 'document', 'fonts');

// Office stand-in name -> the file of the free family Ombrel draws it with.
const FILES = {
  Arial: 'sans', 'Times New Roman': 'serif', 'Courier New': 'mono', Calibri: 'carlito', Cambria: 'caladea',
  Georgia: 'gelasio', Garamond: 'garamond', 'Comic Sans MS': 'comic', 'Arial Narrow': 'narrow',
};
// The stand-ins' PANOSE numbers as the writers give them, for parts that name no stand-in.
const PANOSE = {
  '020B0604020202020204': 'Arial', '02020603050405020304': 'Times New Roman', '02070309020205020404': 'Courier New',
  '020F0502020204030204': 'Calibri', '02040503050406030204': 'Cambria', '02040502050405020303': 'Georgia',
  '02020404030301010803': 'Garamond', '030F0702030302020204': 'Comic Sans MS', '020B0606020202030204': 'Arial Narrow',
};

const familyCache = new Map();
function freeFamily(standIn) {
  const file = FILES[standIn];
  if (!file) return null;
  if (!familyCache.has(file)) {
    familyCache.set(file, execFileSync('fc-scan', ['--format', '%{family[0]}', path.join(FONTS, `${file}-R.ttf`)], { encoding: 'utf8' }));
  }
  return familyCache.get(file);
}

// The fonts a package's parts name, each with its stand-in: Map name -> stand-in.
function standInsOf(texts) {
  const out = new Map();
  for (const [name, text] of Object.entries(texts)) {
    if (name === 'word/fontTable.xml') {
      for (const m of text.matchAll(/<w:font w:name="([^"]+)">(?:<w:altName w:val="([^"]+)"\/>)?(?:<w:panose1 w:val="([0-9A-F]+)"\/>)?/g)) {
        out.set(m[1], m[2] || PANOSE[m[3]] || m[1]);
      }
    } else if (/^ppt\/slides\/slide\d+\.xml$/.test(name)) {
      for (const m of text.matchAll(/<a:(?:latin|cs) typeface="([^"]+)" panose="([0-9A-F]+)"/g)) out.set(m[1], PANOSE[m[2]] || m[1]);
    }
  }
  return out;
}

const xmlText = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');

// Writes dir/fonts.conf for the packages' fonts ([{ texts }] as office-package.unpack gives
// them); resolves to the environment LibreOffice is to run in.
function standInFonts(pkgs, dir) {
  const fonts = new Map();
  for (const pkg of pkgs) for (const [name, standIn] of standInsOf(pkg.texts)) fonts.set(name, standIn);
  let aliases = '';
  for (const [name, standIn] of fonts) {
    const family = freeFamily(standIn);
    if (family) aliases += `<match target="pattern"><test name="family"><string>${xmlText(name)}</string></test>` +
      `<edit name="family" mode="assign" binding="strong"><string>${xmlText(family)}</string></edit></match>`;
  }
  fs.mkdirSync(dir, { recursive: true });
  const conf = path.join(dir, 'fonts.conf');
  fs.writeFileSync(conf, `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>` +
    `<include ignore_missing="yes">/etc/fonts/fonts.conf</include><dir>${xmlText(FONTS)}</dir>` +
    `<cachedir>${xmlText(path.join(dir, 'cache'))}</cachedir>${aliases}</fontconfig>`);
  return { ...process.env, FONTCONFIG_FILE: conf };
}

module.exports = { standInFonts, standInsOf };
