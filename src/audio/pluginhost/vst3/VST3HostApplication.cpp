/*
 * Gives a plug-in its host context: a name, an answer to which interfaces the host uses, and newly
 * made messages and attribute lists. A message creates its own attribute list and holds a
 * reference to it until destroyed. Every typed setter of the list goes through one store and every
 * getter through one lookup, so the rules for ids and limits sit in a single place. Values are
 * copied in; binary data is handed out as a pointer into the list.
 */
#include "audio/pluginhost/vst3/VST3HostApplication.h"

#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IComponent.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IMidiMapping.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3/interfaces/IUnitInfo.h"

#include <cstring>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// Attribute ids and message ids are short names; longer ones are refused rather than kept.
constexpr std::size_t kMaxIdLength = 256;

// The scan stops after 257 bytes, so an id without a terminator is not followed further. An id of
// 256 characters passes; one of 257 is refused.
bool IsValidId(const char* id)
{
    return id && id[0] != 0 && strnlen(id, kMaxIdLength + 1) <= kMaxIdLength;
}

} // namespace

// --- CHostAttributeList ---

tresult CHostAttributeList::Store(AttrID id, Value value)
{
    if (!IsValidId(id))
        return kInvalidArgument;
    // An existing id is looked up before the limit is checked, so a full list still accepts new
    // values for the ids it holds. The new value may be of another type than the old one.
    auto found = m_values.find(id);
    if (found != m_values.end()) {
        found->second = std::move(value);
        return kResultOk;
    }
    if (m_values.size() >= kMaxAttributes)
        return kOutOfMemory;
    m_values.emplace(id, std::move(value));
    return kResultOk;
}

const CHostAttributeList::Value* CHostAttributeList::Find(AttrID id) const
{
    if (!IsValidId(id))
        return nullptr;
    auto found = m_values.find(id);
    return found == m_values.end() ? nullptr : &found->second;
}

tresult CHostAttributeList::setInt(AttrID id, int64 value)
{
    return Store(id, value);
}

tresult CHostAttributeList::getInt(AttrID id, int64& value)
{
    const Value* stored = Find(id);
    // The stored type has to match exactly, without conversion: an id set with setFloat answers
    // kResultFalse here and leaves value untouched. The other getters follow the same rule.
    if (!stored || !std::holds_alternative<int64>(*stored))
        return kResultFalse;
    value = std::get<int64>(*stored);
    return kResultOk;
}

tresult CHostAttributeList::setFloat(AttrID id, double value)
{
    return Store(id, value);
}

tresult CHostAttributeList::getFloat(AttrID id, double& value)
{
    const Value* stored = Find(id);
    if (!stored || !std::holds_alternative<double>(*stored))
        return kResultFalse;
    value = std::get<double>(*stored);
    return kResultOk;
}

tresult CHostAttributeList::setString(AttrID id, const TChar* string)
{
    if (!string)
        return kInvalidArgument;
    std::u16string text;
    for (std::size_t i = 0; string[i] != 0; ++i) {
        // The limit is checked while copying, so an overlong string is given up at the limit
        // instead of being read to its end.
        if (i >= kMaxBinarySize / sizeof(TChar))
            return kOutOfMemory;
        text.push_back(string[i]);
    }
    return Store(id, std::move(text));
}

tresult CHostAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    const Value* stored = Find(id);
    if (!stored || !std::holds_alternative<std::u16string>(*stored))
        return kResultFalse;
    const std::size_t capacity = sizeInBytes / sizeof(TChar);
    if (!string || capacity == 0)
        return kInvalidArgument;
    const std::u16string& text = std::get<std::u16string>(*stored);
    // One unit is kept for the terminator, and longer text is cut without an error. With 8 bytes
    // and two-byte characters the capacity is 4, so "hello" comes back as "hel".
    const std::size_t count = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(string, text.data(), count * sizeof(TChar));
    string[count] = 0;
    return kResultOk;
}

tresult CHostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    // Null data with a size of 0 is accepted and stores an empty value.
    if (!data && sizeInBytes > 0)
        return kInvalidArgument;
    if (sizeInBytes > kMaxBinarySize)
        return kOutOfMemory;
    const auto* bytes = static_cast<const unsigned char*>(data);
    return Store(id, std::vector<unsigned char>(bytes, bytes + sizeInBytes));
}

tresult CHostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    const Value* stored = Find(id);
    if (!stored || !std::holds_alternative<std::vector<unsigned char>>(*stored))
        return kResultFalse;
    const auto& bytes = std::get<std::vector<unsigned char>>(*stored);
    // No copy is made: the pointer stays valid only until this id is set again or the list is
    // destroyed.
    data = bytes.data();
    sizeInBytes = static_cast<uint32>(bytes.size());
    return kResultOk;
}

// --- CHostMessage ---

CHostMessage::CHostMessage() : m_attributes(CHostAttributeList::Create()) {}

CHostMessage::~CHostMessage()
{
    m_attributes->release();
}

FIDString CHostMessage::getMessageID()
{
    return m_hasId ? m_id.c_str() : nullptr;
}

void CHostMessage::setMessageID(FIDString id)
{
    // An unusable id, null included, clears the earlier one, and getMessageID() then answers null
    // instead of an empty string.
    m_hasId = IsValidId(id);
    m_id = m_hasId ? id : "";
}

// --- CHostApplication ---

tresult CHostApplication::queryInterface(const TUID iid, void** obj)
{
    // The support member has no count of its own and forwards to the application, so the reference
    // for it is taken here on the application.
    if (obj && IsSameTUID(iid, IPlugInterfaceSupport::iid)) {
        addRef();
        *obj = static_cast<IPlugInterfaceSupport*>(&m_support);
        return kResultOk;
    }
    return TRefCounted::queryInterface(iid, obj);
}

tresult CHostApplication::CInterfaceSupport::isPlugInterfaceSupported(const TUID iid)
{
    // What the host side calls beyond the component and its processor.
    static const TUID* const kUsed[] = {&IComponent::iid, &IAudioProcessor::iid, &IEditController::iid,
                                        &IEditController2::iid, &IConnectionPoint::iid, &IUnitInfo::iid,
                                        &IMidiMapping::iid, &IPlugView::iid};
    for (const TUID* used : kUsed) {
        if (IsSameTUID(iid, *used))
            return kResultTrue;
    }
    return kResultFalse;
}

tresult CHostApplication::getName(String128 name)
{
    if (!name)
        return kInvalidArgument;
    // ASCII: one code unit per byte.
    std::size_t i = 0;
    // Stopping at 127 leaves the last of the 128 units for the terminator.
    for (; i < m_name.size() && i < 127; ++i)
        name[i] = static_cast<char16>(static_cast<unsigned char>(m_name[i]));
    name[i] = 0;
    return kResultOk;
}

tresult CHostApplication::createInstance(TUID cid, TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    FUnknown* created = nullptr;
    // The class id asked for is the interface's own id; iid then selects the interface returned.
    if (IsSameTUID(cid, IMessage::iid))
        created = CHostMessage::Create();
    else if (IsSameTUID(cid, IAttributeList::iid))
        created = CHostAttributeList::Create();
    if (!created)
        return kResultFalse;
    const tresult result = created->queryInterface(iid, obj);
    // Drops the creation reference. After a successful query the caller's reference keeps the
    // object alive; after a failed one nothing does, and it is destroyed.
    created->release();
    return result == kResultOk ? kResultOk : kNoInterface;
}

} // namespace Corvel::Audio::VST3Host
