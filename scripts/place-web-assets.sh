#!/usr/bin/env bash
# Copies the page's third-party files from installed packages into web/ (gitignored):
# libraries into web/app/vendor/, document fonts into web/app/fonts/, interface fonts into
# web/assets/ui/. Copies only what changed, so a repeated build leaves web/ untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
nm=node_modules
[ -d "$nm" ] || { echo "node_modules missing: run 'make setup'" >&2; exit 1; }

put() { # put SOURCE DEST
  mkdir -p "$(dirname "$2")"
  cmp -s "$1" "$2" 2>/dev/null || cp "$1" "$2"
}

vendor=web/app/vendor
put $nm/rtf.js/dist/WMFJS.bundle.min.js        $vendor/WMFJS.bundle.min.js
put $nm/rtf.js/dist/EMFJS.bundle.min.js        $vendor/EMFJS.bundle.min.js
put $nm/jspdf/dist/jspdf.umd.min.js            $vendor/jspdf.umd.min.js
put $nm/svg2pdf.js/dist/svg2pdf.umd.min.js     $vendor/svg2pdf.umd.min.js
put $nm/jszip/dist/jszip.min.js                $vendor/jszip.min.js

fonts=web/app/fonts
lib=/usr/share/fonts/truetype/liberation2
cx=/usr/share/fonts/truetype/crosextra
ex=$nm/@expo-google-fonts
for s in R B I BI; do
  case $s in R) lib_s=Regular; ex_s=400Regular;; B) lib_s=Bold; ex_s=700Bold;;
             I) lib_s=Italic; ex_s=400Regular_Italic;; BI) lib_s=BoldItalic; ex_s=700Bold_Italic;; esac
  put $lib/LiberationSans-$lib_s.ttf   $fonts/sans-$s.ttf
  put $lib/LiberationSerif-$lib_s.ttf  $fonts/serif-$s.ttf
  put $lib/LiberationMono-$lib_s.ttf   $fonts/mono-$s.ttf
  put $cx/Carlito-$lib_s.ttf           $fonts/carlito-$s.ttf
  put $cx/Caladea-$lib_s.ttf           $fonts/caladea-$s.ttf
  put $ex/gelasio/$ex_s/Gelasio_$ex_s.ttf         $fonts/gelasio-$s.ttf
  put $ex/eb-garamond/$ex_s/EBGaramond_$ex_s.ttf  $fonts/garamond-$s.ttf
  put $ex/comic-neue/$ex_s/ComicNeue_$ex_s.ttf    $fonts/comic-$s.ttf
done
put /usr/share/doc/fonts-liberation2/copyright      $fonts/LICENSE-Liberation.txt
put /usr/share/doc/fonts-crosextra-carlito/copyright $fonts/LICENSE-Carlito.txt
put /usr/share/doc/fonts-crosextra-caladea/copyright $fonts/LICENSE-Caladea.txt
put $ex/gelasio/LICENSE_FONT       $fonts/LICENSE-Gelasio.txt
put $ex/eb-garamond/LICENSE_FONT   $fonts/LICENSE-EBGaramond.txt
put $ex/comic-neue/LICENSE_FONT    $fonts/LICENSE-ComicNeue.txt

ui=web/assets/ui
put $nm/@fontsource/atkinson-hyperlegible-next/files/atkinson-hyperlegible-next-latin-400-normal.woff $ui/atkinson-400.woff
put $nm/@fontsource/atkinson-hyperlegible-next/files/atkinson-hyperlegible-next-latin-700-normal.woff $ui/atkinson-700.woff
put $nm/@fontsource/young-serif/files/young-serif-latin-400-normal.woff $ui/youngserif.woff
put $nm/@fontsource/atkinson-hyperlegible-next/LICENSE $ui/LICENSE-AtkinsonHyperlegibleNext.txt
put $nm/@fontsource/young-serif/LICENSE $ui/LICENSE-YoungSerif.txt
scripts/make-icon-png.sh
