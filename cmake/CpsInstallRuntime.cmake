# The library's install rule when the tree is part of an application (add_subdirectory or
# FetchContent, CPS_INSTALL off) and built shared (BUILD_SHARED_LIBS=ON): the application links
# libcps.so.N and cannot start without it, so installing the application installs the library
# too, below the application's prefix in CMAKE_INSTALL_LIBDIR (component Runtime). No header,
# archive or CMake package comes along: CPS_INSTALL=ON installs those. An application that
# ships the library its own way sets CPS_INSTALL_RUNTIME=OFF.
option(CPS_INSTALL_RUNTIME "Install libcps.so.N with the application that embeds it" ON)
if(CPS_INSTALL_RUNTIME AND TARGET cps_shared)
  install(TARGETS cps_shared
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_SKIP
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()
