'use strict';
// The eight free families that stand in for every document font, and the one place that names
// them: the renderer's CSS stacks, the PDF writer's embedded files, the Office writers' font
// names, and the build that copies the files and writes fonts.css all read this table.
//   fam      short name; CSS family "om-" + fam; files fam + "-" + R, B, I or BI + ".ttf"
//   generic  the CSS generic family after it in a stack
//   office   the font that Office documents name (the family is metric-compatible with it,
//            or the nearest common face)
//   from     where the build takes the files (see scripts/place-web-assets.sh)
globalThis.PubFonts = (function () {
  const FAMILIES = Object.freeze([
    { fam: 'sans', generic: 'sans-serif', office: 'Arial', from: 'liberation2:LiberationSans' },
    { fam: 'serif', generic: 'serif', office: 'Times New Roman', from: 'liberation2:LiberationSerif' },
    { fam: 'mono', generic: 'monospace', office: 'Courier New', from: 'liberation2:LiberationMono' },
    { fam: 'carlito', generic: 'sans-serif', office: 'Calibri', from: 'crosextra:Carlito' },
    { fam: 'caladea', generic: 'serif', office: 'Cambria', from: 'crosextra:Caladea' },
    { fam: 'gelasio', generic: 'serif', office: 'Georgia', from: 'expo:gelasio/Gelasio' },
    { fam: 'garamond', generic: 'serif', office: 'Garamond', from: 'expo:eb-garamond/EBGaramond' },
    { fam: 'comic', generic: 'sans-serif', office: 'Comic Sans MS', from: 'expo:comic-neue/ComicNeue' },
  ].map(Object.freeze));
  const STYLES = Object.freeze(['R', 'B', 'I', 'BI']);
  const byFam = new Map(FAMILIES.map((f) => [f.fam, f]));

  // A family's record; unknown names fall back to the first (sans).
  const family = (fam) => byFam.get(fam) || FAMILIES[0];
  const cssName = (fam) => 'om-' + family(fam).fam;
  const fontStack = (fam) => "'" + cssName(fam) + "', " + family(fam).generic;
  const styleOf = (bold, italic) => (bold || italic ? (bold ? 'B' : '') + (italic ? 'I' : '') : 'R');
  const fileName = (fam, style) => family(fam).fam + '-' + style + '.ttf';

  return Object.freeze({ FAMILIES, STYLES, family, cssName, fontStack, styleOf, fileName });
})();
