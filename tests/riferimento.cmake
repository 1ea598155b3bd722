# The reference file maker: its library in-process, and its binary for the command line, the
# errors and the examples. Included from tests/CMakeLists.txt, after find_package(GTest) and
# include(GoogleTest).
add_executable(test_riferimento test_riferimento.cpp)
target_link_libraries(test_riferimento PRIVATE tasto_riferimento tasto_core GTest::gtest_main
  tasto_warnings)
target_compile_definitions(test_riferimento PRIVATE
  CREA_RIFERIMENTO_BIN="$<TARGET_FILE:crea_riferimento>"
  ESEMPI_DIR="${PROJECT_SOURCE_DIR}/examples")
add_dependencies(test_riferimento crea_riferimento)
gtest_discover_tests(test_riferimento)
