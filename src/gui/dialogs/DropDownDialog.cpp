/*
 * Builds a modal window around a drop-down list and reports the user's choice through a callback.
 * Items are collected before the window exists; creation then sizes and fills the list, lays out
 * the controls and connects the buttons. A button click stores the answer and destroys the window,
 * and the callback passed to ShowModal reads that stored answer afterwards. The dialog is its own
 * events target and passes on to the window's target behind it.
 */
#include "gui/dialogs/DropDownDialog.h"

#include "gui/controls/ControlTheme.h"
#include "gui/layout/WidgetLayoutCell.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Corvel::GUI::Dialogs {

namespace {

namespace Theme = ControlTheme;
using Layout::CGroupLayoutCell;
using Layout::CLayoutOptions;

// Room beside the text of a closed list: its padding and the arrow.
constexpr int kListChrome = 2 * Theme::kTextPadding + 2 + 20;

void SetDrawerColor(Graphics::CTextDrawer& drawer, const Theme::CColor& color, bool background)
{
    const std::uint8_t rgb[3] = {color.r, color.g, color.b};
    if (background)
        drawer.SetBackgroundColor(rgb);
    else
        drawer.SetColor(rgb);
}

} // namespace

CDropDownDialog::CDropDownDialog() : m_label(false, true), m_labelHost(&m_label, false)
{
    // The qualified call matters: the dialog overrides GetEventsTarget to return itself, so a
    // plain call would link the target to itself.
    SetNextTarget(&CWindow::GetEventsTarget());
    // The label sits on the dialog's own background.
    SetDrawerColor(m_label.drawer, Theme::kWindowBackground, true);
    SetDrawerColor(m_label.drawer, Theme::kText, false);
    // Registered now, so that whichever button has the focus is the one Enter clicks.
    GetDefaultButtonManager().SetDefaultButton(&m_cancelButton);
    GetDefaultButtonManager().SetDefaultButton(&m_okButton);
    SetCloseOnEscape(true);
}

// The buttons are members and are destroyed before the base classes, so the manager lets go of
// them first. The commands exist only if OnCreate got as far as making them.
CDropDownDialog::~CDropDownDialog()
{
    GetDefaultButtonManager().Clear();
    if (m_okCommand)
        m_okButton.GetClickedEventProvider().RemoveListener(m_okCommand.get());
    if (m_cancelCommand)
        m_cancelButton.GetClickedEventProvider().RemoveListener(m_cancelCommand.get());
}

// A null text becomes an empty entry, so the indices still match the order of the calls.
void CDropDownDialog::AddItem(const char* text)
{
    m_items.emplace_back(text != nullptr ? text : "");
    // Counts bytes, not characters; it serves as the storage hint in OnCreate, while the visible
    // width is measured separately.
    m_longestItem = std::max(m_longestItem, static_cast<int>(m_items.back().size()));
}

void CDropDownDialog::SetLabelText(const char* text)
{
    m_label.text.SetValue(text);
    m_label.drawer.UpdateAutoSize();
}

// The answer is reset first, so a dialog shown again cannot report the previous choice.
bool CDropDownDialog::ShowModal(std::function<void(bool accepted, int index)> onClosed)
{
    *m_answer = SAnswer();
    // The callback holds its own reference to the answer and does not touch the dialog, which may
    // be gone by then.
    return CWindow::ShowModal([answer = m_answer, onClosed = std::move(onClosed)] {
        if (onClosed)
            onClosed(answer->accepted, answer->index);
    });
}

int CDropDownDialog::MeasureListWidth() const
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* context = cairo_create(surface);
    Theme::SelectFont(context, nullptr);
    double widest = 0.0;
    for (const std::string& item : m_items)
        widest = std::max(widest, Theme::MeasureText(context, item));
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    // The list is never made narrower than it already is. A widest entry of 130.2 asks for 131
    // plus kListChrome.
    return std::max(m_list.GetSize().width, static_cast<int>(std::ceil(widest)) + kListChrome);
}

