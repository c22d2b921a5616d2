# Packages made by CPack from the build: `cpack -G DEB` a Debian package of
# the installed tree, `cpack --config CPackSourceConfig.cmake` the source
# tarball. Build a Debian package from a tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr: the manual page names the installed paths.

set(CPACK_PACKAGE_NAME "vexa-saver")
set(CPACK_PACKAGE_VENDOR "Vexa Hardware")
set(CPACK_PACKAGE_CONTACT "Vexa Hardware <saver@vexa-hardware.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VEXA_SITE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music-driven 3D particle screen saver")
set(CPACK_PACKAGE_DESCRIPTION
"One to five particle systems wander through a 3D scene, emit particles and
morph between eight looks, while a camera holds still, cuts between views or
flies around them. A play list of tracker modules and sampled sound plays
along, and the loudness of the music drives the particles. A soundtrack of
its own comes with it.

On every desktop, Wayland or X11 (GNOME, KDE Plasma, sway, Hyprland and
the rest), its daemon starts the show full screen on every monitor when the
session is idle; it starts with the session (an autostart entry, or the
systemd user unit vexa-saver.service) and steps aside for XScreenSaver. It
also runs as a hack of XScreenSaver (vexa-saver --register-xscreensaver adds
it to ~/.xscreensaver) and of mate-screensaver, full screen on its own, in a
window, or rendered off screen into PNG frames and a WAV sound track.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${CMAKE_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
# The binary package installs below the prefix the build was configured
# for; the source tarball keeps the tree at its top.
configure_file("${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake.in"
               "${CMAKE_BINARY_DIR}/CPackProject.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CPackProject.cmake")
if(NOT CPACK_GENERATOR)
  set(CPACK_GENERATOR DEB)
endif()

# Debian: dependencies from the libraries the binaries link (dpkg-shlibdeps).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "x11")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Loaded at run time, out of dpkg-shlibdeps' sight: OpenGL (through SDL)
# and Qt's platform plugins (for the settings dialogs).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, qt6-qpa-plugins")
# xdg-open shows the ReadMe page and the web site; the savers run it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver | mate-screensaver")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The autostart entry in /etc is the administrator's to change or switch off.
if(IS_ABSOLUTE "${VEXA_AUTOSTART_DIR}" AND VEXA_AUTOSTART_DIR MATCHES "^/etc/")
  file(WRITE "${CMAKE_BINARY_DIR}/conffiles" "${VEXA_AUTOSTART_DIR}/vexa-saver-daemon.desktop\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/conffiles")
endif()

# Source: the tree as checked out, without version control or builds.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "vexa-saver-${PROJECT_VERSION}")
set(CPACK_SOURCE_IGNORE_FILES
  "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/_CPack_Packages/" "~$" "\\\\.swp$"
  "/compile_commands\\\\.json$")

include(CPack)
