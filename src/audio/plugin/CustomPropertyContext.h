#pragma once

// Optional faces of a custom property value, found through IDynamicObject::GetInterface: what the
// plug-in hands a value when it initialises it (its default, the plug-in model, the sample rate,
// the processing set-up) and takes back at teardown; and the one helper that hands it over.

#include "datamodel/values/DynamicPropertyValue.h"

namespace Corvel::DataModel::Objects {
class IConstCustomPropertyInfo;
}

namespace Corvel::Runtime {
class IConstDynamicObjectsDictionary;
class INamedObjectsFactory;
} // namespace Corvel::Runtime

namespace Corvel::System {
class IThreadInvoker;
}

namespace Corvel::Audio::Plugin {

class IAudioPluginModel;

inline constexpr char kIDefaultValueDependent[] = "{0C7CC0AC-17AF-464C-B487-4463DAC47516}";
inline constexpr char kIPluginModelDependent[] = "{E00CA5A9-58FA-4e78-B724-556D1F9F9E2D}";
inline constexpr char kISampleRateDependent[] = "{574C8AD2-6323-4f69-8F26-2E156B5F914C}";
inline constexpr char kIDSPStateDependent[] = "{8A9E5CCD-CA2F-4624-9AB6-BFC70768FEBE}";

// What processing looks like now; integers rounded from the observable values.
struct CDSPStateInfo {
    double sampleRate = 0.0;
    int maxBlockSize = 0;
    int connectedInputsCount = 0;
    int connectedOutputsCount = 0;
    int inputBussesCount = 0;
    int outputBussesCount = 0;
};

// The value's default (not owned; null clears it).
class IDefaultValueDependent {
public:
    virtual void SetDefaultValue(const DataModel::Objects::IDynamicPropertyValue* value) = 0;
    virtual ~IDefaultValueDependent() = default;
};

// The plug-in model (not owned; null clears it). A value that lives on another thread than the
// model's objects is given, instead, a factory of cross-thread proxies to them: valid only during
// the call, so the value makes the proxies it needs then (the factory's DestroyObject needs no
// particular factory object to give them back). A value that takes no proxies ignores it.
class IPluginModelDependent {
public:
    virtual void SetPluginModel(IAudioPluginModel* model) = 0;
    virtual void SetNamedObjectsFactory(Runtime::INamedObjectsFactory* factory) { (void)factory; }
    virtual ~IPluginModelDependent() = default;
};

class ISampleRateDependent {
public:
    virtual double GetSampleRate() const = 0;
    virtual void SetSampleRate(double sampleRate) = 0;
    virtual ~ISampleRateDependent() = default;
};

class IDSPStateDependent {
public:
    virtual void SetDSPState(const CDSPStateInfo& state) = 0;
    virtual ~IDSPStateDependent() = default;
};

// While one lives on a thread, the custom property values read there are read aside: into a state
// that is kept for later or handed over to the model's thread, not into the live model (a host
// restoring a state from a thread of its own, or while the editor is closed). Such a value runs
// no code of others then (a hosted plug-in's module loads only on the GUI thread): it keeps what it
// read and completes once the model's thread takes it. Scopes nest.
class CReadAsideScope {
public:
    CReadAsideScope();
    ~CReadAsideScope();
    CReadAsideScope(const CReadAsideScope&) = delete;
    CReadAsideScope& operator=(const CReadAsideScope&) = delete;

    // Whether the calling thread reads aside now.
    static bool IsActive();
};

// The face of the value under that identifier, or null.
template <class I>
I* GetValueInterface(DataModel::Objects::IDynamicPropertyValue* value, const char* id)
{
    return value ? static_cast<I*>(value->GetInterface(id)) : nullptr;
}

// Hands a value what it depends on, each to the face that asks for it and skipping the faces it
// lacks: the default of its descriptor (null clears it), the plug-in model (may be null), and
// with a processing state the sample rate, when it differs from the value's, and the whole state.
// For the plug-in's own properties and for the objects of the plug-in host.
void ConnectDynamicObject(DataModel::Objects::IDynamicPropertyValue& value,
                          const DataModel::Objects::IConstCustomPropertyInfo* descriptor, IAudioPluginModel* model,
                          const CDSPStateInfo* state);

// Where a value on another thread finds the model's named objects: their dictionary and the
// invoker of the thread that owns them (neither owned; both outlive the call).
class INamedObjectsProxyProvider {
public:
    virtual const Runtime::IConstDynamicObjectsDictionary* GetNamedObjects() const = 0;
    virtual System::IThreadInvoker* GetNamedObjectsInvoker() const = 0;
    virtual ~INamedObjectsProxyProvider() = default;
};

// As ConnectDynamicObject, for a value used away from the model's thread: in place of the model it
// gets a factory of cross-thread proxies over the provider's objects for the duration of the call,
// then null, so that it never keeps a factory that is gone; without a provider it gets null.
void ConnectDynamicObjectThroughProxy(DataModel::Objects::IDynamicPropertyValue& value,
                                      const DataModel::Objects::IConstCustomPropertyInfo* descriptor,
                                      const INamedObjectsProxyProvider* provider, const CDSPStateInfo* state);

// As ConnectDynamicObject without a model, for a value that a skin action makes on the model's own
// thread: in place of the model it gets the skin's named objects (may be null) for the duration of
// the call, then null.
void ConnectDynamicObjectToNamedObjects(DataModel::Objects::IDynamicPropertyValue& value,
                                        const DataModel::Objects::IConstCustomPropertyInfo* descriptor,
                                        Runtime::INamedObjectsFactory* namedObjects, const CDSPStateInfo* state);

} // namespace Corvel::Audio::Plugin
