#!/usr/bin/env bash
# Draws the product's artwork with ImageMagick: the wordmark web/public/logo_tavelo.png
# (1185 x 445, RGBA) and the application icons in icons/. The outputs are committed; rerun
# this only to change the artwork.
set -euo pipefail
cd "$(dirname "$0")/.."
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
blue='#2563eb'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The mark: a blue rounded square holding a white house, drawn at 1024 px and scaled down.
convert -size 1024x1024 xc:none \
  -fill "$blue" -draw 'roundrectangle 0,0 1023,1023 200,200' \
  -fill white -draw 'polygon 512,190 850,470 770,470 770,830 254,830 254,470 174,470' \
  -fill "$blue" -draw 'roundrectangle 452,600 572,830 20,20' \
  PNG32:"$work/mark.png"

# Wordmark: the mark, then the name.
convert -size 1185x445 xc:none \
  \( "$work/mark.png" -resize 325x325 \) -geometry +40+60 -composite \
  -font "$font" -pointsize 205 -fill '#1e293b' -annotate +405+298 'Tavelo' \
  -define png:color-type=6 PNG32:web/public/logo_tavelo.png

mkdir -p icons
for size in 16 24 32 48 64 128 256; do
  convert "$work/mark.png" -resize ${size}x${size} PNG32:"$work/$size.png"
done
cp "$work/32.png" icons/32x32.png
cp "$work/128.png" icons/128x128.png
cp "$work/256.png" icons/128x128@2x.png
convert "$work"/{16,24,32,48,64,256}.png icons/icon.ico
# ICNS: a header, then typed PNG entries (ic07 = 128 px, ic08 = 256 px).
python3 - "$work/128.png" "$work/256.png" icons/icon.icns <<'PY'
import struct, sys
entries = b''
for kind, path in ((b'ic07', sys.argv[1]), (b'ic08', sys.argv[2])):
    data = open(path, 'rb').read()
    entries += kind + struct.pack('>I', len(data) + 8) + data
open(sys.argv[3], 'wb').write(b'icns' + struct.pack('>I', len(entries) + 8) + entries)
PY
