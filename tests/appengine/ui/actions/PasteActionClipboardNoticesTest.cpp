// A paste action over a clipboard that tells of its changes (the desktop's, with a display): the
// enabled parameter follows each notice and nothing polls the clipboard on a timer.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/actions/ObjectClipboardActions.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/desktop/Clipboard.h"
#include "gui/dragdrop/ClipboardFormats.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Corvel;
using DataModel::Objects::ICaptureParam;

// The process clipboard replaced by one that says it tells of every change, as the X clipboard
// does when the server has XFixes.
class CNotifyingClipboard : public System::CInProcessClipboard {
public:
    CNotifyingClipboard() { System::SetSystemClipboard(this); }
    ~CNotifyingClipboard() override { System::SetSystemClipboard(nullptr); }
    bool NotifiesChanges() override { return true; }
};

// The objects of a loaded skin, and timers that are only recorded.
class CNoticesModel : public AppEngine::IAppModelConnect, public System::ITimerProvider {
public:
    explicit CNoticesModel(bool withTimers) : m_withTimers(withTimers)
    {
        for (const char* id : {"gain", "paste.enabled", "alive"})
            widget.AddRequiredObject(id);
        loaded = widget.LoadString(R"(<SKIN width="10" height="10"><PARAM id="gain" min="0" max="100" default="37"/>
            <PARAM id="paste.enabled" min="0" max="1"/></SKIN>)");
    }
    Runtime::IDynamicObject* GetObject(const char* id) override { return widget.GetModel().GetObjects().GetObject(id); }
    System::IThreadInvoker* GetThreadInvoker() override { return nullptr; }
    System::ITimerProvider* GetTimerProvider() override { return m_withTimers ? this : nullptr; }
    void AddTimer(int, Core::ICommand*) override { ++timersAdded; }
    void RemoveTimer(Core::ICommand*, bool) override {}

    double Enabled() { return AppEngine::GetTypedObject<ICaptureParam>(widget.GetModel().GetObjects(), "paste.enabled", false)->GetValue(); }

    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget{log};
    bool loaded = false;
    int timersAdded = 0;

private:
    bool m_withTimers;
};

TEST(SkinUIClipboardActions, APasteActionFollowsTheClipboardsNoticesWithoutPolling)
{
    for (const bool withTimers : {true, false}) {
        SCOPED_TRACE(withTimers ? "the skin has timers" : "the skin has no timers");
        CNotifyingClipboard clipboard;
        CNoticesModel model(withTimers);
        ASSERT_TRUE(model.loaded) << SkinTest::LogLines(model.log, true);

        Containers::CNamedAttributes attributes;
        attributes.SetAttribute("id", "paste");
        attributes.SetAttribute("object_id", "gain");
        attributes.SetAttribute("applicative_type", "system::text");
        AppEngine::GUIActions::CPasteObjectAction paste(attributes);
        EXPECT_TRUE(paste.Connect(model));
        EXPECT_EQ(model.timersAdded, 0);
        EXPECT_EQ(model.Enabled(), 0); // nothing to paste yet

        ASSERT_TRUE(System::ClipboardUtils::SetText(clipboard, "12"));
        EXPECT_EQ(model.Enabled(), 0); // not told yet
        System::NotifyClipboardChanged();
        EXPECT_EQ(model.Enabled(), 1);
        clipboard.Clear();
        System::NotifyClipboardChanged();
        EXPECT_EQ(model.Enabled(), 0);

        // Once disconnected, the action no longer listens.
        paste.Disconnect();
        ASSERT_TRUE(System::ClipboardUtils::SetText(clipboard, "13"));
        System::NotifyClipboardChanged();
        EXPECT_EQ(model.Enabled(), 0);
    }
}

} // namespace
