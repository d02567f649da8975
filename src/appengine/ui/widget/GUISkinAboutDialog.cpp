#include "appengine/ui/widget/GUISkinAboutDialog.h"

namespace Corvel::AppEngine {

CGUISkinAboutDialog::CGUISkinAboutDialog(const char* skinPath, double scale, Core::IMessageLog& log)
    : m_skinPath(Core::OrEmpty(skinPath)), m_scale(scale), m_skinWidget(log)
{
    SetNextTarget(&CWindow::GetEventsTarget());
    m_skinWidget.GetSizeChangedEventProvider().AddListener(&m_sizeFollower);
    // The window goes after the message that runs the action: the skin's own action handling is
    // on the stack then, and must not see its window go under it. Pending commands of the window
    // are dropped when it goes, so this never outlives it.
    m_skinWidget.AddWindowAction("CloseWindow", [this] {
        GetThreadInvoker().InvokeAsync(new Core::TCommand<CGUISkinAboutDialog>(this, &CGUISkinAboutDialog::Destroy), true);
    });
}

CGUISkinAboutDialog::~CGUISkinAboutDialog()
{
    m_skinWidget.GetSizeChangedEventProvider().RemoveListener(&m_sizeFollower);
    Destroy();
}

void CGUISkinAboutDialog::SetProductInfo(const DataModel::Objects::IConstProductInfo& product)
{
    m_product.CopyFrom(DataModel::Objects::CProductInfo(product));
}

void CGUISkinAboutDialog::AddDefine(const char* name, const char* value) { m_skinWidget.SetDefine(name, value); }

bool CGUISkinAboutDialog::OnCreate(const GUI::IWindowCreateEvent& event)
{
    SetCloseOnEscape(true);
    CWidgetEventsTarget::OnCreate(event);
    SetTitle((std::string("About ") + Core::OrEmpty(m_product.GetName())).c_str());
    GUI::IWidget* client = GetWidget();
    if (client == nullptr)
        return false;
    return LoadSkin() && m_skinWidget.CreateInWidget(*client);
}

bool CGUISkinAboutDialog::LoadSkin()
{
    m_skinWidget.UnloadSkin();
    const std::pair<const char*, const char*> defines[] = {
        {"SOFTWARE_NAME", m_product.GetName()},
        {"SOFTWARE_VERSION", m_product.GetVersion()},
        {"SOFTWARE_COPYRIGHT", m_product.GetCopyright()},
        {"SOFTWARE_COMMENT", m_product.GetComment()},
    };
    for (const auto& [name, value] : defines)
        m_skinWidget.SetDefine(name, Core::OrEmpty(value));
    return m_skinWidget.LoadSkin(m_skinPath.c_str(), m_scale);
}

void CGUISkinAboutDialog::OnSkinSizeChanged()
{
    if (GUI::IWidget* client = GetWidget())
        client->SetSize(m_skinWidget.GetSize());
}

} // namespace Corvel::AppEngine
