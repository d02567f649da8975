/*
 * Keeps a table of class descriptions with their create functions and serves it to the host, by
 * index for the listing calls and by identifier for creation. The table has no lock, so
 * registration has to be finished before other threads use the factory. The object lives by an
 * atomic reference count and deletes itself when that reaches zero. A new instance arrives with
 * one reference, which is given up here once the requested interface has been queried for the
 * caller.
 */
#include "vst3/VST3Factory.h"

#include "vst3/VST3Exceptions.h"
#include "vst3/interfaces/String128.h"

#include <cstring>

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;

CVST3PluginFactory::CVST3PluginFactory(const PFactoryInfo& info) : m_info(info)
{
}

bool CVST3PluginFactory::RegisterClass(const PClassInfo2& info, CreateFunction create, void* context)
{
    if (!create)
        return false;
    // Creation stops at the first matching identifier, so a duplicate entry would be listed but
    // could never be instantiated.
    for (const SClass& known : m_classes) {
        if (IsSameTUID(known.info.cid, info.cid))
            return false;
    }
    m_classes.push_back(SClass{info, create, context});
    return true;
}

bool CVST3PluginFactory::TryAddRef()
{
    uint32 count = m_refCount.load(std::memory_order_relaxed);
    while (count != 0) {
        // A failed exchange reloads count, so zero is tested again: if another thread takes the
        // count from 1 to 0 in between, the loop ends and a factory under destruction is not
        // revived.
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

tresult CVST3PluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    if (AnswerInterface<IPluginFactory3>(this, iid, obj) || AnswerInterface<IPluginFactory2>(this, iid, obj) ||
        AnswerInterface<IPluginFactory>(this, iid, obj) || AnswerInterface<FUnknown>(this, iid, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

uint32 CVST3PluginFactory::addRef()
{
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 CVST3PluginFactory::release()
{
    // fetch_sub gives the value before the decrement, hence the - 1. The acquire-release order
    // lets the deleting thread see what others wrote before their own release; the local copy is
    // returned because the member is gone after the delete.
    const uint32 count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return count;
}

tresult CVST3PluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    *info = m_info;
    return kResultOk;
}

int32 CVST3PluginFactory::countClasses()
{
    return static_cast<int32>(m_classes.size());
}

const CVST3PluginFactory::SClass* CVST3PluginFactory::GetClass(int32 index) const
{
    // With two classes, 0 and 1 are valid while -1 and 2 give null, which the callers report as
    // kInvalidArgument. The pointer refers into the vector, so a later registration may invalidate
    // it.
    return index >= 0 && static_cast<std::size_t>(index) < m_classes.size() ? &m_classes[static_cast<std::size_t>(index)]
                                                                              : nullptr;
}

tresult CVST3PluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const SClass* cls = GetClass(index);
    if (!info || !cls)
        return kInvalidArgument;
    // Clears the caller's struct, so that no leftover bytes remain in what the copies below do not
    // write.
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, cls->info.cid, sizeof(TUID));
    info->cardinality = cls->info.cardinality;
    CopyUTF8ToField(cls->info.category, info->category, PClassInfo::kCategorySize);
    CopyUTF8ToField(cls->info.name, info->name, PClassInfo::kNameSize);
    return kResultOk;
}

tresult CVST3PluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const SClass* cls = GetClass(index);
    if (!info || !cls)
        return kInvalidArgument;
    *info = cls->info;
    return kResultOk;
}

tresult CVST3PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
try {
    const SClass* cls = GetClass(index);
    if (!info || !cls)
        return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, cls->info.cid, sizeof(TUID));
    info->cardinality = cls->info.cardinality;
    CopyUTF8ToField(cls->info.category, info->category, PClassInfoW::kCategorySize);
    UTF8ToUTF16(cls->info.name, info->name, PClassInfoW::kNameSize);
    info->classFlags = cls->info.classFlags;
    CopyUTF8ToField(cls->info.subCategories, info->subCategories, PClassInfoW::kSubCategoriesSize);
    UTF8ToUTF16(cls->info.vendor, info->vendor, PClassInfoW::kVendorSize);
    UTF8ToUTF16(cls->info.version, info->version, PClassInfoW::kVersionSize);
    UTF8ToUTF16(cls->info.sdkVersion, info->sdkVersion, PClassInfoW::kVersionSize);
    return kResultOk;
} catch (...) {
    // The conversions to UTF-16 allocate.
    return ReportEntryException("IPluginFactory::getClassInfoUnicode");
}

tresult CVST3PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid)
        return kInvalidArgument;
    // The create function or the query may throw after obj was written, so the handler nulls it
    // again before reporting.
    try {
        return CreateInstance(cid, iid, obj);
    } catch (...) {
        *obj = nullptr;
        return ReportEntryException("IPluginFactory::createInstance");
    }
}

tresult CVST3PluginFactory::CreateInstance(FIDString cid, FIDString iid, void** obj)
{
    for (const SClass& cls : m_classes) {
        if (!IsSameTUID(cls.info.cid, cid))
            continue;
        FUnknown* instance = nullptr;
        const tresult result = cls.create(cls.context, instance);
        // Also covers a create function that breaks its contract: an instance delivered along with
        // a failure is released, and success without an instance becomes kOutOfMemory.
        if (result != kResultOk || !instance) {
            if (instance)
                instance->release();
            return result != kResultOk ? result : kOutOfMemory;
        }
        // The caller's reference comes from the query; the creation's one is dropped.
        const tresult queried = instance->queryInterface(iid, obj);
        // Needed on both paths: after a successful query the caller's reference remains, after a
        // failed one this gives up the creation's reference, so the instance does not leak.
        instance->release();
        // Success with a null pointer counts as a failure too, and the query's own error code is
        // replaced by kNoInterface.
        if (queried != kResultOk || !*obj) {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    return kNoInterface;
}

tresult CVST3PluginFactory::setHostContext(FUnknown*)
{
    return kNotImplemented;
}

} // namespace CorvelExt::VST3Plugin
