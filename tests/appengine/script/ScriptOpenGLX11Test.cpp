// OpenGL calls of skin scripts with a context current, on a private Xvfb with Mesa's software
// renderer: they reach GL with the script's values. Skipped with the reason without Xvfb or GLX.

#include "appengine/script/ScriptOpenGL.h"
#include "gui/WindowTestSupport.h"
#include "gui/opengl/GLX11TestSupport.h"
#include "platform/windowing/X11GLView.h"
#include "scripting/engine/ASEngine.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

namespace ScriptOpenGLX11Test {

using namespace Corvel;

class ScriptOpenGLX11 : public CorvelTest::CGLX11HostTest {};

TEST_F(ScriptOpenGLX11, CallsReachTheCurrentContextWithTheScriptsValues)
{
    const Platform::WindowHandle top = CorvelTest::NewTopLevelWindow(40, 40);
    ASSERT_TRUE(m_host->Attach(top));
    Platform::CX11GLView view;
    if (!view.Create(*m_x, m_host->GetXWindow(top), 0, 0, 40, 40, false) || !view.MakeCurrent()) {
        m_host->Detach(top);
        GUI::Windows::DestroyWindow(top);
        GTEST_SKIP() << "OpenGL tests skipped: no GLX context (Mesa's software renderer is missing)";
    }
    CoreUtilities::CMemMessageLog log;
    AngelScriptEngine::CASEngine host;
    ASSERT_TRUE(host.Setup(&log));
    ASSERT_TRUE(host.ImportNamespace("OpenGL"));
    int error = -1;
    EXPECT_TRUE(host.Evaluate("array<float> p = {1, 2, 3, 0}; glLightfv(GL_LIGHT1, GL_POSITION, p);"
                              "array<float> s = {0.5f}; glMaterialfv(GL_FRONT, GL_SHININESS, s);"
                              "glEnable(GL_LIGHT1); return int(glGetError());",
                              &error, AngelScript::asTYPEID_INT32))
        << TestSupport::AllMessages(log);
    EXPECT_EQ(error, GL_NO_ERROR);
    // GL keeps the position in eye coordinates: with the identity model-view, the values given.
    GLfloat position[4] = {};
    glGetLightfv(GL_LIGHT1, GL_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 1.0f);
    EXPECT_FLOAT_EQ(position[1], 2.0f);
    EXPECT_FLOAT_EQ(position[2], 3.0f);
    EXPECT_FLOAT_EQ(position[3], 0.0f);
    GLfloat shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_FLOAT_EQ(shininess, 0.5f);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
    EXPECT_EQ(TestSupport::AllMessages(log).find("context"), std::string::npos) << TestSupport::AllMessages(log);
    // What crashed inside the driver: an element of a vertex array nobody gave.
    EXPECT_FALSE(host.Execute("glEnableClientState(GL_VERTEX_ARRAY); glBegin(GL_POINTS); glArrayElement(100000000); glEnd();", &log));
    EXPECT_NE(TestSupport::AllMessages(log).find("glEnableClientState: client-side arrays"), std::string::npos)
        << TestSupport::AllMessages(log);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    host.Shutdown();

    view.DoneCurrent();
    view.Destroy();
    m_host->Detach(top);
    GUI::Windows::DestroyWindow(top);
}

} // namespace ScriptOpenGLX11Test
