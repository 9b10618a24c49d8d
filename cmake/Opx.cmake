# trailmark_add_opx(NAME name CORE core-target SOURCES exports.cpp)
# Builds build/opx/<name>.opx as a shared object exporting exactly NewExtension and ExtensionVersion.
function(trailmark_add_opx)
  cmake_parse_arguments(OPX "" "NAME;CORE" "SOURCES" ${ARGN})
  set(target ${OPX_NAME}_opx)
  add_library(${target} MODULE ${OPX_SOURCES})
  target_link_libraries(${target} PRIVATE ${OPX_CORE})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${OPX_NAME}
    PREFIX ""
    SUFFIX ".opx"
    LIBRARY_OUTPUT_DIRECTORY ${TRAILMARK_OPX_DIR})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/opx.map -Wl,--no-undefined -Wl,-z,defs)
  set_property(GLOBAL APPEND PROPERTY TRAILMARK_OPX_TARGETS ${target})
endfunction()
