/*
 * Wraps the system combo box as a drop-down widget and ties its selection to a parameter's
 * position. Calls on the base class become window messages, while notifications reflected to the
 * control come back through OnNativeEvent to the handler. In the bound list that handler turns a
 * choice into BeginCapture, SetPosition and EndCapture, and position events return through
 * InvalidateAll to move the selection. Rebuilding switches the handler off, so filling the list
 * does not write to the parameter. Items can be filled only once the window exists, hence creation
 * ends with a rebuild.
 */
#include "gui/controls/DropDownList.h"

#include "gui/controls/ControlKit.h"

namespace Corvel::GUI::Widgets {

namespace {
namespace Ctl = Controls::Messages;
namespace Notify = Controls::Notifications;
constexpr unsigned kListStyle = Windows::Styles::kChild | Windows::Styles::kTabStop | Controls::Styles::kComboDropDownList;
} // namespace

CDropDownListWidgetBase::CDropDownListWidgetBase() { SetSize(C2DSize(75, 23)); }

// Takes the font away from the control first, because m_font is destroyed right after this body
// and the control would keep a dead handle.
CDropDownListWidgetBase::~CDropDownListWidgetBase()
{
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kSetFont, 0, 0);
}

int CDropDownListWidgetBase::AddItem(const char* text)
{
    return m_window != nullptr ? static_cast<int>(Windows::SendMessage(m_window, Ctl::kComboAddString, 0, reinterpret_cast<Platform::MessageLParam>(text)))
                               : 0;
}

int CDropDownListWidgetBase::GetCount() const
{
    return m_window != nullptr ? static_cast<int>(Windows::SendMessage(m_window, Ctl::kComboGetCount, 0, 0)) : 0;
}

int CDropDownListWidgetBase::GetSelectedIndex() const
{
    return m_window != nullptr ? static_cast<int>(Windows::SendMessage(m_window, Ctl::kComboGetCurrentSelection, 0, 0)) : 0;
}

void CDropDownListWidgetBase::SetSelectedIndex(int index)
{
    // The cast through a signed 64-bit value widens -1 with all bits set, the form in which the
    // message means no selection.
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kComboSetCurrentSelection, static_cast<Platform::MessageParam>(static_cast<std::int64_t>(index)), 0);
}

void CDropDownListWidgetBase::InitStorage(int count, int bytes)
{
    if (m_window != nullptr && count > 0)
        Windows::SendMessage(m_window, Ctl::kComboInitStorage, static_cast<Platform::MessageParam>(count), bytes);
}

void CDropDownListWidgetBase::RemoveAllItems()
{
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kComboResetContent, 0, 0);
}

void CDropDownListWidgetBase::SetFont(const Graphics::IFont& font)
{
    // Keeps its own copy, since the control is given only the handle; without a window the copy
    // waits for CreateInWidgetImpl.
    m_font.reset(font.Clone());
    if (m_window != nullptr)
        Windows::SendMessage(m_window, Ctl::kSetFont, reinterpret_cast<Platform::MessageParam>(m_font->GetHandle()), 0);
}

void CDropDownListWidgetBase::Show(bool shown)
{
    if (m_window != nullptr && IsWindowThread()) {
        // A hidden list does not draw while it is filled; shown, it draws all of itself again.
        Windows::SendMessage(m_window, Ctl::kSetRedraw, shown ? 1 : 0, 0);
        if (shown)
            Windows::InvalidateRectangle(m_window, nullptr);
    }
    CWidgetBase::Show(shown);
}

bool CDropDownListWidgetBase::CreateInWidgetImpl(IWidget& parent)
{
    if (!Controls::CreateNativeControl(*this, Controls::kExtendedClientEdge, Controls::kComboBoxClass, "", kListStyle, &parent))
        return false;
    // Show had no window to tell before this point, so the hidden state is passed on here;
    // Show(true) turns drawing on again.
    if (!IsShown())
        Windows::SendMessage(m_window, Ctl::kSetRedraw, 0, 0);
    Windows::SendMessage(m_window, Ctl::kSetFont, reinterpret_cast<Platform::MessageParam>(m_font ? m_font->GetHandle() : nullptr), 0);
    return m_window != nullptr;
}

void CDropDownListWidgetBase::OnNativeEvent(const INativeEvent& event)
{
    // The default first: a handler may close the window that holds the list.
    CWidget::OnNativeEvent(event);
    if (event.GetMessage() == Ctl::kReflectBase + Ctl::kCommand) {
        switch (Controls::GetNotificationCode(event.GetWParam())) {
        case Notify::kComboSelectionChange:
            GetEventsHandler().OnSelectionChanged(GetSelectedIndex());
            break;
        case Notify::kComboSelectionEndOk:
            GetEventsHandler().OnSelectionEndOk();
            break;
        case Notify::kComboSelectionEndCancel:
            GetEventsHandler().OnSelectionEndCancel();
            break;
        default:
            break;
        }
    }
}

} // namespace Corvel::GUI::Widgets

