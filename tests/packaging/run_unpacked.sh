#!/usr/bin/env bash
# Starts the panel from the Debian package unpacked into a scratch folder, as a user would start
# the installed program, under a virtual X server: it must find the packaged skin beside its
# prefix (../share/q5panel/Skin), show the login window, and on closing write its state file
# into the user's configuration folder, never into the installed tree, even when run as root.
#
# The user's folders (HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR) are inside the
# scratch folder, and Q5PANEL_STATE_DIR is unset. With Q5_SCREENSHOT_DIR set, the login window
# is saved there as installed-login.png.
#
# Settings come from the environment (cmake/Packaging.cmake registers the test):
#   Q5_PKG_BUILD_DIR   build folder (its CPackConfig.cmake)
#   Q5_PKG_PANEL       the panel's built file; empty while the panel is not part of the build
#   Q5_PKG_PREFIX      install prefix inside the package (/usr)
#   Q5_PKG_DATADIR     data folder relative to the prefix (share)
# Exit status 77 means skipped.
set -uo pipefail

# shellcheck source=package_lib.sh
. "$(dirname "$0")/package_lib.sh"

readonly login_title='用户登录'
readonly state_size=6748
# Bounds, generous for a loaded two-core machine; the whole test stays within 60 seconds.
readonly window_wait=30 panel_limit=45 run_limit=55

panel=${Q5_PKG_PANEL:-}
[ -n "$panel" ] || skip "the panel (target q5panel) is not part of this build yet"
[ -x "$panel" ] || skip "the panel is not built yet ($panel)"
for tool in dpkg-deb cpack xvfb-run xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

prefix=${Q5_PKG_PREFIX#/}
data=$prefix/$Q5_PKG_DATADIR

scratch=$(mktemp -d "${TMPDIR:-/tmp}/q5-unpacked.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
build_and_unpack "$Q5_PKG_BUILD_DIR" "$scratch"

program=$root/$prefix/bin/q5panel
skin=$root/$data/q5panel/Skin
config=$scratch/config
state=$config/q5panel/CfgDat.dat
mkdir -p "$scratch/home" "$scratch/cache" "$scratch/runtime"
chmod 0700 "$scratch/runtime"
user_env=(env -u Q5PANEL_STATE_DIR -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY
    "HOME=$scratch/home" "XDG_CONFIG_HOME=$config" "XDG_CACHE_HOME=$scratch/cache"
    "XDG_RUNTIME_DIR=$scratch/runtime")

# What the unpacked tree holds, to see afterwards that the program changed nothing in it.
listing() { (cd "$root" && find . -printf '%p %y %s %m %T@\n' | sort); }
before=$(listing)

# --- the paths the installed program reports ----------------------------------------------------
help=$("${user_env[@]}" "$program" --help 2>&1) || fail "q5panel --help failed: $help"
grep -qF "$skin" <<<"$help" && pass "--help names the packaged skin $data/q5panel/Skin" ||
    fail "--help does not name the packaged skin $skin: $help"
grep -qF "$state" <<<"$help" && pass "--help names the state file in the configuration folder" ||
    fail "--help does not name $state: $help"

# --- a run under a virtual X server -------------------------------------------------------------
# Inside the X session: start the panel, wait for its login window, take the picture, and give
# up the login with Escape, which ends the program the way an operator would.
cat >"$scratch/session.sh" <<'SESSION'
set -u
"$@" >"$Q5_RUN_DIR/panel.out" 2>"$Q5_RUN_DIR/panel.err" &
panel=$!
finish() { kill "$panel" 2>/dev/null; wait "$panel" 2>/dev/null; }
window=$(timeout "$Q5_WINDOW_WAIT" xdotool search --sync --onlyvisible --name "^$Q5_LOGIN_TITLE\$" | head -n 1)
if [ -z "$window" ]; then
    echo "no login window within $Q5_WINDOW_WAIT s"
    finish
    exit 3
fi
echo "login window $window"
if [ -n "${Q5_SCREENSHOT_DIR:-}" ] && command -v import >/dev/null; then
    import -window "$window" "$Q5_SCREENSHOT_DIR/installed-login.png" &&
        echo "screenshot $Q5_SCREENSHOT_DIR/installed-login.png"
fi
xdotool windowfocus --sync "$window" && xdotool key Escape
wait "$panel"
status=$?
echo "panel ended with status $status"
exit $status
SESSION

Q5_RUN_DIR=$scratch Q5_WINDOW_WAIT=$window_wait Q5_LOGIN_TITLE=$login_title \
    timeout "$run_limit" xvfb-run -a -s "-screen 0 1280x800x24" \
    bash "$scratch/session.sh" "${user_env[@]}" timeout "$panel_limit" "$program" \
    >"$scratch/session.log" 2>&1
status=$?
cat "$scratch/session.log"
case $status in
0) pass "the panel showed its login window and ended when it was closed" ;;
3) fail "the login window did not appear" ;;
124) fail "the panel did not end within its time limit after the login window was closed" ;;
*) fail "the session ended with status $status" ;;
esac
if [ -s "$scratch/panel.err" ]; then
    echo "--- panel's error output:"
    cat "$scratch/panel.err"
fi
grep -qi 'skin' "$scratch/panel.err" 2>/dev/null && fail "the panel complained about its skin"

# --- the state file -----------------------------------------------------------------------------
if [ -f "$state" ]; then
    mode=$(stat -c %a "$state")
    size=$(stat -c %s "$state")
    [ "$mode" = 600 ] && pass "state file \$XDG_CONFIG_HOME/q5panel/CfgDat.dat, mode 0600" ||
        fail "state file mode is $mode, not 600"
    [ "$size" = "$state_size" ] && pass "state file holds $size bytes" ||
        fail "state file holds $size bytes, not $state_size"
    folder_mode=$(stat -c %a "$config/q5panel")
    [ "$folder_mode" = 700 ] && pass "configuration folder mode 0700" ||
        fail "configuration folder mode is $folder_mode, not 700"
else
    fail "no state file at \$XDG_CONFIG_HOME/q5panel/CfgDat.dat"
fi

# --- the installed tree is untouched -------------------------------------------------------------
after=$(listing)
if [ "$before" = "$after" ]; then
    pass "nothing written under the unpacked $prefix/"
else
    fail "the program changed the installed tree:"
    diff <(echo "$before") <(echo "$after") | sed -n '1,20p'
fi
stray=$(find "$root" -name 'CfgDat.dat*')
[ -z "$stray" ] || fail "state file written into the installed tree: $stray"

finish "unpacked panel checks"
