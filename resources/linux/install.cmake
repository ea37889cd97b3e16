# What `cmake --install` puts beside the executable (bin/kelvaro-zr5): the
# desktop entry and the udev rule that lets the logged-in user open the
# card's hidraw node. The icon named by the entry is "kelvaro-zr5".
include(GNUInstallDirs)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/kelvaro-zr5.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# udev reads rules from /usr/lib/udev/rules.d (packages) and /etc/udev/rules.d
# (the administrator's), never from /usr/local or a home folder. Every default
# is relative, so the rule stays under whatever prefix the install is made
# to, also one given to `cmake --install --prefix` after configuring: a
# package build (prefix /usr) puts it in lib/udev/rules.d, any other prefix
# keeps it under share/kelvaro-zr5 for the user to copy into
# /etc/udev/rules.d. -DZR5_UDEV_RULES_DIR=… names another folder (an absolute
# one is used as it stands).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zr5_udev_default "lib/udev/rules.d")
else()
  set(zr5_udev_default "${CMAKE_INSTALL_DATADIR}/kelvaro-zr5")
endif()
set(ZR5_UDEV_RULES_DIR "${zr5_udev_default}" CACHE STRING
    "Where the udev rule for the card's hidraw node is installed (relative: under the prefix)")

# For the install check: whether the folder is the default or one named.
set_property(GLOBAL PROPERTY ZR5_UDEV_RULES_DEFAULT "${zr5_udev_default}")

install(FILES ${CMAKE_CURRENT_LIST_DIR}/70-kelvaro-zr5.rules DESTINATION ${ZR5_UDEV_RULES_DIR})
