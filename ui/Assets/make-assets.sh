#!/usr/bin/env bash
# Makes the window icon (icon.ico) and the window background (ground.jpg) in the look's colours,
# which it reads from the resource dictionary so the colours stay in one place. Needs ImageMagick;
# the generated files are committed, so a build does not.
set -euo pipefail
cd "$(dirname "$0")"

color() { # ARGB from the dictionary -> #RRGGBB
    local argb
    argb=$(grep -oE "\{\"$1\", 0x[0-9A-F]{8}\}" ../Eclipse.cpp | grep -oE '[0-9A-F]{8}')
    [ -n "$argb" ] || { echo "no colour $1 in Eclipse.cpp" >&2; exit 1; }
    echo "#${argb:2:6}"
}

ink900=$(color Ink900)
ink800=$(color Ink800)
dune800=$(color Dune800)
dune700=$(color Dune700)
spice=$(color Spice)
spicedeep=$(color SpiceDeep)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The icon: a spice T in the display face on the window ground, framed by a hairline of the accent.
convert -size 256x256 "xc:$ink800" \
    -fill none -stroke "$spicedeep" -strokewidth 6 -draw "rectangle 10,10 245,245" \
    -stroke none -fill "$spice" -font Fonts/RussoOne-Regular.ttf -pointsize 200 -gravity center \
    -annotate +0+6 T "$tmp/icon.png"
convert "$tmp/icon.png" -define icon:auto-resize=256,64,48,32,16 icon.ico

# The tick of a checked check box, drawn in the darkest ground over the accent fill.
convert -size 48x48 xc:none -stroke "$ink900" -strokewidth 8 -fill none -draw "polyline 9,24 19,34 39,12" \
    -resize 12x12 check.png

# The background: dune ridges lit from below, dark at the top where the panels sit.
convert -size 1x256 "gradient:$ink900-$dune800" "$tmp/lo.png"
convert -size 1x256 "gradient:$dune700-$spicedeep" "$tmp/hi.png"
convert "$tmp/lo.png" "$tmp/hi.png" -append +repage -resize '1x256!' "$tmp/clut.png"
ridge='(j+60*sin(i/110)+30*sin(i/47+2))/95'
convert -size 450x717 xc: -fx "pow(j/717,1.3)*(0.3+0.7*pow($ridge-floor($ridge),2))" "$tmp/shape.png"
convert "$tmp/shape.png" -blur 0x0.8 "$tmp/clut.png" -clut -type TrueColor -resize 900x1434 -strip -quality 88 ground.jpg
