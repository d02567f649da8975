# What keeps the test builds cheap on a small machine: a compiler cache shared by every checkout,
# lighter code generation in the sanitizer builds, and batched ("unity") compilation there.

# The cache sees paths relative to the checkout and ignores the build folder, so that a fresh clone
# in another folder (as CI makes) hits what earlier builds of the same sources stored.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(_corvel_launcher /usr/bin/env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_corvel_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_corvel_launcher})
endif()

# A program loads only the shared libraries it uses: a test program that draws nothing starts
# without the graphics stack, which matters when ctest starts every test case as its own process.
add_link_options(LINKER:--as-needed)

# Linking is a good part of a sanitizer build (every test program carries the framework and its
# sanitizer metadata): lld links those programs in well under half the time of the default linker.
include(CheckLinkerFlag)
option(CORVEL_USE_LLD "Link with lld when the compiler can use it" ON)
if(CORVEL_USE_LLD)
  check_linker_flag(CXX "-fuse-ld=lld" CORVEL_LINKER_LLD)
  if(CORVEL_LINKER_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Sanitizer builds exist to run the tests: -O1 runs them nearly as fast as -O2 and compiles about
# twice as fast, and line tables are all a sanitizer report needs to name file and line.
if(CORVEL_SANITIZER AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  foreach(_lang C CXX)
    set(CMAKE_${_lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endforeach()
endif()

if(CORVEL_SANITIZER)
  set(_corvel_unity_default ON)
else()
  set(_corvel_unity_default OFF)
endif()
option(CORVEL_UNITY_BUILD "Compile each module and test program in batches of sources" ${_corvel_unity_default})
# A batch pays once for the headers and templates its sources share (about 18 s of a test
# program's batch under the sanitizers, against about 1.5 s for each source): batches of 16 compile
# the sanitizer builds in about a fifth less processor time than batches of 8.
set(CORVEL_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per batch of a unity build")

# Replaces the C++ sources of target by batch files that include them. CMake's own unity build
# includes sources by absolute path, which no other checkout's cache can match; these batches
# include them relative to the batch file. A source that cannot share a translation unit is marked
# with the source property CORVEL_NO_UNITY.
function(corvel_unity_build target)
  if(NOT CORVEL_UNITY_BUILD)
    return()
  endif()
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_target_dir ${target} SOURCE_DIR)
  set(_batchable "")
  set(_kept "")
  foreach(_source IN LISTS _sources)
    if(NOT IS_ABSOLUTE "${_source}")
      set(_source "${_target_dir}/${_source}")
    endif()
    get_source_file_property(_generated "${_source}" GENERATED)
    get_source_file_property(_excluded "${_source}" CORVEL_NO_UNITY)
    # A source with options of its own keeps its own translation unit, and so its options.
    get_source_file_property(_options "${_source}" COMPILE_OPTIONS)
    get_source_file_property(_definitions "${_source}" COMPILE_DEFINITIONS)
    if(_source MATCHES "\\.cpp$" AND NOT _generated AND NOT _excluded AND NOT _options AND NOT _definitions)
      list(APPEND _batchable "${_source}")
    else()
      list(APPEND _kept "${_source}")
    endif()
  endforeach()
  list(LENGTH _batchable _count)
  if(_count LESS 2)
    return()
  endif()
  list(SORT _batchable)

  set(_dir "${CMAKE_BINARY_DIR}/unity/${target}")
  set(_batches "")
  set(_index 0)
  set(_content "")
  set(_in_batch 0)
  foreach(_source IN LISTS _batchable)
    file(RELATIVE_PATH _relative "${_dir}" "${_source}")
    string(APPEND _content "#include \"${_relative}\"\n")
    math(EXPR _in_batch "${_in_batch} + 1")
    if(_in_batch EQUAL CORVEL_UNITY_BATCH_SIZE)
      file(CONFIGURE OUTPUT "${_dir}/batch_${_index}.cpp" CONTENT "${_content}" @ONLY)
      list(APPEND _batches "${_dir}/batch_${_index}.cpp")
      math(EXPR _index "${_index} + 1")
      set(_content "")
      set(_in_batch 0)
    endif()
  endforeach()
  if(_in_batch GREATER 0)
    file(CONFIGURE OUTPUT "${_dir}/batch_${_index}.cpp" CONTENT "${_content}" @ONLY)
    list(APPEND _batches "${_dir}/batch_${_index}.cpp")
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${_batches} ${_kept})
  # The warning looks for file-local types used from headers; in a batch every source but the
  # batch file itself looks like a header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

# Test code itself (assertion macros, fixtures) costs far more to optimise under the sanitizers than
# it gains at run time: the code under test keeps -O1, the test sources build unoptimised.
# A test program linked position-dependent needs no run-time relocation of its own code, which under
# the sanitizers is a good part of every test case's start.
function(corvel_test_program_build target)
  if(CORVEL_SANITIZER AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(CORVEL_SANITIZER)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()
