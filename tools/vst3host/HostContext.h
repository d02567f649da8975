#pragma once

// The host context handed to a plug-in's initialize(): the host's name, and the messages and
// attribute lists it creates for the plug-in's component and controller to exchange.

#include "vst3/interfaces/IHostApplication.h"
#include "vst3/interfaces/IMessage.h"
#include "vst3host/RefCounted.h"

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace Corvel::Tools::VST3Host {

class CHostAttributeList : public TRefCounted<CorvelExt::VST3Interfaces::IAttributeList> {
public:
    using tresult = CorvelExt::VST3Interfaces::tresult;
    using AttrID = CorvelExt::VST3Interfaces::AttrID;
    using TChar = CorvelExt::VST3Interfaces::TChar;

    // Bounds on what a plug-in may store: a message is not a file transfer.
    static constexpr std::size_t kMaxAttributes = 1024;
    static constexpr std::size_t kMaxBinarySize = std::size_t(64) << 20;

    static CHostAttributeList* Create() { return new CHostAttributeList(); }

    tresult setInt(AttrID id, CorvelExt::VST3Interfaces::int64 value) override;
    tresult getInt(AttrID id, CorvelExt::VST3Interfaces::int64& value) override;
    tresult setFloat(AttrID id, double value) override;
    tresult getFloat(AttrID id, double& value) override;
    tresult setString(AttrID id, const TChar* string) override;
    tresult getString(AttrID id, TChar* string, CorvelExt::VST3Interfaces::uint32 sizeInBytes) override;
    tresult setBinary(AttrID id, const void* data, CorvelExt::VST3Interfaces::uint32 sizeInBytes) override;
    tresult getBinary(AttrID id, const void*& data, CorvelExt::VST3Interfaces::uint32& sizeInBytes) override;

private:
    using Value = std::variant<CorvelExt::VST3Interfaces::int64, double, std::u16string, std::vector<unsigned char>>;

    CHostAttributeList() = default;
    ~CHostAttributeList() override = default;
    tresult Store(AttrID id, Value value);
    const Value* Find(AttrID id) const;

    std::map<std::string, Value> m_values;
};

class CHostMessage : public TRefCounted<CorvelExt::VST3Interfaces::IMessage> {
public:
    static CHostMessage* Create() { return new CHostMessage(); }

    CorvelExt::VST3Interfaces::FIDString getMessageID() override;
    void setMessageID(CorvelExt::VST3Interfaces::FIDString id) override;
    CorvelExt::VST3Interfaces::IAttributeList* getAttributes() override { return m_attributes; }

private:
    CHostMessage();
    ~CHostMessage() override;

    std::string m_id;
    bool m_hasId = false;
    CHostAttributeList* m_attributes;
};

class CHostApplication : public TRefCounted<CorvelExt::VST3Interfaces::IHostApplication> {
public:
    static constexpr const char* kHostName = "Corvel VST3 Host";

    static CHostApplication* Create() { return new CHostApplication(); }

    CorvelExt::VST3Interfaces::tresult getName(CorvelExt::VST3Interfaces::String128 name) override;
    // Creates messages and attribute lists; anything else is refused.
    CorvelExt::VST3Interfaces::tresult createInstance(CorvelExt::VST3Interfaces::TUID cid,
                                                      CorvelExt::VST3Interfaces::TUID iid, void** obj) override;

private:
    CHostApplication() = default;
    ~CHostApplication() override = default;
};

} // namespace Corvel::Tools::VST3Host
