# The window on the desktop: its menu entry, icon, AppStream description and manual page, all
# in the Window component (the cps-demo package). The PNG sizes of the icon are drawn from its
# SVGs by rsvg-convert (librsvg2-bin) when that is found; the scalable SVG alone serves
# otherwise.
set(CPS_APPSTREAM_ID org.example.cps.cpsdemo)
set(cps_data ${PROJECT_SOURCE_DIR}/data)

install(FILES ${cps_data}/cpsdemo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT Window)
install(FILES ${cps_data}/cpsdemo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME ${CPS_APPSTREAM_ID}.metainfo.xml COMPONENT Window)
install(FILES ${cps_data}/icons/cpsdemo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT Window)

find_program(CPS_RSVG_CONVERT rsvg-convert)
if(CPS_RSVG_CONVERT)
  set(cps_icon_pngs)
  foreach(size 16 22 24 32 48 64 128 256)
    # The smallest sizes come from drawings of their own, whose rows fall on whole pixels.
    if(size EQUAL 16)
      set(svg ${cps_data}/icons/cpsdemo-16.svg)
    elseif(size LESS 32)
      set(svg ${cps_data}/icons/cpsdemo-24.svg)
    else()
      set(svg ${cps_data}/icons/cpsdemo.svg)
    endif()
    set(png ${PROJECT_BINARY_DIR}/share/icons/hicolor/${size}x${size}/apps/cpsdemo.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/share/icons/hicolor/${size}x${size}/apps
      COMMAND ${CPS_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${svg}
      DEPENDS ${svg}
      COMMENT "Drawing the ${size}x${size} icon of cpsdemo" VERBATIM)
    list(APPEND cps_icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT Window)
  endforeach()
  add_custom_target(cpsdemo_icons ALL DEPENDS ${cps_icon_pngs})
else()
  message(STATUS "rsvg-convert not found: the icon of cpsdemo is installed as SVG only")
endif()

# The manual page, with the project's version, compressed as the tool's are.
set(cps_man ${PROJECT_BINARY_DIR}/share/man-src/cpsdemo)
configure_file(${cps_data}/cpsdemo.1.in ${cps_man}/cpsdemo.1 @ONLY)
set(cps_man_gz ${PROJECT_BINARY_DIR}/share/man-gz/cpsdemo)
add_custom_command(OUTPUT ${cps_man_gz}/cpsdemo.1.gz
  COMMAND ${CMAKE_COMMAND} -DFROM=${cps_man} -DTO=${cps_man_gz}
          -P ${PROJECT_SOURCE_DIR}/cmake/CpsGzipManPages.cmake
  DEPENDS ${cps_man}/cpsdemo.1 ${PROJECT_SOURCE_DIR}/cmake/CpsGzipManPages.cmake
  COMMENT "Compressing the man page of cpsdemo")
add_custom_target(cpsdemo_manpage ALL DEPENDS ${cps_man_gz}/cpsdemo.1.gz)
install(FILES ${cps_man_gz}/cpsdemo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Window)

# The test: the entry, icons, metainfo, MIME type and man pages as installed.
if(CPS_BUILD_TESTS AND NOT CPS_SANITIZE AND TARGET cps)
  add_test(NAME desktop_files
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-desktop-files.sh --build ${PROJECT_BINARY_DIR})
  set_tests_properties(desktop_files PROPERTIES SKIP_RETURN_CODE 77)
endif()
