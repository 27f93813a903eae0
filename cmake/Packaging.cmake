# Installation, desktop integration and the Debian package.
#
# The top-level CMakeLists includes this file last. The programs (q5panel, q5unit-emu, q5ctl)
# join the build at different times, so their install rules and the packaging test are added
# at the very end of configuration, for whichever of them exist then.
#
# Installed layout (prefix /usr in the package):
#   bin/q5panel, bin/q5unit-emu, bin/q5ctl
#   share/q5panel/Skin/                    the skin, found there when none stands beside the program
#   share/applications/<id>.desktop        desktop entry
#   share/metainfo/<id>.metainfo.xml       AppStream description with a screenshot
#   share/icons/hicolor/*/apps/<id>.*      the program's icon, scalable and rendered sizes
#   lib/udev/rules.d/60-q5panel.rules      access to the unit for the user at the seat

set(Q5_APP_ID io.github.q5panel.Q5Panel)
set(Q5_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

set(Q5_HOMEPAGE_URL "https://github.com/q5panel/q5panel"
    CACHE STRING "Project web page, shown by software centres and in the package")
set(Q5_SCREENSHOT_URL
    "https://raw.githubusercontent.com/q5panel/q5panel/main/docs/screenshots/main.png"
    CACHE STRING "Web address of docs/screenshots/main.png, shown by software centres")
set(Q5_PACKAGE_CONTACT "q5panel maintainers <maintainers@q5panel.invalid>"
    CACHE STRING "Maintainer named in the Debian package")
string(TIMESTAMP _q5_today "%Y-%m-%d" UTC)
set(Q5_RELEASE_DATE "${_q5_today}" CACHE STRING "Release date written into the AppStream file")
# udev reads /usr/lib/udev/rules.d (and /etc/udev/rules.d), not a rules folder under
# /usr/local: a from-source install below /usr/local has to copy the rule by hand (docs/install.md).
set(Q5_UDEV_RULES_DIR "lib/udev/rules.d"
    CACHE STRING "Folder of the udev rule, relative to the install prefix or absolute")

# --- Skin ---------------------------------------------------------------------------------------
# The art folder holds the sources the skin's images are drawn from; the program never reads it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Skin/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/q5panel/Skin
        PATTERN art EXCLUDE)

