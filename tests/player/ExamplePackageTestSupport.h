#pragma once

// The example package written by the packaging tool's writer into a folder of the test's, for
// test programs that define CORVEL_EXAMPLE_PACKAGE_DIR and build the writer in.

#include "packager/PackageWriter.h"
#include "player/PackageKey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace ExamplePackageTesting {

// A folder below TMPDIR named for the test and this process, so that runs side by side do not meet.
inline std::filesystem::path ProcessFolder(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp ? tmp : "/tmp") / (name + " " + std::to_string(::getpid()));
}

// Writes the package into folder, emptied first; call under ASSERT_NO_FATAL_FAILURE.
inline void WriteExamplePackage(const std::filesystem::path& folder)
{
    std::filesystem::remove_all(folder);
    char key[PluginsFilters::kPackageKeyTextLength + 1];
    ASSERT_TRUE(PluginsFilters::GetPackageKeyText(key));
    PluginsFilters::Packager::CPackageJob job;
    std::string error;
    const std::string example = CORVEL_EXAMPLE_PACKAGE_DIR;
    ASSERT_TRUE(PluginsFilters::Packager::ReadDescriptionFile((example + "/description.xml").c_str(), job.project, error))
        << error;
    job.scriptPath = example + "/default.cxx";
    job.outputFolder = folder.string();
    job.packageKey = key;
    ASSERT_TRUE(PluginsFilters::Packager::WritePackage(job, error)) << error;
}

} // namespace ExamplePackageTesting
