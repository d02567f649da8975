// Skin markup from the fuzzer through the skin parser's preprocessor (scripts off) into XML text.
// The first byte chooses the root rule and whether content is recorded and replayed.
#include "appengine/parser/SkinParser.h"
#include "core/diagnostics/MessageLog.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// Keeps the XML library initialised across inputs.
const Corvel::AppEngine::CXercesGuard g_xercesForAllInputs;

class CGroupRecorder {
public:
    explicit CGroupRecorder(Corvel::AppEngine::CSkinParser& parser) : m_parser(parser) {}
    bool OnStart(const Corvel::Containers::IConstNamedAttributes&)
    {
        m_parser.BeginContentRecording(nullptr);
        return true;
    }
    bool OnEnd()
    {
        m_recorded.reset(m_parser.EndContentRecording(nullptr));
        return true;
    }
    Corvel::AppEngine::CSkinParser& m_parser;
    std::unique_ptr<Corvel::AppEngine::IParsedTemplate> m_recorded;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const std::string markup(reinterpret_cast<const char*>(data + 1), size - 1);

    Corvel::CoreUtilities::CMemMessageLog log;
    Corvel::AppEngine::CSkinParserToXmlString parser(&log);
    parser.EnableScripts(false);
    // Relative includes point nowhere.
    parser.SetRootFilePath("/nonexistent-corvel-fuzz/");
    if (mode & 1)
        parser.SetRootElementName("SKIN");
    CGroupRecorder recorder(parser);
    if (mode & 2) {
        parser.RegisterElementStartHandler("GROUP", &recorder, &CGroupRecorder::OnStart);
        parser.RegisterElementEndHandler("GROUP", &recorder, &CGroupRecorder::OnEnd);
    }
    parser.ParseString(markup.c_str());
    if (recorder.m_recorded) {
        Corvel::AppEngine::CSkinParserToXmlString replay(&log);
        replay.EnableScripts(false);
        std::unique_ptr<Corvel::AppEngine::IParsedTemplateInstance> instance(
            recorder.m_recorded->CreateInstance(Corvel::Containers::CNamedAttributes(), &replay));
        instance->Continue();
    }
    return 0;
}
