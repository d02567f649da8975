/*
 * Gives tests files on disk to work with and turns file contents and raw text results into strings
 * to compare. The scratch folder is made by the constructor and deleted with its contents by the
 * destructor, so the object must outlive the use of the paths it hands out.
 */
#pragma once

// A private folder per test under the test program's temporary folder, removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace CorvelTest {

class CScratchFolder {
public:
    CScratchFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/scratch-XXXXXX";
        // mkdtemp fills in the X's in the buffer itself, so pattern then holds the real name; on
        // failure m_path stays empty and the destructor removes nothing.
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~CScratchFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would delete the same folder when it goes, while the other may still be in use.
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string Path(const std::string& relative) const { return m_path + "/" + relative; }

    // Writes a file, creating its folders.
    std::string Write(const std::string& relative, const std::string& content = "x") const
    {
        const std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream closes at the end of this statement, before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string MakeFolder(const std::string& relative) const
    {
        const std::string path = Path(relative);
        std::filesystem::create_directories(path);
        return path;
    }

private:
    std::string m_path;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Owns a new[] text result ("<null>" for null).
inline std::string TakeText(char* text)
{
    std::unique_ptr<char[]> owned(text);
    return owned ? std::string(owned.get()) : std::string("<null>");
}

} // namespace CorvelTest