namespace Corvel::DataModel::GUIWidgets {

namespace {
// Item i of count stands for position i / (count - 1); a single item for position 0.
double PositionOfItem(int index, int count) { return count > 1 ? static_cast<double>(index) / (count - 1) : 0.0; }
// Adding 0.5 before the cut rounds to the nearest item: position 0.3 of 5 items gives 1.7, so item
// 1. The count must be above 0, which both callers check.
int ItemOfPosition(double position, int count) { return static_cast<int>(position * (count - 1) + 0.5); }
} // namespace

// Takes over the array the converter returns. A null result becomes an empty string, so the caller
// can pass the pointer on unchecked.
std::unique_ptr<char[]> CGUISysParamDropDownList::ItemText(double value) const
{
    char* text = nullptr;
    m_textViewer.GetConverter().ValueToText(value, &text);
    return std::unique_ptr<char[]>(text != nullptr ? text : new char[1]{});
}

// m_control keeps a reference to m_textViewer, which is therefore declared, and so built, before
// it. Only automatic items need the rebuild listeners; the position listener is attached in both
// cases.
CGUISysParamDropDownList::CGUISysParamDropDownList(ICaptureParam* param, bool automaticItems)
    : m_textViewer(param), m_control(param, m_textViewer), m_rebuild(this, &CGUISysParamDropDownList::RebuildItems),
      m_positionListener(this, &CGUISysParamDropDownList::InvalidateAll), m_handler(*this), m_automaticItems(automaticItems)
{
    m_control.GetPositionChangedEventProvider().AddListener(&m_positionListener);
    if (m_automaticItems) {
        m_control.GetChangedEventProvider().AddListener(&m_rebuild);
        m_textViewer.GetConverter().GetFormatChangedEventProvider().AddListener(&m_rebuild);
    }
}

// The commands are members that die before m_control and m_textViewer do, so they leave the
// providers here.
CGUISysParamDropDownList::~CGUISysParamDropDownList()
{
    if (m_automaticItems) {
        m_control.GetChangedEventProvider().RemoveListener(&m_rebuild);
        m_textViewer.GetConverter().GetFormatChangedEventProvider().RemoveListener(&m_rebuild);
    }
    m_control.GetPositionChangedEventProvider().RemoveListener(&m_positionListener);
}

bool CGUISysParamDropDownList::CreateInWidgetImpl(GUI::IWidget& parent)
{
    const bool created = CDropDownListWidgetBase::CreateInWidgetImpl(parent);
    if (m_automaticItems)
        RebuildItems();
    return created;
}

void CGUISysParamDropDownList::RebuildItems()
{
    if (!m_automaticItems || GetHandle() == nullptr)
        return;
    // The list's own changes are not the user's choices.
    const bool enabled = std::exchange(m_handler.enabled, false);
    const int count = m_control.GetPositionsCount();
    if (count > 0) {
        RemoveAllItems();
        InitStorage(count, 128);
        // With 5 positions, item 3 stands for 0.75, which the control turns into a value and
        // ItemText into text.
        for (int i = 0; i < count; ++i)
            if (AddItem(ItemText(m_control.PositionToValue(PositionOfItem(i, count))).get()) < 0)
                break; // the list is full
        SetSelectedIndex(ItemOfPosition(m_control.GetPosition(), count));
    }
    // Puts back the saved state instead of true, so a rebuild started inside another one does not
    // switch the handler on too early.
    m_handler.enabled = enabled;
}

void CGUISysParamDropDownList::InvalidateAll()
{
    // Asks the list itself for the count, so items added by hand work too; before the window
    // exists it is 0 and the selection step is skipped.
    const int count = GetCount();
    if (count > 0)
        SetSelectedIndex(ItemOfPosition(m_control.GetPosition(), count));
    CWidgetRoot::InvalidateAll();
}

void CGUISysParamDropDownList::CHandler::OnSelectionEndOk()
{
    if (enabled)
        m_owner.m_control.BeginCapture();
}

void CGUISysParamDropDownList::CHandler::OnSelectionChanged(int index)
{
    if (!enabled)
        return;
    const int count = m_owner.GetCount();
    // No item selected names no position.
    if (count > 0 && index >= 0 && index < count)
        m_owner.m_control.SetPosition(PositionOfItem(index, count));
    // Runs even when no position was set, so the gesture does not stay open.
    m_owner.m_control.EndCapture();
}

void CGUISysParamDropDownList::CHandler::OnSelectionEndCancel()
{
    if (enabled)
        m_owner.m_control.EndCapture();
}

} // namespace Corvel::DataModel::GUIWidgets
