/*
 * Writes captured audio to a hidden temporary file and then gives it the first free numbered name
 * in the same folder. SaveCaptureFile clears out stale temporaries, locks and writes its own, and
 * calls PublishCaptureFile with rising numbers until a name is free or an error other than a taken
 * name ends the search. The temporary lies in the target folder because neither a hard link nor a
 * plain rename crosses file systems. Its name pattern is shared by MakeTemporaryPath and
 * IsCaptureTemporaryName, which must change together.
 */
#include "audio/pluginhost/capture/CaptureFile.h"

#include "audio/dsp/WavWriter.h"
#include "core/files/FileSystem.h"
#include "platform/files/Files.h"

#include <charconv>
#include <limits>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace Corvel::Audio::PluginHost {

namespace {

// The size of a WAV file whose data chunk is empty.
constexpr std::uintmax_t kEmptyWavFileSize = 44;

std::string MakeTemporaryPath(const std::string& folder)
{
    // Two draws of the device make a 64-bit tag, which prints as at most 16 hexadecimal digits and
    // so fits the buffer. to_chars writes no terminating zero, hence the string is built from the
    // two pointers.
    std::random_device device;
    const unsigned long long tag = (static_cast<unsigned long long>(device()) << 32) ^ device();
    char hex[17];
    const auto printed = std::to_chars(hex, hex + sizeof hex - 1, tag, 16);
    return folder + "/.IRCapture-" + std::string(hex, printed.ptr) + ".tmp";
}

// ".IRCapture-", hexadecimal digits, ".tmp": the names MakeTemporaryPath gives.
bool IsCaptureTemporaryName(const char* name)
{
    constexpr std::string_view kPrefix = ".IRCapture-";
    constexpr std::string_view kSuffix = ".tmp";
    const std::string_view text(name);
    // At least one digit must stand between prefix and suffix, which together take 15 characters:
    // ".IRCapture-1f.tmp" has 17 and leaves "1f", while ".IRCapture-.tmp" has exactly 15 and is
    // refused. The size check also keeps the substr calls below in range.
    if (text.size() <= kPrefix.size() + kSuffix.size() || text.substr(0, kPrefix.size()) != kPrefix ||
        text.substr(text.size() - kSuffix.size()) != kSuffix)
        return false;
    const std::string_view digits = text.substr(kPrefix.size(), text.size() - kPrefix.size() - kSuffix.size());
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The temporary's lock, held from its creation until it is published or removed.
class CTemporaryLock {
public:
    explicit CTemporaryLock(const std::string& path) : m_fd(Platform::CreateLockedTemporary(path.c_str())) {}
    ~CTemporaryLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    CTemporaryLock(const CTemporaryLock&) = delete;
    CTemporaryLock& operator=(const CTemporaryLock&) = delete;
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd;
};

enum class EPublishResult { kPublished, kNameTaken, kFailed };

// Gives the written file its final name unless that name exists. A hard link is the one way to
// refuse an existing name atomically; where the file system has none, the name is checked first.
EPublishResult PublishCaptureFile(const std::string& temporary, const std::string& path, std::string& error)
{
    std::error_code code;
    std::filesystem::create_hard_link(temporary, path, code);
    if (!code) {
        // The file has both names at this point; removing the temporary one leaves the data under
        // the final name.
        std::filesystem::remove(temporary, code);
        return EPublishResult::kPublished;
    }
    if (code == std::errc::file_exists)
        return EPublishResult::kNameTaken;
    const bool noHardLinks = code == std::errc::operation_not_permitted || code == std::errc::operation_not_supported ||
                             code == std::errc::function_not_supported || code == std::errc::too_many_links;
    if (!noHardLinks) {
        error = code.message();
        return EPublishResult::kFailed;
    }
    // rename would replace an existing file, so the name is looked up before it. symlink_status
    // does not follow links, so a link whose target is gone still counts as a taken name.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, code)))
        return EPublishResult::kNameTaken;
    std::filesystem::rename(temporary, path, code);
    if (code) {
        error = code.message();
        return EPublishResult::kFailed;
    }
    return EPublishResult::kPublished;
}

} // namespace

std::string MakeCaptureFilePath(const std::string& folder, int number)
{
    return folder + "/IRCapture" + std::to_string(number) + ".wav";
}

ECaptureFileResult SaveCaptureFile(const std::string& folder, const DSP::IAudioData& data, int firstNumber,
                                   CCaptureFileName& saved, std::string& error)
{
    if (!System::CreateFolderTree(folder.c_str())) {
        error = "the folder " + folder + " could not be created";
        return ECaptureFileResult::kFailed;
    }
    // What captures killed while they wrote left here goes first.
    Platform::RemoveStaleTemporaries(folder.c_str(), &IsCaptureTemporaryName);
    const std::string temporary = MakeTemporaryPath(folder);
    // Taken before the first byte is written and, being a local, held until the function returns,
    // after the temporary has been renamed or removed on the paths below.
    const CTemporaryLock lock(temporary);
    bool written = lock.IsHeld() && WriteWavFile(temporary.c_str(), data);
    const bool empty = data.GetLength() == 0;
    std::error_code code;
    if (!written && empty) // the writer answers no for want of samples, yet the file is whole
        written = std::filesystem::file_size(temporary, code) == kEmptyWavFileSize && !code;
    if (!written) {
        std::filesystem::remove(temporary, code);
        error = "the file could not be written in " + folder;
        return ECaptureFileResult::kFailed;
    }
    // Numbers below 1 start at 1. With firstNumber 3 and files 3 and 4 present, the third attempt
    // saves IRCapture5.wav. Stopping short of the largest int keeps the increment from
    // overflowing, and lets a caller add one to the saved number.
    for (int attempt = 0, number = firstNumber < 1 ? 1 : firstNumber; attempt < kMaxCaptureNameAttempts && number < std::numeric_limits<int>::max();
         ++attempt, ++number) {
        const std::string path = MakeCaptureFilePath(folder, number);
        switch (PublishCaptureFile(temporary, path, error)) {
        case EPublishResult::kPublished:
            saved.number = number;
            saved.path = path;
            return empty ? ECaptureFileResult::kSavedEmpty : ECaptureFileResult::kSaved;
        case EPublishResult::kNameTaken:
            continue;
        case EPublishResult::kFailed:
            std::filesystem::remove(temporary, code);
            error = "the file " + path + " could not be made: " + error;
            return ECaptureFileResult::kFailed;
        }
    }
    std::filesystem::remove(temporary, code);
    error = "no free capture file name is left in " + folder;
    return ECaptureFileResult::kFailed;
}

} // namespace Corvel::Audio::PluginHost
