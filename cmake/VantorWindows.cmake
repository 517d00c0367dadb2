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

# `make windows`: vantor-<version>-win64.zip, one folder that a technician unzips and runs from:
# vantor.exe and vantor-gui.exe (no DLLs beside Windows' own), the boot-loader resources next to them,
# and the README.
set(VANTOR_ZIP_NAME vantor-${PROJECT_VERSION}-win64)
set(VANTOR_ZIP ${CMAKE_BINARY_DIR}/${VANTOR_ZIP_NAME}.zip)
set(stage ${CMAKE_BINARY_DIR}/zip/${VANTOR_ZIP_NAME})
add_custom_command(OUTPUT ${VANTOR_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip ${VANTOR_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_STRIP} -o ${stage}/vantor.exe $<TARGET_FILE:vantor_cli>
  COMMAND ${CMAKE_STRIP} -o ${stage}/vantor-gui.exe $<TARGET_FILE:vantor_gui_win>
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources ${stage}/resources
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${stage}/README.md
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${VANTOR_ZIP} --format=zip ${VANTOR_ZIP_NAME}
  DEPENDS vantor_cli vantor_gui_win ${CMAKE_SOURCE_DIR}/README.md
  COMMENT "Packing ${VANTOR_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${VANTOR_ZIP})

# ctest runs everything under Wine through one script, in a private prefix: the unit programs,
# the serial port on an echoing COM port, a flash of the Linux `vantor simulate` through a COM port,
# 8002 for a missing port, and the zip. The flash needs the Linux build's vantor.
set(VANTOR_LINUX_VANTOR ${CMAKE_SOURCE_DIR}/build/vantor CACHE FILEPATH "The Linux build's vantor, for the simulated scanner")
enable_testing()
add_test(NAME wine.suite
         COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/wine-tests.sh ${CMAKE_BINARY_DIR} ${VANTOR_LINUX_VANTOR} ${VANTOR_ZIP})
set_tests_properties(wine.suite PROPERTIES LABELS wine TIMEOUT 900)
# The windows under Wine on Xvfb, driven by keyboard (xdotool); screenshots land in screenshots/.
add_test(NAME wine.gui
         COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/wine-gui-tests.sh ${CMAKE_BINARY_DIR} ${VANTOR_LINUX_VANTOR})
set_tests_properties(wine.gui PROPERTIES LABELS wine TIMEOUT 600 RUN_SERIAL TRUE)
