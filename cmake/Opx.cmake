# trailmark_add_opx(NAME name CORE core-target SOURCES exports.cpp [OUTPUT_DIRECTORY dir])
# Builds build/opx/<name>.opx as a shared object exporting exactly NewExtension and ExtensionVersion. The
# libraries built into build/opx are installed; those given another OUTPUT_DIRECTORY (test libraries) are not.
function(trailmark_add_opx)
  cmake_parse_arguments(OPX "" "NAME;CORE;OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  set(installed OFF)
  if(NOT OPX_OUTPUT_DIRECTORY)
    set(OPX_OUTPUT_DIRECTORY ${TRAILMARK_OPX_DIR})
    set(installed ON)
  endif()
  set(target ${OPX_NAME}_opx)
  add_library(${target} MODULE ${OPX_SOURCES})
  target_link_libraries(${target} PRIVATE ${OPX_CORE})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${OPX_NAME}
    PREFIX ""
    SUFFIX ".opx"
    LIBRARY_OUTPUT_DIRECTORY ${OPX_OUTPUT_DIRECTORY}
    INSTALL_RPATH "$ORIGIN/..")
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/opx.map -Wl,--no-undefined -Wl,-z,defs)
  set_property(GLOBAL APPEND PROPERTY TRAILMARK_OPX_TARGETS ${target})
  if(installed)
    install(TARGETS ${target} LIBRARY DESTINATION ${TRAILMARK_INSTALL_OPXDIR})
    set_property(GLOBAL APPEND PROPERTY TRAILMARK_INSTALLED_OPX_TARGETS ${target})
  endif()
endfunction()
