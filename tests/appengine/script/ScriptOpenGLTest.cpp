// The OpenGL interface of skin scripts without a display: what it registers against the system's
// GL header, the checks made before GL is called (a current context, long enough arrays), and the
// generic-only library, which gets the names but no function.

#include "appengine/script/ScriptModelTypes.h"
#include "appengine/script/ScriptOpenGL.h"
#include "scripting/engine/ASEngine.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace ScriptOpenGLTest {

using namespace Corvel;
using AngelScript::asUINT;

// The macros and function prototypes of the system's GL/gl.h and the GL headers it includes.
struct CGLHeader {
    std::map<std::string, std::uint64_t> values;
    std::set<std::string> functions;

    CGLHeader() { Read("/usr/include/GL/gl.h", 0); }

private:
    void Read(const std::string& path, int depth)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        const std::string content = text.str();
        static const std::regex kDefine(R"(#define\s+(GL_\w+)\s+(0x[0-9A-Fa-f]+|[0-9]+)\b)");
        static const std::regex kPrototype(R"(GLAPI\s[^;(]*\b(gl[A-Z]\w*)\s*\()");
        static const std::regex kInclude(R"(#include\s+<GL/(\w+\.h)>)");
        for (std::sregex_iterator it(content.begin(), content.end(), kDefine), end; it != end; ++it)
            values.emplace((*it)[1], std::stoull((*it)[2], nullptr, 0));
        for (std::sregex_iterator it(content.begin(), content.end(), kPrototype), end; it != end; ++it)
            functions.insert((*it)[1]);
        for (std::sregex_iterator it(content.begin(), content.end(), kInclude), end; it != end; ++it)
            if (depth < 2)
                Read("/usr/include/GL/" + std::string((*it)[1]), depth + 1);
    }
};

// The engine host registers functions of its own (print, the math functions ...).
bool IsGLFunction(const AngelScript::asIScriptFunction* function)
{
    return std::strncmp(function->GetName(), "gl", 2) == 0;
}

asUINT CountGLFunctions(AngelScript::asIScriptEngine* engine)
{
    asUINT count = 0;
    for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i)
        count += IsGLFunction(engine->GetGlobalFunctionByIndex(i)) ? 1 : 0;
    return count;
}

class ScriptOpenGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        ASSERT_TRUE(host.ImportNamespace("OpenGL"));
    }
    void TearDown() override { host.Shutdown(); }

    // The warnings of the log, one per line.
    std::string Warnings() const
    {
        std::string text;
        for (const auto& message : log.GetMessages())
            if (message.type == Core::IMessageLog::kWarning)
                text += std::string(message.text.GetString()) + "\n";
        return text;
    }

    CoreUtilities::CMemMessageLog log;
    AngelScriptEngine::CASEngine host;
};

TEST_F(ScriptOpenGL, EveryNameAndValueIsTheSystemHeaders)
{
    const CGLHeader header;
    ASSERT_GT(header.values.size(), 1000u) << "the system's GL/gl.h (libgl-dev) was not read";
    AngelScript::asIScriptEngine* engine = host.GetEngine();
    ASSERT_EQ(engine->GetGlobalPropertyCount(), 572u);
    for (asUINT i = 0; i < engine->GetGlobalPropertyCount(); ++i) {
        const char* name = nullptr;
        const char* nameSpace = nullptr;
        bool isConst = false;
        void* address = nullptr;
        engine->GetGlobalPropertyByIndex(i, &name, &nameSpace, nullptr, &isConst, nullptr, &address);
        EXPECT_STREQ(nameSpace, "") << name;
        EXPECT_TRUE(isConst) << name;
        const auto found = header.values.find(name);
        ASSERT_NE(found, header.values.end()) << name;
        EXPECT_EQ(*static_cast<const std::uint32_t*>(address), found->second) << name;
    }
    EXPECT_EQ(CountGLFunctions(engine), 187u);
    for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i) {
        const AngelScript::asIScriptFunction* function = engine->GetGlobalFunctionByIndex(i);
        if (IsGLFunction(function)) {
            EXPECT_EQ(header.functions.count(function->GetName()), 1u) << function->GetDeclaration();
        }
    }
    // The declarations keep the header's form, and the typedefs stand for the 1.1 types.
    EXPECT_NE(engine->GetGlobalFunctionByDecl("void glAccum (GLenum op, GLfloat value) "), nullptr);
    EXPECT_NE(engine->GetGlobalFunctionByDecl("GLboolean glIsEnabled(uint cap)"), nullptr);
    EXPECT_NE(engine->GetGlobalFunctionByDecl("void glMaterialfv(uint, uint, const array<float>&)"), nullptr);
}

TEST_F(ScriptOpenGL, ScriptsCompileAgainstTheOneOneInterfaceOnly)
{
    struct CCase {
        const char* code;
        bool compiles;
    } cases[] = {
        {"glBegin(GL_TRIANGLES); glColor3f(1, 0, 0); glVertex3f(0, 0, 0); glEnd();", true},
        {"glPushAttrib(GL_ALL_ATTRIB_BITS); glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS); glPopAttrib();", true},
        {"GLbitfield b = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT; glClear(b);", true},
        {"array<float> v(3); glVertex3fv(v);", false},
        {"array<float> m(16); glGetFloatv(GL_MODELVIEW_MATRIX, m);", false},
        {"wglMakeCurrent(0, 0);", false},
    };
    for (const CCase& c : cases) {
        std::unique_ptr<AngelScriptEngine::IASScript> script(host.CompileFunction(c.code, &log));
        EXPECT_EQ(script != nullptr, c.compiles) << c.code << "\n" << TestSupport::AllMessages(log);
    }
    int value = 0;
    ASSERT_TRUE(host.Evaluate("return int(GL_T4F_C4F_N3F_V4F + GL_VERSION_1_1);", &value, AngelScript::asTYPEID_INT32));
    EXPECT_EQ(value, 0x2A2D + 1);
}

