#include "audio/plugin/gui/AudioPluginSkinGUI.h"

#include "appengine/ui/widget/GUISkinAboutDialog.h"
#include "audio/plugin/gui/menus/PluginMenus.h"
#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "core/desktop/Desktop.h"
#include "core/files/FileSystem.h"

#include <string>

namespace Corvel::Audio::Plugin {

namespace {

class CRunAboutHook : public Core::ICommand {
public:
    CRunAboutHook(const std::function<void(AppEngine::CGUISkinAboutDialog&)>& hook, AppEngine::CGUISkinAboutDialog& dialog)
        : m_hook(hook), m_dialog(dialog)
    {
    }
    void Execute() override { m_hook(m_dialog); }

private:
    std::function<void(AppEngine::CGUISkinAboutDialog&)> m_hook;
    AppEngine::CGUISkinAboutDialog& m_dialog;
};

} // namespace

bool CAudioPluginSkinGUI::ShowAboutSkin()
{
    const IAudioPluginDataPath* paths = m_connections.GetDataPath();
    const std::string file = paths ? Core::OrEmpty(paths->GetAboutFile()) : "";
    if (file.empty() || !System::FileExists(file.c_str()) || System::IsFolder(file.c_str()))
        return false;
    GUI::IWidget* owner = m_skinWidget.GetWidget();
    if (owner == nullptr)
        return false;
    AppEngine::CGUISkinAboutDialog dialog(file.c_str(), GetEffectiveScale(), m_log);
    dialog.Show(false);
    if (const auto* product = m_connections.GetProductInfo()) {
        dialog.SetProductInfo(*product);
        const CSkinIdentity skin = m_skinWidget.GetSkinIdentity();
        dialog.AddDefine("SKIN_NAME", skin.name.empty() ? "No Name" : skin.name.c_str());
        dialog.AddDefine("SKIN_AUTHOR", skin.author.empty() ? "Unknown" : skin.author.c_str());
        dialog.AddDefine("SKIN_ENGINE_VERSION", skin.engineVersion.c_str());
    }
    if (!dialog.CreateInWidget(*owner)) {
        m_log.LogMessage(Core::IMessageLog::kError, ("The About skin " + file + " could not be shown.").c_str(), 0);
        return false;
    }
    GUI::CenterWindow(dialog);
    dialog.Show(true);
    if (m_aboutDialogHook)
        dialog.GetThreadInvoker().InvokeAsync(new CRunAboutHook(m_aboutDialogHook, dialog), true);
    dialog.RunModal();
    return true;
}

std::string CAudioPluginSkinGUI::MakeAboutCaption() const
{
    const auto* product = m_connections.GetProductInfo();
    return std::string("About ") + (product ? Core::OrEmpty(product->GetName()) : "This Plug-in");
}

std::string CAudioPluginSkinGUI::MakeAboutText() const
{
    const auto* product = m_connections.GetProductInfo();
    std::string text = product ? Core::OrEmpty(product->GetName()) : "This Plug-in";
    if (product) {
        if (const std::string version = Core::OrEmpty(product->GetVersion()); !version.empty())
            text += " (v" + version + ")";
        if (const std::string maker = Core::OrEmpty(product->GetManufacturer()); !maker.empty())
            text += ", by " + maker;
    }
    if (CPluginMenuBuilder::IsSkinChoiceEnabled(*this)) {
        const CSkinIdentity skin = m_skinWidget.GetSkinIdentity();
        const std::pair<const char*, const std::string*> lines[] = {
            {"\nSkin: ", &skin.name}, {"\nSkin design: ", &skin.author}, {"\nSkin comment: ", &skin.comment}};
        for (const auto& [label, value] : lines)
            if (!value->empty())
                text += label + *value;
        text += "\nVeldra engine version: " + skin.engineVersion;
    }
    if (product)
        text += std::string("\n\nCopyright ") + Core::OrEmpty(product->GetCopyright());
    text += std::string("\n\nPowered by Ostrel Audio\n") + kMakerWebsite;
    return text;
}

void CAudioPluginSkinGUI::DisplayAbout()
{
    if (ShowAboutSkin())
        return;
    const std::string text = MakeAboutText();
    System::ShowInfoMessage(m_skinWidget.GetWindowHandle(), text.c_str(), MakeAboutCaption().c_str());
}

} // namespace Corvel::Audio::Plugin
