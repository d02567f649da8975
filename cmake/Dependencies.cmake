# Every module may use these dependencies of the project; cairo and X11 go only to the modules
# that draw and Eigen only to the math module's PCA core (top CMakeLists.txt). They are all Debian
# packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost REQUIRED)

pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(XERCES REQUIRED IMPORTED_TARGET xerces-c)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft cairo-xcb cairo-png fontconfig)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 gdk-pixbuf-2.0)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 x11-xcb xcb xcb-shm xext xcursor xrandr xfixes)
pkg_check_modules(OPENGL REQUIRED IMPORTED_TARGET gl glu glew)
pkg_check_modules(EIGEN REQUIRED IMPORTED_TARGET eigen3)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

find_path(ANGELSCRIPT_INCLUDE_DIR angelscript.h REQUIRED)
find_library(ANGELSCRIPT_LIBRARY NAMES angelscript REQUIRED)
find_library(ANGELSCRIPT_ADDON_LIBRARY NAMES angelscript-addon REQUIRED)
find_path(ANTLR3C_INCLUDE_DIR antlr3.h REQUIRED)
find_library(ANTLR3C_LIBRARY NAMES antlr3c REQUIRED)
# The plug-in module carries AngelScript inside (a user's machine may lack it); Debian ships it as
# position-independent archives. Debian's libantlr3c.a is not position-independent and tinyxml2
# has no archive at all: those two stay shared.
find_library(ANGELSCRIPT_STATIC_LIBRARY NAMES libangelscript.a REQUIRED)
find_library(ANGELSCRIPT_ADDON_STATIC_LIBRARY NAMES libangelscript-addon.a REQUIRED)
# GLU is not on every desktop either: the module carries its archive. (Debian's xerces-c archive
# is not position-independent: the skin parser stays shared, like tinyxml2.)
find_library(GLU_STATIC_LIBRARY NAMES libGLU.a REQUIRED)
find_path(UTFCPP_INCLUDE_DIR utf8.h PATH_SUFFIXES utf8cpp REQUIRED)

add_library(corvel_deps INTERFACE)
# Debian builds AngelScript inside the namespace AngelScript.
target_compile_definitions(corvel_deps INTERFACE AS_USE_NAMESPACE)
target_include_directories(corvel_deps SYSTEM INTERFACE
  ${ANGELSCRIPT_INCLUDE_DIR} ${ANTLR3C_INCLUDE_DIR} ${UTFCPP_INCLUDE_DIR})
target_link_libraries(corvel_deps INTERFACE
  Threads::Threads
  OpenSSL::Crypto
  Boost::headers
  PkgConfig::TINYXML2
  PkgConfig::XERCES
  PkgConfig::RSVG
  $<$<BOOL:$<TARGET_PROPERTY:CORVEL_STATIC_DEPS>>:${GLU_STATIC_LIBRARY}>
  PkgConfig::OPENGL
  PkgConfig::SNDFILE
  # A target with the property CORVEL_STATIC_DEPS (the plug-in module) links the archives.
  $<IF:$<BOOL:$<TARGET_PROPERTY:CORVEL_STATIC_DEPS>>,${ANGELSCRIPT_ADDON_STATIC_LIBRARY},${ANGELSCRIPT_ADDON_LIBRARY}>
  $<IF:$<BOOL:$<TARGET_PROPERTY:CORVEL_STATIC_DEPS>>,${ANGELSCRIPT_STATIC_LIBRARY},${ANGELSCRIPT_LIBRARY}>
  ${ANTLR3C_LIBRARY}
  ${CMAKE_DL_LIBS})
