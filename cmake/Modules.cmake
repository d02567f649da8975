# Modules are OBJECT libraries so that the static registrations in every object file reach the
# final module and test programs; nothing is dropped by the linker as from a static archive.
#
# corvel_add_module(name dir [WITHOUT folder...] DEPENDS module...) makes corvel_<name> of every source
# below dir but those of the WITHOUT folders (modules of their own nested in dir). DEPENDS
# names the modules it includes directly, all below it in the layers (scripts/check-layers.py checks
# the includes against the order). Object files do not pass through an object library, so whatever
# links a module links the modules below it by name: corvel_link_module does that.
set(CORVEL_MODULES "" CACHE INTERNAL "")

# A module sees its own headers and those of the modules it depends on, nothing else: each module
# publishes an include folder that holds one link, to its own source folder under the same relative
# path (include/audio_dsp/audio/dsp -> src/audio/dsp), and whatever links the module gets that
# folder, with those of the modules below it.
function(corvel_module_include_folder name dir out)
  set(_folder "${CMAKE_BINARY_DIR}/include/${name}")
  string(REGEX REPLACE "^src/" "" _relative "${dir}")
  get_filename_component(_parent "${_folder}/${_relative}" DIRECTORY)
  file(MAKE_DIRECTORY "${_parent}")
  file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${dir}" "${_folder}/${_relative}" SYMBOLIC)
  set(${out} "${_folder}" PARENT_SCOPE)
endfunction()

function(corvel_add_module name dir)
  cmake_parse_arguments(PARSE_ARGV 2 _arg "" "" "DEPENDS;WITHOUT")
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  foreach(_nested IN LISTS _arg_WITHOUT)
    list(FILTER _sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${_nested}/")
  endforeach()
  if(NOT _sources)
    return()
  endif()
  # Every module a module depends on, directly or through another, lowest first.
  set(_closure "")
  foreach(_dependency IN LISTS _arg_DEPENDS)
    if(NOT TARGET corvel_${_dependency})
      message(FATAL_ERROR "Module ${name} depends on ${_dependency}, which is not declared before it")
    endif()
    get_target_property(_below corvel_${_dependency} CORVEL_MODULE_CLOSURE)
    list(APPEND _closure ${_below} ${_dependency})
  endforeach()
  list(REMOVE_DUPLICATES _closure)

  set(_target corvel_${name})
  add_library(${_target} OBJECT ${_sources})
  corvel_module_include_folder(${name} ${dir} _include_folder)
  target_include_directories(${_target} PUBLIC ${_include_folder})
  target_link_libraries(${_target} PUBLIC corvel_deps)
  foreach(_dependency IN LISTS _arg_DEPENDS)
    target_link_libraries(${_target} PUBLIC corvel_${_dependency})
  endforeach()
  set_target_properties(${_target} PROPERTIES CORVEL_MODULE_DEPENDS "${_arg_DEPENDS}" CORVEL_MODULE_CLOSURE "${_closure}")
  corvel_unity_build(${_target})
  set(CORVEL_MODULES ${CORVEL_MODULES} ${_target} CACHE INTERNAL "")
endfunction()

# Links the modules named (as given to corvel_add_module) and every module below them that they
# depend on into target, with the dependencies. Called again, it adds only what is not linked yet.
function(corvel_link_module target)
  get_target_property(_linked ${target} CORVEL_LINKED_MODULES)
  if(NOT _linked)
    set(_linked "")
    target_link_libraries(${target} PRIVATE corvel_deps)
  endif()
  foreach(_name IN LISTS ARGN)
    get_target_property(_closure corvel_${_name} CORVEL_MODULE_CLOSURE)
    foreach(_module IN LISTS _closure _name)
      if(NOT _module IN_LIST _linked)
        target_link_libraries(${target} PRIVATE corvel_${_module})
        list(APPEND _linked ${_module})
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES CORVEL_LINKED_MODULES "${_linked}")
endfunction()

# Links every framework module (their objects) and the dependencies into target.
function(corvel_link_framework target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  foreach(_module IN LISTS CORVEL_MODULES)
    target_link_libraries(${target} PRIVATE ${_module})
  endforeach()
  target_link_libraries(${target} PRIVATE corvel_deps)
endfunction()
