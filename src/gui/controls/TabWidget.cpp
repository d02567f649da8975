/*
 * Joins a native tab strip with the page widgets shown under its tabs. While the window exists the
 * strip holds the real selection and m_selected is a copy read back from it; before that,
 * m_selected is the choice that creation will apply. Selection by code goes through SelectTab,
 * which swaps the pages itself, while a user's choice arrives as two reflected notifications, the
 * first hiding the old page and the second showing the new one. Both ways end in ShowSelectedPage.
 */
#include "gui/controls/TabWidget.h"

#include "gui/controls/ControlKit.h"

namespace Corvel::GUI::Widgets {

namespace {
namespace Ctl = Controls::Messages;
constexpr unsigned kReflectedNotify = Ctl::kReflectBase + Ctl::kNotify;
} // namespace

CTabWidget::CTabWidget() { SetSize(C2DSize(200, 200)); }

CTabWidget::~CTabWidget() { RemoveAllTabs(); }

void CTabWidget::AddTab(ICreatableWidget* page, const char* title, bool pageOwned, const Graphics::IBitmap*)
{
    const Controls::CTabItem item{title, -1};
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kTabInsertItem, static_cast<Platform::MessageParam>(m_tabCount),
                             reinterpret_cast<Platform::MessageLParam>(&item));
    // The page must be in the list before ShowSelectedPage looks it up. m_tabCount is still the
    // new tab's index here and is raised last.
    m_pages.push_back({page, pageOwned, title != nullptr ? title : ""});
    if (m_window != nullptr)
        m_selected = static_cast<int>(Windows::SendMessage(m_window, Ctl::kTabGetCurrentSelection, 0, 0));
    if (m_tabCount != m_selected) {
        if (page != nullptr)
            page->Show(false);
    } else {
        ShowSelectedPage();
    }
    ++m_tabCount;
}

void CTabWidget::RemoveAllTabs()
{
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kTabDeleteAllItems, 0, 0);
    m_tabCount = 0;
    std::vector<CPage> pages;
    // The member list is empty before the first delete, so PageAt finds nothing if a page's
    // destructor reaches back.
    pages.swap(m_pages);
    for (const CPage& entry : pages)
        if (entry.owned)
            delete entry.page;
}

ICreatableWidget* CTabWidget::PageAt(int index) const
{
    return index >= 0 && index < static_cast<int>(m_pages.size()) ? m_pages[static_cast<std::size_t>(index)].page : nullptr;
}

void CTabWidget::SelectTab(int index)
{
    m_selected = index;
    if (m_window == nullptr)
        return;
    // The strip answers -1 to an index it refuses: with 3 tabs, 7 hides nothing, and
    // ShowSelectedPage reads the unchanged selection back into m_selected.
    const auto previous = static_cast<int>(Windows::SendMessage(m_window, Ctl::kTabSetCurrentSelection, static_cast<Platform::MessageParam>(index), 0));
    // Selecting the tab already selected hides nothing.
    if (previous != -1 && previous != index)
        if (ICreatableWidget* page = PageAt(previous))
            page->Show(false);
    ShowSelectedPage();
}

int CTabWidget::GetSelectedIndex()
{
    if (m_window != nullptr)
        m_selected = static_cast<int>(Windows::SendMessage(m_window, Ctl::kTabGetCurrentSelection, 0, 0));
    return m_selected;
}

void CTabWidget::ShowSelectedPage()
{
    ICreatableWidget* page = PageAt(GetSelectedIndex());
    if (page == nullptr)
        return;
    if (page->GetHandle() == nullptr)
        page->CreateInWidget(*this);
    page->Show(true);
}

bool CTabWidget::CreateInWidgetImpl(IWidget& parent)
{
    if (!Controls::CreateNativeControl(*this, 0, Controls::kTabClass, nullptr, Windows::Styles::kChild | Windows::Styles::kTabStop, &parent))
        return false;
    Windows::SendMessage(m_window, Ctl::kSetFont, 0, 0);
    // Tabs added before the window exists join the strip now.
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        const Controls::CTabItem item{m_pages[i].title.c_str(), -1};
        Windows::SendMessage(m_window, Ctl::kTabInsertItem, i, reinterpret_cast<Platform::MessageLParam>(&item));
    }
    // The first insertion selected tab 0. If nothing was chosen earlier, m_selected is -1, the
    // strip refuses it and page 0 is shown.
    SelectTab(m_selected);
    return m_window != nullptr;
}

void CTabWidget::OnNativeEvent(const INativeEvent& event)
{
    if (event.GetMessage() == kReflectedNotify) {
        const auto* header = reinterpret_cast<const CNotifyHeader*>(event.GetLParam());
        if (header != nullptr && header->code == Controls::Notifications::kTabSelectionChanging) {
            // The strip has not switched yet, so this is the page being left. The result 0 lets
            // the change go on.
            if (ICreatableWidget* page = PageAt(GetSelectedIndex()))
                page->Show(false);
            event.SetResult(0);
            return;
        }
        if (header != nullptr && header->code == Controls::Notifications::kTabSelectionChange) {
            ShowSelectedPage();
            event.SetResult(0);
            return;
        }
    }
    CWidget::OnNativeEvent(event);
}

} // namespace Corvel::GUI::Widgets
