# The installed component: the shared library with the C interface beside the static one, headers,
# the vantor command, the boot-loader images, the CMake package, vantor.pc, the man page, the Python
# package, the Debian packages (make package), and the tests that install into a temporary prefix.
include(CMakePackageConfigHelpers)

# The ABI version is stated once, in the header; the soname carries it.
file(STRINGS ${CMAKE_SOURCE_DIR}/include/vantor/vantor.h VANTOR_ABI_LINE REGEX "^#define VANTOR_ABI_VERSION ")
string(REGEX REPLACE "^#define VANTOR_ABI_VERSION ([0-9]+).*" "\\1" VANTOR_ABI_VERSION "${VANTOR_ABI_LINE}")

add_library(vantor_shared SHARED $<TARGET_OBJECTS:vantor_objects>)
set_target_properties(vantor_shared PROPERTIES OUTPUT_NAME vantor EXPORT_NAME vantor
  VERSION ${PROJECT_VERSION} SOVERSION ${VANTOR_ABI_VERSION})
target_link_libraries(vantor_shared PRIVATE ZLIB::ZLIB Threads::Threads ${VANTOR_SODIUM} ${VANTOR_HISTORY_LIBS})
target_include_directories(vantor_shared INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:include>)
if(WIN32)
  # vantor.dll with its MinGW import library libvantor.dll.a; the C functions marked for export in
  # the header are its only exports. vantor.def lists them for hosts whose toolchain makes its own
  # import library (lib /def:vantor.def /machine:x64).
  set_target_properties(vantor_shared PROPERTIES PREFIX "")
  target_link_libraries(vantor_shared PRIVATE ${VANTOR_PLATFORM_LIBS})
  target_link_options(vantor_shared PRIVATE -Wl,--output-def,${CMAKE_BINARY_DIR}/vantor.def)
else()
  target_link_libraries(vantor_shared PRIVATE util)
  # Only the C functions leave the library, also the template code the C++ inside instantiates.
  target_link_options(vantor_shared PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/vantor.map)
  set_property(TARGET vantor_shared APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/vantor.map)
endif()

# The static library: the C interface and the C++ classes (headers under include/vantor/).
set_target_properties(vantor PROPERTIES EXPORT_NAME vantor_static)
target_include_directories(vantor INTERFACE $<INSTALL_INTERFACE:include> $<INSTALL_INTERFACE:include/vantor>)
target_compile_definitions(vantor INTERFACE $<INSTALL_INTERFACE:VANTOR_STATIC>)

install(TARGETS vantor_shared EXPORT VantorTargets
  LIBRARY DESTINATION lib COMPONENT runtime NAMELINK_COMPONENT dev
  RUNTIME DESTINATION bin COMPONENT runtime
  ARCHIVE DESTINATION lib COMPONENT dev)
# The static library and the C++ headers are for hosts built with the same compiler; on Windows
# hosts take the DLL, whose C interface any toolchain can call.
if(NOT WIN32)
  install(TARGETS vantor EXPORT VantorTargets ARCHIVE DESTINATION lib COMPONENT dev)
  set(VANTOR_CONFIG_DEPENDENCIES "find_dependency(ZLIB)\nfind_dependency(Threads)\nfind_dependency(SQLite3)")
else()
  set(VANTOR_CONFIG_DEPENDENCIES "# vantor.dll carries its runtime and zlib: nothing else to find.")
  install(FILES ${CMAKE_BINARY_DIR}/vantor.def DESTINATION lib COMPONENT dev)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION . COMPONENT runtime)
  # The manual the README's links lead to.
  file(GLOB VANTOR_MANUAL CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png)
  install(FILES ${VANTOR_MANUAL} DESTINATION docs COMPONENT runtime)
endif()
# `cmake --install --strip` (and the packages) leave the static library's debug information out too,
# which would otherwise name the build tree's folders.
if(CMAKE_STRIP AND NOT WIN32)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/$<TARGET_FILE_NAME:vantor>\")
  endif()" COMPONENT dev)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/include/vantor/vantor.h DESTINATION include/vantor COMPONENT dev)
if(NOT WIN32)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/ DESTINATION include/vantor COMPONENT dev
    FILES_MATCHING PATTERN "*.h" PATTERN "capi" EXCLUDE)
endif()
if(TARGET vantor_cli)
  install(TARGETS vantor_cli RUNTIME DESTINATION bin COMPONENT runtime)
endif()
if(TARGET vantor_gui_app)
  install(TARGETS vantor_gui_app RUNTIME DESTINATION bin COMPONENT gui)
endif()
# The Windows window, into the zip's and the installer's bin/.
if(TARGET vantor_gui_win)
  install(TARGETS vantor_gui_win RUNTIME DESTINATION bin COMPONENT gui)
endif()
# Found by the installed library from its own place: <prefix>/lib or <prefix>/bin -> ../share/...
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION share/vantor/resources COMPONENT runtime)

install(EXPORT VantorTargets NAMESPACE Vantor:: DESTINATION lib/cmake/Vantor COMPONENT dev)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VantorConfig.cmake.in
  ${CMAKE_BINARY_DIR}/VantorConfig.cmake INSTALL_DESTINATION lib/cmake/Vantor)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VantorConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VantorConfig.cmake ${CMAKE_BINARY_DIR}/VantorConfigVersion.cmake
  DESTINATION lib/cmake/Vantor COMPONENT dev)
