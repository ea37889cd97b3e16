# The path of the simulated card program (cardsim/) for the tests that
# start it.
if(TARGET zr5_hid_tests)
  add_dependencies(zr5_hid_tests zr5-hid-sim)
  target_compile_definitions(zr5_hid_tests PRIVATE ZR5_HID_SIM_TOOL="$<TARGET_FILE:zr5-hid-sim>")
endif()

# The test that runs the simulator program as a process of its own needs it
# to answer each frame within the device link's 100 ms attempts: it runs
# alone, so that tests beside it cannot starve the simulator or the link's
# receiving thread. Its name comes from discovery when the tests run, so the
# property is set in a file CTest reads after the discovered names.
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_LIST_DIR}/serial-tests.cmake)
