# The version of project(VERSION ...) as a header, for everything that shows it (vantor --version,
# the JSON results, the GUI's window): link vantor_version and include "VantorVersion.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/VantorVersion.h.in ${CMAKE_BINARY_DIR}/generated/VantorVersion.h @ONLY)
add_library(vantor_version INTERFACE)
target_include_directories(vantor_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
