# Every module may use any dependency of the project; they are all Debian packages
# (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost REQUIRED)

pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)

add_library(corvel_deps INTERFACE)
target_compile_definitions(corvel_deps INTERFACE AS_USE_NAMESPACE)
target_link_libraries(corvel_deps INTERFACE
  Threads::Threads
  OpenSSL::Crypto
  Boost::headers
  PkgConfig::TINYXML2
  ${CMAKE_DL_LIBS})
