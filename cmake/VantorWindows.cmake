# The Windows build (MinGW-w64, cmake/mingw-w64.cmake): GoogleTest from Debian's sources, the
# runtime, winpthread and zlib linked in (-static) so that vantor.exe needs no DLL beyond Windows' own, and no Qt.
set(CMAKE_DISABLE_FIND_PACKAGE_Qt6 ON)
# windows.h must not turn std::min and std::max into its macros.
add_compile_definitions(NOMINMAX)
# CLI11 is header-only: the host's copy, seen through a folder of its own so that no other host
# header reaches the cross compiler.
set(VANTOR_CLI11_INCLUDE ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${VANTOR_CLI11_INCLUDE})
file(CREATE_LINK /usr/include/CLI ${VANTOR_CLI11_INCLUDE}/CLI SYMBOLIC)
# nlohmann::json (Debian's nlohmann-json3-dev) is header-only too: seen the same way.
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
endif()
file(CREATE_LINK /usr/include/nlohmann ${VANTOR_CLI11_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
include_directories(SYSTEM ${VANTOR_CLI11_INCLUDE})
add_link_options(-static)

set(VANTOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built for the Windows build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${VANTOR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The test fixtures make their folders with mkdtemp, which Windows lacks.
set(VANTOR_TEST_COMPILE_OPTIONS -include ${CMAKE_SOURCE_DIR}/tests/support/WinTestCompat.h)

# The technician's window, vantor-gui.exe.
add_subdirectory(${CMAKE_SOURCE_DIR}/wingui ${CMAKE_BINARY_DIR}/wingui)
add_subdirectory(${CMAKE_SOURCE_DIR}/examples/win32-host ${CMAKE_BINARY_DIR}/examples/win32-host)
# The ActiveX controls, vantor.ocx, and the programs that test them under Wine.
add_subdirectory(${CMAKE_SOURCE_DIR}/activex ${CMAKE_BINARY_DIR}/activex)

# `make windows`: vantor-<version>-win64.zip, one folder that a technician unzips and runs from and
# that a host developer builds against, laid out as the install tree (cmake/VantorInstall.cmake):
#   bin/      vantor.exe, vantor-gui.exe and vantor.dll (no DLLs beside Windows' own: runtime and
#             zlib linked in); vantor.ocx, the ActiveX controls, with Vantor.Controls.manifest for
#             hosts that carry them unregistered
#   include/  vantor/vantor.h
#   lib/      libvantor.dll.a (MinGW import library), vantor.def, cmake/Vantor/, pkgconfig/
#   share/    vantor/resources, the boot-loader images, found from bin/ as ../share/vantor/resources
#   python/   the vantor package, which finds bin/vantor.dll from there
#   README.md, docs/  the front page and the manual
set(VANTOR_ZIP_NAME vantor-${PROJECT_VERSION}-win64)
set(VANTOR_ZIP ${CMAKE_BINARY_DIR}/${VANTOR_ZIP_NAME}.zip)
set(stage ${CMAKE_BINARY_DIR}/zip/${VANTOR_ZIP_NAME})
# The files that go in as they are; the install rules themselves are in cmake_install.cmake.
file(GLOB VANTOR_ZIP_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/*.md
  ${CMAKE_SOURCE_DIR}/docs/*.png ${CMAKE_SOURCE_DIR}/include/vantor/*.h
  ${CMAKE_SOURCE_DIR}/resources/* ${CMAKE_SOURCE_DIR}/python/vantor/*.py)
add_custom_command(OUTPUT ${VANTOR_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip ${VANTOR_ZIP}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage} --strip
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${VANTOR_ZIP} --format=zip ${VANTOR_ZIP_NAME}
  DEPENDS vantor_cli vantor_gui_win vantor_shared vantor_ocx ${VANTOR_ZIP_FILES} ${CMAKE_BINARY_DIR}/cmake_install.cmake
  COMMENT "Packing ${VANTOR_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${VANTOR_ZIP})

# vantor-<version>-setup.exe: the same folder in an installer (cmake/vantor-setup.nsi), made with
# NSIS's 64-bit stubs. The window's program, where the build makes one, gets a Start-menu entry.
find_program(VANTOR_MAKENSIS makensis)
if(VANTOR_MAKENSIS)
  set(VANTOR_SETUP ${CMAKE_BINARY_DIR}/vantor-${PROJECT_VERSION}-setup.exe)
  add_custom_command(OUTPUT ${VANTOR_SETUP}
    COMMAND ${VANTOR_MAKENSIS} -V2 -WX -DVERSION=${PROJECT_VERSION} -DSTAGE=${stage} -DOUTFILE=${VANTOR_SETUP}
            $<$<TARGET_EXISTS:vantor_gui_win>:-DGUI=vantor-gui.exe>
            ${CMAKE_SOURCE_DIR}/cmake/vantor-setup.nsi
    DEPENDS ${VANTOR_ZIP} ${CMAKE_SOURCE_DIR}/cmake/vantor-setup.nsi
    COMMENT "Making vantor-${PROJECT_VERSION}-setup.exe"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(windows_setup ALL DEPENDS ${VANTOR_SETUP})
else()
  set(VANTOR_SETUP "")
  message(STATUS "makensis not found (Debian package nsis): vantor-${PROJECT_VERSION}-setup.exe is not made")
endif()

# ctest runs everything under Wine through one script, in a private prefix: the unit programs,
# the serial port on an echoing COM port, a flash of the Linux `vantor simulate` through a COM port,
# 8002 for a missing port, the zip, and hosts built against the unpacked zip. The flash needs the Linux build's vantor.
set(VANTOR_LINUX_VANTOR ${CMAKE_SOURCE_DIR}/build/vantor CACHE FILEPATH "The Linux build's vantor, for the simulated scanner")
enable_testing()
add_test(NAME wine.suite
         COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/wine-tests.sh ${CMAKE_BINARY_DIR} ${VANTOR_LINUX_VANTOR} ${VANTOR_ZIP} ${VANTOR_SETUP})
# The hosts built against the unpacked zip use the same cross compilers and toolchain file.
set_tests_properties(wine.suite PROPERTIES LABELS wine TIMEOUT 900
  ENVIRONMENT "VANTOR_MINGW_CC=${CMAKE_C_COMPILER};VANTOR_MINGW_CXX=${CMAKE_CXX_COMPILER};VANTOR_TOOLCHAIN=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake;VANTOR_CMAKE=${CMAKE_COMMAND}")

# The zip's DLL and its import library export the C interface and nothing else, and nothing in bin/ needs a DLL that
# Windows lacks (Wine's own system DLLs stand for Windows'). No Wine run needed: objdump reads them.
find_package(Python3 COMPONENTS Interpreter QUIET)
set(VANTOR_WINE_SYSTEM_DLLS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "Wine's own 64-bit system DLLs")
if(Python3_Interpreter_FOUND AND CMAKE_OBJDUMP)
  add_test(NAME windows.dll
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/windows/check_dll.py ${CMAKE_OBJDUMP}
                   ${CMAKE_SOURCE_DIR}/include/vantor/vantor.h ${stage}/lib/vantor.def ${stage}/lib/libvantor.dll.a
                   ${VANTOR_WINE_SYSTEM_DLLS}
                   ${stage}/bin/vantor.dll ${stage}/bin/vantor.exe ${stage}/bin/vantor.ocx)
  set_tests_properties(windows.dll PROPERTIES LABELS unit)
endif()
# The windows under Wine on Xvfb, driven by keyboard (xdotool); screenshots land in screenshots/.
add_test(NAME wine.gui
         COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/wine-gui-tests.sh ${CMAKE_BINARY_DIR} ${VANTOR_LINUX_VANTOR})
set_tests_properties(wine.gui PROPERTIES LABELS wine TIMEOUT 600 RUN_SERIAL TRUE)
# The ActiveX controls under Wine on Xvfb: registration round trips, the type library read back, VBScript
# and late-bound hosts flashing the simulator, the control on a window through atl.dll, and a host that
# carries it unregistered in its own folder.
add_test(NAME wine.activex
         COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/wine-activex-tests.sh ${CMAKE_BINARY_DIR} ${VANTOR_LINUX_VANTOR})
set_tests_properties(wine.activex PROPERTIES LABELS wine TIMEOUT 600 RUN_SERIAL TRUE)
