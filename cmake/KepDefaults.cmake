# Compiler settings every target of the project shares.
add_compile_options(-Wall -Wextra -Werror)
# GCC 12 at -O2/-O3 reports a -Wrestrict overlap inside std::string's own memcpy when a
# string is built from pieces (a known false positive of that release, fixed in GCC 13);
# keep it visible as a warning so optimised builds still stop on everything else.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-error=restrict)
endif()

if(KEP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KEP_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KEP_FUZZ needs clang (use the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# kep_test(<name> SOURCES ... LIBS ...): one GoogleTest program per folder.
function(kep_test name)
  if(NOT KEP_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(KT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${KT_SOURCES})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KEP_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
                                             KEP_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "KEP_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# kep_fuzzer(<name> SOURCES ... LIBS ...): a libFuzzer target under the fuzz preset;
# in other builds the same entry point replays its seed corpus as a regression test.
function(kep_fuzzer name)
  cmake_parse_arguments(KF "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${KF_SOURCES})
  target_link_libraries(${name} PRIVATE ${KF_LIBS})
  if(KEP_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    if(KF_CORPUS AND KEP_BUILD_TESTS)
      add_test(NAME ${name}.replay COMMAND ${name} ${KF_CORPUS})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY KEP_FUZZERS ${name})
endfunction()
