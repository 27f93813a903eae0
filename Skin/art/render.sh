#!/bin/sh
# Renders the skin's images from their SVG sources.
#
#   Skin/art/render.sh            regenerate svg/ from make_svg.py, then render
#   Skin/art/render.sh --keep-svg render the SVGs as they are (after editing one by hand)
#   Skin/art/render.sh --sheet    also write a contact sheet of every image to $TMPDIR
#
# Every svg/NAME.svg becomes images/NAME.png at its own size and images/NAME@2x.png at
# twice that size; the frames in svg/anim/ become images/login_anim.gif and
# images/login_anim@2x.gif. Needs rsvg-convert (librsvg2-bin) and, for the GIFs and
# the contact sheet, ImageMagick (convert, montage).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out="$here/../images"
keep_svg=0
sheet=0
for arg in "$@"; do
	case "$arg" in
	--keep-svg) keep_svg=1 ;;
	--sheet) sheet=1 ;;
	*)
		echo "usage: $0 [--keep-svg] [--sheet]" >&2
		exit 2
		;;
	esac
done

for tool in rsvg-convert convert; do
	command -v "$tool" >/dev/null 2>&1 || {
		echo "render.sh: $tool is missing (apt-get install librsvg2-bin imagemagick)" >&2
		exit 1
	}
done

if [ "$keep_svg" -eq 0 ]; then
	python3 "$here/make_svg.py"
fi
mkdir -p "$out"

count=0
for src in "$here"/svg/*.svg; do
	name=$(basename "$src" .svg)
	rsvg-convert --zoom=1 -o "$out/$name.png" "$src"
	rsvg-convert --zoom=2 -o "$out/$name@2x.png" "$src"
	count=$((count + 1))
done

# The login animation: render the frames, then one looping GIF per scale. GIF has
# one-bit transparency, so the frames carry the login window's own background.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for src in "$here"/svg/anim/*.svg; do
	name=$(basename "$src" .svg)
	rsvg-convert --zoom=1 -o "$tmp/$name.png" "$src"
	rsvg-convert --zoom=2 -o "$tmp/${name}_2x.png" "$src"
done
convert -delay 6 -loop 0 $(ls "$tmp"/login_anim_[0-9][0-9].png) \
	-layers Optimize "$out/login_anim.gif"
convert -delay 6 -loop 0 $(ls "$tmp"/login_anim_[0-9][0-9]_2x.png) \
	-layers Optimize "$out/login_anim@2x.gif"

echo "render.sh: $count images (+@2x) and 2 animations in $(cd "$out" && pwd)"

# README.md must describe every image.
missing=0
for png in "$out"/*.png "$out"/*.gif; do
	name=$(basename "$png")
	case "$name" in *@2x.png) continue ;; esac
	grep -q "\`$name\`" "$here/README.md" || {
		echo "render.sh: README.md does not list $name" >&2
		missing=1
	}
done

if [ "$sheet" -eq 1 ]; then
	sheet_file="${TMPDIR:-/tmp}/q5-skin-contact-sheet.png"
	# Every 1x PNG on the login window's background, labelled, for a quick look.
	montage -background '#1c2024' -fill '#c3cad2' -pointsize 9 -label '%t' \
		$(ls "$out"/*.png | grep -v '@2x') -tile 10x -geometry '120x72>+6+6' \
		"$sheet_file"
	echo "render.sh: wrote $sheet_file"
fi
exit "$missing"
