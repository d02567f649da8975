/*
 * Loads small skin models and checks how their script elements reach a script engine. CLoad parses
 * the XML; the engine factory, when one is set before Parse, hands out an engine that writes what
 * it is given into a CScriptRecord owned by the test. The tests then compare that record and the
 * messages of levels 0 and 1 with what the XML asked for. The record is shared by reference
 * between test, factory and engine, so it is declared first and destroyed last.
 */
#include "appengine/FakeScriptEngine.h"
#include "appengine/SkinFactoryLoad.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using namespace Corvel;
using SkinTest::CLoad;

// An engine that keeps what the model hands it.
struct CScriptRecord {
    std::map<std::string, std::string> sections;
    std::vector<std::string> files;
    std::set<std::string> classes;
};

class CSectionEngine : public AppEngineTest::CAcceptingScriptEngine {
public:
    explicit CSectionEngine(CScriptRecord& record) : m_record(record) {}
    bool AddScriptFile(const char* path, Core::IMessageLog*) override
    {
        // The path is kept and never opened, so a file passed this way need not exist: code.as is
        // not written by the test.
        m_record.files.emplace_back(path);
        return true;
    }
    bool AddScriptSection(const char* name, const char* code, Core::IMessageLog*, int) override
    {
        m_record.sections[name] = code;
        return true;
    }
    // The set's insert reports false for an id it already holds, which is how the second class for
    // "a" gets refused.
    bool SetObjectClass(const char* id, const char*) override { return m_record.classes.insert(id).second; }

private:
    CScriptRecord& m_record;
};

class CSectionEngineFactory : public AppEngine::IAppScriptEngineFactory {
public:
    explicit CSectionEngineFactory(CScriptRecord& record) : m_record(record) {}
    // The factory keeps no pointer to the engine it makes; each call gives a new one writing to
    // the same record.
    AppEngine::IAppScriptEngine* CreateScriptEngine() override { return new CSectionEngine(m_record); }

private:
    CScriptRecord& m_record;
};

TEST(SkinScriptElements, WithoutAnEngineScriptsAreRefusedWithAMessage)
{
    CLoad load(R"(<MODEL>
  <SCRIPT script="int x;"/>
  <SCRIPT_OBJECT_CLASS object_id="a" class_name="A"/>
</MODEL>)");
    EXPECT_FALSE(load.Parse(false));
    EXPECT_EQ(load.Messages(1), "SCRIPT: current engine does not supports scripts.\n");
    EXPECT_NE(load.Messages(0).find("SCRIPT_OBJECT_CLASS: no script engine available"), std::string::npos);
}

TEST(SkinScriptElements, SectionsAreNamedPerFileAndEmptyOrMissingFilesAreReported)
{
    CScriptRecord record;
    CSectionEngineFactory engines(record);
    CLoad load(R"(<MODEL>
  <SCRIPT script="int a;"/>
  <SCRIPT script="int b;"/>
  <SCRIPT src="" />
  <SCRIPT src="code.as"/>
  <SCRIPT src="empty.as" preprocess="true"/>
  <SCRIPT src="missing.as" preprocess="true"/>
  <SCRIPT src="pre.as" preprocess="1"/>
  <SCRIPT_OBJECT_CLASS object_id="a" class_name="A"/>
  <SCRIPT_OBJECT_CLASS object_id="a" class_name="B"/>
  <COLLECTION id="c" count="1"><SCRIPT script="int c;"/></COLLECTION>
</MODEL>)");
    load.m_folder.Write("empty.as", "");
    // Write's result serves as the section name below, since a preprocessed file's section is
    // named after its path and not after the model.
    const std::string pre = load.m_folder.Write("pre.as", "int p;");
    load.Factory().SetScriptEngineFactory(&engines);
    EXPECT_FALSE(load.Parse(false));
    const std::string errors = load.Messages(0);
    EXPECT_NE(errors.find("Failed to open file '"), std::string::npos) << errors;
    EXPECT_NE(errors.find("missing.as'"), std::string::npos) << errors;
    // A second class for a node fails the load and says which.
    EXPECT_NE(errors.find(":10: SCRIPT_OBJECT_CLASS: 'a' has a class already; the class 'B' is refused."), std::string::npos)
        << errors;
    EXPECT_NE(load.Messages(1).find("empty.as' is empty."), std::string::npos);
    // Collection items never add script code.
    EXPECT_EQ(record.sections.size(), 3u);
    // Inline code is named after its file as messages name it, and starts at its column, so that
    // the compiler's columns are the file's.
    EXPECT_EQ(record.sections["model.xml#1"], std::string(18, ' ') + "int a;");
    // The 18 spaces stand for two of indent, eight for the tag name with its space and eight up to
    // the opening quote. Changing the layout of the XML above changes this number.
    EXPECT_EQ(record.sections["model.xml#2"], std::string(18, ' ') + "int b;");
    // Code from a file already starts at its own first column, so no padding is added.
    EXPECT_EQ(record.sections[pre + "#1"], "int p;");
    // Without preprocess the engine gets the path alone; the empty src adds no second entry.
    ASSERT_EQ(record.files.size(), 1u);
    EXPECT_EQ(record.files[0], (load.m_folder.Path() / "code.as").string());
}

} // namespace
