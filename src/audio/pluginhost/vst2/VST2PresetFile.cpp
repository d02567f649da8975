/*
 * Moves presets between a hosted plug-in and disk, adding file access and error reporting around
 * the PresetFormat functions. A load reads the file into memory, up to kMaxFileSize, and hands the
 * bytes to Apply; a save builds the bytes first and only then replaces the file. Failures of
 * either go through Fail, which words the message, reports it and returns false. Both need
 * m_plugin, so after Detach they fail.
 */
#include "audio/pluginhost/vst2/VST2PresetFile.h"

#include "platform/files/Files.h"
#include "platform/files/KnownFolders.h"

#include <cstdio>

namespace Corvel::Audio::VSTHost {

namespace {

// Only a file whose name ends in exactly ".fxb" is a bank: "Bank.FXB" is saved as a program, as
// other hosts of the format do.
bool IsBankPath(const std::string& path)
{
    // The length is tested first because size() - 4 would wrap around for a path shorter than the
    // extension.
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".fxb") == 0;
}

} // namespace

CVST2PresetFile::CVST2PresetFile(IVST2PresetPlugin* plugin, Core::IMessageLog* log)
    : m_plugin(plugin), m_log(log), m_defaultFolder(Platform::GetDocumentsFolder())
{
    if (!Platform::IsDirectory(m_defaultFolder.c_str()) && !Platform::MakeDirectory(m_defaultFolder.c_str())) {
        const auto slash = m_defaultFolder.find_last_of('/');
        // A slash at position 0 is left alone, since cutting there would leave an empty folder.
        if (slash != std::string::npos && slash > 0)
            m_defaultFolder.resize(slash);
    }
}

bool CVST2PresetFile::Fail(const std::string& path, const std::string& reason, std::string& error)
{
    error = "VST2 preset \"" + path + "\": " + reason;
    if (m_log)
        m_log->LogMessage(Core::IMessageLog::kError, error.c_str(), 0);
    else
        std::fprintf(stderr, "Corvel: Error: %s\n", error.c_str());
    return false;
}

bool CVST2PresetFile::Load(const std::string& path, std::string& error)
{
    if (!m_plugin)
        return Fail(path, "no plug-in to load into", error);
    std::string bytes;
    switch (Platform::ReadRegularFile(path.c_str(), PresetFormat::kMaxFileSize, bytes)) {
    case Platform::EFileReadResult::kRead:
        break;
    case Platform::EFileReadResult::kTooLarge:
        return Fail(path, "the file is too large for a preset", error);
    default:
        return Fail(path, "cannot be read (missing, or no regular file)", error);
    }
    // The format's reason is kept apart from error so that Fail can put the path in front of it.
    std::string reason;
    if (!PresetFormat::Apply(*m_plugin, bytes, reason))
        return Fail(path, "refused: " + reason, error);
    error.clear();
    return true;
}

bool CVST2PresetFile::Save(const std::string& path, std::string& error)
{
    if (!m_plugin)
        return Fail(path, "no plug-in to save", error);
    std::string bytes;
    std::string reason;
    const bool written = IsBankPath(path) ? PresetFormat::WriteBank(*m_plugin, bytes, reason)
                                          : PresetFormat::WriteProgram(*m_plugin, bytes, reason);
    if (!written)
        return Fail(path, "not saved: " + reason, error);
    // The bytes are complete by now, so a plug-in that gives no usable data has failed before the
    // existing file is touched.
    if (!Platform::ReplaceFileContent(path.c_str(), bytes.data(), bytes.size(), reason))
        return Fail(path, "not saved: " + reason, error);
    error.clear();
    return true;
}

} // namespace Corvel::Audio::VSTHost
