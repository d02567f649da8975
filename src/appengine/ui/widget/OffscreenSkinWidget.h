#pragma once

// A skin widget on an offscreen surface: a CGUISkinWidget opened in a top-level window of the
// window table that no display shows, drawn into the window's back buffer and taking input
// injected at pixel positions. The headless renderer and the tests use it; the skin elements and
// the skin widget run exactly as in an editor's window.

#include "appengine/ui/widget/GUISkinWidget.h"

#include <functional>
#include <string>
#include <utility>

namespace Corvel::AppEngine {

class COffscreenSkinWidget {
public:
    // log receives the load's messages and must outlive the widget.
    explicit COffscreenSkinWidget(Core::IMessageLog& log);
    ~COffscreenSkinWidget();
    COffscreenSkinWidget(const COffscreenSkinWidget&) = delete;
    COffscreenSkinWidget& operator=(const COffscreenSkinWidget&) = delete;

    // Pixels per skin unit; takes effect at the next load.
    void SetScale(double scale);
    // Replaces the skin shown; false when the load failed (what was built stays shown).
    bool LoadFile(const char* path);
    bool LoadString(const char* xml);
    // As LoadFile, with the pre-parse first, as the plug-in's editor loads its skin: what the
    // pre-parse reports is reported too, and a skin it refuses is not built.
    bool LoadFileAfterPreParse(const char* path);
    void Unload();
    // Identifiers the model makes whether or not the skin uses them (for the caller to read or write).
    void AddRequiredObject(const char* id) { m_skin.AddRequiredObject(id); }
    // An action the window that shows the skin gives it (such as "CloseWindow"), in every later load.
    void AddWindowAction(const char* id, std::function<void()> run) { m_skin.AddWindowAction(id, std::move(run)); }
    // A define the skin reads, for every later load.
    void SetDefine(const char* name, const char* value) { m_skin.SetDefine(name, value); }

    CGUISkinWidget& GetSkinWidget() { return m_skin; }
    // The root the skin's widgets go into (null while nothing is loaded).
    GUI::ILightWidget* GetSkinRoot() const { return m_skin.GetSkinRoot(); }
    // The build context of the skin, for a handler built by hand.
    operator ISkinUI&() { return m_skin.GetData(); }
    ISkinWidgetOpenList& GetOpenList() { return m_skin.GetData().GetOpenList(); }
    // The skin's gestures, as a host or history would follow them.
    const CSkinCaptures& GetCaptures() { return m_skin.GetData().GetCaptures(); }
    // Who shows the skin's top-level windows on a display (an X window host); none: the table only.
    void SetWindowPresenter(std::function<void(GUI::IWindow&)> presenter) { m_skin.GetData().SetWindowPresenter(std::move(presenter)); }

    // The skin's size in pixels.
    C2DSize GetSize() const { return m_skin.GetSkinSize(); }
    // Draws the whole skin again into the back buffer.
    void Redraw();
    // After a change of the model: runs what it left for the widget's thread (a collection's items
    // built or taken away), and gives the window the size the skin lays out to now, as a load of
    // the skin in that state would; the whole skin is drawn again when that size changed.
    void FitToSkin();
    // Draws pending changes into the back buffer and writes it to a PNG file.
    bool SavePNG(const char* path);
    // 0xAARRGGBB of a pixel of the back buffer; 0 outside.
    std::uint32_t GetPixel(int x, int y);
    // Mouse input at pixel positions of the skin.
    void MouseMove(const C2DPoint& position);
    void Click(const C2DPoint& position, bool right = false);
    void Drag(const C2DPoint& from, const C2DPoint& to);
    void Wheel(const C2DPoint& position, int notches);
    // A key typed on the keyboard (Platform::VirtualKeys), to the widget that has the focus.
    void TypeKey(unsigned virtualKey);
    // One line per light widget: its kind, position and size, indented by depth.
    std::string DumpTree() const;

    CSkinModel& GetModel() { return m_skin.GetModel(); }
    const std::string& GetLogFilePath() const { return m_skin.GetLogFilePath(); }
    const std::string& GetName() const { return m_skin.GetName(); }
    const std::string& GetMarkupVersion() const { return m_skin.GetMarkupVersion(); }
    double GetOpacity() const { return m_skin.GetWindowOpacity(); }

    using CModelState = CGUISkinWidget::CModelState;
    bool SaveState(CModelState& state) { return m_skin.SaveState(state); }
    bool RestoreState(const CModelState& state) { return m_skin.RestoreState(state); }
    bool SerializeTo(Serialization::IWriteDataStream& stream) { return m_skin.SerializeTo(stream); }
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) { return m_skin.DeSerializeFrom(stream); }
    System::IThreadInvoker& GetThreadInvoker() { return m_skin.GetThreadInvoker(); }
    static bool IsAllowedLogPath(const std::string& path, const std::string& skinFolder)
    {
        return CGUISkinWidget::IsAllowedLogPath(path, skinFolder);
    }

private:
    bool Load(const char* source, bool isFile);
    void Show();
    void Inject(unsigned message, const C2DPoint& position, unsigned keyState, int wheelDelta = 0);

    CGUISkinWidget m_skin;
    double m_scale = 1.0;
    Platform::WindowHandle m_window = nullptr;
};

} // namespace Corvel::AppEngine
