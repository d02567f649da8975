/*
 * Builds a plug-in instance over preset folders chosen by the test and moves its state in and out
 * as XML text. A test writes presets into a CTempFolder with WritePreset and passes the folders to
 * CPresetsFixture, whose constructor returns with the host already connected. PrintChunk turns the
 * instance's state into text, ListEntries and RootAttribute look into that text, and ReadChunk
 * feeds text back into an instance. Each text helper parses its own document, so no parsed data is
 * shared between calls.
 */
#pragma once

// Plug-in internals over data folders of their own (factory and user presets in temporary
// folders), preset files written by hand, and the entries of a written state chunk.

#include "InternalsTestSupport.h"

#include "audio/plugin/AudioPluginInternals.h"
#include "core/diagnostics/MessageLog.h"
#include "core/containers/NamedAttributes.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace PresetsTesting {

using namespace InternalsTesting;
namespace fs = std::filesystem;
using Corvel::Audio::Plugin::CAudioPluginCreateParams;
using Corvel::Audio::Plugin::CAudioPluginInternalsBase;

// A folder removed with its content at the end of the test.
class CTempFolder {
public:
    // The process id keeps test programs running side by side apart. Within one process the name
    // must be unique among live objects: a second object of the same name would empty the first
    // one's folder.
    explicit CTempFolder(const std::string& name)
        : path(fs::temp_directory_path() / ("corvel-presets-" + std::to_string(::getpid()) + "-" + name))
    {
        // Clears what a crashed run with the same process id may have left. This overload throws
        // on failure, so a test does not start over stale files.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~CTempFolder()
    {
        // The overload taking an error code does not throw, which matters in a destructor: an
        // exception leaving it would end the program.
        std::error_code error;
        fs::remove_all(path, error);
    }
    // A copy would delete the folder while the other object still uses it.
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    fs::path path;
};

// A stand-in plug-in GUI with a small state of its own.
class CTestGUI : public Corvel::Audio::Plugin::IPluginGUI {
public:
    void SetConnections(const Corvel::Audio::Plugin::IPluginGUIConnections* c) override { connections = c; }
    Core::IEventProvider& GetModifiedEventProvider() override { return m_modified; }
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_sizeChanged; }
    Core::IEventProvider& GetWindowOpacityChangedEventProvider() override { return m_opacityChanged; }
    void BeginStateRestore() override { ++restoresBegun; }
    void EndStateRestore() override { ++restoresEnded; }
    bool SerializeTo(Corvel::Serialization::IWriteDataStream& stream) const override
    {
        // The zoom is written only if the version went in; either failure makes the result false.
        return stream.WriteInt("version", 1) && stream.WriteInt("skinZoom", zoom);
    }
    bool DeSerializeFrom(const Corvel::Serialization::IReadDataStream& stream) override
    {
        // The default goes in before the read, whose result is ignored, so a state without the
        // entry still counts as restored.
        zoom = 100;
        stream.ReadInt("skinZoom", zoom);
        return true;
    }

    const Corvel::Audio::Plugin::IPluginGUIConnections* connections = nullptr;
    int zoom = 100;
    int restoresBegun = 0;
    int restoresEnded = 0;

private:
    Core::CEventProvider m_modified, m_sizeChanged, m_opacityChanged;
};

// One instance over its own folders, connected to a host shell.
struct CPresetsFixture {
    CPresetsFixture(const fs::path& factory, const fs::path& user, CTestGUI* gui = nullptr,
                    Corvel::Audio::Plugin::CPluginOptions options = {})
        : settings(factory, user)
    {
        CAudioPluginCreateParams params;
        params.filter = new CGainFilter();
        params.pluginGUI = gui;
        params.options = options;
        internals = std::make_unique<CAudioPluginInternalsBase>(params, "VST3", settings);
        // Set before Connect, so that messages from connecting the host can reach the log too.
        internals->SetMessageLog(&log);
        host = std::make_unique<CTestHost>(*internals);
        host->Connect();
    }
    ~CPresetsFixture()
    {
        // The host was built on a reference to the internals and has to go first. The log and
        // settings are declared ahead of both and outlive them.
        host.reset();
        internals.reset();
    }

