# The uninstall target's script (cmake -DMANIFEST=FILE -DDIRECTORIES=FILE -P
# Uninstall.cmake): removes every file and link that the install listed in
# its manifest, then each directory it recorded as made by the install (see
# InstallDirectories.cmake) that is empty by then, the deepest first; a
# directory that holds anything else stays. Both lists name paths without
# DESTDIR, which is honoured here as at the install. Fails, naming them, when
# a file cannot be removed.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} does not exist "
    "(cmake --install writes it).")
endif()

file(STRINGS "${MANIFEST}" files)
set(removed 0)
set(kept "")
foreach(file IN LISTS files)
  set(file "$ENV{DESTDIR}${file}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      list(APPEND kept "${file}")
    else()
      math(EXPR removed "${removed} + 1")
    endif()
  endif()
endforeach()
list(LENGTH files listed)
message(STATUS "Removed ${removed} of the ${listed} installed files")
if(kept)
  string(REPLACE ";" "\n  " kept "${kept}")
  message(FATAL_ERROR "Cannot remove (permission denied?):\n  ${kept}")
endif()

# Sorted, a directory stands before those inside it: backwards, the deepest
# come first.
set(directories "")
if(EXISTS "${DIRECTORIES}")
  file(STRINGS "${DIRECTORIES}" directories)
endif()
list(SORT directories)
list(REVERSE directories)
set(removed 0)
foreach(dir IN LISTS directories)
  set(dir "$ENV{DESTDIR}${dir}")
  if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
    file(GLOB entries LIST_DIRECTORIES true "${dir}/*")
    if(NOT entries)
      file(REMOVE_RECURSE "${dir}")
      if(IS_DIRECTORY "${dir}")
        message(WARNING "Cannot remove the empty directory ${dir}")
      else()
        math(EXPR removed "${removed} + 1")
      endif()
    endif()
  endif()
endforeach()
message(STATUS "Removed ${removed} empty directories that the install made")
