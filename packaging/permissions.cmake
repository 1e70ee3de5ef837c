# The modes in a package are the package's, whatever the builder's umask,
# which CPack's own folders and files would otherwise carry. CPack runs this
# twice: before it packs what it has staged, and after, with the packages
# made (CPACK_PACKAGE_FILES).
set(program_mode
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(NOT DEFINED CPACK_PACKAGE_FILES)
  # What is staged: every folder 0755, every file 0644, or 0755 if it is a
  # program.
  file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
  foreach(path IN LISTS staged)
    if(IS_SYMLINK "${path}")
      continue()
    elseif(IS_DIRECTORY "${path}")
      file(CHMOD "${path}" PERMISSIONS ${program_mode})
    else()
      execute_process(COMMAND test -x "${path}" RESULT_VARIABLE not_a_program)
      if(not_a_program)
        file(CHMOD "${path}" PERMISSIONS ${file_mode})
      else()
        file(CHMOD "${path}" PERMISSIONS ${program_mode})
      endif()
    endif()
  endforeach()
  return()
endif()

# A .deb is an ar archive whose members (debian-binary, control.tar.gz,
# data.tar.gz) CPack adds with the modes they were written with: each
# member's header gets 0644. A header is 60 bytes: the mode, in octal, at 40
# for 8, the size, in decimal, at 48 for 10; members start at even offsets.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" end)
  set(offset 8)  # past "!<arch>\n"
  while(offset LESS end)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 58 2 magic)
    if(NOT magic STREQUAL "`\n")
      message(FATAL_ERROR "${package}: no member header at ${offset}")
    endif()
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    math(EXPR mode_at "${offset} + 40")
    execute_process(
      COMMAND printf "%-8s" 100644
      COMMAND dd "of=${package}" bs=1 seek=${mode_at} conv=notrunc status=none
      RESULTS_VARIABLE failed)
    string(REPLACE "0" "" failed "${failed}")
    string(REPLACE ";" "" failed "${failed}")
    if(failed)
      message(FATAL_ERROR "${package}: could not set the mode of the member at ${offset}")
    endif()
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
