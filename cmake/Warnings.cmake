# One warning level for the whole project; generated and third-party code opts out per file.
add_compile_options(-Wall -Wextra)

# GCC 12 reports overlapping copies inside std::string's own inlined code once it is optimized
# (a false positive of that release, fixed in later ones); our code has no restrict pointers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
