#!/bin/sh
# Makes one of the Frame's mat textures: an 8-bit gray TIFF with a resolution tag, drawn from a
# fixed seed so that every build makes the same file.  Usage: make_texture.sh NAME OUTPUT
set -e
name=$1
out=$2
tmp="$out.tmp.tif"
common="-colorspace Gray -type Grayscale -depth 8 -units PixelsPerInch -density 150 -compress none"
case "$name" in
Bainbridge) convert -virtual-pixel tile -seed 11 -size 256x256 xc:gray82 -attenuate 0.6 +noise Gaussian -blur 0x0.6 $common "$tmp" ;;
Canvas) convert -virtual-pixel tile -seed 12 -size 256x256 xc:gray78 -virtual-pixel tile -attenuate 0.9 +noise Gaussian -motion-blur 0x3+0 -motion-blur 0x3+90 -level 10%,90% $common "$tmp" ;;
Cotton) convert -virtual-pixel tile -seed 13 -size 256x256 plasma:gray85-gray75 -attenuate 0.5 +noise Uniform -blur 0x1 $common "$tmp" ;;
Cowhide) convert -virtual-pixel tile -seed 14 -size 256x256 plasma:gray90-gray40 -blur 0x6 -level 20%,80% $common "$tmp" ;;
"Heavy Silk") convert -virtual-pixel tile -seed 15 -size 256x256 xc:gray80 -attenuate 0.8 +noise Gaussian -motion-blur 0x12+0 $common "$tmp" ;;
Linen) convert -virtual-pixel tile -seed 16 -size 256x256 xc:gray80 -attenuate 0.7 +noise Gaussian -motion-blur 0x6+0 -motion-blur 0x6+90 $common "$tmp" ;;
"Rustic Linen") convert -virtual-pixel tile -seed 17 -size 256x256 plasma:gray85-gray60 -attenuate 1.0 +noise Gaussian -motion-blur 0x5+0 -motion-blur 0x5+90 $common "$tmp" ;;
Silk) convert -virtual-pixel tile -seed 18 -size 256x256 xc:gray85 -attenuate 0.5 +noise Gaussian -motion-blur 0x20+0 $common "$tmp" ;;
Suede) convert -virtual-pixel tile -seed 19 -size 256x256 plasma:gray78-gray70 -attenuate 0.3 +noise Gaussian -blur 0x1.5 $common "$tmp" ;;
Wood) convert -virtual-pixel tile -seed 20 -size 256x256 plasma:gray70-gray45 -motion-blur 0x40+0 -blur 0x1 $common "$tmp" ;;
*) echo "unknown texture $name" >&2; exit 1 ;;
esac
mv "$tmp" "$out"
