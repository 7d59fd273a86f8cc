# The Debian packages (`make deb`: a Release build below /usr with -DBUILD_SHARED_LIBS=ON
# -DCPS_PACKAGE_DEB=ON, the distribution's build flags, then `cpack -G DEB`). One package per
# install component, split as Debian splits a compression library:
#
#   libcps1      Library      libcps.so.1 (SONAME libcps.so.1), with shlibs and symbols files
#   libcps-dev   Development  headers, libcps.so, libcps.a (-fPIC), the CMake package, cps.pc
#   cps          Tool         the cps tool, its man pages, bash completion, catalogues, MIME type
#   cps-demo     Window       cpsdemo, its desktop entry, icon, AppStream data and man page
#   cps-data     Data         the sample files of `cps demo` and of the window (Architecture: all)
#
# The tool and the window link the library statically (they use its internal parts too), so
# cps needs neither libcps1 nor Qt. Dependencies on system libraries are read off the
# binaries (dpkg-shlibdeps). Each package carries share/doc/<package>/copyright and
# changelog.gz, the changelog written in Debian's format in cmake/debian/changelog, whose
# first entry must name the project's version. With SOURCE_DATE_EPOCH set (make deb sets it
# from the last commit) every time stamp in the packages is that time.
if(NOT TARGET cps_shared OR NOT TARGET cpscore)
  message(FATAL_ERROR "CPS_PACKAGE_DEB needs BUILD_SHARED_LIBS=ON and a front end (the"
                      " packages hold both libraries): build them with `make deb`")
endif()
set(CPS_DEB_MAINTAINER "cps developers <cps-devel@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages")
set(CPS_DEB_HOMEPAGE "" CACHE STRING "The Homepage field of the Debian packages (empty: none)")

# The changelog's first entry and the AppStream release name the version being packaged.
set(cps_changelog ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cps_changelog}
             ${PROJECT_SOURCE_DIR}/data/cpsdemo.metainfo.xml)
file(STRINGS ${cps_changelog} cps_changelog_head LIMIT_COUNT 1)
if(NOT cps_changelog_head MATCHES "^cps \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog does not begin with an entry for ${PROJECT_VERSION}:"
                      " add one (by hand, or dch -v ${PROJECT_VERSION} -c cmake/debian/changelog)")
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/data/cpsdemo.metainfo.xml cps_release REGEX "<release " LIMIT_COUNT 1)
if(NOT cps_release MATCHES "version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "data/cpsdemo.metainfo.xml: the first <release> is not ${PROJECT_VERSION}")
endif()

set(cps_deb_dir ${PROJECT_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${cps_deb_dir})
execute_process(COMMAND gzip -9nc ${cps_changelog} OUTPUT_FILE ${cps_deb_dir}/changelog.gz
                RESULT_VARIABLE cps_status)
if(NOT cps_status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${cps_changelog}")
endif()

# The copyright file in Debian's machine-readable format, around the licence as it stands.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE cps_license_lines ENCODING UTF-8)
set(cps_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: cps
Upstream-Contact: ${CPS_DEB_MAINTAINER}

Files: *
Copyright: 2026 the cps developers
License: Expat
")
foreach(line IN LISTS cps_license_lines)
  if(line STREQUAL "")
    string(APPEND cps_copyright " .\n")
  else()
    string(APPEND cps_copyright " ${line}\n")
  endif()
endforeach()
file(WRITE ${cps_deb_dir}/copyright "${cps_copyright}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

set(cps_components Library Development)
if(TARGET cps)
  list(APPEND cps_components Tool)
endif()
if(TARGET cpsdemo)
  list(APPEND cps_components Window)
endif()
if(TARGET cps OR TARGET cpsdemo)
  list(APPEND cps_components Data)
endif()
# Every install rule belongs to one of the packages: a rule without a component (or with
# another one) would silently be left out of all of them.
get_cmake_property(cps_install_components COMPONENTS)
foreach(component IN LISTS cps_install_components)
  if(NOT component IN_LIST cps_components)
    message(FATAL_ERROR "install rules of component \"${component}\" belong to no Debian package:"
                        " give them COMPONENT Library, Development, Tool, Window or Data")
  endif()
endforeach()

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libcps${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libcps-dev)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME cps)
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME cps-demo)
set(CPACK_DEBIAN_DATA_PACKAGE_NAME cps-data)
foreach(component IN LISTS cps_components)
  string(TOUPPER ${component} upper)
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${cps_deb_dir}/copyright DESTINATION ${doc} COMPONENT ${component})
  install(FILES ${cps_deb_dir}/changelog.gz DESTINATION ${doc} COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/FORMAT.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cps COMPONENT Tool)

# The shared library's symbols file: every symbol it exports, each since this version (the
# first packaged one), written from the built library so that a new public function needs no
# edit here. dpkg-shlibdeps reads it for the packages that link libcps.so.1.
if(TARGET cps_shared)
  add_custom_command(OUTPUT ${cps_deb_dir}/symbols
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-symbols.sh $<TARGET_FILE:cps_shared>
            ${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME} ${PROJECT_VERSION} libcps-dev
            ${cps_deb_dir}/symbols
    DEPENDS cps_shared ${PROJECT_SOURCE_DIR}/scripts/make-symbols.sh
    COMMENT "Writing the symbols file of libcps" VERBATIM)
  add_custom_target(cps_deb_symbols ALL DEPENDS ${cps_deb_dir}/symbols)
  # ldconfig runs through the trigger, not from maintainer scripts (scripts/build-deb.sh takes
  # out the two that CPack writes).
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/libcps.triggers ${cps_deb_dir}/triggers COPYONLY)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA "${cps_deb_dir}/symbols;${cps_deb_dir}/triggers")
endif()

