# Install rules, under GNUInstallDirs: CMAKE_INSTALL_PREFIX and DESTDIR are
# honoured. Components: Runtime (programs, shared library, data, man pages,
# desktop entry, icon) and Development (header, static library or the shared
# library's link name, CMake package, pkg-config file).
include(CMakePackageConfigHelpers)

set(PGMVIEW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PgmView)

# Every directory the rules below install to. Before the first file, the
# install notes which of them (and of their parents) do not exist yet; after
# the last, it records those it made in install_directories.txt beside its
# manifest install_manifest.txt (in the directory of the install script that
# runs, the build tree's), so that the uninstall target removes them again
# when they are empty. Only a whole install (no --component) records them.
set(PGMVIEW_INSTALL_DESTINATIONS
  ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_INCLUDEDIR}/pgmview ${PGMVIEW_CMAKE_DIR}
  ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR}/pgmview
  ${CMAKE_INSTALL_DATADIR}/applications ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_MANDIR}/man3)
install(CODE "
  set(PGMVIEW_INSTALL_STEP before)
  set(PGMVIEW_INSTALL_DESTINATIONS \"${PGMVIEW_INSTALL_DESTINATIONS}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDirectories.cmake\")
")

# The library and its header.
install(TARGETS pgmimage EXPORT PgmViewTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
install(FILES src/Pgm.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pgmview COMPONENT Development)

# find_package(PgmView CONFIG REQUIRED) gives the target PgmView::pgmimage.
install(EXPORT PgmViewTargets NAMESPACE PgmView:: DESTINATION ${PGMVIEW_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(cmake/PgmViewConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PgmViewConfig.cmake INSTALL_DESTINATION ${PGMVIEW_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PgmViewConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PgmViewConfig.cmake
  ${PROJECT_BINARY_DIR}/PgmViewConfigVersion.cmake
  DESTINATION ${PGMVIEW_CMAKE_DIR} COMPONENT Development)

# pkg-config --cflags --libs pgmimage. The file is written at install time, so
# that it names the prefix installed to (cmake --install --prefix DIR).
install(CODE "
  set(PGMIMAGE_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/pgmimage.pc.in\")
  set(PGMIMAGE_PC_WORK \"${PROJECT_BINARY_DIR}/install\")
  set(PGMIMAGE_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(PGMIMAGE_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PGMIMAGE_PC_VERSION \"${PROJECT_VERSION}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/WritePkgConfig.cmake\")
" COMPONENT Development)

# The programs, and what belongs to them.
foreach(program pgmview pgminfo pgmconv)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  endif()
endforeach()
if(TARGET pgmview)
  install(FILES ${DEFAULT_IMAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/pgmview COMPONENT Runtime)
  install(FILES data/pgmview.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT Runtime)
  install(FILES data/pgmview.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    COMPONENT Runtime)
endif()

# Every page in docs/man/ whose program or library is built, named
# TARGET.SECTION: the programs' pages (section 1) belong to them, the
# library's (section 3, pgmimage.3) to its development files.
file(GLOB PGMVIEW_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.[1-9])
foreach(page ${PGMVIEW_MAN_PAGES})
  get_filename_component(program ${page} NAME_WE)
  get_filename_component(section ${page} LAST_EXT)
  string(SUBSTRING ${section} 1 -1 section)
  set(component Runtime)
  if(section STREQUAL "3")
    set(component Development)
  endif()
  if(TARGET ${program})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endif()
endforeach()

# The last rule: the directories the install made (see the first).
install(CODE "
  set(PGMVIEW_INSTALL_STEP after)
  set(PGMVIEW_DIRECTORY_RECORD \"\${CMAKE_CURRENT_LIST_DIR}/install_directories.txt\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDirectories.cmake\")
")

# cmake --build BUILD --target uninstall: removes what the last whole install
# from this build tree put in place.
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
      -DDIRECTORIES=${PROJECT_BINARY_DIR}/install_directories.txt
      -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
    COMMENT "Removing the installed files" VERBATIM)
endif()
