#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch folder and checks
# what an installed q5panel needs: the programs, the skin, the udev rule and its match keys,
# the desktop entry and AppStream file (with their validators' verdicts), the icons, the
# declared dependencies and the maintainer scripts.
#
# Settings come from the environment (cmake/Packaging.cmake registers the test):
#   Q5_PKG_BUILD_DIR, Q5_PKG_SOURCE_DIR  build and source folders
#   Q5_PKG_PANEL       the panel's built file; empty while the panel is not part of the build
#   Q5_PKG_TOOLS       built files of the other programs, separated by spaces
#   Q5_PKG_APP_ID      desktop id, e.g. io.github.q5panel.Q5Panel
#   Q5_PKG_PREFIX      install prefix inside the package (/usr)
#   Q5_PKG_DATADIR     data folder relative to the prefix (share)
#   Q5_PKG_UDEV_DIR    absolute folder of the udev rule
#   Q5_PKG_ICON_SVG    1 when the icon source exists; Q5_PKG_ICON_SIZES: rendered sizes
# Exit status 77 means skipped.
set -uo pipefail

# shellcheck source=package_lib.sh
. "$(dirname "$0")/package_lib.sh"

panel=${Q5_PKG_PANEL:-}
[ -n "$panel" ] || skip "the panel (target q5panel) is not part of this build yet"
[ -x "$panel" ] || skip "the panel is not built yet ($panel)"
for tool in dpkg-deb cpack desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup installs it)"
done

build=$Q5_PKG_BUILD_DIR
source=$Q5_PKG_SOURCE_DIR
id=$Q5_PKG_APP_ID
prefix=${Q5_PKG_PREFIX#/}
data=$prefix/$Q5_PKG_DATADIR
udev=${Q5_PKG_UDEV_DIR#/}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/q5-packaging.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# --- build and unpack ---------------------------------------------------------------------------
build_and_unpack "$build" "$scratch"
pass "built $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# --- programs -----------------------------------------------------------------------------------
check_program() {
    local file=$root/$prefix/bin/$1
    if [ -x "$file" ] && head -c 4 "$file" | grep -q 'ELF'; then
        pass "program $prefix/bin/$1"
    else
        fail "program $prefix/bin/$1 missing or not an executable"
    fi
}
check_program "$(basename "$panel")"
for tool in ${Q5_PKG_TOOLS:-}; do
    [ -x "$tool" ] && check_program "$(basename "$tool")"
done

# --- skin ---------------------------------------------------------------------------------------
skin=$root/$data/q5panel/Skin
if [ -d "$skin" ]; then
    pass "skin folder $data/q5panel/Skin"
    missing=0
    while IFS= read -r -d '' file; do
        rel=${file#"$source/Skin/"}
        [ -f "$skin/$rel" ] || {
            fail "skin file $rel not installed"
            missing=1
        }
    done < <(find "$source/Skin" -path "$source/Skin/art" -prune -o -type f -print0)
    [ $missing -eq 0 ] && pass "every skin file installed ($(find "$skin" -type f | wc -l) files)"
    [ -e "$skin/art" ] && fail "the skin's art sources are installed with the skin"
else
    fail "no skin folder at $data/q5panel/Skin"
fi

# --- udev rule ----------------------------------------------------------------------------------
rule=$root/$udev/60-q5panel.rules
if [ -f "$rule" ]; then
    pass "udev rule $udev/60-q5panel.rules"
    # uaccess only works when the tag is set before the seat rules run.
    [[ "$(basename "$rule")" < "73-seat-late.rules" ]] || fail "the rule sorts after the seat rules"
    lines=$(grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$rule")
    [ -n "$lines" ] || fail "the udev rule has no rule lines"
    while IFS= read -r line; do
        [ -n "$line" ] || continue
        for key in 'KERNEL=="hidraw*"' 'ATTRS{idVendor}=="0483"' 'ATTRS{idProduct}=="5752"'; do
            [[ "$line" == *"$key"* ]] || fail "udev rule line without $key: $line"
        done
    done <<<"$lines"
    grep -q 'TAG+="uaccess"' <<<"$lines" && pass "udev rule matches the unit and tags it uaccess" ||
        fail "the udev rule does not tag the unit uaccess"
else
    fail "no udev rule at $udev/60-q5panel.rules"
fi

# --- desktop entry and AppStream ------------------------------------------------------------------
desktop=$root/$data/applications/$id.desktop
metainfo=$root/$data/metainfo/$id.metainfo.xml
if [ -f "$desktop" ]; then
    if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
        pass "desktop-file-validate $id.desktop"
    else
        fail "desktop-file-validate: $out"
    fi
    grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
    grep -qx "Exec=q5panel" "$desktop" || fail "the desktop entry does not start q5panel"
else
    fail "no desktop entry at $data/applications/$id.desktop"
fi
if [ -f "$metainfo" ]; then
    if out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
        pass "appstreamcli validate --no-net $id.metainfo.xml"
    else
        fail "appstreamcli validate: $out"
    fi
    # The tree check also sees whether the entry it launches is really installed.
    if out=$(appstreamcli validate-tree --no-net "$root" 2>&1); then
        pass "appstreamcli validate-tree --no-net"
    else
        fail "appstreamcli validate-tree: $out"
    fi
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "the AppStream file does not launch $id.desktop"
    grep -q '<image>[^<]*docs/screenshots/main.png</image>' "$metainfo" ||
        fail "the AppStream file has no screenshot of the main window"
    grep -q '@[A-Z_]*@' "$metainfo" && fail "the AppStream file has unfilled placeholders"
else
    fail "no AppStream file at $data/metainfo/$id.metainfo.xml"
fi

# --- icons --------------------------------------------------------------------------------------
hicolor=$root/$data/icons/hicolor
if [ "${Q5_PKG_ICON_SVG:-0}" = 1 ]; then
    [ -f "$hicolor/scalable/apps/$id.svg" ] && pass "scalable icon" ||
        fail "no scalable icon $id.svg"
    for size in ${Q5_PKG_ICON_SIZES:-}; do
        png=$hicolor/${size}x${size}/apps/$id.png
        # The PNG header holds width and height as big-endian 32-bit numbers at bytes 16..23.
        dims=$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
        [ "$dims" = "${size}x${size}" ] && pass "icon ${size}x${size}" ||
            fail "icon ${size}x${size}: ${dims:-missing}"
    done
else
    echo "note: no icon source (Skin/art/svg/d12.svg), icons not checked"
fi

# --- control data -------------------------------------------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
[[ ", $depends," == *", fonts-noto-cjk,"* ]] && pass "depends on fonts-noto-cjk" ||
    fail "no dependency on fonts-noto-cjk: $depends"
[[ "$depends" == *libc6* ]] && pass "library dependencies from shlibdeps" ||
    fail "no library dependencies found by shlibdeps: $depends"
for script in postinst postrm; do
    if [ -x "$control/$script" ] && sh -n "$control/$script"; then
        pass "maintainer script $script"
    else
        fail "maintainer script $script missing, not executable or not valid sh"
    fi
done
grep -q 'udevadm control --reload' "$control/postinst" 2>/dev/null &&
    grep -q 'udevadm trigger --subsystem-match=hidraw' "$control/postinst" ||
    fail "postinst does not reload and trigger the hidraw rules"
grep -q 'udevadm control --reload' "$control/postrm" 2>/dev/null ||
    fail "postrm does not reload the udev rules"

finish "package checks"
