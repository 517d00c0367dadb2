# libsodium for the signature check (Ed25519 and BLAKE2b). On Linux: Debian's libsodium-dev. For the
# Windows build, Debian has no MinGW libsodium, so it is compiled here from Debian's source package,
# unpacked with its patches by `make windows-deps` (apt-get source libsodium) under
# <build>/sources; about a hundred small C files, a minute of one core.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  enable_language(C)
  file(GLOB found LIST_DIRECTORIES true ${CMAKE_BINARY_DIR}/sources/libsodium-*/src/libsodium)
  # A build folder configured without the Makefile fetches the package itself where apt knows a
  # deb-src entry (apt checks the archive's signed hashes, dpkg-source applies Debian's patches).
  find_program(VANTOR_APT_GET apt-get)
  if(NOT found AND NOT VANTOR_SODIUM_SOURCE AND VANTOR_APT_GET)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/sources)
    execute_process(COMMAND ${VANTOR_APT_GET} source -qq libsodium
                    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/sources OUTPUT_QUIET ERROR_QUIET)
    file(GLOB found LIST_DIRECTORIES true ${CMAKE_BINARY_DIR}/sources/libsodium-*/src/libsodium)
  endif()
  list(SORT found)
  set(found_last "")
  if(found)
    list(POP_BACK found found_last)
  endif()
  set(VANTOR_SODIUM_SOURCE "${found_last}" CACHE PATH
      "libsodium's src/libsodium folder from Debian's source package (make windows-deps)")
  if(NOT EXISTS "${VANTOR_SODIUM_SOURCE}/sodium/core.c")
    message(FATAL_ERROR "libsodium's sources are not in ${CMAKE_BINARY_DIR}/sources: run `make windows-deps` "
                        "(it fetches Debian's libsodium source package), or set VANTOR_SODIUM_SOURCE")
  endif()
  file(GLOB_RECURSE sodium_sources ${VANTOR_SODIUM_SOURCE}/*.c)
  set(VERSION 1.0.18)
  set(SODIUM_LIBRARY_VERSION_MAJOR 10)
  set(SODIUM_LIBRARY_VERSION_MINOR 3)
  set(SODIUM_LIBRARY_MINIMAL_DEF "")
  # Beside the header that includes it; the unpacked sources are the build's own copy.
  configure_file(${VANTOR_SODIUM_SOURCE}/include/sodium/version.h.in ${VANTOR_SODIUM_SOURCE}/include/sodium/version.h @ONLY)
  add_library(sodium STATIC ${sodium_sources})
  # What libsodium's configure finds for x86-64 MinGW: a little-endian machine with 128-bit integers.
  # The vector code stays out (its HAVE_* switches unset); the portable code is all a check needs.
  target_compile_definitions(sodium PRIVATE CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1 HAVE_TI_MODE=1
    _CRT_SECURE_NO_WARNINGS)
  target_compile_definitions(sodium PUBLIC SODIUM_STATIC=1)
  target_include_directories(sodium PRIVATE ${VANTOR_SODIUM_SOURCE}/include/sodium)
  target_include_directories(sodium SYSTEM PUBLIC $<BUILD_INTERFACE:${VANTOR_SODIUM_SOURCE}/include>)
  # Its own code, its own warnings: not ours to stop the build on.
  target_compile_options(sodium PRIVATE -w -O2)
  # The system random source (RtlGenRandom) lives in advapi32.
  target_link_libraries(sodium PUBLIC advapi32)
  set_target_properties(sodium PROPERTIES POSITION_INDEPENDENT_CODE ON)
  install(TARGETS sodium EXPORT VantorTargets ARCHIVE DESTINATION lib COMPONENT dev)
  set(VANTOR_SODIUM sodium)
else()
  find_path(VANTOR_SODIUM_INCLUDE sodium.h)
  find_library(VANTOR_SODIUM_LIBRARY sodium)
  if(NOT VANTOR_SODIUM_INCLUDE OR NOT VANTOR_SODIUM_LIBRARY)
    message(FATAL_ERROR "libsodium not found: install libsodium-dev (make deps)")
  endif()
  # By name, like the system's other libraries, so the installed CMake package names no build path.
  set(VANTOR_SODIUM sodium)
endif()
