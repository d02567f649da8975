# The plug-in: the wrapper's objects and those of every module it depends on, linked into one shared
# module inside the VST3 bundle (a module the product does not use, with its libraries, stays out), with
# the example package as the data folder beside it. Include after the modules and tools/ (the
# example package is made there).

set(CORVEL_BUNDLE_NAME "ZR TAV Player VST3")
set(CORVEL_BUNDLE_DIR "${CMAKE_BINARY_DIR}/${CORVEL_BUNDLE_NAME}.vst3" CACHE INTERNAL "The built VST3 bundle")
set(_corvel_bundle_arch_dir "${CORVEL_BUNDLE_DIR}/Contents/x86_64-linux")
set(CORVEL_BUNDLE_DATA_DIR "${_corvel_bundle_arch_dir}/${CORVEL_BUNDLE_NAME} data" CACHE INTERNAL
    "The data folder of the built bundle")

if(NOT CORVEL_PACKAGE_OUT)
  message(FATAL_ERROR "cmake/Bundle.cmake needs the example package: include it after add_subdirectory(tools)")
endif()

# Built by default; its code is the modules' objects only.
add_library(corvel_bundle MODULE)
corvel_link_module(corvel_bundle vst3)
set_target_properties(corvel_bundle PROPERTIES
  # The script engine goes inside the module: see cmake/Dependencies.cmake.
  CORVEL_STATIC_DEPS ON
  PREFIX "" OUTPUT_NAME "${CORVEL_BUNDLE_NAME}" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY "${_corvel_bundle_arch_dir}"
  LINK_DEPENDS "${CMAKE_SOURCE_DIR}/src/vst3/exports.map")
# Only the three entry points leave the module: a host or another plug-in built on this framework
# never binds to our copies of anything.
target_link_options(corvel_bundle PRIVATE
  "LINKER:--version-script=${CMAKE_SOURCE_DIR}/src/vst3/exports.map"
  "LINKER:--exclude-libs,ALL"
  "LINKER:-Bsymbolic")
# Start-up time: relative relocations packed (DT_RELR) are applied in a fraction of the time and
# space of one RELA entry each; the linker and C library of the build machine must both know them.
# The module keeps the system linker: lld 14 writes packed relocations without the C library
# version mark that makes an older loader refuse the module instead of crashing in it.
if(CORVEL_LINKER_LLD)
  target_link_options(corvel_bundle PRIVATE -fuse-ld=bfd)
endif()
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" CORVEL_LINKER_PACKS_RELOCS)
if(CORVEL_LINKER_PACKS_RELOCS)
  target_link_options(corvel_bundle PRIVATE "LINKER:-z,pack-relative-relocs" "LINKER:-O1")
endif()
target_link_options(corvel_bundle PRIVATE "LINKER:--gc-sections" "LINKER:--as-needed")
if(CORVEL_SANITIZER STREQUAL "" AND NOT CORVEL_BUILD_FUZZERS)
  # A symbol missing at link time would otherwise only show when a host loads the module.
  target_link_options(corvel_bundle PRIVATE "LINKER:--no-undefined")
endif()

# The data folder is a fresh copy of the example package, redone when the package changes.
set(_corvel_bundle_package_files
  "${CORVEL_PACKAGE_OUT}/Resources/plugin.dat"
  "${CORVEL_PACKAGE_OUT}/Resources/dsp-scripts/default.cxx")
set(_corvel_bundle_stamp "${CMAKE_BINARY_DIR}/corvel_bundle_data.stamp")
add_custom_command(
  OUTPUT "${_corvel_bundle_stamp}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${CORVEL_BUNDLE_DATA_DIR}"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${CORVEL_PACKAGE_OUT}" "${CORVEL_BUNDLE_DATA_DIR}"
  COMMAND ${CMAKE_COMMAND} -E touch "${_corvel_bundle_stamp}"
  DEPENDS ${_corvel_bundle_package_files} corvel_example_package
  COMMENT "Copying the example package into the bundle's data folder"
  VERBATIM)
add_custom_target(corvel_bundle_data DEPENDS "${_corvel_bundle_stamp}")
add_dependencies(corvel_bundle corvel_bundle_data)

# cmake --install puts the bundle into the installing user's ~/.vst3 unless told otherwise.
set(CORVEL_VST3_INSTALL_DIR "" CACHE PATH "Folder the bundle is installed into; empty: ~/.vst3 at install time")
if(CORVEL_VST3_INSTALL_DIR)
  install(DIRECTORY "${CORVEL_BUNDLE_DIR}" DESTINATION "${CORVEL_VST3_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)
else()
  # HOME is read when installing, not when configuring.
  install(CODE "file(INSTALL DESTINATION \"\$ENV{HOME}/.vst3\" TYPE DIRECTORY FILES \"${CORVEL_BUNDLE_DIR}\" USE_SOURCE_PERMISSIONS)")
endif()
