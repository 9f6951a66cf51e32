# kilnar_fuzz_target(<name> MAIN <fuzz main .cpp> [SOURCES <library .cpp...>] [LIBS <targets or files...>]
#                    SEEDS <seed folder> [SECONDS <n>] [ARGS <libFuzzer options...>]
#                    [ASAN_OPTIONS <options>])
#
# A libFuzzer target with the address and undefined-behaviour sanitizers. They need clang, so the
# target is compiled beside the g++ build by plain custom commands: the main and the named library
# sources again, instrumented, linked with g++-built libraries (LIBS) and Qt Core. ctest runs it
# for SECONDS (default 5) from the committed seeds, allowing one input 30 s (a large legal picture
# decoded under the sanitizers on a busy 2-core machine takes well over 10 s), with the target's own
# ARGS (-max_len, say) and ASAN_OPTIONS; new inputs go to build/<folder>/fuzz/corpus-<name>.
# A longer run: build/<folder>/fuzz/<name> -max_total_time=60 build/<folder>/fuzz/corpus-<name> <seeds>
# Without clang++ nothing is built.
find_program(KILNAR_FUZZ_CXX NAMES clang++-14 clang++)
if(NOT KILNAR_FUZZ_CXX)
  message(STATUS "clang++ not found: fuzz targets are not built")
endif()

function(kilnar_fuzz_target name)
  if(NOT KILNAR_FUZZ_CXX)
    return()
  endif()
  cmake_parse_arguments(F "" "MAIN;SEEDS;SECONDS;ASAN_OPTIONS" "SOURCES;LIBS;ARGS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 5)
  endif()

  set(fuzz_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
  set(obj_dir ${fuzz_dir}/${name}.objects)
  get_target_property(qt_core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  set(includes -I${CMAKE_SOURCE_DIR})
  foreach(dir ${qt_core_includes})
    list(APPEND includes -isystem ${dir})
  endforeach()
  # The headers of other imported libraries named in LIBS (Qt6::Gui, for instance).
  foreach(lib ${F_LIBS})
    if(TARGET ${lib})
      get_target_property(imported ${lib} IMPORTED)
      get_target_property(lib_includes ${lib} INTERFACE_INCLUDE_DIRECTORIES)
      if(imported AND lib_includes)
        foreach(dir ${lib_includes})
          if(NOT dir MATCHES "\\$<" AND NOT dir STREQUAL "/usr/include" AND NOT "-isystem;${dir}" IN_LIST includes)
            list(APPEND includes -isystem ${dir})
          endif()
        endforeach()
      endif()
    endif()
  endforeach()
  set(cxx ${KILNAR_FUZZ_CXX})
  if(KILNAR_CCACHE)
    set(cxx ${KILNAR_CCACHE} ${KILNAR_FUZZ_CXX})
  endif()
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  set(cflags ${KILNAR_PREFIX_MAP} -std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer ${sanitizers} ${includes})

  # One instrumented object per source; the depfile tracks the headers it includes.
  set(objs)
  foreach(src ${F_MAIN} ${F_SOURCES})
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${obj_dir}/${stem}.o)
    add_custom_command(OUTPUT ${obj}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${obj_dir}
        COMMAND ${cxx} ${cflags} -fsanitize=fuzzer-no-link -MD -MF ${obj}.d -c ${src} -o ${obj}
        DEPENDS ${src}
        DEPFILE ${obj}.d
        # From the top of the build tree, as every other compile: ninja reads the depfile's paths, which
        # ccache writes relative to the folder it ran in, from there.
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        COMMENT "Building fuzz object ${name}/${stem}.o (clang, sanitizers)"
        VERBATIM)
    list(APPEND objs ${obj})
  endforeach()

  set(libs)
  set(lib_targets)
  foreach(lib ${F_LIBS} Qt6::Core)
    if(TARGET ${lib})
      list(APPEND libs $<TARGET_FILE:${lib}>)
      get_target_property(imported ${lib} IMPORTED)
      if(NOT imported)
        list(APPEND lib_targets ${lib})
      endif()
    else()
      list(APPEND libs ${lib})
    endif()
  endforeach()

  set(bin ${fuzz_dir}/${name})
  add_custom_command(OUTPUT ${bin}
      COMMAND ${KILNAR_FUZZ_CXX} -fsanitize=fuzzer ${sanitizers} ${objs} ${libs} -lpthread -o ${bin}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${fuzz_dir}/corpus-${name}
      DEPENDS ${objs} ${lib_targets}
      COMMENT "Linking fuzz target ${name}"
      VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${bin})
  # New inputs go to the corpus folder in the build tree; the committed seeds are only read.
  add_test(NAME ${name}
      COMMAND ${bin} -max_total_time=${F_SECONDS} -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
              ${F_ARGS} -artifact_prefix=${fuzz_dir}/${name}- ${fuzz_dir}/corpus-${name} ${F_SEEDS})
  # fontconfig's patterns look leaked to the leak checker (fuzz-lsan-suppressions.txt says why).
  set(environment "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/fuzz-lsan-suppressions.txt")
  if(F_ASAN_OPTIONS)
    list(APPEND environment "ASAN_OPTIONS=${F_ASAN_OPTIONS}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 ENVIRONMENT "${environment}")
endfunction()
