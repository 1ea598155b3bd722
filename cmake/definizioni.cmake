# What the program and lezione are built knowing, each read from the one place it is written:
# included by the terminal's build (the top CMakeLists.txt) and by the page's (web/CMakeLists.txt),
# which compiles the same sources.
include_guard(GLOBAL)
include(GNUInstallDirs)

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH tasto_sorgenti)

# Where the install rules put the examples, under an install prefix: the program names them in
# its help and when a name does not open.
set(TASTO_CARTELLA_ESEMPI ${CMAKE_INSTALL_DATADIR}/tasto/examples)
function(tasto_esempi_installati prefisso variabile)
  cmake_path(ABSOLUTE_PATH TASTO_CARTELLA_ESEMPI BASE_DIRECTORY ${prefisso} OUTPUT_VARIABLE p)
  set(${variabile} ${p} PARENT_SCOPE)
endfunction()

# The pitches the program accepts on each output, read from its own header, as compile
# definitions of bersaglio: lezione refuses a --nota that the program would, with the same figures.
function(tasto_frequenze bersaglio)
  set(pratica_h ${tasto_sorgenti}/src/pratica.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pratica_h})
  file(STRINGS ${pratica_h} righe REGEX "^constexpr uint16_t (min|max)_freq_[a-z]+ = ")
  foreach(limite min_freq_fm max_freq_fm min_freq_speaker max_freq_speaker)
    if(NOT righe MATCHES "constexpr uint16_t ${limite} = ([0-9]+)")
      message(FATAL_ERROR
        "src/pratica.h non dà più ${limite} come lo legge cmake/definizioni.cmake")
    endif()
    string(TOUPPER ${limite} nome)
    target_compile_definitions(${bersaglio} PRIVATE ${nome}=${CMAKE_MATCH_1})
  endforeach()
endfunction()
