# kilnar_library(<target> [DEPS <targets...>] [TEST_DEPS <targets...>] [TEST_TIMEOUT <seconds>])
#
# One static library per folder: every .cpp/.h directly in the folder is a source, every .cpp in
# <folder>/tests/ belongs to the folder's test program <target>_tests, registered with ctest.
# New files join the build without editing any CMakeLists.txt.
function(kilnar_library name)
  cmake_parse_arguments(K "" "TEST_TIMEOUT" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${srcs})
  kilnar_refresh_moc(${name} "${srcs}")
  target_link_libraries(${name} PUBLIC ${K_DEPS})
  set(KILNAR_TEST_TIMEOUT ${K_TEST_TIMEOUT})
  kilnar_tests(${name} ${name} ${K_TEST_DEPS})
endfunction()

# kilnar_tests(<target> <libs...>): the test program of the current folder, if it has tests. Each test
# gets the ctest TIMEOUT held in KILNAR_TEST_TIMEOUT when the caller set one. Suites named
# "...UnderXvfb" need a real X server: they are left out here and registered by their folder as a
# test of their own under xvfb-run.
function(kilnar_tests name)
  file(GLOB tsrcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  if(NOT tsrcs)
    return()
  endif()
  add_executable(${name}_tests ${tsrcs})
  target_link_libraries(${name}_tests PRIVATE ${ARGN} kilnar_testmain GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE
      KILNAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      KILNAR_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests"
      KILNAR_BIN_DIR="${KILNAR_BIN_DIR}")
  set(timeout_property)
  if(KILNAR_TEST_TIMEOUT)
    set(timeout_property TIMEOUT ${KILNAR_TEST_TIMEOUT})
  endif()
  gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TEST_FILTER "-*UnderXvfb.*"
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${timeout_property}
      DISCOVERY_TIMEOUT 60)
endfunction()

# AUTOMOC does not notice a header that joins the folder through the glob: when the list of sources
# changes, drop the target's autogen stamp so that moc looks at every header again.
function(kilnar_refresh_moc name srcs)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
    if(NOT old STREQUAL "${srcs}")
      file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
    endif()
  endif()
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${srcs}")
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/KilnarFuzz.cmake)
