# kestrova_test(<target> SOURCES <files...> LIBS <libs...>)
# A GoogleTest program registered with CTest. Tests find the fixtures
# through the KESTROVA_FIXTURES compile definition. Each test carries its
# suite's name as a label (audio_tests: "audio"), so a stage can run some
# suites only (ctest -L).
function(kestrova_test target)
  cmake_parse_arguments(KT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${KT_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${KT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    KESTROVA_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    KESTROVA_CLI="$<TARGET_FILE:kestrova-cli>")
  string(REGEX REPLACE "_tests$" "" suite ${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${suite})
endfunction()