configure_file(${CMAKE_SOURCE_DIR}/cmake/vantor.pc.in ${CMAKE_BINARY_DIR}/vantor.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/vantor.pc DESTINATION lib/pkgconfig COMPONENT dev)

# The Python package, where Debian's Python looks for the packages of /usr.
# On Windows, python/vantor in the unpacked zip, which finds bin/vantor.dll from there.
if(WIN32)
  set(VANTOR_PYTHON_DIR python)
else()
  set(VANTOR_PYTHON_DIR lib/python3/dist-packages CACHE STRING "Where the vantor Python package is installed")
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/vantor DESTINATION ${VANTOR_PYTHON_DIR} COMPONENT runtime
  PATTERN "__pycache__" EXCLUDE)

if(NOT WIN32)
  # The man page, from the command's own help and a few sections written by hand.
  find_program(VANTOR_HELP2MAN help2man)
  # Not in the sanitizer builds, which install nothing.
  if(VANTOR_HELP2MAN AND TARGET vantor_cli AND NOT VANTOR_SANITIZE AND NOT VANTOR_FUZZ)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/vantor.1.gz
      COMMAND ${VANTOR_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
              --name "firmware updates for barcode scanners over a serial line"
              --include ${CMAKE_SOURCE_DIR}/docs/vantor.h2m --output ${CMAKE_BINARY_DIR}/vantor.1
              $<TARGET_FILE:vantor_cli>
      COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/vantor.1
      DEPENDS vantor_cli ${CMAKE_SOURCE_DIR}/docs/vantor.h2m
      COMMENT "Writing the man page vantor.1")
    add_custom_target(vantor_man ALL DEPENDS ${CMAKE_BINARY_DIR}/vantor.1.gz)
    install(FILES ${CMAKE_BINARY_DIR}/vantor.1.gz DESTINATION share/man/man1 COMPONENT runtime)
  else()
    message(STATUS "help2man not found: the man page vantor.1 is not made")
  endif()

  # Debian packages: vantor (command, shared library, images, Python), vantor-dev (headers, static
  # library, CMake and pkg-config files) and, where built, vantor-gui.
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME vantor)
  set(CPACK_PACKAGE_VENDOR "Vantor")
  set(CPACK_PACKAGE_CONTACT "Vantor developers <vantor@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updates for barcode scanners over a serial line")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime dev)
  if(TARGET vantor_gui_app)
    list(APPEND CPACK_COMPONENTS_ALL gui)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME vantor)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS python3)
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Vantor updates the firmware of barcode scanners over an RS-232 serial line.
 The vantor command, the shared library libvantor with its C interface, the Python
 package over it, and sample boot-loader images for the built-in simulator.")
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME vantor-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "vantor (= ${PROJECT_VERSION}), zlib1g-dev, libsodium-dev")
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_DEV_DESCRIPTION "Vantor development files: headers, static library, CMake package and vantor.pc.
 Build hosts in C or C++ that embed the Vantor scanner firmware-update controls.")
  set(CPACK_DEBIAN_GUI_PACKAGE_NAME vantor-gui)
  set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "vantor (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_GUI_DESCRIPTION "Vantor desktop host window (Qt).
 vantor-gui: the flash controls on a window, with a simulated scanner on request.")
  include(CPack)
endif()

# Tests of the installed tree: each installs into a temporary prefix of its own. Not in the sanitizer
# build, whose libraries cannot be loaded by an uninstrumented Python or C host.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND AND NOT WIN32 AND NOT VANTOR_SANITIZE AND NOT VANTOR_FUZZ AND TARGET vantor_cli)
  set(VANTOR_INSTALL_TEST_ENV
    VANTOR_BUILD_DIR=${CMAKE_BINARY_DIR} VANTOR_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    VANTOR_CMAKE=${CMAKE_COMMAND} VANTOR_CPACK=${CMAKE_CPACK_COMMAND} VANTOR_C_COMPILER=cc)
  # The C interface through the shared library from Python, on simulated scanners.
  add_test(NAME python.api COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/python/test_vantor.py)
  # Among the suite's longest tests: started early (COST) so that the real-time pass does not end waiting on it.
  set_tests_properties(python.api PROPERTIES LABELS integration TIMEOUT 180 COST 50
    ENVIRONMENT "VANTOR_LIBRARY=$<TARGET_FILE:vantor_shared>;VANTOR_COMMAND=$<TARGET_FILE:vantor_cli>;PYTHONPATH=${CMAKE_SOURCE_DIR}/python")
  foreach(name tree examples)
    add_test(NAME install.${name}
      COMMAND ${CMAKE_COMMAND} -E env ${VANTOR_INSTALL_TEST_ENV}
              ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/install/${name}.py)
    # The installs and the packages are made from the one build folder: one at a time.
    set_tests_properties(install.${name} PROPERTIES LABELS integration RESOURCE_LOCK build-tree TIMEOUT 300 COST 30)
  endforeach()
  find_program(VANTOR_DPKG_DEB dpkg-deb)
  if(VANTOR_DPKG_DEB)
    add_test(NAME install.deb
      COMMAND ${CMAKE_COMMAND} -E env ${VANTOR_INSTALL_TEST_ENV}
              ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/install/deb.py)
    set_tests_properties(install.deb PROPERTIES LABELS integration RESOURCE_LOCK build-tree TIMEOUT 300)
  endif()
endif()
