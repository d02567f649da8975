/*
 * Adapts the framework's skin widget to the interface the plug-in GUI works with, and puts a
 * filtering log between the widget and the log the caller supplies. Simple calls are forwarded
 * inline to the one widget held by value, while those that need a guard or several steps are
 * defined out of line. The filter learns of a load only through LoadSkin, and its error count then
 * decides whether the error view replaces the skin.
 */
#pragma once

// The plug-in GUI's skin widget: the framework's skin widget, seen through what the GUI uses of it.

#include "appengine/ui/widget/GUISkinWidget.h"
#include "audio/plugin/gui/PluginSkinWidget.h"

#include <string>
#include <utility>
#include <vector>

namespace Corvel::Audio::Plugin {

class CGUIPluginSkinWidget : public IPluginSkinWidget {
public:
    // log receives every load's messages and must outlive the widget.
    explicit CGUIPluginSkinWidget(Core::IMessageLog& log) : m_log(log), m_widget(m_log) {}

    // Loading through this reference bypasses BeginLoad and EndLoad: nothing is grouped, and the
    // error count stays that of the last LoadSkin.
    AppEngine::CGUISkinWidget& GetSkinWidget() { return m_widget; }

    bool IsSkinLoaded(const char* path, double scale) const override { return m_widget.IsSkinLoaded(path, scale); }
    CSkinIdentity GetSkinIdentity() const override;
    bool ShowErrorViewIfUnreadable(double scale) override;
    bool ShowErrorViewIfFaulty(double scale) override;
    void UnloadSkin() override { m_widget.UnloadSkin(); }
    // Runs outside a load as the log sees it, so errors logged here are neither grouped nor
    // counted.
    AppEngine::ISkinModelExposure* PreParseSkin(const char* path) override { return m_widget.PreParseSkin(path); }
    bool LoadSkin(const char* path, double scale) override;
    // Takes effect for messages logged from then on, so call it before LoadSkin; it stays in force
    // for later loads until replaced.
    void SetAbsentObjects(const char* prefix, const char* reason) override;
    bool HasWindow() const override { return m_widget.GetHandle() != nullptr; }
    bool OpenInWindow(Platform::WindowHandle parent) override { return m_widget.OpenInWindow(parent); }
    void SetDefine(const char* name, const char* value) override { m_widget.SetDefine(name, value); }
    void SetCustomActionFactory(const char* name, AppEngine::ICustomActionFactory* factory) override
    {
        m_widget.SetCustomActionFactory(name, factory);
    }
    AppEngine::ISkinModel& GetSkinModel() override { return m_widget.GetModel(); }
    System::IThreadInvoker& GetThreadInvoker() override { return m_widget.GetThreadInvoker(); }
    System::ITimerProvider& GetTimerProvider() override { return m_widget.GetTimerProvider(); }
    Core::ICapture& GetCapture() override { return m_widget.GetData(); }
    Core::ICommand& GetChangeNotifier() override { return m_widget.GetModelChangeRelay(); }
    Core::ICommand& GetChangeCounter() override { return m_widget.GetPersistentChangeCounter(); }
    // Points at a member, so it is never null, must not be deleted and ends with this object.
    GUI::IWidget* GetWidget() override { return &m_widget; }

    Platform::WindowHandle GetWindowHandle() const override { return m_widget.GetHandle(); }
    void DestroyWindow() override;
    bool MoveToParent(Platform::WindowHandle parent) override;
    void Show(bool show) override;
    void SetBounds(const Core::C2DRectangle& bounds) override;
    Core::C2DSize GetSize() const override;
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_widget.GetSizeChangedEventProvider(); }
    Core::IEventProvider& GetCreateEventProvider() override { return m_widget.GetCreateEventProvider(); }
    Core::IEventProvider& GetDestroyEventProvider() override { return m_widget.GetDestroyEventProvider(); }
    Core::IEventProvider& GetModelChangedEventProvider() override { return m_widget.GetModelChangedEventProvider(); }
    Core::IEventProvider& GetWidgetChangedEventProvider() override { return m_widget.GetWidgetChangedEventProvider(); }
    double GetWindowOpacity() const override { return m_widget.GetWindowOpacity(); }
    // The parameter is really a pointer, so the compiler does not check that the caller supplies
    // three bytes.
    bool GetBackgroundColor(std::uint8_t rgb[3]) const override { return m_widget.GetBackgroundColor(rgb); }
    Core::IEventProvider& GetWindowOpacityChangedEventProvider() override
    {
        return m_widget.GetWindowOpacityChangedEventProvider();
    }
    void SetHistoryManager(Serialization::IHistoryManager* history) override { m_widget.SetHistoryManager(history); }
    void SetPropertyInitializer(DataModel::Persistence::CModelState::CPropertyInitFactory* initializer) override
    {
        m_widget.SetPropertyInitializer(initializer);
    }
    void SetDefaultRightClickAction(Core::ICommand* action) override { m_widget.SetDefaultRightClickAction(action, false); }
    bool SerializeState(Serialization::IWriteDataStream& stream) override { return m_widget.SerializeTo(stream); }
    bool DeSerializeState(const Serialization::IReadDataStream& stream) override { return m_widget.DeSerializeFrom(stream); }
    bool RestoreState(const DataModel::Persistence::CModelState& state) override { return m_widget.RestoreState(state); }
    bool SaveState(DataModel::Persistence::CModelState& state) override { return m_widget.SaveState(state); }

private:
    // Relays the widget's messages; during a load, holds back those about absent objects and
    // tells them in one line at its end.
    class CAbsentObjectsLog : public Core::IMessageLog {
    public:
        explicit CAbsentObjectsLog(Core::IMessageLog& target) : m_target(target) {}
        void LogMessage(int type, const char* text, int level) override;
        // Resets the error count at the start rather than in EndLoad, so that HadSkinErrors can
        // still be asked once the load is over. A null path is kept as an empty one.
        void BeginLoad(const char* path)
        {
            m_loading = true;
            m_skinErrors = 0;
            m_path = path ? path : "";
        }
        // Must follow each BeginLoad: until then, errors keep counting towards the load and
        // matching ones stay held back with no summary.
        void EndLoad();
        // Errors of the last load other than those about absent objects and the failure itself.
        bool HadSkinErrors() const { return m_skinErrors > 0; }
        void SetAbsentObjects(std::string prefix, std::string reason)
        {
            m_prefix = std::move(prefix);
            m_reason = std::move(reason);
        }

    private:
        Core::IMessageLog& m_target;
        // Start of the ids to hold back, compared case-sensitively; empty means none are.
        std::string m_prefix;
        // Opens the summary line, before the colon and the count.
        std::string m_reason;
        std::string m_path; // the skin file of the load
        // True only between BeginLoad and EndLoad; outside it, errors are not counted.
        bool m_loading = false;
        // Messages held back in this load, repeats of an id included.
        int m_controls = 0;
        int m_skinErrors = 0;
        // Distinct ids in order of first appearance, which is their order in the summary; empty
        // whenever m_controls is 0.
        std::vector<std::string> m_ids;
    };

    CAbsentObjectsLog m_log; // before the widget, which logs into it
    // Destroyed before m_log, since members go in reverse order of declaration, so anything it
    // logs while closing still has a live log.
    AppEngine::CGUISkinWidget m_widget;
};

} // namespace Corvel::Audio::Plugin