    double Param(int index) const { return host->inputParams[index].GetValue(); }
    void SetParam(int index, double value) { host->inputParams[index].SetValue(value); }
    std::string Label() const
    {
        // The array from CreateValue is the caller's to free with delete[], hence the array form
        // of unique_ptr. A null result reads as an empty label.
        std::unique_ptr<char[]> text(internals->GetInputStrings().GetElement(0)->CreateValue());
        return text ? text.get() : "";
    }

    Corvel::CoreUtilities::CMemMessageLog log;
    CTestStaticSettings settings;
    std::unique_ptr<CAudioPluginInternalsBase> internals;
    std::unique_ptr<CTestHost> host;
};

// A preset holding the gain filter's parameters ("Bypass", gain, offset).
inline void WritePreset(const fs::path& path, double gain, double offset = 0.0)
{
    fs::create_directories(path.parent_path());
    // Numbers are printed with the stream's default six significant digits: a gain of 0.5 gives
    // p1="0.5", but 0.123456789 gives 0.123457. The temporary stream closes at the end of the
    // statement, so the file is complete on return.
    std::ofstream(path) << "<Preset version=\"4\"><inputParams count=\"3\" p0=\"0\" p1=\"" << gain << "\" p2=\"" << offset
                        << "\"/></Preset>";
}

inline std::string PrintChunk(const CAudioPluginInternalsBase& internals, const char* context = nullptr)
{
    // Declared before the document, which is given its address, so that it is destroyed after it.
    Corvel::Containers::CNamedAttributes attributes;
    if (context)
        attributes.SetAttribute("ApplicativeContext", context);
    Corvel::Serialization::CXmlDataObject document("Preset");
    document.SetContext(&attributes);
    // Checks here are EXPECT because ASSERT cannot be used in a function returning a value; the
    // code therefore goes on after a failure and copes with a null text below.
    EXPECT_TRUE(internals.SerializeTo(document));
    char* text = nullptr;
    EXPECT_TRUE(document.PrintToString(text));
    std::string result(text ? text : "");
    delete[] text;
    return result;
}

// The root's entries in document order: attributes (values), then child elements (objects).
struct CChunkEntries {
    std::string root;
    std::vector<std::string> values;
    std::vector<std::string> objects;
};

// Looks only at the root and its direct children: <Preset version="4"><inputParams
// p0="0"/></Preset> gives root "Preset", values {"version"} and objects {"inputParams"}, without
// p0. Repeated child names are kept. Text that does not parse gives an empty root.
inline CChunkEntries ListEntries(const std::string& xml)
{
    CChunkEntries entries;
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS || !document.RootElement())
        return entries;
    const tinyxml2::XMLElement* root = document.RootElement();
    entries.root = root->Name();
    for (const tinyxml2::XMLAttribute* a = root->FirstAttribute(); a; a = a->Next())
        entries.values.push_back(a->Name());
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
        entries.objects.push_back(e->Name());
    return entries;
}

// False means either that the text did not parse or that the instance refused the state.
inline bool ReadChunk(CAudioPluginInternalsBase& internals, const std::string& xml, const char* context = nullptr,
                      bool incremental = false)
{
    Corvel::Containers::CNamedAttributes attributes;
    if (context)
        attributes.SetAttribute("ApplicativeContext", context);
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS || !document.RootElement())
        return false;
    // The root element belongs to document, which therefore has to live until the restore returns.
    const Corvel::Serialization::CXmlBaseDataObject stream(document.RootElement(), Corvel::Serialization::kXmlAttributeMode,
                                                           &attributes, incremental);
    return internals.DeSerializeFrom(stream);
}

// The two markers let a failed comparison show whether the text was broken or the attribute
// absent; an attribute that is present but empty gives an empty string.
inline std::string RootAttribute(const std::string& xml, const char* name)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS || !document.RootElement())
        return "<unreadable>";
    const char* value = document.RootElement()->Attribute(name);
    return value ? value : "<missing>";
}

} // namespace PresetsTesting
