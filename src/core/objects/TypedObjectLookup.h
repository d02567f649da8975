#pragma once

// How custom actions and widgets reach the objects of the skin model they connect to: by
// identifier, asking the object found for the interface they need, with the two messages that
// tell a skin author why a connection failed.

#include "core/text/CharString.h"
#include "core/objects/DynamicObject.h"
#include "core/diagnostics/MessageLog.h"
#include "core/objects/ObjectRegistry.h"
#include "core/threads/ThreadInvoker.h"

namespace Corvel::Guids {
inline constexpr char kINamedObjectsFactoryName[] = "INamedObjectsFactory";
inline constexpr char kINamedObjectsFactory[] = "{DAAB4E88-C323-49DE-A272-A0BB8AD91134}";
} // namespace Corvel::Guids

CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kINamedObjectsFactoryName, Corvel::Guids::kINamedObjectsFactory,
                         Corvel::Runtime::INamedObjectsFactory);

namespace Corvel::AppEngine {

class IAppModelConnect {
public:
    // Null when no object has that identifier.
    virtual Runtime::IDynamicObject* GetObject(const char* id) = 0;
    virtual System::IThreadInvoker* GetThreadInvoker() = 0;
    virtual System::ITimerProvider* GetTimerProvider() = 0;
    virtual ~IAppModelConnect() = default;
};

namespace Detail {
void LogUnknownIdentifier(Core::IMessageLog* log, const char* id);
void LogWrongObjectType(Core::IMessageLog* log, const char* id, const char* typeWord);
} // namespace Detail

// The object of id as I (not owned), or null; with a log, a missing object or one without that
// interface is reported as an error naming the identifier (and typeWord for the latter).
template <class I>
I* GetTypedObject(IAppModelConnect& model, const char* id, Core::IMessageLog* log, const char* typeWord)
{
    Runtime::IDynamicObject* object = model.GetObject(id);
    if (!object) {
        if (log)
            Detail::LogUnknownIdentifier(log, id);
        return nullptr;
    }
    I* typed = static_cast<I*>(object->GetInterface(Runtime::TGuidOf<I>::Get()));
    if (!typed && log)
        Detail::LogWrongObjectType(log, id, typeWord);
    return typed;
}

} // namespace Corvel::AppEngine
