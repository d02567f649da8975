#pragma once

// Helpers of the skin parser tests: temporary folders, files, running the command-line tool.

#include "appengine/parser/SkinParser.h"
#include "core/diagnostics/MessageLog.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace SkinTest {

// A new empty folder, removed with its content at the end.
class CTempSkinFolder {
public:
    CTempSkinFolder();
    ~CTempSkinFolder();
    CTempSkinFolder(const CTempSkinFolder&) = delete;
    CTempSkinFolder& operator=(const CTempSkinFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Writes text to the relative path (folders created); the absolute path.
    std::string Write(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path m_path;
};

std::string ReadText(const std::filesystem::path& path);

// Log lines of the given types ("error: ...", "warning: ...", "info: ..."), one a line.
std::string LogLines(const Corvel::CoreUtilities::CMemMessageLog& log, bool withInfos);

struct CToolRun {
    int exitCode = -1;
    std::int64_t maxResidentBytes = 0;
    std::string output; // standard output, then the log (--log-to-stdout)
};

// Runs corvel-skinparse with the arguments in a process of its own; the output is kept up to
// maxOutput bytes.
CToolRun RunSkinParseTool(const std::vector<std::string>& arguments, std::size_t maxOutput = std::size_t{64} << 20);

// Runs a program (the first entry, then its arguments) in a process of its own; its output as
// above, without the peak memory.
CToolRun RunProgram(const std::vector<std::string>& command, std::size_t maxOutput = std::size_t{64} << 20);

// xmllint --noout on a file: its exit code and messages; -1 when xmllint cannot run.
int RunXmllint(const std::string& file, std::string& messages);

} // namespace SkinTest
