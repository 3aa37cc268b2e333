# Run at install time (see Install.cmake): installs pgmimage.pc for the prefix
# being installed to, with the directories relative to it where GNUInstallDirs
# gives them relative.
set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${PGMIMAGE_PC_${dir}}")
    set(PC_${dir} "${PGMIMAGE_PC_${dir}}")
    set(PC_FULL_${dir} "${PGMIMAGE_PC_${dir}}")
  else()
    set(PC_${dir} "\${prefix}/${PGMIMAGE_PC_${dir}}")
    set(PC_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${PGMIMAGE_PC_${dir}}")
  endif()
endforeach()
set(PC_VERSION "${PGMIMAGE_PC_VERSION}")
# A directory of its own for each install, which may run beside another.
string(RANDOM LENGTH 12 unique)
set(work "${PGMIMAGE_PC_WORK}/pc-${unique}")
configure_file("${PGMIMAGE_PC_TEMPLATE}" "${work}/pgmimage.pc" @ONLY)
file(INSTALL DESTINATION "${PC_FULL_LIBDIR}/pkgconfig" TYPE FILE FILES "${work}/pgmimage.pc")
file(REMOVE_RECURSE "${work}")