# --- udev rule, desktop entry, AppStream ---------------------------------------------------------
install(FILES ${Q5_PACKAGING_DIR}/udev/60-q5panel.rules DESTINATION ${Q5_UDEV_RULES_DIR})
install(FILES ${Q5_PACKAGING_DIR}/desktop/${Q5_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${Q5_PACKAGING_DIR}/desktop/${Q5_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/${Q5_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${Q5_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# --- Icon ---------------------------------------------------------------------------------------
# The same drawing as the windows' icon (Skin/images/d12.png), from its SVG source; the
# rendered sizes serve desktops and tools that do not read SVG icons. Without the source there
# is no icon, and the glob notices when it appears.
set(Q5_ICON_SIZES 16 24 32 48 64 128 256)
file(GLOB Q5_ICON_SVG CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Skin/art/svg/d12.svg)
find_program(Q5_RSVG_CONVERT rsvg-convert)
set(Q5_ICON_PNG_SIZES "")
if(Q5_ICON_SVG)
    set(_q5_hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES ${Q5_ICON_SVG} DESTINATION ${_q5_hicolor}/scalable/apps RENAME ${Q5_APP_ID}.svg)
    if(Q5_RSVG_CONVERT)
        set(_q5_pngs "")
        foreach(size ${Q5_ICON_SIZES})
            set(_png ${PROJECT_BINARY_DIR}/packaging/icons/${size}/${Q5_APP_ID}.png)
            add_custom_command(OUTPUT ${_png}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/icons/${size}
                COMMAND ${Q5_RSVG_CONVERT} --width=${size} --height=${size} --format=png
                        --output=${_png} ${Q5_ICON_SVG}
                DEPENDS ${Q5_ICON_SVG}
                COMMENT "Rendering the ${size}x${size} program icon"
                VERBATIM)
            install(FILES ${_png} DESTINATION ${_q5_hicolor}/${size}x${size}/apps)
            list(APPEND _q5_pngs ${_png})
        endforeach()
        add_custom_target(q5panel-icons ALL DEPENDS ${_q5_pngs})
        set(Q5_ICON_PNG_SIZES ${Q5_ICON_SIZES})
    else()
        message(STATUS "rsvg-convert not found: only the scalable program icon is installed")
    endif()
else()
    message(STATUS "No program icon source (Skin/art/svg/d12.svg): the icon is not installed")
endif()

# --- Programs and the packaging test, once every folder has been read ---------------------------
set(Q5_PROGRAMS q5panel q5unit-emu q5ctl)

function(q5_install_programs)
    foreach(program ${Q5_PROGRAMS})
        if(TARGET ${program})
            install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        endif()
    endforeach()
endfunction()

# The test builds the package from this build folder and looks inside it; without a built
# panel there is nothing worth packaging, and it reports itself skipped.
function(q5_add_packaging_test)
    set(panel "")
    if(TARGET q5panel)
        set(panel $<TARGET_FILE:q5panel>)
    endif()
    set(tools "")
    foreach(program q5unit-emu q5ctl)
        if(TARGET ${program})
            list(APPEND tools $<TARGET_FILE:${program}>)
        endif()
    endforeach()
    string(REPLACE ";" " " tools "${tools}")
    string(REPLACE ";" " " sizes "${Q5_ICON_PNG_SIZES}")
    set(udev_dir ${Q5_UDEV_RULES_DIR})
    if(NOT IS_ABSOLUTE ${udev_dir})
        set(udev_dir ${CPACK_PACKAGING_INSTALL_PREFIX}/${udev_dir})
    endif()
    add_test(NAME packaging.deb
        COMMAND ${CMAKE_COMMAND} -E env
            "Q5_PKG_BUILD_DIR=${PROJECT_BINARY_DIR}"
            "Q5_PKG_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "Q5_PKG_PANEL=${panel}"
            "Q5_PKG_TOOLS=${tools}"
            "Q5_PKG_APP_ID=${Q5_APP_ID}"
            "Q5_PKG_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}"
            "Q5_PKG_DATADIR=${CMAKE_INSTALL_DATADIR}"
            "Q5_PKG_UDEV_DIR=${udev_dir}"
            "Q5_PKG_ICON_SVG=$<BOOL:${Q5_ICON_SVG}>"
            "Q5_PKG_ICON_SIZES=${sizes}"
            bash ${PROJECT_SOURCE_DIR}/tests/packaging/check_package.sh)
    # The unpacked package's panel, started as a user would start the installed one.
    add_test(NAME packaging.unpacked_run
        COMMAND ${CMAKE_COMMAND} -E env
            "Q5_PKG_BUILD_DIR=${PROJECT_BINARY_DIR}"
            "Q5_PKG_PANEL=${panel}"
            "Q5_PKG_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}"
            "Q5_PKG_DATADIR=${CMAKE_INSTALL_DATADIR}"
            bash ${PROJECT_SOURCE_DIR}/tests/packaging/run_unpacked.sh)
    # Packaging a sanitizer build would only measure the sanitizer's libraries.
    # Both run cpack on the same build folder (each into its own scratch folder); one at a time
    # keeps the load of two package builds off a small machine.
    set_tests_properties(packaging.deb packaging.unpacked_run PROPERTIES
        LABELS "packaging;noasan" SKIP_RETURN_CODE 77 TIMEOUT 120 RESOURCE_LOCK q5_cpack)
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL q5_install_programs)
if(Q5_BUILD_TESTS)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL q5_add_packaging_test)
endif()

# --- Debian package -----------------------------------------------------------------------------
# Built from a tree configured with -DCMAKE_INSTALL_PREFIX=/usr, so that the data folder the
# program has compiled in is the one the package fills.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME q5panel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR q5panel)
set(CPACK_PACKAGE_CONTACT "${Q5_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of the long description stay short, as Debian's tools expect.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Desktop control panel of the Q5X Mix eight-microphone conference mixer."
    "It connects to the mixer over USB, a serial port or the network, shows"
    "the mixer's whole configuration in one window and controls every"
    "microphone, the speaking rules, levels, setting groups and configuration"
    "files, with the live status of each microphone."
    ""
    "Also contains q5unit-emu, an emulated mixer for trying the panel without"
    "hardware, and q5ctl, a command-line client for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${Q5_HOMEPAGE_URL}")
# Library dependencies come from dpkg-shlibdeps; the fonts are loaded at run time, so no
# linker can see that the panel's Chinese texts need them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${Q5_PACKAGING_DIR}/debian/postinst ${Q5_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
    message(STATUS "Packaging: this tree installs to ${CMAKE_INSTALL_PREFIX}; a Debian package "
                   "for shipping needs -DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
include(CPack)