# Stripped as Debian's dh_strip strips: the programs and the shared library lose their symbol
# tables and the .comment and .note sections, the static library its debugging data only.
function(cps_deb_strip component file)
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" ${ARGN}
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" RESULT_VARIABLE status)
                if(NOT status EQUAL 0)
                  message(FATAL_ERROR \"strip failed on ${file}\")
                endif()" COMPONENT ${component})
endfunction()
set(cps_strip_sections --remove-section=.comment --remove-section=.note)
if(TARGET cps)
  cps_deb_strip(Tool ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:cps> ${cps_strip_sections})
endif()
if(TARGET cpsdemo)
  cps_deb_strip(Window ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:cpsdemo> ${cps_strip_sections})
endif()
if(TARGET cps_shared)
  cps_deb_strip(Library ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:cps_shared>
                --strip-unneeded ${cps_strip_sections})
endif()
if(TARGET cpscore)
  cps_deb_strip(Development ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:cpscore>
                --strip-debug --enable-deterministic-archives ${cps_strip_sections})
endif()

set(CPACK_PACKAGE_NAME cps)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's summary is the first line of its own description below; CPack puts the
# package summary in front of that unless it is CPack's default one.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_CONTACT "${CPS_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPS_DEB_MAINTAINER}")
if(CPS_DEB_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPS_DEB_HOMEPAGE}")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install with DESTDIR, so CMAKE_INSTALL_PREFIX stays /usr and cps.pc names it.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${cps_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE cps)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(cps_same_version "(= ${PROJECT_VERSION})")

# Descriptions: a summary line, then lines of at most 72 columns, an empty line between
# paragraphs. One string each (a CMake list would show its ";" in the package).
set(cps_about_library "The cps library codes data with a static Huffman coder limited to
16-bit codes, an LZ77 coder with fixed prefix codes and four
match-search methods, the two chained, and a combined block coder; it
also builds and restores .cps archives. Every stream format is fixed
and bit-exact.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "lossless compression library: Huffman, LZ77 and block coders
${cps_about_library}

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME} ${cps_same_version}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "lossless compression library (development files)
${cps_about_library}

This package holds the C++ headers, the static library (built as
position-independent code), the CMake package (find_package(cps),
targets cps::cps and cps::cps_static) and the pkg-config file cps.pc.")

set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${CPACK_DEBIAN_DATA_PACKAGE_NAME} ${cps_same_version}")
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS "${CPACK_DEBIAN_WINDOW_PACKAGE_NAME}")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "lossless compression tool with Huffman, LZ77 and block coders
The cps tool encodes and decodes files with a static Huffman coder, an
LZ77 coder, the two chained and a combined block coder; creates, lists,
tests and extracts .cps archives; and prints the coders' node tables
and match distributions. Its messages are in English and Japanese.

This package holds the tool, its manual pages and its bash completion.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "${CPACK_DEBIAN_DATA_PACKAGE_NAME} ${cps_same_version}")
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, xdg-utils")
set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS "qt6-translations-l10n")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "Japanese demonstration window of the cps lossless coders
cpsdemo is a Qt 6 window that runs round trips with the Huffman, LZ77,
chained and block coders of cps on a chosen file, reports the sizes,
the ratio and the times, and shows the Huffman node tables or the LZ77
distributions. A sixth command builds a .cps archive of the sample
files on the desktop and restores it into a new folder.")

set(CPACK_DEBIAN_DATA_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DATA_DESCRIPTION "sample files of the cps lossless coders
The text and Pascal source files that the cps demonstration window and
the cps demo commands code and archive. Each user gets a copy of them
in the user's data folder on first use.")

include(CPack)
