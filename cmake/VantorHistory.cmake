# The flash record's databases. SQLite everywhere: Debian's libsqlite3 on Linux; in the Windows build
# SQLite's own amalgamation (sqlite3.c), made from Debian's source package by `make windows-deps`
# (cmake/sqlite-amalgamation.sh) and compiled into the library. PostgreSQL through libpq where it
# is installed; a build without it records into SQLite only and says so when given a server address.
set(VANTOR_HISTORY_LIBS)
set(VANTOR_HISTORY_INCLUDES)
if(WIN32)
  set(VANTOR_SQLITE_AMALGAMATION "" CACHE PATH "Folder with sqlite3.c and sqlite3.h (make windows-deps makes one)")
  if(NOT EXISTS "${VANTOR_SQLITE_AMALGAMATION}/sqlite3.c")
    message(FATAL_ERROR "The Windows build needs SQLite's sqlite3.c: run `make windows-deps`, or give "
                        "-DVANTOR_SQLITE_AMALGAMATION=<folder with sqlite3.c and sqlite3.h>")
  endif()
  enable_language(C)
  set(VANTOR_HISTORY_SOURCES ${VANTOR_SQLITE_AMALGAMATION}/sqlite3.c)
  # SQLite's own code, built as its authors ship it: their warnings are not ours to stop on.
  set_source_files_properties(${VANTOR_SQLITE_AMALGAMATION}/sqlite3.c PROPERTIES
    COMPILE_OPTIONS "-w"
    COMPILE_DEFINITIONS "SQLITE_THREADSAFE=1;SQLITE_OMIT_LOAD_EXTENSION;SQLITE_DQS=0;SQLITE_DEFAULT_FOREIGN_KEYS=1")
  list(APPEND VANTOR_HISTORY_INCLUDES ${VANTOR_SQLITE_AMALGAMATION})
else()
  find_package(SQLite3)
  vantor_require(SQLite3_FOUND SQLite libsqlite3-dev)
  list(APPEND VANTOR_HISTORY_LIBS SQLite::SQLite3)
  set(VANTOR_HISTORY_SOURCES)
endif()

find_path(VANTOR_LIBPQ_INCLUDE libpq-fe.h PATH_SUFFIXES postgresql)
find_library(VANTOR_LIBPQ pq)
if(VANTOR_LIBPQ_INCLUDE AND VANTOR_LIBPQ AND NOT WIN32)
  set(VANTOR_HAVE_LIBPQ ON)
  list(APPEND VANTOR_HISTORY_LIBS pq)
  list(APPEND VANTOR_HISTORY_INCLUDES ${VANTOR_LIBPQ_INCLUDE})
  list(APPEND VANTOR_POSIX_ONLY_FILES "/src/history/PostgresUnavailable\\.cpp$")
else()
  set(VANTOR_HAVE_LIBPQ OFF)
  list(APPEND VANTOR_POSIX_ONLY_FILES "/src/history/PostgresHistory\\.cpp$")
  message(STATUS "libpq not found: the flash record is kept in SQLite only")
endif()
list(APPEND VANTOR_PLATFORM_LIBS ${VANTOR_HISTORY_LIBS})
