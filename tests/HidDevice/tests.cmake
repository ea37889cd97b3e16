# The path of the simulated card program (cardsim/) for the tests that
# start it.
if(TARGET zr5_hid_tests)
  add_dependencies(zr5_hid_tests zr5-hid-sim)
  target_compile_definitions(zr5_hid_tests PRIVATE ZR5_HID_SIM_TOOL="$<TARGET_FILE:zr5-hid-sim>")
endif()
