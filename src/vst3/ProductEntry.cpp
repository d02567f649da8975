#include "vst3/ProductEntry.h"

#include "appengine/parser/XmlLibrary.h"
#include "appengine/ui/actions/GUIActionBase.h"
#include "audio/plugin/gui/AudioPluginSkinGUI.h"
#include "audio/plugin/gui/GUIPluginSkinWidget.h"
#include "player/PlayerEntry.h"
#include "player/QuenvoPlayer.h"
#include "platform/windowing/NativeFonts.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <memory>
#include <new>

// Skins shared with the script editor may bind its menu, export and GUID actions; in the player
// they do nothing.
class CQuenvoDummyAction : public Corvel::AppEngine::CBaseCustomAction {
public:
    void Execute() override {}
    bool Connect(Corvel::AppEngine::IAppModelConnect&) override { return true; }
    void Disconnect() override {}
};

class CQuenvoDummyActionFactory : public Corvel::AppEngine::CBaseCustomActionFactory {
public:
    Corvel::AppEngine::ICustomAction* CreateAction(const Corvel::Containers::IConstNamedAttributes&) const override
    {
        return new (std::nothrow) CQuenvoDummyAction();
    }
};

namespace CorvelExt::VST3Plugin::Product {

namespace {

// Skin errors and warnings (a misspelt attribute, say) go to the host's standard error.
class CSkinErrorLog : public Corvel::Core::IMessageLog {
public:
    void LogMessage(int type, const char* text, int) override
    {
        if (type == kError) {
            errors.fetch_add(1, std::memory_order_acq_rel);
            std::fprintf(stderr, "skin: %s\n", text ? text : "");
        } else if (type == kWarning) {
            std::fprintf(stderr, "skin: warning: %s\n", text ? text : "");
        }
    }
    std::atomic<int> errors{0};
};

// What the player's skin GUI is built over, made before it and destroyed after it.
struct CPlayerSkinGUIParts {
    static constexpr const char* kDummyActions[] = {"DisplayQuenvoMenu", "ExportQuenvoPlugin", "GenerateQuenvoGUID"};
    CSkinErrorLog log;
    Corvel::Audio::Plugin::CGUIPluginSkinWidget widget{log};
    CQuenvoDummyActionFactory dummyActions[std::size(kDummyActions)];
};

// The player's skin GUI: the plug-in GUI with the dummy actions and the player's defines. (The GUI
// lives in the plug-in layer above the player, so the wrapper's product entry, which knows both,
// puts them together.)
class CPlayerSkinGUI : private CPlayerSkinGUIParts, public Corvel::Audio::Plugin::CAudioPluginSkinGUI {
public:
    CPlayerSkinGUI(const PluginsFilters::CTavPlayerProject& project, PluginsFilters::CQuenvoPlayer& player)
        : CAudioPluginSkinGUI(widget), m_player(player)
    {
        for (std::size_t i = 0; i < std::size(kDummyActions); ++i)
            widget.SetCustomActionFactory(kDummyActions[i], &dummyActions[i]);
        for (const auto& [name, value] : PluginsFilters::GetPlayerSkinDefines(project, player))
            SetDefine(name.c_str(), value.c_str());
    }

    int GetLoggedErrorCount() const override
    {
        return log.errors.load(std::memory_order_acquire) + CAudioPluginSkinGUI::GetLoggedErrorCount();
    }

    // An instance without an editor (a render, a scan) sets up neither fonts nor the skins' XML
    // reader: the first open does, for the module's life, so that later opens find them made. A
    // script whose load memory stopped is loaded again, as the skin's reader is set up again, so
    // that the skin opens over it.
    bool Open(WindowHandle parent) override
    {
        Corvel::Platform::PrepareNativeFonts();
        Corvel::AppEngine::PrepareSkinReader();
        m_player.RetryLoadStoppedByMemory();
        return CAudioPluginSkinGUI::Open(parent);
    }

private:
    // The instance's filter, which outlives its GUI.
    PluginsFilters::CQuenvoPlayer& m_player;
};

// The player's skin GUI when the package has a default skin, else none (no editor); its defines
// count what the instance's filter loaded.
std::unique_ptr<Corvel::Audio::Plugin::IPluginGUI> CreatePluginGUI(PluginsFilters::CQuenvoPlayer& filter)
{
    if (!PluginsFilters::IsPlayerDefaultSkinPresent())
        return nullptr;
    return std::make_unique<CPlayerSkinGUI>(PluginsFilters::GetPlayerProject(), filter);
}

} // namespace

void Start()
{
    (void)PluginsFilters::GetPlayerProject();
}

bool IsPackageLoaded()
{
    return PluginsFilters::IsPlayerPackageLoaded();
}

bool CheckPackageForInstance()
{
    // Shows the message through the desktop front end (the log when there is no GUI).
    return PluginsFilters::CheckPluginPackage();
}

const Corvel::Audio::DSP::IConstFilterProductInfo& GetProductInfo()
{
    return PluginsFilters::GetPlayerProductInfo();
}

void GetClassID(std::uint8_t (&classId)[16])
{
    PluginsFilters::GetPlayerClassID(classId);
}

void RetryAfterShortage(Corvel::Audio::DSP::IFilter* filter)
{
    if (auto* player = dynamic_cast<PluginsFilters::CQuenvoPlayer*>(filter))
        player->RetryLoadStoppedByMemory();
}

void FillCreateParams(Corvel::Audio::Plugin::CAudioPluginCreateParams& params)
{
    params.productInfo = &PluginsFilters::GetPlayerProductInfo();
    params.packageInfo = &PluginsFilters::GetPlayerPackageInfo();
    params.defaultOutputDataRate = PluginsFilters::GetDefaultOutputDataRate();
    PluginsFilters::GetPlayerPluginOptions(params.options);
    params.modelCallback = nullptr;
    std::unique_ptr<PluginsFilters::CQuenvoPlayer> filter(PluginsFilters::CreatePlayerFilter());
    std::unique_ptr<Corvel::Audio::Plugin::IPluginGUI> gui = CreatePluginGUI(*filter);
    // Last: the internals take the filter and the GUI over, also when they fail.
    params.filter = filter.release();
    params.pluginGUI = gui.release();
}

} // namespace CorvelExt::VST3Plugin::Product
