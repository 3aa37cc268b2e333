# Run at install time (see Install.cmake), twice: before the first file with
# PGMVIEW_INSTALL_STEP "before", after the last with "after". Before, it notes
# each destination directory (PGMVIEW_INSTALL_DESTINATIONS, relative to the
# prefix or absolute) and each of its parents that does not exist yet; after,
# it writes those of them that the install made to PGMVIEW_DIRECTORY_RECORD,
# one a line without DESTDIR, as the manifest names the files (DESTDIR's own
# root is never among them). The uninstall removes them again when they are
# empty.
if(PGMVIEW_INSTALL_STEP STREQUAL "before")
  set(PGMVIEW_NEW_DIRECTORIES "")
  foreach(dir IN LISTS PGMVIEW_INSTALL_DESTINATIONS)
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    get_filename_component(parent "${dir}" DIRECTORY)
    while(NOT parent STREQUAL dir AND NOT EXISTS "$ENV{DESTDIR}${dir}"
        AND NOT IS_SYMLINK "$ENV{DESTDIR}${dir}")
      list(APPEND PGMVIEW_NEW_DIRECTORIES "${dir}")
      set(dir "${parent}")
      get_filename_component(parent "${dir}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES PGMVIEW_NEW_DIRECTORIES)
elseif(PGMVIEW_INSTALL_STEP STREQUAL "after" AND NOT CMAKE_INSTALL_COMPONENT)
  set(made "")
  foreach(dir IN LISTS PGMVIEW_NEW_DIRECTORIES)
    if(IS_DIRECTORY "$ENV{DESTDIR}${dir}")
      list(APPEND made "${dir}")
    endif()
  endforeach()
  list(SORT made)
  string(REPLACE ";" "\n" made "${made}")
  file(WRITE "${PGMVIEW_DIRECTORY_RECORD}" "${made}")
endif()
