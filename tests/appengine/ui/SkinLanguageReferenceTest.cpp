// The skin authors' reference names every element a skin can use, so that it stays true when a
// handler is added: each registered element must have a heading or a table row of its own.

#include "appengine/parser/SkinParser.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/diagnostics/MessageLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace SkinLanguageReference {

using namespace Corvel;

std::string ReadReference()
{
    std::ifstream file(CORVEL_SKIN_REFERENCE);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// An element counts as described when the reference writes its name as code: `NAME`.
bool Describes(const std::string& reference, const std::string& element)
{
    return reference.find("`" + element + "`") != std::string::npos;
}

TEST(SkinLanguageReference, DescribesEveryElementTheHandlersRegister)
{
    const std::string reference = ReadReference();
    ASSERT_FALSE(reference.empty()) << "cannot read " << CORVEL_SKIN_REFERENCE;
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    AppEngine::CSkinParser parser(&log);
    AppEngine::CSkinUIElementsHandler handler(log, parser, widget);
    const std::vector<std::string> names = parser.GetHandledElementNames();
    // The preprocessor's, the model's and the user interface's elements are all there.
    for (const char* expected : {"INCLUDE", "PARAM", "ACTION", "ROW", "IMAGE_PARAM_KNOB"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    std::string missing;
    for (const std::string& name : names)
        if (!Describes(reference, name))
            missing += " " + name;
    EXPECT_TRUE(missing.empty()) << "docs/skin-language.md does not describe:" << missing;
}

} // namespace SkinLanguageReference
