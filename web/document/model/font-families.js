// The free families that stand in for every document font, and the faces that draw the scripts
// they lack; the one place that names them: the renderer's CSS stacks, the PDF writer's
// embedded files, the Office writers' font names, and the build that copies the files and
// writes fonts.css all read these tables.
//   fam      short name; CSS family "om-" + fam; files fam + "-" + R, B, I or BI + ".ttf"
//   generic  the CSS generic family after it in a stack
//   office   the font that Office documents name (the family is metric-compatible with it,
//            or the nearest common face)
//   from     where the build takes the files (see scripts/place-web-assets.sh)
// A script face (SCRIPTS) also has
//   range    the characters it draws (a CSS unicode-range): the browser takes it for those only,
//            and loads it only for a document that has some
//   styles   the styles it has; the others are drawn in the nearest (bold in bold, else regular)
//   subset   the characters the build keeps of a large face (see scripts/subset-font.py)

/**
 * @typedef {{ fam: string, generic: string, office: string, from: string }} FontFamily
 * @typedef {{ fam: string, office: string, from: string, styles: string[], range: string, subset?: string }} ScriptFace
 */

/** @type {readonly Readonly<FontFamily>[]} */
const FAMILIES = Object.freeze([
  { fam: 'sans', generic: 'sans-serif', office: 'Arial', from: 'liberation2:LiberationSans' },
  { fam: 'serif', generic: 'serif', office: 'Times New Roman', from: 'liberation2:LiberationSerif' },
  { fam: 'mono', generic: 'monospace', office: 'Courier New', from: 'liberation2:LiberationMono' },
  { fam: 'carlito', generic: 'sans-serif', office: 'Calibri', from: 'crosextra:Carlito' },
  { fam: 'caladea', generic: 'serif', office: 'Cambria', from: 'crosextra:Caladea' },
  { fam: 'gelasio', generic: 'serif', office: 'Georgia', from: 'expo:gelasio/Gelasio' },
  { fam: 'garamond', generic: 'serif', office: 'Garamond', from: 'expo:eb-garamond/EBGaramond' },
  { fam: 'comic', generic: 'sans-serif', office: 'Comic Sans MS', from: 'expo:comic-neue/ComicNeue' },
  { fam: 'narrow', generic: 'sans-serif', office: 'Arial Narrow', from: 'liberation:LiberationSansNarrow' },
].map((f) => Object.freeze(f)));

/** @type {readonly Readonly<ScriptFace>[]} */
const SCRIPTS = Object.freeze([
  { fam: 'arabic', office: 'Arial', from: 'noto:NotoNaskhArabic', styles: ['R', 'B'],
    range: 'U+0600-06FF, U+0750-077F, U+0870-08FF, U+FB50-FDFF, U+FE70-FEFF' },
  { fam: 'hebrew', office: 'Arial', from: 'noto:NotoSansHebrew', styles: ['R', 'B'], range: 'U+0590-05FF, U+FB1D-FB4F' },
  { fam: 'thai', office: 'Tahoma', from: 'noto:NotoSansThai', styles: ['R', 'B'], range: 'U+0E00-0E7F' },
  { fam: 'deva', office: 'Mangal', from: 'noto:NotoSansDevanagari', styles: ['R', 'B'], range: 'U+0900-097F, U+1CD0-1CFF, U+A8E0-A8FF' },
  { fam: 'cjk', office: 'MS Gothic', from: 'notocjk:NotoSansCJK:2', styles: ['R'], subset: 'cjk',
    range: 'U+1100-11FF, U+2E80-2FDF, U+3000-31FF, U+3400-4DBF, U+4E00-9FFF, U+A960-A97F, U+AC00-D7FF, U+F900-FAFF, U+FE30-FE4F, U+FF00-FFEF' },
].map((f) => Object.freeze(f)));

const STYLES = Object.freeze(['R', 'B', 'I', 'BI']);
const byFam = new Map(FAMILIES.map((f) => [f.fam, f]));
const scriptByFam = new Map(SCRIPTS.map((f) => [f.fam, f]));

// A family's record; unknown names fall back to the first (sans).
const family = (fam) => byFam.get(fam) || FAMILIES[0];
const cssName = (fam) => 'om-' + (scriptByFam.has(fam) ? fam : family(fam).fam);
// Where a family has no glyph, the script faces draw their scripts, and the Liberation
// family of the same kind the rest (Greek and Cyrillic).
const KIN = { 'sans-serif': 'sans', serif: 'serif', monospace: 'mono' };
const kinOf = (fam) => {
  const f = family(fam);
  return KIN[f.generic] && KIN[f.generic] !== f.fam ? KIN[f.generic] : null;
};
const fontStack = (fam) => {
  const f = family(fam);
  const kin = kinOf(fam);
  return ["'" + cssName(f.fam) + "'"].concat(SCRIPTS.map((s) => "'om-" + s.fam + "'"), kin ? ["'om-" + kin + "'"] : [], [f.generic]).join(', ');
};
const styleOf = (bold, italic) => (bold || italic ? (bold ? 'B' : '') + (italic ? 'I' : '') : 'R');
// The style a face of the family really has: a script face without italics draws them
// upright, one without bold draws it regular.
const faceStyle = (fam, style) => {
  const s = scriptByFam.get(fam);
  if (!s) return style;
  const bold = style === 'B' || style === 'BI';
  return bold && s.styles.includes('B') ? 'B' : 'R';
};
const fileName = (fam, style) => (scriptByFam.has(fam) ? fam : family(fam).fam) + '-' + faceStyle(fam, style) + '.ttf';
const script = (fam) => scriptByFam.get(fam) || null;

export { FAMILIES, SCRIPTS, STYLES, family, script, kinOf, cssName, fontStack, styleOf, faceStyle, fileName };
