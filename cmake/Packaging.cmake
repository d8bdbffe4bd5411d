# The Debian package: `cmake --build build --target package` writes
# morvantide_<version>_<architecture>.deb into the build directory. It installs under /usr what
# `cmake --install` installs: the executable, its resource directory (text faces, brand image),
# the desktop entry with the morvantide: scheme, the icons, the AppStream metainfo and the
# copyright file. The shared libraries' packages are found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvantide)
set(CPACK_PACKAGE_VENDOR Morvantide)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Morvantide <desktop@morvantide.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live stock news from Morvantide in your system tray")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Morvantide Desktop keeps the newest stories of the Morvantide stock-news service one click "
    "away in the system tray, with alerts for the companies you follow and a small floating "
    "feed that stays on screen. Control-Alt-Space opens it from any application.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MORVANTIDE_SITE_BASE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as plugins, so no library link names them: the display-server plugins (xcb).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# A Secret Service keeps the sign-in across restarts; the portal gives the hotkey under Wayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-desktop-portal")
include(CPack)
