# Installs the program with its manual page and notes, and packages them:
# `cpack -G DEB` in a Linux build folder, `cpack -G ZIP` in a Windows
# cross-build folder. The version is the project's.

set(QUENBRASTILE_MAINTAINER
  "Quenbrastile maintainers <maintainers@users.noreply.c-seed-482bd9ce.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # Windows shows these in the file's properties.
  set(rc_version "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0")
  set(rc_dotted_version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
  set(manifest_path ${CMAKE_CURRENT_BINARY_DIR}/quenbrastile.manifest)
  configure_file(packaging/quenbrastile.manifest ${manifest_path} @ONLY)
  configure_file(packaging/quenbrastile.rc.in quenbrastile.rc @ONLY)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/quenbrastile.rc APPEND PROPERTY
    OBJECT_DEPENDS ${manifest_path})
  enable_language(RC)
  target_sources(quenbrastile PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/quenbrastile.rc)

  # A zip that runs where it is unpacked: everything side by side.
  install(TARGETS quenbrastile RUNTIME DESTINATION .)
  # Notes of its own for a Windows reader, as plain text with Windows line
  # ends, its title underlined to its length.
  set(readme_title "quenbrastile ${PROJECT_VERSION} for Windows")
  string(LENGTH "${readme_title}" title_length)
  string(REPEAT "=" ${title_length} readme_underline)
  configure_file(packaging/README-windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)  # it holds no @ names
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
    DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  include(GNUInstallDirs)
  # Debian's rules for documentation: compressed as gzip -9n does, with no timestamp.
  configure_file(packaging/changelog.in changelog @ONLY)
  add_custom_command(
    OUTPUT changelog.gz
    COMMAND gzip -9nc changelog > changelog.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog)
  add_custom_target(documentation ALL DEPENDS changelog.gz)

  install(TARGETS quenbrastile RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "
    set(manual_page_source \"${CMAKE_CURRENT_SOURCE_DIR}/doc/quenbrastile.1\")
    set(manual_page_work \"${CMAKE_CURRENT_BINARY_DIR}/manual_page\")
    set(manual_page_docdir \"${CMAKE_INSTALL_DOCDIR}\")
    set(manual_page_mandir \"${CMAKE_INSTALL_MANDIR}\")
    include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/install-manual-page.cmake\")")
  # The notes with their pictures beside them; links to what the package
  # does not hold (the source's HACKING.md and LICENSE, whose terms are in
  # copyright here) become plain text.
  file(READ README.md notes)
  string(REGEX REPLACE "\\[([^]]*)\\]\\(HACKING\\.md[^)]*\\)" "\\1 in the source" notes "${notes}")
  string(REPLACE "[LICENSE](LICENSE)" "the file copyright beside these notes" notes "${notes}")
  # Its reader has the program installed, on the PATH, not in a build folder.
  string(REPLACE "./build/quenbrastile" "quenbrastile" notes "${notes}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/notes/README.md "${notes}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/notes/README.md packaging/copyright
    ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY doc/images DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_PACKAGE_VENDOR "The quenbrastile authors")
set(CPACK_PACKAGE_CONTACT "${QUENBRASTILE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
# The modes in a package are the package's, not the builder's umask.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/permissions.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/permissions.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(QUENBRASTILE_DEBIAN_ARCHITECTURE)  # a build for another processor
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUENBRASTILE_DEBIAN_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Asks for three whole numbers (how many bodies, and the smallest and the\n"
  "largest orbit size) and writes Quenbrastile.ssc, an add-on catalogue for\n"
  "the Celestia space simulator with one entry per body, each orbiting Venus\n"
  "with a random radius, orbit size, position along its orbit and rotation\n"
  "period. Answers can be typed at the terminal or piped in. Put the file in\n"
  "a folder under Celestia's extras folder and restart Celestia.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")

# Rebuilt from the same commit, a package is the same byte for byte: every
# time in it is the last commit's (SOURCE_DATE_EPOCH, as Debian's
# reproducible builds set it), unless the builder gives one.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(QUENBRASTILE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    OUTPUT_VARIABLE QUENBRASTILE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE no_commit)
  if(no_commit)
    unset(QUENBRASTILE_SOURCE_DATE_EPOCH)  # a source tree without its history
  endif()
endif()
if(DEFINED QUENBRASTILE_SOURCE_DATE_EPOCH)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake
    "set(ENV{SOURCE_DATE_EPOCH} \"${QUENBRASTILE_SOURCE_DATE_EPOCH}\")\n")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake)
endif()

include(CPack)
