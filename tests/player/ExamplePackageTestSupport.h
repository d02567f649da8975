#pragma once

// The example package written by the packaging tool's writer into a folder of the test's, for
// test programs that define CORVEL_EXAMPLE_PACKAGE_DIR and build the writer in.

#include "packager/PackageWriter.h"
#include "player/PackageKey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The example's package in folder, emptied first, with text as its script, stored as the packager
// stores a script packaged from a file named fileName, but without compiling it first: a package
// whose script fails in the player as its author wrote it. Call under ASSERT_NO_FATAL_FAILURE.
inline void WritePackageOfSource(const std::filesystem::path& folder, const std::string& fileName,
                                 const std::string& text)
{
    std::filesystem::remove_all(folder);
    char key[PluginsFilters::kPackageKeyTextLength + 1];
    ASSERT_TRUE(PluginsFilters::GetPackageKeyText(key));
    PluginsFilters::CTavPlayerProject project;
    std::string error;
    ASSERT_TRUE(PluginsFilters::Packager::ReadDescriptionFile(
        (std::string(CORVEL_EXAMPLE_PACKAGE_DIR) + "/description.xml").c_str(), project, error))
        << error;
    project.scriptSource = PluginsFilters::DescribeScriptSource(fileName, text);
    ASSERT_TRUE(project.scriptSource.IsKnown());
    std::string document;
    std::string cipherText;
    ASSERT_TRUE(PluginsFilters::Packager::WriteDescriptionText(project, document));
    ASSERT_TRUE(PluginsFilters::Packager::Encrypt(document, key, cipherText));
    const std::filesystem::path scripts = folder / "Resources" / "dsp-scripts";
    std::filesystem::create_directories(scripts);
    std::ofstream(folder / "Resources" / "plugin.dat", std::ios::binary) << cipherText;
    std::ofstream(scripts / "default.cxx", std::ios::binary) << text;
}

} // namespace ExamplePackageTesting
