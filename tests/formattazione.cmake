# The formatting check: clang-format 14 (another version lays the same style out differently)
# with the repository's .clang-format, in dry-run mode with warnings as errors, on every C and C++
# source and header under src, platform, tests, bench and tools. The files are found when
# the test runs, not when it is configured, so that one added or moved between folders is checked
# all the same.
#
# Included from tests/CMakeLists.txt it adds the test; the test runs this same file as a script:
#   cmake -DCLANG_FORMAT=PROGRAM -DRADICE=SOURCE_TREE -P formattazione.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  set(cartelle src platform tests bench tools)
  set(sorgenti)
  foreach(cartella ${cartelle})
    file(GLOB_RECURSE qui LIST_DIRECTORIES false
      "${RADICE}/${cartella}/*.cpp" "${RADICE}/${cartella}/*.h" "${RADICE}/${cartella}/*.c")
    if(NOT qui)
      message(FATAL_ERROR "Nessun sorgente in ${RADICE}/${cartella}: la cartella manca o ha cambiato nome")
    endif()
    list(APPEND sorgenti ${qui})
  endforeach()
  list(LENGTH sorgenti quanti)
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${sorgenti}
    WORKING_DIRECTORY ${RADICE} RESULT_VARIABLE esito)
  if(NOT esito EQUAL 0)
    message(FATAL_ERROR "Formattazione diversa da .clang-format nei file sopra: clang-format -i li sistema")
  endif()
  message(STATUS "${quanti} sorgenti formattati come vuole .clang-format")
  return()
endif()

find_program(CLANG_FORMAT NAMES clang-format-14 clang-format ${richiesto})
if(CLANG_FORMAT)
  execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE versione_clang_format
    ERROR_QUIET)
  if(NOT versione_clang_format MATCHES "version 14\\.")
    if(richiesto)
      message(FATAL_ERROR "${CLANG_FORMAT} is not clang-format 14: ${versione_clang_format}")
    endif()
    set(CLANG_FORMAT "")
  endif()
endif()
if(CLANG_FORMAT)
  add_test(NAME formattazione
    COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${CLANG_FORMAT} -DRADICE=${PROJECT_SOURCE_DIR}
      -P ${CMAKE_CURRENT_LIST_FILE})
else()
  list(APPEND tasto_prove_assenti "formattazione (clang-format 14)")
endif()
