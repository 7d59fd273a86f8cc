# Install rules, the CMake package (find_package(cps CONFIG)), pkg-config's cps.pc and the
# Debian package (CPack). Everything goes below CMAKE_INSTALL_PREFIX (or DESTDIR), nothing
# elsewhere:
#
#   bin/cps, bin/cpsdemo                      the tool and the window
#   include/cps/*.h                           the library's public headers
#   lib/<arch>/libcps.a (or .so.N)            the library
#   lib/<arch>/cmake/cps/                     cpsConfig.cmake, its version file, the targets
#   lib/<arch>/pkgconfig/cps.pc
#   share/cps/Data/                           the sample files of the window and `cps demo`
#   share/applications/cpsdemo.desktop        the window in the desktop's menu
#   share/doc/cps/                            README.md, FORMAT.md, copyright
#   share/man/man1/, share/bash-completion/,
#   share/locale/                             where the tool's build produces them
include(CMakePackageConfigHelpers)

set(CPS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/cps)

install(TARGETS ${CPS_LIBRARY_TARGET} EXPORT cpsTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
                NAMELINK_COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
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
# The file finds its prefix from where it lies (${pcfiledir}), so a tree installed with
# `cmake --install --prefix` or DESTDIR elsewhere works as it is.
file(RELATIVE_PATH CPS_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/cps.pc.in ${PROJECT_BINARY_DIR}/cps.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cps.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)

# The programs and what they read at run time.
foreach(program cps cpsdemo)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  endif()
endforeach()
if(TARGET cps)
  # The tool's message catalogues, compiled into the build tree's share/locale.
  install(DIRECTORY ${PROJECT_BINARY_DIR}/share/locale/ DESTINATION ${CMAKE_INSTALL_LOCALEDIR}
          COMPONENT Runtime FILES_MATCHING PATTERN "*.mo")
  # Its bash completion and, where help2man made them, its man pages.
  install(FILES ${PROJECT_BINARY_DIR}/share/bash-completion/completions/cps
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT Runtime)
  if(TARGET cps_manpages)
    install(DIRECTORY ${PROJECT_BINARY_DIR}/share/man/man1/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT Runtime FILES_MATCHING PATTERN "*.1")
  endif()
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/Data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/cps/Data
        COMPONENT Runtime)
if(TARGET cpsdemo)
  install(FILES ${PROJECT_SOURCE_DIR}/data/cpsdemo.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/src/gui/cpsdemo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT Runtime)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/FORMAT.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright COMPONENT Runtime)

include(${PROJECT_SOURCE_DIR}/cmake/CpsPackage.cmake)