bool CDropDownDialog::OnCreate(const IWindowCreateEvent& event)
{
    IWidget* client = GetWidget();
    if (client == nullptr)
        return false;

    // The width is settled before the list is created, and the layout below works from it.
    m_list.SetSize(C2DSize(MeasureListWidth(), m_list.GetSize().height));
    if (!m_list.CreateInWidget(*client))
        return false;
    m_list.InitStorage(static_cast<int>(m_items.size()), m_longestItem);
    for (const std::string& item : m_items)
        m_list.AddItem(item.c_str());
    m_list.SetSelectedIndex(0);

    // A failure of any control makes the creation of the dialog fail.
    if (!m_okButton.CreateInWidget(*client) || !m_cancelButton.CreateInWidget(*client) || !m_labelHost.CreateInWidget(*client))
        return false;
    GetDefaultButtonManager().SetDefaultButton(&m_okButton);
    m_okButton.SetText("Ok");
    m_cancelButton.SetText("Cancel");

    // The question, the list across the whole width, a gap, and the buttons on the right; the
    // window's client area takes the content's size.
    {
        // The cells live only for this block: they place the controls once, and nothing lays them
        // out again later.
        CWidgetLayoutCell content(*client, 20, 10, 5, Layout::kLayoutColumn);
        content.SetAutoWidth(true);
        content.SetAutoHeight(true);
        content.AddCell(new CWidgetLayoutCell(m_labelHost, 0, 0, 0, Layout::kLayoutColumn), CLayoutOptions(), true);
        CLayoutOptions listOptions;
        listOptions.SetRelativeWidth(1.0f);
        content.AddCell(new CWidgetLayoutCell(m_list, 0, 0, 0, Layout::kLayoutColumn), listOptions, true);
        content.AddCell(new CGroupLayoutCell(0, 0, 0, 0, 0, Layout::kLayoutColumn), CLayoutOptions(), true);
        auto* buttons = new CGroupLayoutCell(0, 0, 0, 0, 10, Layout::kLayoutRow);
        buttons->AddCell(new CWidgetLayoutCell(m_okButton, 0, 0, 0, Layout::kLayoutColumn), CLayoutOptions(), true);
        buttons->AddCell(new CWidgetLayoutCell(m_cancelButton, 0, 0, 0, Layout::kLayoutColumn), CLayoutOptions(), true);
        CLayoutOptions buttonsOptions;
        buttonsOptions.SetHAlign(Layout::kAlignRight);
        content.AddCell(buttons, buttonsOptions, true);
        // The sizes have to be worked out before the cells can be placed.
        content.UpdateSize();
        content.Place(Core::C2DDoublePoint(0, 0), C2DPoint(0, 0));
    }
    // Runs after the layout because that gives the window its final size.
    CenterWindow(*this);

    // The commands outlive the native window, so a second creation keeps the existing ones and
    // does not add the listeners twice.
    if (!m_okCommand) {
        m_okCommand = std::make_unique<Core::TCommand<CDropDownDialog>>(this, &CDropDownDialog::OnOk);
        m_cancelCommand = std::make_unique<Core::TCommand<CDropDownDialog>>(this, &CDropDownDialog::OnCancel);
        m_okButton.GetClickedEventProvider().AddListener(m_okCommand.get());
        m_cancelButton.GetClickedEventProvider().AddListener(m_cancelCommand.get());
    }
    m_list.SetFocus(true);
    return CWidgetEventsTarget::OnCreate(event);
}

// Escape and the close box do not come through here, which leaves the answer at false and -1.
// Cancel with the third entry selected reports false and 2.
void CDropDownDialog::Close(bool accepted)
{
    m_answer->accepted = accepted;
    // Read before Destroy, while the list still has its native control.
    m_answer->index = m_list.GetSelectedIndex();
    Destroy();
}

void CDropDownDialog::OnNativeEvent(const INativeEvent& event)
{
    // The paint message is answered here in full and does not reach CWindow; without a handle it
    // takes the usual way.
    if (event.GetMessage() == Windows::Messages::kPaint && GetHandle() != nullptr) {
        Paint();
        event.SetResult(0);
        return;
    }
    CWindow::OnNativeEvent(event);
}

void CDropDownDialog::Paint()
{
    Windows::CPaintContext paint;
    // EndPaint is called only after a BeginPaint that succeeded.
    if (!Windows::BeginPaint(GetHandle(), paint))
        return;
    Theme::SetSource(paint.context, Theme::kWindowBackground);
    cairo_paint(paint.context);
    Windows::EndPaint(GetHandle(), paint);
}

} // namespace Corvel::GUI::Dialogs