// Without a current context no call reaches GL, and the log says so once per engine.
TEST_F(ScriptOpenGL, CallsWithoutAContextDoNothingAndAreLoggedOnce)
{
    for (int run = 0; run < 2; ++run) {
        int error = -1;
        ASSERT_TRUE(host.Evaluate("glBegin(GL_TRIANGLES); glVertex3f(0, 0, 0); glEnd(); return int(glGetError() + glGenLists(2));",
                                  &error, AngelScript::asTYPEID_INT32))
            << TestSupport::AllMessages(log);
        EXPECT_EQ(error, 0);
    }
    const std::string warnings = Warnings();
    EXPECT_NE(warnings.find("OpenGL calls without a current OpenGL context do nothing"), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find('\n'), warnings.size() - 1) << warnings;
}

// The array calls never hand GL fewer values than it reads for the pname: a short array raises a
// script exception and GL is not called.
TEST_F(ScriptOpenGL, ArraysShorterThanThePnameReadsAreRefused)
{
    struct CCase {
        const char* call;
        int size;
        bool accepted;
    } cases[] = {
        {"glLightfv(GL_LIGHT0, GL_POSITION, v)", 4, true},
        {"glLightfv(GL_LIGHT0, GL_POSITION, v)", 3, false},
        {"glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, v)", 3, true},
        {"glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, v)", 2, false},
        {"glLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, v)", 1, true},
        {"glLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, v)", 0, false},
        {"glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, v)", 3, false},
        {"glMaterialfv(GL_FRONT, GL_SHININESS, v)", 1, true},
        {"glMaterialiv(GL_FRONT, GL_COLOR_INDEXES, i)", 3, true},
        {"glMaterialiv(GL_FRONT, GL_COLOR_INDEXES, i)", 2, false},
        {"glLightiv(GL_LIGHT1, GL_DIFFUSE, i)", 2, false},
        {"glLightiv(GL_LIGHT1, 0x1234, i)", 1, false}, // unknown to 1.1: as many as any pname reads
        {"glLightiv(GL_LIGHT1, 0x1234, i)", 4, true},
    };
    for (const CCase& c : cases) {
        const std::string size = std::to_string(c.size);
        const std::string code = "array<float> v(" + size + "); array<int> i(" + size + "); " + c.call + ";";
        log.Clear();
        EXPECT_EQ(host.Execute(code.c_str(), &log), c.accepted) << code << "\n" << TestSupport::AllMessages(log);
        if (!c.accepted) {
            EXPECT_NE(TestSupport::AllMessages(log).find("Array too short for the parameter"), std::string::npos) << code;
        }
    }
}

// A script can set no array pointer: GL would read client memory wherever the state points, or
// past any array at the script's index. The calls that read it or set it up are refused before GL.
TEST_F(ScriptOpenGL, CallsThatReadClientMemoryRaiseAScriptException)
{
    for (const char* call : {"glEnableClientState(GL_VERTEX_ARRAY)", "glArrayElement(100000000)",
                             "glDrawArrays(GL_POINTS, 0, 1000000)", "glPixelStorei(GL_UNPACK_SKIP_ROWS, 100000)",
                             "glPixelStoref(GL_PACK_ROW_LENGTH, 1e6)"}) {
        log.Clear();
        const std::string code = std::string("glBegin(GL_POINTS); ") + call + "; glEnd();";
        EXPECT_FALSE(host.Execute(code.c_str(), &log)) << call;
        const std::string name(call, std::strchr(call, '('));
        EXPECT_NE(TestSupport::AllMessages(log).find(name + ": client-side arrays and pixel storage are not open to scripts"),
                  std::string::npos)
            << TestSupport::AllMessages(log);
    }
    // Turning the states off stays allowed.
    EXPECT_TRUE(host.Execute("glDisableClientState(GL_VERTEX_ARRAY); glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS); glPopClientAttrib();", &log))
        << TestSupport::AllMessages(log);
}

TEST_F(ScriptOpenGL, ASecondRequestRegistersNothing)
{
    const asUINT properties = host.GetEngine()->GetGlobalPropertyCount();
    EXPECT_TRUE(host.ImportNamespace("OpenGL"));
    EXPECT_EQ(host.GetEngine()->GetGlobalPropertyCount(), properties);
}

// A library that calls generically only gets the typedefs and the constants.
TEST(ScriptOpenGLGeneric, OnlyNamesAndNoFunctions)
{
    AppEngine::SetGenericScriptCallsForced(true);
    CoreUtilities::CMemMessageLog log;
    AngelScriptEngine::CASEngine host;
    ASSERT_TRUE(host.Setup(&log));
    ASSERT_TRUE(host.ImportNamespace("OpenGL"));
    AppEngine::SetGenericScriptCallsForced(false);
    EXPECT_EQ(host.GetEngine()->GetGlobalPropertyCount(), 572u);
    EXPECT_EQ(CountGLFunctions(host.GetEngine()), 0u);
    int value = 0;
    ASSERT_TRUE(host.Evaluate("GLclampd d = 0.5; GLubyte b = 255; return int(GL_TRIANGLES) + b;", &value,
                              AngelScript::asTYPEID_INT32));
    EXPECT_EQ(value, 4 + 255);
    std::unique_ptr<AngelScriptEngine::IASScript> call(host.CompileFunction("glEnd();", &log));
    EXPECT_EQ(call, nullptr);
    host.Shutdown();
}

} // namespace ScriptOpenGLTest
