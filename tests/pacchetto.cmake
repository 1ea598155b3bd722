# The Debian package, made with CPack as a user makes it and looked into: what it installs, what
# it depends on, and that the programs in it run. Included from tests/CMakeLists.txt. A sanitized
# build would package its sanitizers' libraries as dependencies, so it has no package test.
if(TASTO_SANITIZE)
  return()
endif()
find_program(DPKG_DEB dpkg-deb ${richiesto})
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps ${richiesto})
find_program(FILE_COMANDO file ${richiesto})
if(DPKG_DEB AND DPKG_SHLIBDEPS AND FILE_COMANDO)
  # The package lays its files out under the install prefix, where the programs look for them.
  add_test(NAME pacchetto_deb
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/pacchetto.sh ${CMAKE_CPACK_COMMAND}
      ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/pacchetto ${CMAKE_INSTALL_FULL_BINDIR}
      ${CMAKE_INSTALL_FULL_MANDIR} ${TASTO_ESEMPI_INSTALLATI})
  # Skipped where the package's own root cannot be entered (neither root nor a user namespace).
  set_tests_properties(pacchetto_deb PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
else()
  list(APPEND tasto_prove_assenti "pacchetto_deb (dpkg-dev, file)")
endif()
