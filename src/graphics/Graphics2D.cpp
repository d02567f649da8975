/*
 * Stores a widget's size and passes size changes and repaint areas to listeners.
 */
#include "graphics/Graphics2D.h"

#include <algorithm>

namespace Corvel::Graphics {

void C2DGraphicsBase::SetSize(const C2DSize& size)
{
    const C2DSize clamped(std::max(size.width, 0), std::max(size.height, 0));
    if (clamped == m_size)
        return;
    // Stored before notifying, so a listener calling GetSize gets the new size.
    m_size = clamped;
    m_sizeChanged.Notify();
}

void C2DGraphicsBase::Invalidate()
{
    m_invalidate.Notify(C2DRectangle(0, 0, m_size.width, m_size.height));
}

} // namespace Corvel::Graphics
