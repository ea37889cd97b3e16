# What `cmake --install` puts beside the executable (bin/kelvaro-zr5): the
# desktop entry and the udev rule that lets the logged-in user open the
# card's hidraw node. The icon named by the entry is "kelvaro-zr5".
include(GNUInstallDirs)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/kelvaro-zr5.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# udev reads rules from /usr/lib/udev/rules.d (packages) and /etc/udev/rules.d
# (the administrator's), never from /usr/local or a home folder. A package
# build (prefix /usr) uses the first, the default prefix /usr/local the
# second; any other prefix keeps the rule under share/kelvaro-zr5 for the
# user to copy. -DZR5_UDEV_RULES_DIR=… chooses another place.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zr5_udev_default "lib/udev/rules.d")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(zr5_udev_default "/etc/udev/rules.d")
else()
  set(zr5_udev_default "${CMAKE_INSTALL_DATADIR}/kelvaro-zr5")
endif()
set(ZR5_UDEV_RULES_DIR "${zr5_udev_default}" CACHE STRING
    "Where the udev rule for the card's hidraw node is installed (relative: under the prefix)")

install(FILES ${CMAKE_CURRENT_LIST_DIR}/70-kelvaro-zr5.rules DESTINATION ${ZR5_UDEV_RULES_DIR})
