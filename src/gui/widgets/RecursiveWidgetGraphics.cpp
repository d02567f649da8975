/*
 * Picks the opacity handed to the widget's drawer by whether the child iterator, which is owned
 * here and may be null, yields a first framework child.
 */
#include "gui/widgets/RecursiveWidgetGraphics.h"

#include <memory>

namespace Corvel::GUI {

bool CRecursiveWidgetGraphics::SetOpacity(double opacity)
{
    const std::unique_ptr<Containers::IIterator<IWidget>> children(m_widget.CreateChildrenIterator(false));
    bool hasChildren = false;
    if (children) {
        children->First();
        hasChildren = !children->IsDone();
    }
    if (hasChildren)
        return m_widget.GetDrawer().SetOpacity(1.0);
    m_widget.GetDrawer().SetOpacity(opacity * m_widget.GetOpacity());
    return false;
}

} // namespace Corvel::GUI
