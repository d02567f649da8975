#pragma once

// Deferred connections of model elements: an element that refers to other model objects queues
// a command holding the identifier, and the model build runs it once every element is known, so
// that a skin may refer to objects declared later, in included files, or by the host.

#include "core/text/CharString.h"
#include "core/events/Command.h"
#include "core/objects/ObjectsDictionary.h"
#include "core/objects/TypedObjectLookup.h"
#include "datamodel/objects/Action.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/objects/Collection.h"
#include "datamodel/objects/ObjectsGroup.h"

#include <type_traits>

namespace Corvel::AppEngine {

// The word that names a kind of object in lookup messages.
template <class I>
struct TTypeWord;
#define CORVEL_TYPE_WORD(Interface, word)                                                                                     \
    template <>                                                                                                                \
    struct TTypeWord<Interface> {                                                                                              \
        static constexpr const char* kWord = word;                                                                             \
    }
CORVEL_TYPE_WORD(DataModel::Objects::ICaptureParam, "parameter");
CORVEL_TYPE_WORD(DataModel::Objects::ICaptureCurve, "curve");
CORVEL_TYPE_WORD(DataModel::Objects::ICaptureSurface, "surface");
CORVEL_TYPE_WORD(DataModel::Objects::ICaptureString, "string");
CORVEL_TYPE_WORD(DataModel::Objects::ICaptureCustomProperty, "custom property");
CORVEL_TYPE_WORD(DataModel::Objects::IConstCaptureParam, "read only parameter");
CORVEL_TYPE_WORD(DataModel::Objects::IConstCaptureCurve, "read only curve");
CORVEL_TYPE_WORD(DataModel::Objects::IConstCaptureSurface, "read only surface");
CORVEL_TYPE_WORD(DataModel::Objects::IConstCaptureString, "read only string");
CORVEL_TYPE_WORD(DataModel::Objects::IConstCaptureCustomProperty, "read only custom property");
CORVEL_TYPE_WORD(DataModel::Objects::IConstAction, "action");
CORVEL_TYPE_WORD(DataModel::IConstCollection, "read only collection");
CORVEL_TYPE_WORD(DataModel::ICollection, "collection");
CORVEL_TYPE_WORD(DataModel::IObjectsGroup, "group");
CORVEL_TYPE_WORD(Core::IEventProvider, "event");
CORVEL_TYPE_WORD(Runtime::IDynamicObject, "object");
#undef CORVEL_TYPE_WORD

// The object published under id, seen as I, or null. With report, a missing object or one
// without that interface is an error in the dictionary's log (when it has one).
template <class I>
I* GetTypedObject(const IConstAppObjectsDictionary& dictionary, const char* id, bool report)
{
    Runtime::IDynamicObject* object = id ? dictionary.GetObject(id) : nullptr;
    Core::IMessageLog* log = report ? dictionary.GetMessageLog() : nullptr;
    if (!object) {
        if (log)
            Detail::LogUnknownIdentifier(log, id);
        return nullptr;
    }
    if constexpr (std::is_same_v<I, Runtime::IDynamicObject>) {
        return object;
    } else {
        I* typed = static_cast<I*>(object->GetInterface(Runtime::TGuidOf<I>::Get()));
        if (!typed && log)
            Detail::LogWrongObjectType(log, id, TTypeWord<I>::kWord);
        return typed;
    }
}

// Calls target.member(found object) once the identifier resolves; false when it does not. Member
// takes the object by pointer, by reference, or by reference after a name (the one given, else
// the identifier).
template <class T, class I, class Member>
class TBasicConnectCommand : public Core::TIReturnCommand<bool> {
public:
    TBasicConnectCommand(const IConstAppObjectsDictionary& dictionary, T* target, Member member, const char* id,
                         const char* name = nullptr)
        : m_dictionary(dictionary), m_target(target), m_member(member), m_id(id), m_name(name), m_hasName(name != nullptr)
    {
    }
    bool Execute() override
    {
        I* found = GetTypedObject<I>(m_dictionary, m_id.GetString(), true);
        if (!found)
            return false;
        if constexpr (std::is_invocable_v<Member, T*, I*>)
            (m_target->*m_member)(found);
        else if constexpr (std::is_invocable_v<Member, T*, I&>)
            (m_target->*m_member)(*found);
        else
            (m_target->*m_member)(m_hasName ? m_name.GetString() : m_id.GetString(), *found);
        return true;
    }

private:
    const IConstAppObjectsDictionary& m_dictionary;
    T* m_target;
    Member m_member;
    Core::CCharString m_id;
    Core::CCharString m_name;
    bool m_hasName;
};

template <class T, class I>
using TConnectCommand = TBasicConnectCommand<T, I, void (T::*)(I*)>;
template <class T, class I>
using TConnectByRefCommand = TBasicConnectCommand<T, I, void (T::*)(I&)>;
template <class T, class I>
using TConnectByRefWithIdCommand = TBasicConnectCommand<T, I, void (T::*)(const char*, I&)>;

} // namespace Corvel::AppEngine
