#pragma once

// The module's class factory: a fixed list of classes, each with its information and the
// function that creates its instances. All three generations of the factory interface; nothing
// leaves them as an exception (a failure is told on standard error and gives an error result).

#include "vst3/interfaces/IPluginFactory.h"

#include <atomic>
#include <vector>

namespace CorvelExt::VST3Plugin {

class CVST3PluginFactory : public VST3Interfaces::IPluginFactory3 {
public:
    // kResultOk with a new instance holding one reference, or a failure code and no instance.
    using CreateFunction = VST3Interfaces::tresult (*)(void* context, VST3Interfaces::FUnknown*& instance);

    // Starts with one reference, the creator's.
    explicit CVST3PluginFactory(const VST3Interfaces::PFactoryInfo& info);
    CVST3PluginFactory(const CVST3PluginFactory&) = delete;
    CVST3PluginFactory& operator=(const CVST3PluginFactory&) = delete;

    // False (nothing registered) for a null function or an identifier already registered.
    bool RegisterClass(const VST3Interfaces::PClassInfo2& info, CreateFunction create, void* context);

    // Adds a reference unless the factory is already being destroyed.
    bool TryAddRef();

    VST3Interfaces::tresult CORVEL_VST3_API queryInterface(const VST3Interfaces::TUID iid, void** obj) override;
    VST3Interfaces::uint32 CORVEL_VST3_API addRef() override;
    VST3Interfaces::uint32 CORVEL_VST3_API release() override;

    VST3Interfaces::tresult CORVEL_VST3_API getFactoryInfo(VST3Interfaces::PFactoryInfo* info) override;
    VST3Interfaces::int32 CORVEL_VST3_API countClasses() override;
    VST3Interfaces::tresult CORVEL_VST3_API getClassInfo(VST3Interfaces::int32 index, VST3Interfaces::PClassInfo* info) override;
    // An unknown class, a refused creation or an interface the instance lacks leave obj null.
    VST3Interfaces::tresult CORVEL_VST3_API createInstance(VST3Interfaces::FIDString cid, VST3Interfaces::FIDString iid,
                                                           void** obj) override;
    VST3Interfaces::tresult CORVEL_VST3_API getClassInfo2(VST3Interfaces::int32 index, VST3Interfaces::PClassInfo2* info) override;
    VST3Interfaces::tresult CORVEL_VST3_API getClassInfoUnicode(VST3Interfaces::int32 index,
                                                                VST3Interfaces::PClassInfoW* info) override;
    // The classes need no host context.
    VST3Interfaces::tresult CORVEL_VST3_API setHostContext(VST3Interfaces::FUnknown* context) override;

protected:
    // Through release() only.
    virtual ~CVST3PluginFactory() = default;

private:
    struct SClass {
        VST3Interfaces::PClassInfo2 info;
        CreateFunction create;
        void* context;
    };

    const SClass* GetClass(VST3Interfaces::int32 index) const;
    // createInstance past its argument checks; may throw.
    VST3Interfaces::tresult CreateInstance(VST3Interfaces::FIDString cid, VST3Interfaces::FIDString iid, void** obj);

    std::atomic<VST3Interfaces::uint32> m_refCount{1};
    VST3Interfaces::PFactoryInfo m_info;
    std::vector<SClass> m_classes;
};

} // namespace CorvelExt::VST3Plugin
