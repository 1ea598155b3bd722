# The real-port back-end inside a virtual PC: QEMU, in software emulation, with an AdLib card and
# a PC speaker whose sound is recorded on the host. Included from tests/CMakeLists.txt; the tests
# exist only where qemu-system-x86_64 and setcap are installed (required with TASTO_TESTS=ON),
# and carry the label qemu. The first one fetches a Debian kernel and busybox into the build tree
# (once) and builds the guest's initramfs around the program just built.
find_program(QEMU_SYSTEM_X86_64 qemu-system-x86_64 ${richiesto})
find_program(SETCAP setcap PATHS /usr/sbin /sbin ${richiesto})
if(QEMU_SYSTEM_X86_64 AND SETCAP)
  enable_language(C)
  set(qemu_dir ${CMAKE_CURRENT_BINARY_DIR}/qemu)

  # Static, and by the compiler alone: the guest has no C library of its own for it, and a
  # sanitized build's options cannot link statically.
  add_custom_command(OUTPUT ${qemu_dir}/porta61
    COMMAND ${CMAKE_COMMAND} -E make_directory ${qemu_dir}
    COMMAND ${CMAKE_C_COMPILER} -O2 -static -Wall -Wextra -o ${qemu_dir}/porta61
      ${CMAKE_CURRENT_SOURCE_DIR}/qemu/porta61.c
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/qemu/porta61.c
    VERBATIM)
  add_custom_target(porta61 ALL DEPENDS ${qemu_dir}/porta61)

  add_executable(verifica_qemu qemu/verifica.cpp)
  target_link_libraries(verifica_qemu PRIVATE tasto_prova tasto_warnings)

  add_test(NAME qemu_prepara
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/qemu/prepara.sh ${qemu_dir} $<TARGET_FILE:tasto>
      ${qemu_dir}/porta61 ${PROJECT_SOURCE_DIR})
  set_tests_properties(qemu_prepara PROPERTIES FIXTURES_SETUP qemu LABELS qemu TIMEOUT 900)

  # Each way out, with each device: n, the end of the input, SIGTERM in the middle of a tone; and
  # a stop from outside (SIGTSTP, then SIGCONT) in the middle of one. The FM runs are started
  # through sudo's variables, the speaker runs through a file capability.
  foreach(caso fm-n fm-eof fm-term fm-sosta speaker-n speaker-eof speaker-term speaker-sosta)
    add_test(NAME qemu_${caso}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/qemu/caso.sh ${qemu_dir} ${caso}
        $<TARGET_FILE:verifica_qemu>)
    set_tests_properties(qemu_${caso} PROPERTIES FIXTURES_REQUIRED qemu LABELS qemu TIMEOUT 900
      ENVIRONMENT QEMU=${QEMU_SYSTEM_X86_64})
  endforeach()
else()
  list(APPEND tasto_prove_assenti "qemu_* (qemu-system-x86, libcap2-bin)")
endif()
