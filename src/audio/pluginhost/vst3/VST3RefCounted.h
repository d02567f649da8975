#pragma once

// Reference counting of the host's own single-interface objects: they end on the last release().

#include "vst3/interfaces/FUnknown.h"

namespace Corvel::Audio::VST3Host {

template <class Interface>
class TRefCounted : public Interface {
public:
    CorvelExt::VST3Interfaces::uint32 addRef() override { return m_refCount.AddRef(); }
    CorvelExt::VST3Interfaces::uint32 release() override
    {
        const CorvelExt::VST3Interfaces::uint32 count = m_refCount.Release();
        if (count == 0)
            delete this;
        return count;
    }

    // Answers FUnknown and Interface; the one-interface case of queryInterface.
    CorvelExt::VST3Interfaces::tresult queryInterface(const CorvelExt::VST3Interfaces::TUID iid, void** obj) override
    {
        using namespace CorvelExt::VST3Interfaces;
        if (!obj)
            return kInvalidArgument;
        if (IsSameTUID(iid, Interface::iid) || IsSameTUID(iid, FUnknown::iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

protected:
    TRefCounted() = default;
    virtual ~TRefCounted() = default;

private:
    CorvelExt::VST3Interfaces::CRefCount m_refCount;
};

} // namespace Corvel::Audio::VST3Host
