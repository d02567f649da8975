#pragma once

// The data half of a loaded skin: its model and everything its elements built and registered
// (cells, light widgets, windows, connections, fonts, pictures, captures, open list), taken down
// in phases: closing (the skin stops being shown), disconnecting, clearing. It also joins the
// captures of all the skin's controls into one, knows whether the skin is open and links a
// nested skin to the skin around it.

#include "appengine/ui/SkinUIContext.h"
#include "graphics/Bitmap.h"
#include "gui/windows/SystemObjectRoot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Corvel::AppEngine {

class CGUISkinData : public ISkinUI, public virtual Core::ICapture, public Core::IDisconnect {
public:
    // log must outlive the data; parent (the skin around a nested one) too.
    explicit CGUISkinData(Core::IMessageLog& log, ISkinUI* parent = nullptr);
    // The model's timers and thread invoker (both may be null), and the factory that makes its
    // custom properties; none is owned, all outlive the data.
    CGUISkinData(Core::IMessageLog& log, System::ITimerProvider* timers, System::IThreadInvoker* invoker,
                 DataModel::Objects::ICustomPropertyInitFactory* initFactory, ISkinUI* parent = nullptr);
    ~CGUISkinData() override;
    CGUISkinData(const CGUISkinData&) = delete;
    CGUISkinData& operator=(const CGUISkinData&) = delete;

    CSkinModel& GetModel() { return m_model; }
    void SetScale(double scale) { m_scale = scale > 0 && scale < 64 ? scale : 1.0; }
    void SetOpen(bool open);
    // Destroys the native windows of the skin's windows and widgets (the objects stay, and the
    // open list creates them again) and runs the close commands.
    void RunClosingActions();
    // Closing actions, disconnection, then everything built is destroyed and fonts let go.
    void Clear();
    void SetWindowPresenter(std::function<void(GUI::IWindow&)> presenter) { m_presenter = std::move(presenter); }
    // The skin's root widgets, which the host shows.
    const std::vector<std::unique_ptr<GUI::ILightWidget>>& GetRootLightWidgets() const { return m_lightWidgets; }

    // ISkinUI
    ISkinModel& GetSkinModel() override { return m_model; }
    Core::IMessageLog& GetMessageLog() override { return m_log; }
    double GetScale() const override { return m_scale; }
    ISkinWidgetOpenList& GetOpenList() override { return m_openList; }
    void AddRootCell(GUI::Layout::ILayoutCell* cell) override { m_rootCells.emplace_back(cell); }
    void AddRootLightWidget(GUI::ILightWidget* widget) override { m_lightWidgets.emplace_back(widget); }
    const Graphics::ISharedBitmap* LoadImage(const char* path, double scale) override;
    std::string GetImageRefusal(const char* path) const override;
    bool IsRegularFile(const char* path) override;
    void AddDisconnectCommand(Core::ICommand* command) override { m_disconnects.emplace_back(command); }
    bool AddPrivateFont(const char* path) override;
    void OnSkinBuilt(ISkinWidgetOpenList* openList) override;
    void AddSystemObject(GUI::ISystemObject* object) override { m_systemObjects.emplace_back(object); }
    void PresentWindow(GUI::IWindow& window) override
    {
        if (m_presenter)
            m_presenter(window);
    }
    void AddCapturingControl(const Core::IConstCapture& control) override { m_captures.Add(control); }
    void RemoveCapturingControl(const Core::IConstCapture& control) override { m_captures.Remove(control); }
    void AddCloseCommand(Core::ICommand* command) override;
    void RemoveCloseCommand(Core::ICommand* command) override;
    bool IsOpen() const override;
    Core::IEventProvider& GetOpenChangedEventProvider() override { return m_openChanged; }

    // ICapture: one capture of the whole skin, from the first begin to the last end.
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_captures.GetBeginCaptureEventProvider(); }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_captures.GetEndCaptureEventProvider(); }
    bool IsCapturing() const override { return m_captures.IsCapturing(); }
    void BeginCapture() override { m_captures.Begin(); }
    void EndCapture() override { m_captures.End(); }
    const CSkinCaptures& GetCaptures() const { return m_captures; }

    // IDisconnect: the skin lets go of the model and of its windows' and widgets' places.
    void Disconnect() override;

private:
    // The scale nearest the one asked for at which the picture stays a bitmap (logged when it differs).
    double FittingScale(const Graphics::IBitmap& image, double scale, const char* path);
    void OnParentOpenChanged();
    // False (logged) when the image would take the skin's images past kMaxSkinImagePixels.
    bool TakeFromImageBudget(const Graphics::ISharedBitmap& image, const char* path);

    Core::IMessageLog& m_log;
    CSkinModel m_model;
    double m_scale = 1.0;
    CWidgetOpenList m_openList;
    std::vector<std::unique_ptr<GUI::Layout::ILayoutCell>> m_rootCells;
    std::vector<std::unique_ptr<GUI::ILightWidget>> m_lightWidgets;
    std::vector<std::unique_ptr<GUI::ISystemObject>> m_systemObjects;
    std::vector<std::unique_ptr<Core::ICommand>> m_disconnects;
    std::map<std::pair<std::string, double>, std::unique_ptr<Graphics::ISharedBitmap>> m_images; // null: unreadable
    std::int64_t m_imagePixels = 0; // of the images in m_images
    std::map<std::string, std::string, std::less<>> m_imageRefusals;
    std::map<std::string, bool, std::less<>> m_fileChecks;
    std::set<std::string> m_privateFonts;
    CSkinCaptures m_captures;
    std::vector<Core::ICommand*> m_closeCommands;
    std::function<void(GUI::IWindow&)> m_presenter;
    Core::TCommand<CGUISkinData> m_closing{this, &CGUISkinData::RunClosingActions};
    Core::TCommand<CGUISkinData> m_parentOpenChanged{this, &CGUISkinData::OnParentOpenChanged};
    ISkinUI* m_parent;
    bool m_open = false;
    Core::CEventProvider m_openChanged;
};

} // namespace Corvel::AppEngine
