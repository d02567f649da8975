/*
 * Text widgets for parameters: a plain one that ignores the mouse, and a mouse-sensitive control
 * whose text colour follows its state. CTextControlGraphics wraps a text drawer and listens to it
 * and to the state: drawer size changes are copied to the graphics' own size, and state changes
 * select a colour from m_colors. Both widgets start with the system's window colours.
 */
#include "skincontrols/text/ParamTextWidgets.h"

#include "core/desktop/Desktop.h"

#include <cstring>

namespace Corvel::DataModel::GUIWidgets {

namespace {

// The system's window background (3) or window text (0) colour.
void GetSystemRGB(int kind, std::uint8_t rgb[3])
{
    System::CSystemColor color;
    System::GetSystemColor(color, kind);
    rgb[0] = color.red;
    rgb[1] = color.green;
    rgb[2] = color.blue;
}

void SetSystemColors(Graphics::CTextDrawer& drawer)
{
    std::uint8_t rgb[3];
    GetSystemRGB(3, rgb);
    drawer.SetBackgroundColor(rgb);
    GetSystemRGB(0, rgb);
    drawer.SetColor(rgb);
}

// Guards the indexing of m_colors: negative values and kStateCount itself are rejected.
bool IsLook(int look) { return look >= 0 && look < PushableWidget::kStateCount; }

} // namespace

CGUIParamTextWidget::CGUIParamTextWidget(bool autoSize) : drawer(binding, autoSize)
{
    SetSystemColors(drawer);
    AttachGraphics();
    SetMouseSensitive(false);
}

CGUIParamTextWidget::~CGUIParamTextWidget()
{
    DetachGraphics();
}

CTextControlGraphics::CTextControlGraphics(const Core::TIConstValue<const char*>& text,
                                           const Core::TIConstValue<PushableWidget::EStateValue>& state, bool autoSize)
    : drawer(text, autoSize), m_invalidateRelay(this, &CTextControlGraphics::OnDrawerInvalidated),
      m_colorCommand(this, &CTextControlGraphics::UpdateColor), m_sizeCommand(this, &CTextControlGraphics::UpdateSize),
      m_state(state)
{
    drawer.GetInvalidateEventProvider().AddListener(m_invalidateRelay);
    drawer.GetSizeChangedEventProvider().AddListener(m_sizeCommand);
    m_state.GetValueChangedEventProvider().AddListener(m_colorCommand);
    // The listeners report only later changes, so the drawer's present size and the present
    // state's colour are taken over here by hand.
    C2DGraphicsBase::SetSize(drawer.GetSize());
    UpdateColor();
}

CTextControlGraphics::~CTextControlGraphics()
{
    m_state.GetValueChangedEventProvider().RemoveListener(&m_colorCommand);
    drawer.GetSizeChangedEventProvider().RemoveListener(&m_sizeCommand);
    drawer.GetInvalidateEventProvider().RemoveListener(&m_invalidateRelay);
}

void CTextControlGraphics::SetStateColor(int look, const std::uint8_t rgb[3])
{
    if (!IsLook(look) || std::memcmp(m_colors[look], rgb, 3) == 0)
        return;
    std::memcpy(m_colors[look], rgb, 3);
    // Looks up the current state again, so setting the colour of a look that is not showing leaves
    // the visible colour alone.
    UpdateColor();
}

const std::uint8_t* CTextControlGraphics::GetStateColor(int look) const
{
    // An unknown look falls back to the normal colour, so UpdateColor always has a colour to pass
    // on.
    return IsLook(look) ? m_colors[look] : m_colors[PushableWidget::kNormal];
}

void CTextControlGraphics::UpdateColor()
{
    drawer.SetColor(GetStateColor(m_state.GetValue()));
}

void CTextControlGraphics::UpdateSize()
{
    // Calls the base version on purpose: the override would set the drawer's size again from
    // within the drawer's own size event.
    C2DGraphicsBase::SetSize(drawer.GetSize());
}

void CTextControlGraphics::SetSize(const Core::C2DSize& size)
{
    drawer.SetSize(size);
    C2DGraphicsBase::SetSize(size);
}

CGUIParamTextControl::CGUIParamTextControl(bool transparent, bool autoSize)
    : m_graphics(m_textBinding, m_state, autoSize)
{
    SetMouseSensitive(true);
    AttachGraphics();
    m_graphics.drawer.SetTransparent(transparent);
    SetSystemColors(m_graphics.drawer);
    std::uint8_t text[3];
    GetSystemRGB(0, text);
    // Gives every look the system text colour, so one that is not set later still draws in it.
    for (int look = 0; look < PushableWidget::kStateCount; ++look)
        m_graphics.SetStateColor(look, text);
}

CGUIParamTextControl::~CGUIParamTextControl()
{
    // Detached here because m_graphics is destroyed once this body has ended.
    DetachGraphics();
}

} // namespace Corvel::DataModel::GUIWidgets
