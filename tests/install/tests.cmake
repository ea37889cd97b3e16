# What `cmake --install` gives users, staged with DESTDIR.
include(GNUInstallDirs)
add_test(NAME install.layout
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-install.sh
    ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_INSTALL_PREFIX}
    ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR} ${ZR5_UDEV_RULES_DIR})
set_tests_properties(install.layout PROPERTIES LABELS unit)
