# The lessons in words a minute: the Farnsworth settings and the Koch lessons in-process, the
# front end and the program run as a user runs them. Included from tests/CMakeLists.txt, after
# find_package(GTest) and include(GoogleTest).
add_executable(test_lezioni test_lezioni.cpp)
target_link_libraries(test_lezioni PRIVATE tasto_prova tasto_riferimento tasto_velocita tasto_filtro
  GTest::gtest_main tasto_warnings)
target_compile_definitions(test_lezioni PRIVATE
  TASTO_BIN="$<TARGET_FILE:tasto>"
  LEZIONE_BIN="$<TARGET_FILE:lezione>"
  CREA_RIFERIMENTO_BIN="$<TARGET_FILE:crea_riferimento>"
  README_MD="${PROJECT_SOURCE_DIR}/README.md"
  ESEMPI_DIR="${PROJECT_SOURCE_DIR}/examples"
  VERSIONE_PROGETTO="${PROJECT_VERSION}")
add_dependencies(test_lezioni tasto lezione crea_riferimento)
gtest_discover_tests(test_lezioni PROPERTIES TIMEOUT 300)
