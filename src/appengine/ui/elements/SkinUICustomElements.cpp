// Custom widget elements: one record per registered factory, whose start handler places a custom
// widget in a light widget wrapper and queues its connection, and whose pre-parse handler makes a
// throw-away widget to learn which identifiers it uses.

#include "appengine/ui/elements/SkinUICustomElements.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace Corvel::AppEngine {

namespace {

// A hostile skin cannot ask for more than this many units in either direction.
constexpr int kMaxCustomWidgetSize = 1000000;

// The two connections below differ only in how GetObject answers. A connection holds bare
// references, so it must not outlive the factory or the wrapper; both users keep it on the stack
// around a Connect call.
class CGuiConnectBase : public IAppGuiConnect {
public:
    CGuiConnectBase(CSkinModelFactory& factory, CCustomWidgetWrapper& wrapper) : m_factory(factory), m_wrapper(wrapper) {}
    CCustomWidgetWrapper* GetWidget() override { return &m_wrapper; }
    System::IThreadInvoker* GetThreadInvoker() override { return m_factory.GetTargetModel().GetThreadInvoker(); }
    System::ITimerProvider* GetTimerProvider() override { return m_factory.GetTargetModel().GetTimerProvider(); }

protected:
    CSkinModelFactory& m_factory;

private:
    CCustomWidgetWrapper& m_wrapper;
};

// The built model.
class CLinkGuiConnect : public CGuiConnectBase {
public:
    using CGuiConnectBase::CGuiConnectBase;
    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        return id ? m_factory.GetObjectsDictionary().GetObject(id) : nullptr;
    }
};

// The pre-parse pass: every identifier asked for becomes required, and nothing is found.
class CPreProGuiConnect : public CGuiConnectBase {
public:
    using CGuiConnectBase::CGuiConnectBase;
    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        // A null or empty identifier is not recorded, since it could name no object.
        if (id && *id)
            m_factory.GetRequiredObjects().AddExposedObject(id);
        return nullptr;
    }
};

// Deferred half of OnStartElement: the command waits in the factory's queue, so the wrapper and
// the widget must still exist when it runs.
class CCustomWidgetConnect : public Core::TIReturnCommand<bool> {
public:
    CCustomWidgetConnect(CSkinModelFactory& factory, CCustomWidgetWrapper& wrapper, ICustomSkinWidget* widget)
        : m_factory(factory), m_wrapper(wrapper), m_widget(widget)
    {
    }

    bool Execute() override
    {
        // A widget that could not be made still has its command queued, so the failure comes out
        // here as a false result, not from OnStartElement.
        if (!m_widget)
            return false;
        CLinkGuiConnect connection(m_factory, m_wrapper);
        IAppObjectsDictionary& objects = m_factory.GetObjectsDictionary();
        bool published = false;
        // Without a native parent there is nothing to publish, and the widget connects without
        // finding kCurrentWidgetId.
        if (GUI::IWidget* host = m_wrapper.GetParentWidget()) {
            auto* object = new Runtime::CDynamicObject();
            object->AddInterface<GUI::IWidget>(host, false, kIWidgetInterfaceId);
            // The result is kept so that the removal below takes away only an object this command
            // added itself.
            published = objects.AddObject(kCurrentWidgetId, object, 1);
        }
        // The model's log is lent for the duration of Connect; the previous one is put back before
        // returning.
        Core::IMessageLog* previous = m_widget->SetMessageLog(&m_factory.GetLog());
        const bool result = m_widget->Connect(connection);
        m_widget->SetMessageLog(previous);
        if (published)
            objects.RemoveObject(kCurrentWidgetId);
        return result;
    }

private:
    CSkinModelFactory& m_factory;
    CCustomWidgetWrapper& m_wrapper;
    ICustomSkinWidget* m_widget;
};

int ReadSize(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    // Everything below -1 counts as left out: -5 becomes -1, while 2000000 is cut to 1000000.
    return std::clamp(GetIntAttribute(attributes, name, -1), -1, kMaxCustomWidgetSize);
}

int ToPixels(int units, double scale)
{
    // The product is capped as a double before rounding, so the result fits an int: 1000000 units
    // at scale 2 stay 1000000, and 15 units at 1.5 give 22.5, rounded to 23. Callers pass no
    // negative units.
    return static_cast<int>(std::lround(std::min(units * scale, static_cast<double>(kMaxCustomWidgetSize))));
}

} // namespace

// The parser is given a bare pointer to this record as handler object, so the record must stay
// alive as long as its element handlers can be called.
class CSkinUIElementsHandler::CCustomWidgetParser {
public:
    CCustomWidgetParser(CSkinUIElementsHandler& handler, const char* name, const ICustomWidgetFactory* factory, bool owned)
        : m_handler(handler), m_name(name), m_factory(factory), m_owned(owned)
    {
    }
    ~CCustomWidgetParser()
    {
        // A factory that is not owned must outlive the record, which goes on using it for each
        // element.
        if (m_owned)
            delete m_factory;
    }
    // A copy would delete an owned factory a second time.
    CCustomWidgetParser(const CCustomWidgetParser&) = delete;
    CCustomWidgetParser& operator=(const CCustomWidgetParser&) = delete;

