# The simulated card as a program (for end-to-end runs, see its header
# comment), and its path for the tests that start it.
add_executable(zr5-hid-sim ${CMAKE_CURRENT_LIST_DIR}/tool/zr5_hid_sim.cpp)
target_link_libraries(zr5-hid-sim PRIVATE zr5_platform)
if(TARGET zr5_hid_tests)
  add_dependencies(zr5_hid_tests zr5-hid-sim)
  target_compile_definitions(zr5_hid_tests PRIVATE ZR5_HID_SIM_TOOL="$<TARGET_FILE:zr5-hid-sim>")
endif()
