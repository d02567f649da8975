// Bytes from the fuzzer read as a plug-in state chunk into one long-lived plug-in instance (so
// that what one input leaves behind meets the next), then written and printed again.
// The first byte picks the applicative context (bits 0-1: none, "Preset", "Init", "Undo") and
// whether the stream is incremental (bit 2); the rest is the XML text, parsed as a host does.
#include "../tests/audio/plugin/InternalsTestSupport.h"

#include "audio/plugin/AudioPluginInternals.h"
#include "core/diagnostics/MessageLog.h"

#include "support/StateRoundTrip.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

using namespace Corvel;
using namespace Corvel::Audio::Plugin;

namespace {

namespace fs = std::filesystem;

// Factory and user presets folders of the fuzzed instance, made once per process.
std::filesystem::path FuzzFolder(const char* name)
{
    const fs::path root = fs::temp_directory_path() / ("corvel-state-fuzz-" + std::to_string(::getpid()));
    std::error_code error;
    fs::create_directories(root / "factory" / "Factory Presets", error);
    fs::create_directories(root / "user" / "Sub", error);
    return root / name;
}

// The "GUI" entry: a text and a number of its own.
class CFuzzGUI : public IPluginGUI {
public:
    void SetConnections(const IPluginGUIConnections*) override {}
    Core::IEventProvider& GetModifiedEventProvider() override { return m_modified; }
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_sizeChanged; }
    Core::IEventProvider& GetWindowOpacityChangedEventProvider() override { return m_opacityChanged; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteInt("version", 1) && stream.WriteString("skinFile", m_skin.c_str()) &&
               stream.WriteInt("skinZoom", m_zoom);
    }
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        char* skin = nullptr;
        m_skin = stream.ReadString("skinFile", skin) && skin ? skin : "";
        delete[] skin;
        m_zoom = 100;
        stream.ReadInt("skinZoom", m_zoom);
        return true;
    }

private:
    Core::CEventProvider m_modified;
    Core::CEventProvider m_sizeChanged;
    Core::CEventProvider m_opacityChanged;
    std::string m_skin;
    int m_zoom = 100;
};

// Refused entries are logged; the log is emptied for every input.
class CQuietLog : public Core::IMessageLog {
public:
    void LogMessage(int, const char*, int) override {}
};

struct CFuzzedInstance {
    CFuzzedInstance()
    {
        CAudioPluginCreateParams params;
        params.filter = new InternalsTesting::CGainFilter();
        params.pluginGUI = new CFuzzGUI();
        internals = std::make_unique<CAudioPluginInternalsBase>(params, "VST3", settings);
        internals->SetMessageLog(&log);
        settings.GetDefaultSettings().SetMessageLog(&log);
        host = std::make_unique<InternalsTesting::CTestHost>(*internals);
        host->Connect();
        host->Setup(48000.0, InternalsTesting::CTestHost::kMaxBlock, false);
    }

    CQuietLog log;
    InternalsTesting::CTestStaticSettings settings{FuzzFolder("factory"), FuzzFolder("user")};
    std::unique_ptr<CAudioPluginInternalsBase> internals;
    std::unique_ptr<InternalsTesting::CTestHost> host;
};

CFuzzedInstance* g_instance = nullptr;

// The instance's own threads must stop before the process destroys the objects they still use.
void DestroyInstance()
{
    delete std::exchange(g_instance, nullptr);
}

CFuzzedInstance& Instance()
{
    if (g_instance == nullptr) {
        g_instance = new CFuzzedInstance();
        std::atexit(DestroyInstance);
    }
    return *g_instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzedInstance& instance = Instance();
    CorvelFuzz::RoundTripState(data, size, "Preset", *instance.internals, [&] { instance.host->Block(32); });
    return 0;
}