    const std::string& GetName() const { return m_name; }
    bool OnStartElement(const Attributes& attributes);
    bool OnPreParseElement(const Attributes& attributes);

private:
    ICustomSkinWidget* CreateWidget(const Attributes& attributes) const
    {
        // Null is logged under the element's name and still returned, so both callers have to
        // handle it.
        ICustomSkinWidget* widget = m_factory->CreateWidget(attributes);
        if (!widget)
            m_handler.Log(Core::IMessageLog::kError, m_name + ": the custom widget could not be created.");
        return widget;
    }

    CSkinUIElementsHandler& m_handler;
    std::string m_name;
    const ICustomWidgetFactory* m_factory;
    bool m_owned;
};

bool CSkinUIElementsHandler::CCustomWidgetParser::OnStartElement(const Attributes& attributes)
{
    // Pushed before anything else, because EndWidget, the end handler of this element, pops it
    // again.
    m_handler.PushElementState(attributes, false);
    ICustomSkinWidget* custom = CreateWidget(attributes);
    // The wrapper is made even around a null widget, so such an element is still placed in the
    // layout.
    auto* wrapper = new CCustomWidgetWrapper(custom);
    CSkinModelFactory& factory = m_handler.GetModelFactory();
    factory.AddConnectCommand(new CCustomWidgetConnect(factory, *wrapper, custom));

    // A size the element leaves out (-1) is the widget's own, when it has one.
    ICustomWidgetGraphicsHandler* graphics = custom ? custom->GetGraphicsHandler() : nullptr;
    // Read before SetWidth and SetHeight below overwrite them with pixels; these values are in
    // skin units. Without a drawing handler they are 0, not -1, so the axis is then not fitted.
    const int ownWidth = graphics ? graphics->GetWidth() : 0;
    const int ownHeight = graphics ? graphics->GetHeight() : 0;
    int width = ReadSize(attributes, "width");
    int height = ReadSize(attributes, "height");
    // With no width attribute and an own width of 120 this gives 120. It stays -1 only when the
    // widget has none either, and then the axis fits its content.
    if (width == -1)
        width = std::clamp(ownWidth, -1, kMaxCustomWidgetSize);
    if (height == -1)
        height = std::clamp(ownHeight, -1, kMaxCustomWidgetSize);
    const double scale = m_handler.GetPixelScale();
    // The drawing handler gets pixels while the layout below gets units: 120 units at scale 1.5
    // are drawn as 180. An axis still at -1 is not set.
    if (graphics) {
        if (width >= 0)
            graphics->SetWidth(ToPixels(width, scale));
        if (height >= 0)
            graphics->SetHeight(ToPixels(height, scale));
    }
    // Comes after the new sizes are set, so that the wrapper sees them.
    wrapper->UpdateSize();
    const bool mouseSensitive = custom && custom->GetMouseHandler();
    m_handler.AddLightWidget(wrapper, attributes, mouseSensitive, C2DSize(std::max(width, 0), std::max(height, 0)),
                             width == -1, height == -1, ownWidth == -1 || ownHeight == -1, true);
    factory.GetModel().AddDisconnectable(wrapper, 0);
    return true;
}

bool CSkinUIElementsHandler::CCustomWidgetParser::OnPreParseElement(const Attributes& attributes)
{
    m_handler.PreParseDragDrop(attributes);
    ICustomSkinWidget* custom = CreateWidget(attributes);
    // Unlike the start handler, this pass needs a real widget, since only its lookups are of
    // interest.
    if (!custom)
        return false;
    CCustomWidgetWrapper wrapper(custom); // owns the widget
    CPreProGuiConnect connection(m_handler.GetModelFactory(), wrapper);
    // The trial connection finds no object, so messages about it would mislead; the log is off
    // until Disconnect is done.
    Core::IMessageLog* previous = custom->SetMessageLog(nullptr);
    // The result is ignored: with every lookup answered by null, a failure here says nothing about
    // the skin.
    custom->Connect(connection);
    custom->Disconnect();
    custom->SetMessageLog(previous);
    return true;
}

bool CSkinUIElementsHandler::AddCustomWidgetFactory(const char* name, const ICustomWidgetFactory* factory, bool owned)
{
    // A refused factory is deleted here if it was handed over, so the caller must not touch an
    // owned factory after the call, whatever it returns.
    if (!name || !*name || !factory) {
        if (owned)
            delete factory;
        return false;
    }
    // Names are not checked for duplicates; records are registered later in the order they were
    // added.
    m_customWidgetParsers.push_back(std::make_shared<CCustomWidgetParser>(*this, name, factory, owned));
    return true;
}

void CSkinUIElementsHandler::RegisterCustomWidgetElements()
{
    for (const auto& record : m_customWidgetParsers) {
        const char* name = record->GetName().c_str();
        // The start handler runs on the record, which knows its factory, but the end handler runs
        // on the elements handler, which holds the state to pop.
        m_parser.RegisterElementStartHandler(name, record.get(), &CCustomWidgetParser::OnStartElement);
        m_parser.RegisterElementEndHandler(name, this, &CSkinUIElementsHandler::EndWidget);
    }
}

void CSkinUIElementsHandler::RegisterCustomWidgetPreParseHandlers()
{
    // No end handler is needed, as OnPreParseElement pushes no element state.
    for (const auto& record : m_customWidgetParsers)
        m_parser.RegisterElementStartHandler(record->GetName().c_str(), record.get(), &CCustomWidgetParser::OnPreParseElement);
}

} // namespace Corvel::AppEngine
