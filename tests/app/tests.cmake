# The program's command line: --help, and a start without a display.
add_test(NAME startup.command_line
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/startup/startup-cli.sh $<TARGET_FILE:kelvaro-zr5> ${PROJECT_BINARY_DIR})
set_tests_properties(startup.command_line PROPERTIES LABELS unit TIMEOUT 60)
