# Installing and packaging: on Windows a zip of kavel.exe with the README and the manual page as
# text; elsewhere an install tree under GNU directories and a Debian package.
if(WIN32)
  # What a Windows user unpacks: kavel.exe, the README and the manual page as text, with the
  # CR LF line ends every Windows viewer shows.
  find_program(GROFF_PROGRAM groff REQUIRED)
  add_custom_command(OUTPUT kavel.txt README.txt
    COMMAND sh -c "\"$0\" -man -rHY=0 -Tutf8 -P-cbou \"$1\" | sed 's/$/\\r/' > kavel.txt"
            ${GROFF_PROGRAM} ${PROJECT_SOURCE_DIR}/docs/kavel.1
    COMMAND sh -c "sed 's/$/\\r/' \"$0\" > README.txt" ${PROJECT_SOURCE_DIR}/README.md
    DEPENDS docs/kavel.1 README.md VERBATIM)
  add_custom_target(windows_texts ALL DEPENDS kavel.txt README.txt)
  install(TARGETS kavel RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kavel.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kavel-${PROJECT_VERSION}-windows-x64)
else()
  include(GNUInstallDirs)
  install(TARGETS kavel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped install (cmake --install --strip, and the package) also drops the compilers' notes,
  # which no one reads.
  if(CMAKE_OBJCOPY)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kavel\"
          RESULT_VARIABLE failed)
        if(failed)
          message(FATAL_ERROR \"objcopy could not drop the .comment section of kavel\")
        endif()
      endif()")
  endif()

  # The manual page and the changelog are installed compressed, as Debian has them; gzip -n keeps
  # the time of the build out, so two builds of one commit give the same bytes.
  set(compressed_docs)
  foreach(doc kavel.1 changelog)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${doc}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${CMAKE_CURRENT_SOURCE_DIR}/docs/${doc} ${compressed}
      DEPENDS docs/${doc} VERBATIM)
    list(APPEND compressed_docs ${compressed})
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kavel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  install(FILES examples/kavel.crontab examples/kavel@.service examples/kavel@.timer
                examples/NEWS.conf examples/DOSBOX.conf
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

set(CPACK_PACKAGE_NAME kavel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rotate the bulletins of a bulletin board system")
# No line of the long description may begin with a dot: Debian reads " ." as an empty line.
set(CPACK_PACKAGE_DESCRIPTION
  "KAVEL puts the next bulletin of a list in place under a fixed destination\nname each time it runs, replacing the whole set of variants (the BBS, ANS,\nSCR, SRC and RIP files), and remembers in a position file which one comes\nnext. It shows its progress in a framed window on a terminal and prints\nplain lines when its output is a pipe or a file.")
set(CPACK_PACKAGE_CONTACT "KAVEL Project <maintainer@example.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A -D on the command line (a machine without dpkg-shlibdeps) wins.
if(NOT DEFINED CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# CPack names the building machine's architecture; a cross build's package is for the target's,
# which Debian knows by its GNU triplet.
if(CMAKE_CROSSCOMPILING AND NOT WIN32 AND NOT DEFINED CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  find_program(DPKG_ARCHITECTURE dpkg-architecture)
  if(DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(COMMAND ${DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -q DEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(KAVEL_STATIC_ARMV6)
  # Every 32-bit Raspberry Pi OS is armhf, the ARMv6 boards' too; the static program needs none
  # of its libraries.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_FILE_NAME kavel_${PROJECT_VERSION}_armhf-armv6.deb)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
    "\n\nThis build is linked statically for ARMv6 and runs on every 32-bit\nRaspberry Pi OS, "
    "the Raspberry Pi 1, Zero and Zero W included.")
  # Lintian is told why the program is static.
  install(FILES cmake/armv6.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME kavel)
elseif(CPACK_DEBIAN_PACKAGE_ARCHITECTURE STREQUAL "armhf")
  string(APPEND CPACK_PACKAGE_DESCRIPTION
    "\n\nThis build needs an ARMv7 processor (Raspberry Pi 2 or later); it refuses\nto install "
    "on the ARMv6 of a Raspberry Pi 1, Zero or Zero W, which the\narmhf-armv6 package fits.")
  configure_file(cmake/preinst-armv7.in preinst @ONLY)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/preinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
