# cmake --install BUILD --prefix DIR:
#   bin/                        oplrun, gpssim, mapimport
#   lib/trailmark/              the platform's four rooms (shared libraries) the host and the libraries share
#   lib/trailmark/opx/          gps.opx, datums.opx, graph.opx, machstat.opx
#   share/trailmark/include/    the libraries' declaration files (.oxh), the screen's constants (keys.oph,
#                               screen.oph), the navigator's default settings (navigator.oph)
#   share/doc/trailmark/        the documentation and the example programs
# An installed oplrun finds the libraries and the declaration files there by itself (relative to its own
# directory, so the tree can be moved as a whole).
get_property(platform_rooms GLOBAL PROPERTY TRAILMARK_PLATFORM_ROOMS)
install(TARGETS ${platform_rooms} LIBRARY DESTINATION ${TRAILMARK_INSTALL_LIBDIR})
if(TARGET gpssim)
  install(TARGETS gpssim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET mapimport)
  install(TARGETS mapimport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
file(GLOB declaration_files ${CMAKE_SOURCE_DIR}/examples/include/*.oxh)
list(APPEND declaration_files ${CMAKE_SOURCE_DIR}/examples/include/keys.oph
     ${CMAKE_SOURCE_DIR}/examples/include/screen.oph ${CMAKE_SOURCE_DIR}/examples/include/navigator.oph)
install(FILES ${declaration_files} DESTINATION ${TRAILMARK_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS
        PATTERN CMakeLists.txt EXCLUDE
        PATTERN include EXCLUDE)
