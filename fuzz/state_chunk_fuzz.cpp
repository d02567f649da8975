// Bytes from the fuzzer read as a plug-in state chunk into one long-lived plug-in instance (so
// that what one input leaves behind meets the next), then written and printed again.
// The first byte picks the applicative context (bits 0-1: none, "Preset", "Init", "Undo") and
// whether the stream is incremental (bit 2); the rest is the XML text, parsed as a host does.
#include "../tests/audio/plugin/InternalsTestSupport.h"

#include "audio/plugin/AudioPluginInternals.h"
#include "core/MessageLog.h"
#include "core/NamedAttributes.h"
#include "serialization/XmlDataObject.h"

#include <tinyxml2.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

CFuzzedInstance& Instance()
{
    // Never destroyed: the process ends with the fuzzer.
    static CFuzzedInstance* instance = new CFuzzedInstance();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char* const kContexts[] = {nullptr, "Preset", "Init", "Undo"};
    const char* context = kContexts[data[0] & 3];
    const bool incremental = (data[0] & 4) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    Containers::CNamedAttributes attributes;
    if (context)
        attributes.SetAttribute("ApplicativeContext", context);
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS || !document.FirstChildElement())
        return 0;
    const Serialization::CXmlBaseDataObject stream(document.FirstChildElement(), Serialization::kXmlAttributeMode,
                                                   &attributes, incremental);
    CFuzzedInstance& instance = Instance();
    instance.internals->DeSerializeFrom(stream);
    instance.host->Block(32);

    Serialization::CXmlDataObject written("Preset");
    written.SetContext(&attributes);
    instance.internals->SerializeTo(written);
    char* printed = nullptr;
    if (written.PrintToString(printed)) {
        Serialization::CXmlDataObject reread("Preset");
        if (reread.Parse(printed)) {
            reread.SetContext(&attributes);
            instance.internals->DeSerializeFrom(reread);
        }
        delete[] printed;
    }
    return 0;
}
