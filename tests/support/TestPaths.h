#pragma once
// Absolute paths of the build (data folders, built programs and bundles) reach the tests at run
// time through one generated source per test program. The build defines each path's macro as a
// call of TestPath, so test sources never hold a checkout's own paths and every checkout shares
// their compiled objects in the compiler cache.
namespace CorvelTest
{
// The path stored under name, or "" when the program was built without it.
const char* TestPath(const char* name);
}
