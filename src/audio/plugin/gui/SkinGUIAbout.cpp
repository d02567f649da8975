/*
 * Shows the plug-in's About information, preferring a skin-drawn dialog and falling back to a
 * plain message box. DisplayAbout asks ShowAboutSkin first, which builds the dialog through
 * MakeAboutDialog, and composes a text only when that returns false. The open dialog is held in
 * m_aboutDialog, so a second request raises it instead of making another. Closing it clears that
 * member through a callback.
 */
#include "audio/plugin/gui/AudioPluginSkinGUI.h"
#include "audio/plugin/gui/SkinGUISettingsSession.h"

#include "appengine/ui/widget/GUISkinAboutDialog.h"
#include "audio/plugin/gui/menus/PluginMenus.h"
#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "core/desktop/Desktop.h"
#include "core/files/FileSystem.h"

#include <string>

namespace Corvel::Audio::Plugin {

std::unique_ptr<AppEngine::CGUISkinAboutDialog> CAudioPluginSkinGUI::MakeAboutDialog()
{
    const IAudioPluginDataPath* paths = m_connections.GetDataPath();
    const std::string file = paths ? Core::OrEmpty(paths->GetAboutFile()) : "";
    // No data path, an empty name, a missing file or a folder all end in null, which leads the
    // caller to the text version.
    if (file.empty() || !System::FileExists(file.c_str()) || System::IsFolder(file.c_str()))
        return nullptr;
    GUI::IWidget* owner = m_skinWidget.GetWidget();
    if (owner == nullptr)
        return nullptr;
    auto dialog = std::make_unique<AppEngine::CGUISkinAboutDialog>(file.c_str(), GetEffectiveScale(), m_log);
    // Kept hidden while it is set up, since the caller centers it before showing it.
    dialog->Show(false);
    if (const auto* product = m_connections.GetProductInfo()) {
        dialog->SetProductInfo(*product);
        // A skin without a name or author gets placeholder texts, while an empty engine version is
        // passed on as it is.
        const CSkinIdentity skin = m_skinWidget.GetSkinIdentity();
        dialog->AddDefine("SKIN_NAME", skin.name.empty() ? "No Name" : skin.name.c_str());
        dialog->AddDefine("SKIN_AUTHOR", skin.author.empty() ? "Unknown" : skin.author.c_str());
        dialog->AddDefine("SKIN_ENGINE_VERSION", skin.engineVersion.c_str());
    }
    if (!dialog->CreateInWidget(*owner)) {
        m_log.LogMessage(Core::IMessageLog::kError, ("The About skin " + file + " could not be shown.").c_str(), 0);
        return nullptr;
    }
    return dialog;
}

bool CAudioPluginSkinGUI::ShowAboutSkin()
{
    if (m_aboutDialog) {
        m_aboutDialog->BringToFront();
        return true;
    }
    std::unique_ptr<AppEngine::CGUISkinAboutDialog> dialog = MakeAboutDialog();
    if (!dialog)
        return false;
    GUI::CenterWindow(*dialog);
    // The move below empties the local pointer, so the raw one is kept for the calls and the
    // comparison that follow.
    AppEngine::CGUISkinAboutDialog* shown = dialog.get();
    m_aboutDialog = std::move(dialog);
    const std::weak_ptr<CAudioPluginSkinGUI*> self = m_self;
    // The window deletes itself through this object once it closed, never inside its own close.
    if (!shown->ShowModal([self, shown] {
            // The GUI may be gone by now, which the weak pointer tells. Comparing with the shown
            // dialog keeps a late callback from destroying a newer one.
            if (const auto gui = self.lock(); gui && *gui && (*gui)->m_aboutDialog.get() == shown)
                (*gui)->m_aboutDialog.reset();
        })) {
        // Clearing the member lets the next request try again instead of raising a dialog that
        // never showed.
        m_aboutDialog.reset();
        return false;
    }
    if (m_aboutDialogHook)
        m_aboutDialogHook(*shown);
    return true;
}

void CAudioPluginSkinGUI::CloseOpenDialogs()
{
    m_aboutDialog.reset();
    m_settingsSession.reset();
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
        // Empty parts are skipped: name "Synth", version "2.1" and maker "Acme" give "Synth
        // (v2.1), by Acme", and without a version "Synth, by Acme".
        if (const std::string version = Core::OrEmpty(product->GetVersion()); !version.empty())
            text += " (v" + version + ")";
        if (const std::string maker = Core::OrEmpty(product->GetManufacturer()); !maker.empty())
            text += ", by " + maker;
    }
    // The skin is described only where the user can choose one; its name, author and comment each
    // appear only if not empty.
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
