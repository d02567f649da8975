#pragma once

// The objects of a 3D scene: a tree whose nodes have a visibility, an opacity (the alpha their
// colours use), a position applied to them and their children, and a change event that bubbles up
// through visible nodes so that the view showing the tree redraws. A node owns its children and
// draws them after itself. Drawing runs inside the view's paint, with its context current; every
// operation runs on the view's thread.

#include "core/events/Command.h"
#include "core/events/Events.h"

#include <list>

namespace Corvel::GUI::OpenGL {

class I3DObject {
public:
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    // Clamped to 0..1.
    virtual void SetOpacity(float opacity) = 0;
    virtual float GetOpacity() const = 0;
    virtual void SetPosition(float x, float y, float z) = 0;
    virtual void Draw() = 0;
    // Takes ownership of object, placed before `before` when that is a child (else at the end).
    // False, and nothing taken, for null, for the object itself or one of its ancestors, and for an
    // object that has a parent already (a child listed twice would be deleted twice).
    virtual bool AddObject(I3DObject* object, I3DObject* before) = 0;
    virtual Core::IEventProvider& GetChangedEventProvider() = 0;
    virtual ~I3DObject() = default;
};

class C3DObjectBase : public virtual I3DObject {
public:
    C3DObjectBase();
    ~C3DObjectBase() override;
    C3DObjectBase(const C3DObjectBase&) = delete;
    C3DObjectBase& operator=(const C3DObjectBase&) = delete;

    void SetVisible(bool visible) override;
    bool IsVisible() const override { return m_visible; }
    void SetOpacity(float opacity) override;
    float GetOpacity() const override { return m_opacity; }
    void SetPosition(float x, float y, float z) override;
    // Translates by the position, draws the object, then its visible children in order.
    void Draw() override;
    bool AddObject(I3DObject* object, I3DObject* before) override;
    Core::IEventProvider& GetChangedEventProvider() override { return m_changed; }

    std::size_t GetObjectsCount() const { return m_children.size(); }
    const C3DObjectBase* GetParentObject() const { return m_parent; }

protected:
    // The object's own drawing, with its position applied.
    virtual void DrawObject() = 0;
    // Notifies the change event when the object is visible.
    void NotifyIfVisible();
    // Heard from children and data bindings: their changes reach the view while this is visible.
    Core::ICommand& GetChildListener() { return m_childListener; }

private:
    void Notify() { m_changed.Notify(); }

    Core::TCommand<C3DObjectBase> m_childListener;
    float m_opacity = 1.0f;
    bool m_visible = true;
    float m_position[3] = {0.0f, 0.0f, 0.0f};
    Core::CEventProvider m_changed;
    std::list<I3DObject*> m_children;
    C3DObjectBase* m_parent = nullptr;
};

// Groups children and draws nothing itself: the root of a 3D viewer's scene.
class C3DCompositeObject : public C3DObjectBase {
protected:
    void DrawObject() override {}
};

} // namespace Corvel::GUI::OpenGL
