/*
 * Checks that a tab widget gives a page its window only when the page is first selected, shows it
 * only while selected, and deletes just the pages it owns. Clicks are aimed by measuring the
 * titles with the theme's font and repeating the strip's layout. Pages count their own deletion,
 * and their window handles tell whether they were ever shown.
 */
#include "gui/controls/ControlKit.h"
#include "gui/ControlKitSupport.h"
#include "gui/controls/ControlTheme.h"
#include "gui/controls/TabWidget.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
using Widgets::CTabWidget;

namespace {

// Adds one to the caller's counter on deletion. The counter may be null; otherwise it must still
// exist when the page is deleted.
class CPage : public CWidget {
public:
    explicit CPage(int* deleted = nullptr) : m_deleted(deleted) { SetSize(C2DSize(100, 50)); }
    ~CPage() override
    {
        if (m_deleted != nullptr)
            ++*m_deleted;
    }

private:
    int* m_deleted;
};

// The middle of tab i of the titles, in the tab widget's coordinates (the strip's own layout).
C2DPoint TabCentre(const std::vector<const char*>& titles, int index)
{
    // Nothing is drawn on this surface; cairo needs a context to measure text, and one pixel is
    // enough.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* context = cairo_create(surface);
    ControlTheme::SelectFont(context, nullptr);
    double x = 2;
    // Each tab is its title's width, rounded up, plus 24, and the first starts at 2. For titles
    // 40.3 and 70 wide, the second tab starts at 2 + 41 + 24 = 67, is 94 wide and has its centre
    // at 114. If the widget's layout changes, this must follow or clicks hit the wrong tab.
    for (int i = 0; i < index; ++i)
        x += std::ceil(ControlTheme::MeasureText(context, titles[static_cast<std::size_t>(i)])) + 24;
    const double width = std::ceil(ControlTheme::MeasureText(context, titles[static_cast<std::size_t>(index)])) + 24;
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    return C2DPoint(static_cast<int>(x + width / 2), ControlTheme::kTabHeight / 2);
}

struct CTabFixture {
    CTabFixture()
    {
        tabs.SetPosition(C2DPoint(10, 10));
        tabs.SetSize(C2DSize(280, 150));
        EXPECT_TRUE(tabs.CreateInWidget(*window.host));
        for (int i = 0; i < 3; ++i) {
            pages[i] = new CPage(&deleted);
            pages[i]->SetPosition(C2DPoint(10, 40));
            // The third page is added as not owned, so the test has to delete it itself.
            tabs.AddTab(pages[i], titles[static_cast<std::size_t>(i)], i != 2);
        }
        W::ProcessMessages();
    }
    void ClickTab(int index)
    {
        const C2DPoint at = TabCentre(titles, index);
        // TabCentre counts from the widget's corner, which lies at (10, 10) in the window.
        window.Click(10 + at.x, 10 + at.y);
    }
    // A page that was never selected has no window, so the handle is tested first.
    bool Shown(int index) const { return pages[index]->GetHandle() != nullptr && W::IsWindowVisible(pages[index]->GetHandle()); }

    CControlWindow window;
    CTabWidget tabs;
    std::vector<const char*> titles{"General", "Control Input", "Control Output"};
    // Plain pointers: those to the two owned pages dangle once the widget has removed its tabs.
    CPage* pages[3] = {};
    int deleted = 0;
};

} // namespace

TEST(TabWidgetControl, PagesAreCreatedWhenFirstSelectedAndShownOnlyWhileSelected)
{
    CTabFixture f;
    // The first tab is selected without any call to SelectTab.
    EXPECT_EQ(f.tabs.GetSelectedIndex(), 0);
    EXPECT_TRUE(f.Shown(0));
    EXPECT_EQ(f.pages[1]->GetHandle(), nullptr);
    EXPECT_EQ(f.pages[2]->GetHandle(), nullptr);

    f.ClickTab(1);
    EXPECT_EQ(f.tabs.GetSelectedIndex(), 1);
    EXPECT_FALSE(f.Shown(0));
    EXPECT_TRUE(f.Shown(1));
    EXPECT_EQ(f.pages[1]->GetHandle() != nullptr && W::GetParent(f.pages[1]->GetHandle()) == f.tabs.GetHandle(), true);

    // Arrow keys move the selection as clicks do; selecting the selected tab hides nothing.
    CControlWindow::Key(M::kKeyDown, Platform::VirtualKeys::kRight);
    EXPECT_EQ(f.tabs.GetSelectedIndex(), 2);
    EXPECT_TRUE(f.Shown(2));
    EXPECT_FALSE(f.Shown(1));
    f.tabs.SelectTab(2);
    W::ProcessMessages();
    EXPECT_TRUE(f.Shown(2));
    f.tabs.SelectTab(0);
    W::ProcessMessages();
    EXPECT_TRUE(f.Shown(0));
    EXPECT_FALSE(f.Shown(2));
    f.tabs.SelectTab(7); // out of range: nothing changes
    W::ProcessMessages();
    EXPECT_EQ(f.tabs.GetSelectedIndex(), 0);
    EXPECT_TRUE(f.Shown(0));

    // Only the pages added as owned are deleted.
    CPage* notOwned = f.pages[2];
    f.tabs.RemoveAllTabs();
    EXPECT_EQ(f.deleted, 2);
    EXPECT_EQ(f.tabs.GetTabCount(), 0);
    // This raises the counter to 3, so the check for 2 has to come before it.
    delete notOwned;
}

TEST(TabWidgetControl, SelectionAndTabsWaitForTheWindow)
{
    CControlWindow window;
    CTabWidget tabs;
    tabs.SetPosition(C2DPoint(10, 10));
    tabs.SetSize(C2DSize(280, 150));
    auto* first = new CPage;
    auto* second = new CPage;
    tabs.AddTab(first, "One", true);
    tabs.AddTab(second, "Two", true);
    // There is no window yet, so the choice is only remembered; creating the widget then applies
    // it.
    tabs.SelectTab(1);
    EXPECT_EQ(first->GetHandle(), nullptr);
    ASSERT_TRUE(tabs.CreateInWidget(*window.host));
    W::ProcessMessages();
    // Asks the control's window itself, to see that both tabs added earlier were passed on to it.
    EXPECT_EQ(W::SendMessage(tabs.GetHandle(), Controls::Messages::kTabGetItemCount, 0, 0), 2);
    EXPECT_EQ(tabs.GetSelectedIndex(), 1);
    EXPECT_NE(second->GetHandle(), nullptr);
    // Creating the widget must not select the first tab on the way, as that would have given this
    // page a window.
    EXPECT_EQ(first->GetHandle(), nullptr);
}
