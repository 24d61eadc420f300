#!/usr/bin/env bash
# Fills build/web/, the generated half of the tree that the program serves beside web/: the
# page's libraries (document/vendor/), the document fonts and their style sheet
# and the script faces (document/fonts/, document/fonts.css, from the tables of
# web/document/model/font-families.js),
# the sRGB profile of PDF/A files (document/icc/), the interface fonts (assets/ui/) and the PNG
# icon (ui/icon-256.png). The converter module
# (document/convert/pub2svg.*) is put there by converter/build.sh. Copies only what changed, so a
# repeated build leaves the tree untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
nm=node_modules
out=build/web
[ -d "$nm" ] || { echo "node_modules missing: run 'make setup'" >&2; exit 1; }

put() { # put SOURCE DEST
  mkdir -p "$(dirname "$2")"
  cmp -s "$1" "$2" 2>/dev/null || cp "$1" "$2"
}

put_text() { # put_text DEST < text
  local tmp
  tmp=$(mktemp)
  cat > "$tmp"
  mkdir -p "$(dirname "$1")"
  if cmp -s "$tmp" "$1" 2>/dev/null; then rm -f "$tmp"; else mv "$tmp" "$1"; fi
}

vendor=$out/document/vendor
put $nm/jszip/dist/jszip.min.js                $vendor/jszip.min.js
put $nm/harfbuzzjs/dist/harfbuzz-subset.wasm   $vendor/harfbuzz-subset.wasm
put $nm/harfbuzzjs/dist/harfbuzz.wasm          $vendor/harfbuzz.wasm
put $nm/harfbuzzjs/LICENSE                     $vendor/LICENSE-harfbuzzjs.txt
# The folder holds exactly these: a library the page stopped loading is not served (nor
# embedded in the program) from a tree built before.
for f in "$vendor"/*; do
  case $(basename "$f") in
    WMFJS.bundle.min.js|EMFJS.bundle.min.js|jszip.min.js|harfbuzz-subset.wasm|harfbuzz.wasm|LICENSE-harfbuzzjs.txt) ;;
    *) rm -f "$f" ;;
  esac
done

# Where a family's files come from: "liberation2:LiberationSans", "liberation:…" and
# "crosextra:Carlito" name Debian's font packages, "expo:gelasio/Gelasio" an
# @expo-google-fonts npm package; "noto:NotoSansThai" and "notocjk:NotoSansCJK:2" (a face of a
# collection) Debian's Noto packages, whose faces are cut down first (scripts/subset-font.py).
font_source() { # font_source FROM STYLE
  local kind=${1%%:*} name=${1#*:} deb ex
  case $2 in R) deb=Regular; ex=400Regular;; B) deb=Bold; ex=700Bold;;
             I) deb=Italic; ex=400Regular_Italic;; BI) deb=BoldItalic; ex=700Bold_Italic;; esac
  case $kind in
    liberation2) echo "/usr/share/fonts/truetype/liberation2/$name-$deb.ttf" ;;
    liberation) echo "/usr/share/fonts/truetype/liberation/$name-$deb.ttf" ;;
    crosextra) echo "/usr/share/fonts/truetype/crosextra/$name-$deb.ttf" ;;
    expo) echo "$nm/@expo-google-fonts/${name%%/*}/$ex/${name#*/}_$ex.ttf" ;;
    noto) echo "/usr/share/fonts/truetype/noto/$name-$deb.ttf" ;;
    notocjk) echo "/usr/share/fonts/opentype/noto/${name%%:*}-$deb.ttc:${name#*:}" ;;
    *) echo "unknown font source $1" >&2; exit 1 ;;
  esac
}

