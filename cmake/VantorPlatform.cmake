# One implementation file per platform, chosen here rather than by #ifdef blocks in the code:
# files named Posix*.cpp or *Posix.cpp build only on POSIX systems, Win*.cpp or *Win.cpp only on
# Windows, and the few POSIX-only files with other names (the pseudo-terminal simulator, the pty-based tests,
# tests that need POSIX calls) are listed below.
if(WIN32)
  set(VANTOR_FOREIGN_PLATFORM_FILES "(/Posix[^/]*|Posix)\\.cpp$")
  set(VANTOR_POSIX_ONLY_FILES
    "/sim/PtyDevice\\.cpp$"
    "/src/ports/PortList\\.cpp$"
    "/cli/commands/Simulate\\.cpp$"
    "/tests/integration/"
    "/tests/sim/PtyDevice[^/]*\\.cpp$"
    "/tests/sim/SerialPortDeviceOnPtyTest\\.cpp$"
    # pseudo-terminals for the latency settings; open_memstream for the display's and the table's text
    "/tests/comm/LowLatencyTest\\.cpp$"
    "/tests/cli/StepRendererTest\\.cpp$"
    "/tests/cli/StationPartsTest\\.cpp$")
  # Windows has no libutil (openpty); the serial port and the port list need the Win32 libraries.
  set(VANTOR_PLATFORM_LIBS setupapi)
else()
  set(VANTOR_FOREIGN_PLATFORM_FILES "(/Win[^/]*|Win)\\.cpp$")
  set(VANTOR_POSIX_ONLY_FILES)
  set(VANTOR_PLATFORM_LIBS util)
endif()

function(vantor_platform_sources var)
  set(files ${${var}})
  list(FILTER files EXCLUDE REGEX "${VANTOR_FOREIGN_PLATFORM_FILES}")
  foreach(pattern ${VANTOR_POSIX_ONLY_FILES})
    list(FILTER files EXCLUDE REGEX "${pattern}")
  endforeach()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/VantorWindows.cmake)
endif()
