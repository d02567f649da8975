if(CORVEL_SANITIZER STREQUAL "address")
  set(_corvel_san_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(CORVEL_SANITIZER STREQUAL "thread")
  set(_corvel_san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT CORVEL_SANITIZER STREQUAL "")
  message(FATAL_ERROR "CORVEL_SANITIZER must be empty, 'address' or 'thread'")
endif()
if(_corvel_san_flags)
  add_compile_options(${_corvel_san_flags})
  add_link_options(${_corvel_san_flags})
endif()

# Fuzz builds instrument every module for coverage; the fuzz targets add the libFuzzer main.
if(CORVEL_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# AngelScript keeps script value types on a 4-byte aligned stack and hands those addresses to
# native functions; x86-64 allows it, so the alignment check would only report the library's design.
if(CORVEL_SANITIZER STREQUAL "address")
  add_compile_options(-fno-sanitize=alignment)
  add_link_options(-fno-sanitize=alignment)
endif()

# The VST3 boundary calls a host's objects through interface declarations of our own, which are
# not the host's types: the vptr check would reject every such call when a host loads the
# sanitizer build. Called for the module that holds that boundary.
function(corvel_foreign_objects_boundary target)
  if(CORVEL_SANITIZER STREQUAL "address" AND TARGET ${target})
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()
