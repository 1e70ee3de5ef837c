# A package holds the same bytes whoever builds it, whatever their umask:
# the modes are the package's and the owner is root, where CPack's own
# folders and files would carry the builder's. CPack runs this twice: before
# it packs what it has staged, and after, with the packages made
# (CPACK_PACKAGE_FILES).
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

# The little-endian number of BYTES bytes at byte AT of the hex text HEX.
function(number_at out hex at bytes)
  set(value "")
  math(EXPR last "${bytes} - 1")
  foreach(byte RANGE ${last})
    math(EXPR from "(${at} + ${byte}) * 2")
    string(SUBSTRING "${hex}" ${from} 2 digits)
    set(value "${digits}${value}")
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# Writes COUNT zero bytes into FILE at byte AT.
function(zero_at file at count)
  execute_process(
    COMMAND dd if=/dev/zero "of=${file}" bs=1 seek=${at} count=${count} conv=notrunc status=none
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${file}: could not write at ${at}")
  endif()
endfunction()

# A zip's entries carry the builder's user and group (the 0x7875 extra field,
# in each entry's local header and again in the central directory): both
# become 0, root's, as the .deb's are.
function(zero_zip_owners file hex extra_at extra_length)
  math(EXPR end "${extra_at} + ${extra_length}")
  set(at ${extra_at})
  while(at LESS end)
    number_at(id "${hex}" ${at} 2)
    math(EXPR size_at "${at} + 2")
    number_at(size "${hex}" ${size_at} 2)
    if(id EQUAL 30837)  # 0x7875: version, then each id's size and the id
      math(EXPR uid_size_at "${at} + 5")
      number_at(uid_size "${hex}" ${uid_size_at} 1)
      math(EXPR uid_at "${uid_size_at} + 1")
      math(EXPR gid_size_at "${uid_at} + ${uid_size}")
      number_at(gid_size "${hex}" ${gid_size_at} 1)
      math(EXPR gid_at "${gid_size_at} + 1")
      zero_at("${file}" ${uid_at} ${uid_size})
      zero_at("${file}" ${gid_at} ${gid_size})
    endif()
    math(EXPR at "${at} + 4 + ${size}")
  endwhile()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.zip$")
    file(READ "${package}" hex HEX)
    # The end of the central directory: its entry count at 10, where it
    # starts at 16.
    string(FIND "${hex}" "504b0506" end REVERSE)
    math(EXPR odd "${end} % 2")
    if(end LESS 0 OR odd)
      message(FATAL_ERROR "${package}: no end of the central directory")
    endif()
    math(EXPR end "${end} / 2")
    math(EXPR count_at "${end} + 10")
    number_at(count "${hex}" ${count_at} 2)
    math(EXPR start_at "${end} + 16")
    number_at(entry "${hex}" ${start_at} 4)
    foreach(unused RANGE 1 ${count})
      # A central entry: its name's, extra field's and comment's lengths at
      # 28, 30 and 32, its local header's offset at 42, its name at 46.
      math(EXPR field "${entry} + 28")
      number_at(name_length "${hex}" ${field} 2)
      math(EXPR field "${entry} + 30")
      number_at(extra_length "${hex}" ${field} 2)
      math(EXPR field "${entry} + 32")
      number_at(comment_length "${hex}" ${field} 2)
      math(EXPR field "${entry} + 42")
      number_at(local "${hex}" ${field} 4)
      math(EXPR extra_at "${entry} + 46 + ${name_length}")
      zero_zip_owners("${package}" "${hex}" ${extra_at} ${extra_length})
      # Its local header: the name's and extra field's lengths at 26 and 28,
      # the name at 30.
      math(EXPR field "${local} + 26")
      number_at(local_name_length "${hex}" ${field} 2)
      math(EXPR field "${local} + 28")
      number_at(local_extra_length "${hex}" ${field} 2)
      math(EXPR local_extra_at "${local} + 30 + ${local_name_length}")
      zero_zip_owners("${package}" "${hex}" ${local_extra_at} ${local_extra_length})
      math(EXPR entry "${extra_at} + ${extra_length} + ${comment_length}")
    endforeach()
  elseif(package MATCHES "\\.deb$")
    # A .deb is an ar archive whose members (debian-binary, control.tar.gz,
    # data.tar.gz) CPack adds with the modes they were written with: each
    # member's header gets 0644. A header is 60 bytes: the mode, in octal,
    # at 40 for 8, the size, in decimal, at 48 for 10; members start at even
    # offsets.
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
  endif()
endforeach()
