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
# test of their own under xvfb-run. Suites named "...InChildProcess" are run only by another test
# of the same program, as a child process with an environment of its own.
function(kilnar_tests name)
  file(GLOB tsrcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  if(NOT tsrcs)
    return()
  endif()
  add_executable(${name}_tests ${tsrcs})
  target_link_libraries(${name}_tests PRIVATE ${ARGN} kilnar_testmain GTest::gmock)
  kilnar_test_paths(${name}_tests
      KILNAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      KILNAR_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests"
      KILNAR_BIN_DIR="${KILNAR_BIN_DIR}")
  set(timeout_property)
  if(KILNAR_TEST_TIMEOUT)
    set(timeout_property TIMEOUT ${KILNAR_TEST_TIMEOUT})
  endif()
  gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TEST_FILTER "-*UnderXvfb.*:*InChildProcess.*"
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${timeout_property}
      DISCOVERY_TIMEOUT 60)
endfunction()

# kilnar_test_paths(<target> <NAME="absolute path">...): the folders a test program finds its data in,
# as macros given only to the sources that name one of them (in the source or in a header of the same
# folder that it includes). The absolute folders differ from clone to clone; every other object then
# compiles alike everywhere and comes from the compiler cache in a new clone.
function(kilnar_test_paths target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  set(names)
  foreach(definition ${ARGN})
    string(REGEX REPLACE "=.*" "" macro "${definition}")
    list(APPEND names ${macro})
  endforeach()
  list(JOIN names "|" pattern)
  # Headers of the source tree (the build folder's own left out) that name a macro.
  file(GLOB_RECURSE headers ${CMAKE_SOURCE_DIR}/*.h)
  list(FILTER headers EXCLUDE REGEX "^${CMAKE_BINARY_DIR}/")
  set(using_headers)
  foreach(header ${headers})
    file(READ ${header} text)
    if(text MATCHES "(${pattern})")
      get_filename_component(header ${header} NAME)
      list(APPEND using_headers ${header})
    endif()
  endforeach()
  foreach(src ${srcs})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${src_dir}/${src})
    endif()
    if(NOT src MATCHES "\\.cpp$" OR NOT EXISTS ${src})
      continue()
    endif()
    file(READ ${src} text)
    set(uses FALSE)
    if(text MATCHES "(${pattern})")
      set(uses TRUE)
    endif()
    foreach(header ${using_headers})
      if(text MATCHES "#include \"([^\"]*/)?${header}\"")
        set(uses TRUE)
      endif()
    endforeach()
    if(uses)
      set_property(SOURCE ${src} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS ${ARGN})
    endif()
  endforeach()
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
