# shellcheck shell=bash
# Shared by the packaging tests (sourced, not run): their verdicts, and building the Debian
# package from the build folder with cpack and unpacking it into a scratch folder.
#
# skip WHY       ends the script as skipped (status 77)
# fail WHAT      counts a failed check; pass WHAT: a passed one
# finish WHAT    ends the script: status 1 when a check failed, else "WHAT passed"
#
# build_and_unpack BUILD_DIR SCRATCH sets:
#   deb      the package file
#   root     the unpacked file tree (root/usr/bin/q5panel, ...)
#   control  the unpacked control files (postinst, postrm, ...)
# and ends the script with status 1 (after printing why) when the package cannot be built or
# unpacked. cpack packages what the build folder holds, as it is: it does not build first.

skip() {
    echo "SKIP: $*"
    exit 77
}
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok:   $*"; }
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "$* passed"
}

build_and_unpack() {
    local build=$1 scratch=$2
    root=$scratch/root
    control=$scratch/control
    if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
        cat "$scratch/cpack.log"
        echo "FAIL: cpack could not build the package"
        exit 1
    fi
    local debs=("$scratch"/out/*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        cat "$scratch/cpack.log"
        echo "FAIL: expected one .deb, found: ${debs[*]}"
        exit 1
    fi
    deb=${debs[0]}
    dpkg-deb -x "$deb" "$root" || {
        echo "FAIL: dpkg-deb -x"
        exit 1
    }
    dpkg-deb -e "$deb" "$control" || {
        echo "FAIL: dpkg-deb -e"
        exit 1
    }
}
