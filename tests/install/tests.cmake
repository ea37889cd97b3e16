# What `cmake --install` gives users, staged with DESTDIR.
include(GNUInstallDirs)
get_property(zr5_udev_default GLOBAL PROPERTY ZR5_UDEV_RULES_DEFAULT)
if(ZR5_UDEV_RULES_DIR STREQUAL zr5_udev_default)
  set(zr5_udev_named default)
else()
  set(zr5_udev_named named)
endif()
add_test(NAME install.layout
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-install.sh
    ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_INSTALL_PREFIX}
    ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR} ${ZR5_UDEV_RULES_DIR} ${zr5_udev_named})
set_tests_properties(install.layout PROPERTIES LABELS unit)
