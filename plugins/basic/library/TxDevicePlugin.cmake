# tx_add_device_plugin(<name> DEVICES <static device library> SOURCES <entry sources...>)
#
# Builds bin/plugins/devices/<name>.so from the library's entry sources and every object of
# its device library, against the shared core libtxcore.so (found through $ORIGIN/../..).
# Hidden visibility and a version script leave exactly the three entry points exported; a
# CTest test "PluginExports.<name>" checks that with nm. After linking, tx_icon_strip loads
# the library and writes its icon strip "<name>.IDB_TOOLBAR_GFX.bmp" beside it, one icon per
# row that the table reports.
include_guard(GLOBAL)

add_executable(tx_icon_strip
  ${CMAKE_CURRENT_LIST_DIR}/iconstrip/IconStripTool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iconstrip/IconPainter.cpp)
target_link_libraries(tx_icon_strip PRIVATE txcore ${CMAKE_DL_LIBS})
set_target_properties(tx_icon_strip PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools
                      BUILD_RPATH "${TX_BIN_DIR}")

function(tx_add_device_plugin name)
  cmake_parse_arguments(P "" "DEVICES" "SOURCES" ${ARGN})
  set(map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DevicePlugin.map)
  add_library(${name} MODULE ${P_SOURCES})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${P_DEVICES}>" txcore)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${TX_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN/../.." INSTALL_RPATH "$ORIGIN/../.."
    LINK_DEPENDS ${map})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
  # clang links the sanitizer runtime into the executable only, so a sanitized shared object
  # leaves the runtime's symbols to the program that loads it.
  if(NOT (TX_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  add_dependencies(${name} tx_icon_strip)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND tx_icon_strip $<TARGET_FILE:${name}> ${TX_PLUGIN_DIR}/${name}.IDB_TOOLBAR_GFX.bmp
    COMMENT "Drawing the icon strip of ${name}" VERBATIM)
  add_test(NAME PluginExports.${name}
           COMMAND sh ${CMAKE_SOURCE_DIR}/tools/check-exports.sh $<TARGET_FILE:${name}>)
  set_tests_properties(PluginExports.${name} PROPERTIES LABELS unit)
endfunction()
