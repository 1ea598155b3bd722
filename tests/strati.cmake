# The layers: every quoted include of the platform, the program, the tools and the reference
# file's layout, against the arrows of platform/README.md. A library's include folder already
# keeps out what it does not link, but a file finds its own folder's neighbours (and, at the
# platform's root, every room) by the folder it is in: this check sees those too.
#
# Included from tests/CMakeLists.txt it adds the test; the test runs this same file as a script:
#   cmake -DRADICE=SOURCE_TREE -P strati.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  # What each room may include, itself aside. "radice" is the platform's root: the door, time,
  # files and options; "sessione" ties a run together and may include every room. Copy practice
  # reads the reference file's characters (formato) to judge a copy of the extended table's.
  set(permessi_macchina "")
  set(permessi_filtro "")
  set(permessi_invio "")
  set(permessi_terminale macchina filtro invio)
  set(permessi_registri macchina terminale)
  set(permessi_radice macchina terminale registri invio)
  set(permessi_esercizio macchina terminale radice formato invio)
  set(permessi_suono macchina terminale registri radice)
  set(permessi_reale macchina terminale)
  set(permessi_sessione macchina terminale registri radice esercizio suono reale invio)
  # The page's room stands in, in the page's build, for the terminal's reader, the audio device,
  # the real ports and the signals: it implements their headers.
  set(permessi_web macchina terminale suono reale sessione)
  # The program's own code: the door, the terminal, copy practice and the reference file's layout
  # (main.cpp the session too, not the layout); the tools: copy practice's comparison and log, the
  # filter of what comes from outside and the layout, nothing else of the platform. The layout
  # itself includes none of them.
  set(permessi_src radice terminale esercizio formato)
  set(permessi_main radice terminale esercizio sessione invio)
  set(permessi_tools esercizio filtro formato)
  set(permessi_formato "")
  set(stanze macchina filtro invio terminale registri esercizio suono reale sessione web)

  set(piattaforma ${RADICE}/platform)
  file(GLOB intestazioni_radice RELATIVE ${piattaforma} ${piattaforma}/*.h)
  file(GLOB_RECURSE sorgenti LIST_DIRECTORIES false
    ${piattaforma}/*.cpp ${piattaforma}/*.h ${RADICE}/src/*.cpp ${RADICE}/src/*.h
    ${RADICE}/tools/*.cpp ${RADICE}/tools/*.h)
  set(violazioni)
  foreach(sorgente ${sorgenti})
    file(RELATIVE_PATH relativo ${RADICE} ${sorgente})
    get_filename_component(cartella ${sorgente} DIRECTORY)
    # The room of the file itself.
    if(relativo MATCHES "^platform/([a-z_]+)/")
      set(stanza ${CMAKE_MATCH_1})
    elseif(relativo MATCHES "^platform/")
      set(stanza radice)
    elseif(relativo STREQUAL "src/main.cpp")
      set(stanza main)
    elseif(relativo MATCHES "^src/formato/")
      set(stanza formato)
    elseif(relativo MATCHES "^src/")
      set(stanza src)
    else()
      set(stanza tools)
    endif()
    if(NOT DEFINED permessi_${stanza})
      list(APPEND violazioni "${relativo}: una stanza che platform/README.md non conosce")
      continue()
    endif()
    file(STRINGS ${sorgente} righe REGEX "^#include \"")
    foreach(riga ${righe})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" incluso "${riga}")
      # The room of what it includes.
      if(incluso MATCHES "\\.\\.")
        set(meta "..")
      elseif(incluso MATCHES "^([a-z_]+)/")
        list(FIND stanze ${CMAKE_MATCH_1} k)
        if(k LESS 0)
          set(meta "${CMAKE_MATCH_1}")
        else()
          set(meta ${CMAKE_MATCH_1})
        endif()
      elseif(EXISTS ${cartella}/${incluso})
        set(meta ${stanza})
        if(stanza MATCHES "^(src|main)$")
          set(meta src)
        endif()
      elseif(incluso IN_LIST intestazioni_radice)
        set(meta radice)
      else()
        set(meta "?")
      endif()
      if(meta STREQUAL stanza OR (meta STREQUAL "src" AND stanza MATCHES "^(src|main)$"))
        continue()
      endif()
      if(NOT meta IN_LIST permessi_${stanza})
        list(APPEND violazioni "${relativo}: #include \"${incluso}\" (${stanza} -> ${meta})")
      endif()
    endforeach()
  endforeach()
  if(violazioni)
    list(JOIN violazioni "\n  " elenco)
    message(FATAL_ERROR "Inclusioni che attraversano gli strati:\n  ${elenco}")
  endif()
  list(LENGTH sorgenti quanti)
  message(STATUS "${quanti} sorgenti, nessuna inclusione fuori dagli strati")
  return()
endif()

add_test(NAME strati COMMAND ${CMAKE_COMMAND} -DRADICE=${PROJECT_SOURCE_DIR}
  -P ${CMAKE_CURRENT_LIST_FILE})
# The check itself, on a tree whose machine includes the sound: it must name the crossing.
add_test(NAME strati_attraversati COMMAND ${CMAKE_COMMAND}
  -DRADICE=${CMAKE_CURRENT_SOURCE_DIR}/strati_attraversati -P ${CMAKE_CURRENT_LIST_FILE})
set_tests_properties(strati_attraversati PROPERTIES
  PASS_REGULAR_EXPRESSION "platform/macchina/pit.h: #include \"suono/suono.h\" \\(macchina -> suono\\)")
