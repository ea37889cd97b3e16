# Helpers shared by every folder's CMakeLists.txt.
#
# Sources are globbed so that a new file in a subsystem's folder needs no edit
# of the build files.

# zr5_library(<target> DIRS <dir>... [DEPS <target-or-lib>...] [EXCLUDE <regex>])
# A static library from every .cpp/.c below the given folders. An empty folder
# gives an interface library, so dependants can link it before it has code.
function(zr5_library target)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# zr5_test_suite(<name> DIR <dir> LIBS <targets>... [LABEL <label>] [EMULATOR <cmd>...] [RECURSE])
# One GoogleTest executable from the .cpp files of a tests folder (not below
# it, unless RECURSE: then its sub-folders too), registered test by test with
# CTest under the label (default "unit").
function(zr5_test_suite name)
  cmake_parse_arguments(ARG "RECURSE" "DIR;LABEL" "LIBS;EMULATOR" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZR5_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZR5_BINARY_DIR="${PROJECT_BINARY_DIR}"
    ZR5_TEST_TMP_DIR="${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp")
  if(ARG_EMULATOR)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_EMULATOR}")
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()
