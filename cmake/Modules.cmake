# Modules are OBJECT libraries so that the static registrations in every object file reach the
# final module and test programs; nothing is dropped by the linker as from a static archive.
set(CORVEL_MODULES "" CACHE INTERNAL "")

function(corvel_add_module name dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(NOT _sources)
    return()
  endif()
  set(_target corvel_${name})
  add_library(${_target} OBJECT ${_sources})
  target_include_directories(${_target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${_target} PUBLIC corvel_deps)
  corvel_unity_build(${_target})
  set(CORVEL_MODULES ${CORVEL_MODULES} ${_target} CACHE INTERNAL "")
endfunction()

# Links every framework module (their objects) and the dependencies into target.
function(corvel_link_framework target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  foreach(_module IN LISTS CORVEL_MODULES)
    target_link_libraries(${target} PRIVATE ${_module})
  endforeach()
  target_link_libraries(${target} PRIVATE corvel_deps)
endfunction()
