/*
 * Builds one cursor from pixel frames and one from a system identifier, then turns both into X
 * cursors on the fixture's display. The file cursor is defined on the root window and released
 * while that display is still open.
 */
#include "graphics/Cursors.h"

#include "support/XDisplayFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Corvel::Graphics;

namespace {

class CursorsOnX11 : public CorvelTest::CXDisplayTest {};

} // namespace

TEST_F(CursorsOnX11, FileAndSystemCursorsBecomeXCursors)
{
    Corvel::Platform::CCursorFrame frame;
    frame.width = 3;
    frame.height = 2;
    frame.hotX = 1;
    frame.pixels.assign(6, 0xFF102030u);
    std::vector<Corvel::Platform::CCursorFrame> frames{frame, frame};
    frames[1].delayMilliseconds = 100;
    CCursor file(Corvel::Platform::CreateNativeCursor(frames));
    ASSERT_NE(file.GetHandle(), nullptr);
    const unsigned long made = Corvel::Platform::GetX11Cursor(file.GetHandle(), m_display);
    EXPECT_NE(made, 0ul);
    EXPECT_EQ(Corvel::Platform::GetX11Cursor(file.GetHandle(), m_display), made) << "made once";
    std::unique_ptr<ICursor> hand(CreateSystemCursor(Corvel::Platform::kCursorHand));
    const unsigned long system = Corvel::Platform::GetX11Cursor(hand->GetHandle(), m_display);
    EXPECT_NE(system, 0ul);
    XDefineCursor(m_display, DefaultRootWindow(m_display), made);
    // Xlib only queues the request above; XSync sends it and waits, so an error about the cursor
    // surfaces here.
    XSync(m_display, False);
    // The file cursor is freed with its last share, before the display goes.
    file.Attach(nullptr);
    XSync(m_display, False);
}
