#pragma once

// Destruction through an interface, by whoever owns the object.

namespace Corvel::Core {

class IDestroy {
public:
    virtual ~IDestroy() = default;
};

} // namespace Corvel::Core

namespace Corvel::CoreUtilities {

// Gives any object the IDestroy an owner keeps: destroying the adapter destroys the object.
template <class T>
class TDestroyAdapter : public virtual Core::IDestroy {
public:
    explicit TDestroyAdapter(T* object) : m_object(object) {}
    ~TDestroyAdapter() override { delete m_object; }
    TDestroyAdapter(const TDestroyAdapter&) = delete;
    TDestroyAdapter& operator=(const TDestroyAdapter&) = delete;

    T* Get() const { return m_object; }

private:
    T* m_object;
};

} // namespace Corvel::CoreUtilities
