# Unity ("jumbo") builds: a target's C++ sources are compiled a few at a time, each group as one
# source that includes its members. Most of a test file's compile time goes on the headers it shares
# with its neighbours (GoogleTest, the standard library, nlohmann::json) and on instantiating the same
# templates again; compiled together, a folder of tests costs about half of what its files cost one by
# one. The build is otherwise the same: every file is still compiled, with the target's options.
#
# CMake's own UNITY_BUILD names each member by its absolute path, so a checkout in another folder
# (CI's clone) can never reuse what a compiler cache holds from this one. The groups written here name
# their members relative to the group's own file, and the compiler cache is told the source folder's
# base (CMakeLists.txt), so every checkout at the same depth below its build folder compiles the same
# text with the same command.
#
# A member that has options of its own (COMPILE_DEFINITIONS and the like on the source file) is
# compiled alone, as CMake's unity build does; call vantor_unity after setting such options. File-local helpers of members of one group share one
# translation unit: give them names of their own (a named namespace where an anonymous one would
# collide); the compiler says where.
option(VANTOR_UNITY "Compile each program's sources a few at a time as one (unity build)" ON)
set(VANTOR_UNITY_BATCH 8 CACHE STRING "How many sources a unity group holds at most")

function(vantor_unity target)
  if(NOT VANTOR_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(members)
  set(kept)
  foreach(src ${sources})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(own_options)
    foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${abs} ${property})
      if(value)
        set(own_options TRUE)
      endif()
    endforeach()
    if(abs MATCHES "\\.cpp$" AND NOT own_options AND NOT src MATCHES "^\\$<")
      list(APPEND members ${abs})
    else()
      list(APPEND kept ${src})
    endif()
  endforeach()
  list(LENGTH members count)
  if(count LESS 2)
    return()
  endif()
  list(SORT members)
  # As many groups as the batch size asks for, each a run of neighbouring files (a folder's files
  # share the most headers), the runs as even as they can be.
  math(EXPR groups "(${count} + ${VANTOR_UNITY_BATCH} - 1) / ${VANTOR_UNITY_BATCH}")
  math(EXPR size "(${count} + ${groups} - 1) / ${groups}")
  set(dir ${CMAKE_BINARY_DIR}/unity)
  set(unity_sources)
  math(EXPR last "${groups} - 1")
  foreach(group RANGE ${last})
    set(text "// Made by cmake/VantorUnity.cmake: sources of ${target} compiled as one.\n")
    math(EXPR begin "${group} * ${size}")
    math(EXPR length "${count} - ${begin}")
    if(length GREATER size)
      set(length ${size})
    endif()
    if(length LESS 1)
      break()
    endif()
    list(SUBLIST members ${begin} ${length} chunk)
    foreach(member ${chunk})
      file(RELATIVE_PATH relative ${dir} ${member})
      string(APPEND text "#include \"${relative}\"\n")
    endforeach()
    set(file ${dir}/${target}_${group}.cpp)
    # Rewritten only when it changes, so that a new configure run recompiles nothing.
    set(old "")
    if(EXISTS ${file})
      file(READ ${file} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${file} "${text}")
    endif()
    list(APPEND unity_sources ${file})
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${unity_sources})
  # GCC takes a class in an anonymous namespace used by a class of another file for a header's ODR
  # fault; in a group every member is "another file", and each still has its own anonymous types.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