# A cut-down script face, made again only when its source, its characters or the cutting
# script change (the CJK face takes a while).
put_subset() { # put_subset SOURCE[:INDEX] DEST RANGES [--cjk]
  local stamp want
  stamp="build/font-stamps/$(basename "$2").stamp"
  want=$(printf '%s\n' "$1" "$3" "${4:-}" "$(stat -c '%s %Y' "${1%:*}")" "$(sha256sum < scripts/subset-font.py)")
  if [ -f "$2" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want" ]; then return; fi
  mkdir -p "$(dirname "$2")"
  /usr/bin/python3 scripts/subset-font.py "$1" "$2.tmp.ttf" "$3" ${4:-}
  mv "$2.tmp.ttf" "$2"
  mkdir -p build/font-stamps
  printf '%s' "$want" > "$stamp"
}

fonts=$out/document/fonts
families=$(node --input-type=module -e '
  import { FAMILIES } from "./web/document/model/font-families.js";
  for (const f of FAMILIES) console.log(f.fam + " " + f.from);')
css="/* The document families, four faces each (written by the build from font-families.js).
   Text in a face stays hidden until the face has loaded, so no page is ever laid out in a
   stand-in font first. */"
while read -r fam from; do
  for s in R B I BI; do
    put "$(font_source "$from" $s)" "$fonts/$fam-$s.ttf"
    case $s in R) w=normal st=normal;; B) w=bold st=normal;; I) w=normal st=italic;; BI) w=bold st=italic;; esac
    css+=$'\n'"@font-face {font-family:'om-$fam';src:url('fonts/$fam-$s.ttf') format('truetype');font-weight:$w;font-style:$st;font-display:block}"
  done
done <<< "$families"
scripts_faces=$(node --input-type=module -e '
  import { SCRIPTS } from "./web/document/model/font-families.js";
  for (const f of SCRIPTS) console.log([f.fam, f.from, f.styles.join(","), f.subset || "-", f.range].join("|"));')
while IFS='|' read -r fam from styles cut range; do
  for s in ${styles//,/ }; do
    put_subset "$(font_source "$from" $s)" "$fonts/$fam-$s.ttf" "$range" $([ "$cut" = cjk ] && echo --cjk)
    case $s in R) w=normal;; B) w=bold;; esac
    css+=$'\n'"@font-face {font-family:'om-$fam';src:url('fonts/$fam-$s.ttf') format('truetype');font-weight:$w;font-style:normal;font-display:block;unicode-range:$range}"
  done
done <<< "$scripts_faces"
put_text "$out/document/fonts.css" <<< "$css"
put /usr/share/doc/fonts-liberation2/copyright      $fonts/LICENSE-Liberation.txt
put /usr/share/doc/fonts-liberation/copyright       $fonts/LICENSE-LiberationNarrow.txt
put /usr/share/doc/fonts-noto-core/copyright        $fonts/LICENSE-Noto.txt
put /usr/share/doc/fonts-noto-cjk/copyright         $fonts/LICENSE-NotoCJK.txt
put /usr/share/doc/fonts-crosextra-carlito/copyright $fonts/LICENSE-Carlito.txt
put /usr/share/doc/fonts-crosextra-caladea/copyright $fonts/LICENSE-Caladea.txt
put $nm/@expo-google-fonts/gelasio/LICENSE_FONT       $fonts/LICENSE-Gelasio.txt
put $nm/@expo-google-fonts/eb-garamond/LICENSE_FONT   $fonts/LICENSE-EBGaramond.txt
put $nm/@expo-google-fonts/comic-neue/LICENSE_FONT    $fonts/LICENSE-ComicNeue.txt

# The colour profile PDF/A files name as their output intent.
put /usr/share/color/icc/sRGB.icc                  $out/document/icc/sRGB.icc
put /usr/share/doc/icc-profiles-free/copyright      $out/document/icc/LICENSE-icc-profiles-free.txt

ui=$out/assets/ui
put $nm/@fontsource/atkinson-hyperlegible-next/files/atkinson-hyperlegible-next-latin-400-normal.woff $ui/atkinson-400.woff
put $nm/@fontsource/atkinson-hyperlegible-next/files/atkinson-hyperlegible-next-latin-700-normal.woff $ui/atkinson-700.woff
put $nm/@fontsource/young-serif/files/young-serif-latin-400-normal.woff $ui/youngserif.woff
put $nm/@fontsource/atkinson-hyperlegible-next/LICENSE $ui/LICENSE-AtkinsonHyperlegibleNext.txt
put $nm/@fontsource/young-serif/LICENSE $ui/LICENSE-YoungSerif.txt
scripts/make-icon-png.sh "$out/ui/icon-256.png"
