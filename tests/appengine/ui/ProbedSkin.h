#pragma once

// A skin loaded offscreen whose widgets a test can find after the load, by type, in the order the
// skin declares them.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"

#include "SkinTestSupport.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace SkinTest {

// Made before the skin widget, which reports to it.
struct CLoadLog {
    Corvel::CoreUtilities::CMemMessageLog loadLog;
};

// A skin widget whose widgets a test can find after the load.
class CProbedSkin : private CLoadLog, public Corvel::AppEngine::COffscreenSkinWidget {
public:
    // required: identifiers the skin must make, as a host that reads them asks.
    explicit CProbedSkin(const std::string& xml, double scale = 1.0, const std::vector<std::string>& required = {})
        : COffscreenSkinWidget(loadLog)
    {
        SetScale(scale);
        for (const std::string& id : required)
            AddRequiredObject(id.c_str());
        loaded = LoadString(xml.c_str());
    }

    // The widgets of type W, in the order the skin declares them.
    template <class W>
    std::vector<W*> Find() const
    {
        std::vector<W*> found;
        Collect(const_cast<CProbedSkin*>(this)->GetSkinWidget().GetSkinRoot(), found);
        return found;
    }
    template <class W>
    W& First() const
    {
        const std::vector<W*> found = Find<W>();
        if (found.empty())
            throw std::runtime_error("no such widget in\n" + DumpTree());
        return *found.front();
    }

    template <class I>
    I* Object(const char* id)
    {
        return Corvel::AppEngine::GetTypedObject<I>(GetModel().GetObjects(), id, false);
    }
    std::string Log() const { return SkinTest::LogLines(loadLog, false); }

    bool loaded = false;

private:
    template <class W>
    static void Collect(Corvel::GUI::ILightWidget* widget, std::vector<W*>& found)
    {
        if (!widget)
            return;
        if (auto* typed = dynamic_cast<W*>(widget))
            found.push_back(typed);
        std::unique_ptr<Corvel::GUI::ILightWidgetIterator> children(widget->CreateChildrenIterator());
        for (children->First(); !children->IsDone(); children->Next())
            Collect(children->GetValue(), found);
    }
};

} // namespace SkinTest
