// Fuzz input read as an FXP or FXB preset file into a VST2 plug-in of three programs of four
// parameters. A refused file must leave the plug-in untouched and say why; an accepted one may
// only select the plug-in's programs, set its parameters and hand it a chunk lying inside the
// file. Whatever it applied, the bank then saved loads into a second plug-in as the same bank.
#include "audio/pluginhost/vst2/VST2PresetFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Corvel::Audio::VSTHost;

namespace {

class CCheckingPresetPlugin final : public IVST2PresetPlugin {
public:
    static constexpr int kPrograms = 3;
    static constexpr int kParameters = 4;

    explicit CCheckingPresetPlugin(const std::string* file = nullptr) : m_file(file) {}

    std::int32_t GetUniqueID() const override { return 0x46757a7a; }
    std::int32_t GetPluginVersion() const override { return 1; }
    int GetParameterCount() const override { return kParameters; }
    int GetProgramCount() const override { return kPrograms; }
    bool HasProgramChunks() const override { return false; }

    float GetParameter(int index) override { return m_values.at(m_current).at(index); }
    void SetParameter(int index, float value) override
    {
        ++calls;
        m_values.at(m_current).at(index) = value; // at() aborts on an index beyond the count
    }
    int GetProgram() override { return m_current; }
    void SetProgram(int index) override
    {
        ++calls;
        if (index < 0 || index >= kPrograms)
            std::abort();
        m_current = index;
    }
    std::string GetProgramName() override { return m_names.at(m_current); }
    void SetProgramName(const char* name) override
    {
        ++calls;
        m_names.at(m_current) = name;
        if (m_names[m_current].size() > 28)
            std::abort();
    }
    std::int64_t GetChunk(bool, const void*& data) override
    {
        data = nullptr;
        return -1;
    }
    void SetChunk(bool, const void* data, std::int64_t size) override
    {
        ++calls;
        const char* begin = static_cast<const char*>(data);
        if (!m_file || size < 0 || begin < m_file->data() || begin + size > m_file->data() + m_file->size())
            std::abort();
    }

    int calls = 0;

private:
    const std::string* m_file;
    std::array<std::array<float, kParameters>, kPrograms> m_values{};
    std::array<std::string, kPrograms> m_names{};
    int m_current = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string file(reinterpret_cast<const char*>(data), size);
    CCheckingPresetPlugin plugin(&file);
    std::string error;
    if (!PresetFormat::Apply(plugin, file, error)) {
        if (plugin.calls != 0 || error.empty())
            std::abort();
        return 0;
    }

    std::string bank;
    if (!PresetFormat::WriteBank(plugin, bank, error))
        std::abort();
    CCheckingPresetPlugin copy;
    std::string copied;
    if (!PresetFormat::Apply(copy, bank, error) || !PresetFormat::WriteBank(copy, copied, error) || copied != bank)
        std::abort();
    return 0;
}
