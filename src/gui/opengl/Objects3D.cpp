/*
 * Maintains the scene tree: AddObject links children and listens to their changes, Draw walks them
 * under nested matrices, and the destructor deletes them. A child's change climbs from node to
 * node through m_childListener and stops at the first hidden one.
 */
#include "gui/opengl/Objects3D.h"

#include <GL/gl.h>

#include <algorithm>

namespace Corvel::GUI::OpenGL {

C3DObjectBase::C3DObjectBase() : m_childListener(this, &C3DObjectBase::NotifyIfVisible) {}

C3DObjectBase::~C3DObjectBase()
{
    for (I3DObject* child : m_children) {
        child->GetChangedEventProvider().RemoveListener(&m_childListener);
        delete child;
    }
}

void C3DObjectBase::NotifyIfVisible()
{
    if (m_visible)
        Notify();
}

void C3DObjectBase::SetVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    // Notifies directly, because NotifyIfVisible would swallow the change when the object has just
    // been hidden.
    Notify();
}

void C3DObjectBase::SetOpacity(float opacity)
{
    opacity = std::min(std::max(opacity, 0.0f), 1.0f);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    NotifyIfVisible();
}

void C3DObjectBase::SetPosition(float x, float y, float z)
{
    m_position[0] = x;
    m_position[1] = y;
    m_position[2] = z;
    Notify();
}

// Doesn't test the object's own visibility; a parent does that for its children.
void C3DObjectBase::Draw()
{
    glPushMatrix();
    glTranslatef(m_position[0], m_position[1], m_position[2]);
    DrawObject();
    for (I3DObject* child : m_children)
        if (child->IsVisible())
            child->Draw();
    glPopMatrix();
}

bool C3DObjectBase::AddObject(I3DObject* object, I3DObject* before)
{
    if (object == nullptr || std::find(m_children.begin(), m_children.end(), object) != m_children.end())
        return false;
    // An object of another I3DObject class records no parent, so for it only the duplicate test
    // above applies.
    auto* node = dynamic_cast<C3DObjectBase*>(object);
    if (node != nullptr) {
        if (node->m_parent != nullptr)
            return false;
        // A cycle would make Draw and the destructor recurse without end.
        for (const C3DObjectBase* ancestor = this; ancestor != nullptr; ancestor = ancestor->m_parent)
            if (ancestor == node)
                return false;
        node->m_parent = this;
    }
    object->GetChangedEventProvider().AddListener(&m_childListener);
    const auto place = before != nullptr ? std::find(m_children.begin(), m_children.end(), before) : m_children.end();
    m_children.insert(place, object);
    Notify();
    return true;
}

} // namespace Corvel::GUI::OpenGL
