// The list of what canvas scripts can call (docs/skin-script-graphics.md) is the engine's own: the
// test writes the declarations "Zq::Graphics" registers and fails when the list differs. With
// CORVEL_UPDATE_DOCS=1 in the environment it writes the list instead.

#include "scripting/engine/ASEngine.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ScriptGraphicsReference {

using namespace Corvel;
using namespace AngelScript;

// Reads the script engine's own tables of functions, object types and enumerations, keeps what
// lies in one namespace and renders it as Markdown, which must equal a file on disk character for
// character. Each section collects its lines in a vector and passes them through one sorting
// helper, so the order of registration does not show in the text. The namespace has to be imported
// before the tables are read, because the listing holds only what is registered by then.
constexpr const char* kNamespace = "Zq::Graphics";

// The match is exact, so a nested namespace is left out, and a null name counts as outside.
bool InGraphics(const char* nameSpace) { return nameSpace && std::string(nameSpace) == kNamespace; }

// Sorts its own copy: the caller's vector keeps its lines, so it must be cleared before it is used
// for the next section. No lines give an empty string.
std::string Sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += "- `" + line + "`\n";
    return text;
}

std::string ListGraphicsInterface(asIScriptEngine* engine)
{
    // This heading is part of the compared text: changing a word here makes the test fail until
    // the list is written again.
    std::string text =
        "# Zq::Graphics: what canvas scripts call\n\n"
        "Every function, type, method and constant of the namespace `Zq::Graphics` that `CANVAS` render\n"
        "scripts (and any skin script) can use, as the engine declares them; see \"Canvas scripts\" in\n"
        "[skin-language.md](skin-language.md) for how they draw. This list is generated: a test of the\n"
        "build compares it with what the engine registers (`CORVEL_UPDATE_DOCS=1 test_appengine_script\n"
        "--gtest_filter='ScriptGraphicsReference.*'` writes it again). Methods named `get_x` and `set_x`\n"
        "are read and written as the property `x` (`ctx.path`, `bitmap.width`, `settings.lineWidth = 2`).\n\n"
        "## Functions\n\n";
    std::vector<std::string> lines;
    for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i) {
        asIScriptFunction* function = engine->GetGlobalFunctionByIndex(i);
        if (function && InGraphics(function->GetNamespace()))
            lines.emplace_back(function->GetDeclaration(true, false, true));
    }
    text += Sorted(lines);
    std::vector<asITypeInfo*> types;
    for (asUINT i = 0; i < engine->GetObjectTypeCount(); ++i)
        if (asITypeInfo* type = engine->GetObjectTypeByIndex(i); type && InGraphics(type->GetNamespace()))
            types.push_back(type);
    // One side is made a std::string so that the names are compared; two plain char pointers would
    // compare by address.
    std::sort(types.begin(), types.end(),
              [](asITypeInfo* a, asITypeInfo* b) { return std::string(a->GetName()) < b->GetName(); });
    text += "\n## Types and their methods\n";
    for (asITypeInfo* type : types) {
        text += std::string("\n### ") + type->GetName() + "\n\n";
        lines.clear();
        for (asUINT p = 0; p < type->GetPropertyCount(); ++p)
            lines.emplace_back(type->GetPropertyDeclaration(p, false));
        // The object's name is left out of each declaration because the heading above already
        // gives it; parameter names are kept.
        for (asUINT m = 0; m < type->GetMethodCount(); ++m)
            lines.emplace_back(type->GetMethodByIndex(m)->GetDeclaration(false, false, true));
        text += lines.empty() ? std::string("(a value passed to the methods above; nothing of its own)\n") : Sorted(lines);
    }
    text += "\n## Enumerations\n\n";
    lines.clear();
    for (asUINT i = 0; i < engine->GetEnumCount(); ++i) {
        asITypeInfo* type = engine->GetEnumByIndex(i);
        if (!type || !InGraphics(type->GetNamespace()))
            continue;
        std::string line = std::string(type->GetName()) + ":";
        // Values stay in the engine's order, and their numbers are part of the line, so a
        // renumbered constant also shows as a difference. The first value follows a space and
        // later ones a comma, as in "BlendMode: kDrawOpOver = 2, ...".
        for (asUINT v = 0; v < type->GetEnumValueCount(); ++v) {
            int value = 0;
            const char* name = type->GetEnumValueByIndex(v, &value);
            line += std::string(v ? ", " : " ") + name + " = " + std::to_string(value);
        }
        lines.push_back(line);
    }
    return text + Sorted(lines);
}

TEST(ScriptGraphicsReference, TheDocumentedListIsWhatTheEngineRegisters)
{
    AngelScriptEngine::CASEngine host;
    ASSERT_TRUE(host.Setup());
    ASSERT_TRUE(host.ImportNamespace(kNamespace));
    const std::string generated = ListGraphicsInterface(host.GetEngine());
    // Each part of the interface is there: a function, a type's method, an enumeration.
    for (const char* expected : {"Context@ GetCurrentContext()", "void FillPath()", "BlendMode: kDrawOpOver"})
        EXPECT_NE(generated.find(expected), std::string::npos) << expected;
    if (const char* update = std::getenv("CORVEL_UPDATE_DOCS"); update && std::string(update) == "1") {
        // The temporary stream closes at the end of this statement, so the file is written out
        // before the skip below leaves the test without comparing.
        std::ofstream(CORVEL_SCRIPT_GRAPHICS_REFERENCE) << generated;
        GTEST_SKIP() << "wrote " << CORVEL_SCRIPT_GRAPHICS_REFERENCE;
    }
    // A file that cannot be opened reads as empty text, which never equals the generated list with
    // its fixed heading, so the comparison fails.
    std::ifstream file(CORVEL_SCRIPT_GRAPHICS_REFERENCE);
    std::stringstream documented;
    documented << file.rdbuf();
    EXPECT_EQ(documented.str(), generated) << "docs/skin-script-graphics.md differs from the engine's interface; "
                                              "run the test with CORVEL_UPDATE_DOCS=1 to write it again";
}

} // namespace ScriptGraphicsReference
