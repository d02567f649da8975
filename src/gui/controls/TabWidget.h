#pragma once

// A tab strip of the control kit with one page per tab: a page is created inside the tab widget
// the first time its tab is selected, and then shown while its tab is selected and hidden
// otherwise. The selection, and tabs added before the window exists, are kept and applied at
// creation.

#include "graphics/Bitmap.h"
#include "gui/widgets/NativeWidget.h"

#include <string>
#include <vector>

namespace Corvel::GUI::Widgets {

class CTabWidget : public CWidget {
public:
    CTabWidget();
    ~CTabWidget() override;

    // Appends a tab; image is not drawn (the strip shows titles only).
    void AddTab(ICreatableWidget* page, const char* title, bool pageOwned, const Graphics::IBitmap* image = nullptr);
    // Deletes the owned pages; the selected index is kept.
    void RemoveAllTabs();
    void SelectTab(int index);
    int GetSelectedIndex();
    int GetTabCount() const { return m_tabCount; }

    bool CreateInWidgetImpl(IWidget& parent) override;
    void OnNativeEvent(const INativeEvent& event) override;

private:
    struct CPage {
        ICreatableWidget* page;
        bool owned;
        std::string title;
    };

    void ShowSelectedPage();
    ICreatableWidget* PageAt(int index) const;

    int m_tabCount = 0;
    std::vector<CPage> m_pages;
    int m_selected = -1;
};

} // namespace Corvel::GUI::Widgets
