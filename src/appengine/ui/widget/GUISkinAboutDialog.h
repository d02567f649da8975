#pragma once

// The About window of a plug-in: a tool window whose whole content is a skin its opener chooses.
// The skin reads the product's description as the defines SOFTWARE_NAME, SOFTWARE_VERSION,
// SOFTWARE_COPYRIGHT and SOFTWARE_COMMENT (and whatever defines the opener adds), and closes the
// window with its "CloseWindow" action; Escape closes it too. The window follows the skin's size.
// The opener shows it modal (ShowModal) and hears when it closed.

#include "appengine/ui/widget/GUISkinWidget.h"
#include "datamodel/descriptors/ProductInfo.h"
#include "gui/windows/Window.h"

#include <string>

namespace Corvel::AppEngine {

class CGUISkinAboutDialog : public GUI::CWindow, public GUI::CWidgetEventsTarget {
public:
    // The skin is loaded from skinPath at scale (pixels per skin unit) when the window is created;
    // its load messages go to log, which must outlive the dialog.
    CGUISkinAboutDialog(const char* skinPath, double scale, Core::IMessageLog& log);
    ~CGUISkinAboutDialog() override;
    CGUISkinAboutDialog(const CGUISkinAboutDialog&) = delete;
    CGUISkinAboutDialog& operator=(const CGUISkinAboutDialog&) = delete;

    // Before the window is created: what the SOFTWARE_ defines say (empty texts until set).
    void SetProductInfo(const DataModel::Objects::IConstProductInfo& product);
    // Before the window is created: a define of the skin.
    void AddDefine(const char* name, const char* value);

    CGUISkinWidget& GetSkinWidget() { return m_skinWidget; }
    const DataModel::Objects::CProductInfo& GetProductInfo() const { return m_product; }

    // Created false (and the window left empty) when the skin does not load.
    bool CreateNativeWindow(GUI::WindowHandle owner) override { return CreateToolFrameWindow(owner); }
    GUI::IWidgetEventsTarget& GetEventsTarget() override { return *this; }
    bool OnCreate(const GUI::IWindowCreateEvent& event) override;

private:
    bool LoadSkin();
    void OnSkinSizeChanged();

    std::string m_skinPath;
    double m_scale;
    DataModel::Objects::CProductInfo m_product;
    Core::TCommand<CGUISkinAboutDialog> m_sizeFollower{this, &CGUISkinAboutDialog::OnSkinSizeChanged};
    CGUISkinWidget m_skinWidget;
};

} // namespace Corvel::AppEngine
