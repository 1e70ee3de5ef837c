# Installs the manual page, its SEE ALSO naming the notes where this install
# puts them. Run at install time, when the prefix is known: `cmake --install
# --prefix` and cpack (which installs under /usr) may each give another than
# the build was configured with. Given manual_page_source, manual_page_work,
# manual_page_docdir and manual_page_mandir (relative to the prefix, or not).
foreach(folder docdir mandir)
  if(IS_ABSOLUTE "${manual_page_${folder}}")
    set(${folder} "${manual_page_${folder}}")
  else()
    set(${folder} "${CMAKE_INSTALL_PREFIX}/${manual_page_${folder}}")
  endif()
endforeach()
file(READ "${manual_page_source}" page)
set(written_as ".IR /usr/share/doc/quenbrastile )")
string(FIND "${page}" "${written_as}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${manual_page_source}: no line \"${written_as}\" to name the notes' folder in")
endif()
string(REPLACE "${written_as}" ".IR ${docdir} )" page "${page}")
file(MAKE_DIRECTORY "${manual_page_work}")
file(WRITE "${manual_page_work}/quenbrastile.1" "${page}")
# Debian's rules for documentation: compressed as gzip -9n does, with no timestamp.
execute_process(COMMAND gzip -9nc quenbrastile.1 WORKING_DIRECTORY "${manual_page_work}"
  OUTPUT_FILE "${manual_page_work}/quenbrastile.1.gz" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${manual_page_work}/quenbrastile.1")
endif()
file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE FILES "${manual_page_work}/quenbrastile.1.gz")
