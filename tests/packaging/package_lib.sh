# shellcheck shell=bash
# Shared by the packaging tests (sourced, not run): builds the Debian package from the build
# folder with cpack and unpacks it into a scratch folder.
#
# build_and_unpack BUILD_DIR SCRATCH sets:
#   deb      the package file
#   root     the unpacked file tree (root/usr/bin/q5panel, ...)
#   control  the unpacked control files (postinst, postrm, ...)
# and ends the script with status 1 (after printing why) when the package cannot be built or
# unpacked. cpack packages what the build folder holds, as it is: it does not build first.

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
