# The Debian package, built by CPack from the installed tree (scripts/package).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "novaro-coach")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quillworks")
set(CPACK_PACKAGE_CONTACT "${NOVARO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop application for personal trainers")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NOVARO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NOVARO_WEBSITE_URL}")
set(CPACK_PACKAGE_DESCRIPTION "${NOVARO_PRODUCT_NAME} keeps a personal trainer's client list, builds workout
routines down to every set, assigns them to clients and follows their
training from the workouts the clients log on their phones. It works
offline first and synchronises with the trainer's online account.")
# Library dependencies come from dpkg-shlibdeps, never from a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-mime names the program as the handler of its sign-in links for each user.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
