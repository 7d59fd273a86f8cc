# Install rules, the CMake package (find_package(cps CONFIG)), pkg-config's cps.pc and the
# Debian packages (CPack). Everything goes below CMAKE_INSTALL_PREFIX (or DESTDIR), nothing
# elsewhere:
#
#   bin/cps, bin/cpsdemo                      the tool and the window
#   include/cps/*.h                           the library's public headers
#   lib/<arch>/libcps.a                       the library, static (position-independent code)
#   lib/<arch>/libcps.so.N                    ... and shared, with -DBUILD_SHARED_LIBS=ON
#   lib/<arch>/cmake/cps/                     cpsConfig.cmake, its version file, the targets
#   lib/<arch>/pkgconfig/cps.pc
#   share/cps/Data/                           the sample files of the window and `cps demo`
#   share/applications/cpsdemo.desktop        the window in the desktop's menu, with its icon
#   share/icons/hicolor/*/apps/cpsdemo.*      (SVG, and PNG sizes where rsvg-convert is found),
#   share/metainfo/<id>.metainfo.xml          its AppStream description and
#   share/man/man1/cpsdemo.1.gz               its manual page
#   share/mime/packages/cps.xml               the .cps archive's MIME type
#   share/doc/cps/                            README.md, FORMAT.md, copyright
#   share/man/man1/, share/bash-completion/,
#   share/locale/                             where the tool's build produces them
#
# Every rule names the component, and so the Debian package, its files belong to
# (cmake/CpsPackage.cmake): Library (libcps1), Development (libcps-dev), Tool (cps), Window
# (cps-demo) and Data (cps-data, the samples both programs use). A new source of the library
# or a new public header needs no change here: the targets and include/cps/ are taken whole.
include(CMakePackageConfigHelpers)

option(CPS_PACKAGE_DEB "Install for the Debian packages (make deb): per-package documentation" OFF)

set(CPS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/cps)

# The library. A shared build installs the static archive beside it (as libdeflate and zstd
# do), so the development package holds both; the archive is position-independent either way,
# so it can go into a user's own shared object.
set(cps_installed_libraries ${CPS_LIBRARY_TARGET})
if(TARGET cpscore)
  set_target_properties(cpscore PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(BUILD_SHARED_LIBS)
    set_target_properties(cpscore PROPERTIES OUTPUT_NAME cps EXPORT_NAME cps_static)
    list(APPEND cps_installed_libraries cpscore)
  endif()
endif()
install(TARGETS ${cps_installed_libraries} EXPORT cpsTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Library
                NAMELINK_COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Library
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/cps DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT Development FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/cps/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/cps COMPONENT Development)

install(EXPORT cpsTargets NAMESPACE cps:: FILE cpsTargets.cmake DESTINATION ${CPS_CMAKE_DIR}
        COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/cpsConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/cpsConfig.cmake
                              INSTALL_DESTINATION ${CPS_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cpsConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cpsConfig.cmake ${PROJECT_BINARY_DIR}/cpsConfigVersion.cmake
        DESTINATION ${CPS_CMAKE_DIR} COMPONENT Development)

# pkg-config: a static library needs the thread library on the link line too.
if(BUILD_SHARED_LIBS)
  set(CPS_PC_LIBS "-lcps")
  set(CPS_PC_LIBS_PRIVATE "-pthread")
else()
  set(CPS_PC_LIBS "-lcps -pthread")
  set(CPS_PC_LIBS_PRIVATE "")
endif()
# cps.pc names the prefix it is installed below (/usr: libdir=${prefix}/lib/x86_64-linux-gnu,
# includedir=${prefix}/include), written when installing, so `cmake --install --prefix` to
# another place gets that place; DESTDIR staging keeps the real prefix.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(CPS_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(CPS_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(CPS_PC_PREFIX "@CPS_PC_PREFIX@") # filled in at install time
configure_file(${PROJECT_SOURCE_DIR}/cmake/cps.pc.in ${PROJECT_BINARY_DIR}/cps.pc.in @ONLY)
install(CODE "
  set(CPS_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/cps.pc.in\" \"${PROJECT_BINARY_DIR}/install/cps.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       TYPE FILE FILES \"${PROJECT_BINARY_DIR}/install/cps.pc\")" COMPONENT Development)

# The programs and what they read at run time.
if(TARGET cps)
  install(TARGETS cps RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tool)
  # The tool's message catalogues, compiled into the build tree's share/locale.
  install(DIRECTORY ${PROJECT_BINARY_DIR}/share/locale/ DESTINATION ${CMAKE_INSTALL_LOCALEDIR}
          COMPONENT Tool FILES_MATCHING PATTERN "*.mo")
  # Its bash completion and, where help2man made them, its man pages (gzip -9n: no name or
  # time stamp in them).
  install(FILES ${PROJECT_BINARY_DIR}/share/bash-completion/completions/cps
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT Tool)
  if(TARGET cps_manpages)
    set(cps_man_gz ${PROJECT_BINARY_DIR}/share/man-gz/cps)
    add_custom_command(OUTPUT ${cps_man_gz}.stamp
      COMMAND ${CMAKE_COMMAND} -DFROM=${PROJECT_BINARY_DIR}/share/man/man1 -DTO=${cps_man_gz}
              -P ${PROJECT_SOURCE_DIR}/cmake/CpsGzipManPages.cmake
      COMMAND ${CMAKE_COMMAND} -E touch ${cps_man_gz}.stamp
      DEPENDS ${PROJECT_BINARY_DIR}/share/man/man1.stamp ${PROJECT_SOURCE_DIR}/cmake/CpsGzipManPages.cmake
      COMMENT "Compressing the man pages of cps")
    add_custom_target(cps_manpages_gz ALL DEPENDS ${cps_man_gz}.stamp)
    add_dependencies(cps_manpages_gz cps_manpages)
    install(DIRECTORY ${cps_man_gz}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tool)
  endif()
  # The .cps archive's MIME type, so that file managers name and sort the archives it writes.
  install(FILES ${PROJECT_SOURCE_DIR}/data/cps-archive.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
          RENAME cps.xml COMPONENT Tool)
endif()
if(TARGET cps OR TARGET cpsdemo)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/Data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/cps/Data
          COMPONENT Data)
endif()
if(TARGET cpsdemo)
  install(TARGETS cpsdemo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Window)
  include(${PROJECT_SOURCE_DIR}/cmake/CpsDesktop.cmake)
endif()

if(CPS_PACKAGE_DEB)
  # Every Debian package carries its own copyright and changelog (share/doc/<package>).
  include(${PROJECT_SOURCE_DIR}/cmake/CpsPackage.cmake)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/FORMAT.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Tool)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
          RENAME copyright COMPONENT Tool)
endif()
