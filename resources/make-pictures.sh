#!/usr/bin/env bash
# Regenerates the program's pictures from shapes drawn with ImageMagick 6
# (`convert`); the results are committed, so a build never needs this.
#
#   splash.jpg   400 x 300 progressive JPEG: evening sky over a reading room
#                shelf, the upper left kept quiet for the status line and the
#                upper right for the name label and the logo.
#   logo.ico     32 x 32, 16 colours with a mask: an open book.
#   ulvane.ico   32 x 32, 16 colours with a transparency mask: a book with a
#                pencil across it, the program's icon on Windows.
#   ulvane.png   the same picture for the desktop entry and the window icon.
set -euo pipefail
cd "$(dirname "$0")"
command -v convert >/dev/null || { echo "make-pictures: needs ImageMagick (convert)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- splash -------------------------------------------------------------
# Sky: a soft vertical gradient; floor and shelf in warm wood tones.
convert -size 400x300 gradient:'#eaf2fb-#f7efe0' "$tmp/sky.png"

# Book spines on two shelves, from a fixed list so the picture is stable.
spines=()
x=18
colours=('#8c5a3c' '#5f7a8f' '#a3824d' '#6d8a6a' '#9a6f7d' '#7b6a52' '#4f6d86' '#b08a5a')
widths=(14 10 16 12 9 15 11 13 10 17 12 14 9 16 11 13 15 10 12 14 16 9 13 11 15 12)
heights=(46 40 50 44 38 48 42 47 39 51 43 45 37 49 41 46 50 40 44 47 52 38 45 42 48 43)
i=0
while [ $x -lt 382 ]; do
    w=${widths[$((i % ${#widths[@]}))]}
    h=${heights[$((i % ${#heights[@]}))]}
    c=${colours[$((i % ${#colours[@]}))]}
    spines+=(-fill "$c" -draw "rectangle $x,$((196 - h)) $((x + w - 2)),196")
    spines+=(-fill "$c" -draw "rectangle $x,$((262 - h + 4)) $((x + w - 2)),262")
    x=$((x + w))
    i=$((i + 1))
done

convert "$tmp/sky.png" \
    -fill '#dcc8a6' -draw 'rectangle 0,262 399,299' \
    -fill '#c9ae86' -draw 'rectangle 0,140 11,299' -draw 'rectangle 388,140 399,299' \
    "${spines[@]}" \
    -fill '#b7956a' -draw 'rectangle 8,196 391,203' -draw 'rectangle 8,262 391,269' \
    -fill '#9c7b55' -draw 'rectangle 8,203 391,205' -draw 'rectangle 8,269 391,271' \
    -fill none -stroke '#c8d6e6' -strokewidth 2 \
    -draw 'bezier 20,118 120,96 260,126 380,104' \
    -draw 'bezier 20,128 140,108 250,136 380,116' \
    -stroke none -fill '#f2f6fb' -draw 'roundrectangle 10,40 250,84 8,8' \
    -blur 0x0.4 \
    -strip -sampling-factor 2x2 -quality 88 -interlace Plane "$tmp/splash.jpg"
cp "$tmp/splash.jpg" splash.jpg

# --- icons --------------------------------------------------------------
# ImageMagick writes icons only as 32-bit images, so the 4-bit ones are put
# together here: a 16-colour BMP (its pixel part), then the 1-bit AND mask.
# shellcheck disable=SC2059 # the format is the escape of the bytes made here
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }

# make_ico RGBA.png OUT.ico: transparent pixels form the mask.
make_ico() {
    local src=$1 out=$2 bmp="$tmp/xor.bmp" mask="$tmp/mask.pbm"
    # Colour part: 16 colours at most, transparent pixels black as in any icon.
    convert "$src" -background black -alpha remove -dither None -colors 16 \
        -type Palette -compress None "BMP3:$bmp"
    local bits off
    bits=$(od -An -tu2 -j28 -N2 "$bmp" | tr -d ' ')
    off=$(od -An -tu4 -j10 -N4 "$bmp" | tr -d ' ')
    [ "$bits" = 4 ] || { echo "make-pictures: $src gave $bits-bit colour" >&2; exit 1; }
    # Mask: 1 where transparent, rows bottom-up like the colour part.
    convert "$src" -alpha extract -threshold 50% -flip "PBM:$mask"
    local dib=$(( $(stat -c %s "$bmp") - 14 + 128 ))
    {
        le16 0; le16 1; le16 1                            # icon directory, one image
        printf '\x20\x20\x10\x00'; le16 1; le16 4         # 32 x 32, 16 colours, 4 bpp
        le32 $dib; le32 22
        dd if="$bmp" bs=1 skip=14 count=8 status=none     # header size, width
        le32 64                                           # height of colour + mask
        dd if="$bmp" bs=1 skip=26 count=$((off - 26)) status=none
        dd if="$bmp" bs=1 skip="$off" status=none         # 4-bit pixels
        tail -c 128 "$mask"                               # 32 rows of 4 bytes
    } >"$out"
}

# Drawn at 32 x 32 without antialiasing so the palette stays small.
book() {
    convert -size 32x32 xc:none +antialias \
        -fill '#1f3f77' -draw 'polygon 2,8 15,5 15,28 2,30' -draw 'polygon 29,8 16,5 16,28 29,30' \
        -fill '#ffffff' -draw 'polygon 4,9 14,7 14,26 4,28' -draw 'polygon 27,9 17,7 17,26 27,28' \
        -stroke '#8fb3e0' -draw 'line 6,12 12,11' -draw 'line 6,15 12,14' -draw 'line 6,18 12,17' \
        -draw 'line 19,11 25,12' -draw 'line 19,14 25,15' -draw 'line 19,17 25,18' -stroke none \
        -fill '#c0392b' -draw 'polygon 21,5 24,5 24,13 22,11 21,13' \
        "$@"
}

book "$tmp/logo.png"
make_ico "$tmp/logo.png" logo.ico

book -fill '#e0a526' -draw 'polygon 6,27 24,3 28,6 10,30' \
    -fill '#3a3a3a' -draw 'polygon 6,27 10,30 4,31' \
    -fill '#e8a0a0' -draw 'polygon 24,3 26,1 30,4 28,6' "$tmp/app.png"
make_ico "$tmp/app.png" ulvane.ico
# The same picture for the desktop entry and the window icon.
convert "$tmp/app.png" -dither None -colors 16 -strip \
    -define png:exclude-chunks=date,time PNG8:ulvane.png

identify splash.jpg logo.ico ulvane.ico ulvane.png
