#pragma once

// Command objects: an action behind one virtual Execute, bound to an object and one of its
// member functions. Listeners, timer callbacks, thread bodies and menu actions are commands.

#include <functional>
#include <type_traits>
#include <utility>

namespace Corvel::Core {

class ICommand {
public:
    virtual void Execute() = 0;
    virtual ~ICommand() = default;
};

// A command that runs a function (nothing when it is empty): for actions and listeners that
// belong to no object of their own.
class CFunctionCommand : public ICommand {
public:
    explicit CFunctionCommand(std::function<void()> function) : m_function(std::move(function)) {}
    void Execute() override
    {
        if (m_function)
            m_function();
    }

private:
    std::function<void()> m_function;
};

template <class A>
class TIArgCommand {
public:
    using ArgumentType = A;
    virtual void Execute(A argument) = 0;
    virtual ~TIArgCommand() = default;
};

template <class R>
class TIReturnCommand {
public:
    virtual R Execute() = 0;
    virtual ~TIReturnCommand() = default;
};

template <class R, class A>
class TIArgReturnCommand {
public:
    virtual R Execute(A argument) = 0;
    virtual ~TIArgReturnCommand() = default;
};

namespace Detail {

// Calls a member through whichever of the three bindings was given. The object is never owned.
template <class T, class R, class... Args>
class TMemberBinding {
public:
    using Member = R (T::*)(Args...);
    using ConstMember = R (T::*)(Args...) const;
    using Function = R (*)(T*, Args...);

    TMemberBinding(T* object, Member member) : m_object(object), m_member(member) {}
    TMemberBinding(T* object, ConstMember member) : m_object(object), m_constMember(member) {}
    TMemberBinding(T* object, Function function) : m_object(object), m_function(function) {}

    R Call(Args... args) const
    {
        if (m_member)
            return (m_object->*m_member)(std::forward<Args>(args)...);
        if (m_constMember)
            return (m_object->*m_constMember)(std::forward<Args>(args)...);
        return m_function(m_object, std::forward<Args>(args)...);
    }

    T* GetObject() const { return m_object; }

private:
    T* m_object = nullptr;
    Member m_member = nullptr;
    ConstMember m_constMember = nullptr;
    Function m_function = nullptr;
};

} // namespace Detail

// A command bound to object->member(); the member may be virtual (also through a virtual base).
template <class T>
class TCommand : public ICommand {
public:
    TCommand(T* object, void (T::*member)()) : m_binding(object, member) {}
    TCommand(T* object, void (T::*member)() const) : m_binding(object, member) {}
    TCommand(T* object, void (*function)(T*)) : m_binding(object, function) {}

    void Execute() override { m_binding.Call(); }
    T* GetObject() const { return m_binding.GetObject(); }

private:
    Detail::TMemberBinding<T, void> m_binding;
};

// The form for a const object (or a const member); TConstCommand<INotify> also binds Notify.
template <class T>
class TConstCommand : public ICommand {
public:
    TConstCommand(const T* object, void (T::*member)() const)
        : m_binding(const_cast<T*>(object), member)
    {
    }
    TConstCommand(T* object, void (T::*member)()) : m_binding(object, member) {}

    void Execute() override { m_binding.Call(); }

private:
    Detail::TMemberBinding<T, void> m_binding;
};

// A one-argument command: Execute(argument) calls object->member(argument).
template <class T, class A>
class TArgCommand : public TIArgCommand<A> {
public:
    using ObjectType = T;
    TArgCommand(T* object, void (T::*member)(A)) : m_binding(object, member) {}
    TArgCommand(T* object, void (T::*member)(A) const) : m_binding(object, member) {}
    TArgCommand(T* object, void (*function)(T*, A)) : m_binding(object, function) {}

    void Execute(A argument) override { m_binding.Call(std::forward<A>(argument)); }

private:
    Detail::TMemberBinding<T, void, A> m_binding;
};

// The same for a const object or const member; also binds a non-const member such as
// TIArgNotify::Notify, so that one notifier can relay the argument to another.
template <class T, class A>
class TConstArgCommand : public TIArgCommand<A> {
public:
    using ObjectType = T;
    TConstArgCommand(const T* object, void (T::*member)(A) const)
        : m_binding(const_cast<T*>(object), member)
    {
    }
    TConstArgCommand(T* object, void (T::*member)(A)) : m_binding(object, member) {}

    void Execute(A argument) override { m_binding.Call(std::forward<A>(argument)); }

private:
    Detail::TMemberBinding<T, void, A> m_binding;
};

template <class T, class R>
class TReturnCommand : public TIReturnCommand<R> {
public:
    TReturnCommand(T* object, R (T::*member)()) : m_binding(object, member) {}
    TReturnCommand(T* object, R (T::*member)() const) : m_binding(object, member) {}

    R Execute() override { return m_binding.Call(); }

private:
    Detail::TMemberBinding<T, R> m_binding;
};

template <class T, class R, class A>
class TArgReturnCommand : public TIArgReturnCommand<R, A> {
public:
    TArgReturnCommand(T* object, R (T::*member)(A)) : m_binding(object, member) {}
    TArgReturnCommand(T* object, R (T::*member)(A) const) : m_binding(object, member) {}

    R Execute(A argument) override { return m_binding.Call(std::forward<A>(argument)); }

private:
    Detail::TMemberBinding<T, R, A> m_binding;
};

namespace Detail {

// How a wrapper frees an argument it owns: texts with array delete, objects with delete.
template <class V>
void DestroyOwnedArgument(V& value)
{
    if constexpr (std::is_pointer_v<V>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<V>>;
        if constexpr (std::is_same_v<Pointee, char>)
            delete[] value;
        else if constexpr (!std::is_void_v<Pointee>)
            delete value;
        value = nullptr;
    }
}

} // namespace Detail

// A plain command that runs a TArgCommand with an argument stored at construction. With owned
// set, a pointer argument is destroyed with the wrapper (array delete for char texts).
template <class TArgCmd>
class TArgCommandWrapper : public ICommand {
public:
    using Argument = typename TArgCmd::ArgumentType;
    using Stored = std::remove_cvref_t<Argument>;
    using ObjectType = typename TArgCmd::ObjectType;

    TArgCommandWrapper(const TArgCmd& command, Stored argument, bool owned = false)
        : m_command(command), m_argument(std::move(argument)), m_owned(owned)
    {
    }
    template <class Member>
    TArgCommandWrapper(ObjectType* object, Member member, Stored argument, bool owned = false)
        : m_command(object, member), m_argument(std::move(argument)), m_owned(owned)
    {
    }
    ~TArgCommandWrapper() override
    {
        if (m_owned)
            Detail::DestroyOwnedArgument(m_argument);
    }
    TArgCommandWrapper(const TArgCommandWrapper&) = delete;
    TArgCommandWrapper& operator=(const TArgCommandWrapper&) = delete;

    void Execute() override { m_command.Execute(static_cast<Argument>(m_argument)); }
    const Stored& GetArgument() const { return m_argument; }

private:
    TArgCmd m_command;
    Stored m_argument;
    bool m_owned;
};

} // namespace Corvel::Core
