#pragma once

// The host context handed to a plug-in's initialize(): the host's name, and the messages and
// attribute lists it creates for the plug-in's component and controller to exchange.

#include "vst3/interfaces/IHostApplication.h"
#include "vst3/interfaces/IMessage.h"
#include "audio/pluginhost/vst3/VST3RefCounted.h"

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace Corvel::Audio::VST3Host {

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

// The host context given to plug-ins: its name, the messages it creates for them, and which of
// the plug-in's optional interfaces this host uses (IPlugInterfaceSupport).
class CHostApplication : public TRefCounted<CorvelExt::VST3Interfaces::IHostApplication> {
public:
    // The framework's own name (the command-line host), and the one plug-ins hosted by the product see.
    static constexpr const char* kHostName = "Corvel VST3 Host";
    static constexpr const char* kProductHostName = "Ostrel's VST3 Host";

    // name: ASCII, at most 127 characters are given out.
    static CHostApplication* Create(const char* name = kHostName) { return new CHostApplication(name); }

    CorvelExt::VST3Interfaces::tresult queryInterface(const CorvelExt::VST3Interfaces::TUID iid, void** obj) override;

    CorvelExt::VST3Interfaces::tresult getName(CorvelExt::VST3Interfaces::String128 name) override;
    // Creates messages and attribute lists; anything else is refused.
    CorvelExt::VST3Interfaces::tresult createInstance(CorvelExt::VST3Interfaces::TUID cid,
                                                      CorvelExt::VST3Interfaces::TUID iid, void** obj) override;

private:
    // The second interface lives in a member, so that the application stays one FUnknown to
    // whoever passes it on as a context.
    class CInterfaceSupport : public CorvelExt::VST3Interfaces::IPlugInterfaceSupport {
    public:
        explicit CInterfaceSupport(CHostApplication& owner) : m_owner(owner) {}
        CorvelExt::VST3Interfaces::tresult queryInterface(const CorvelExt::VST3Interfaces::TUID iid, void** obj) override
        {
            return m_owner.queryInterface(iid, obj);
        }
        CorvelExt::VST3Interfaces::uint32 addRef() override { return m_owner.addRef(); }
        CorvelExt::VST3Interfaces::uint32 release() override { return m_owner.release(); }
        CorvelExt::VST3Interfaces::tresult isPlugInterfaceSupported(const CorvelExt::VST3Interfaces::TUID iid) override;

    private:
        CHostApplication& m_owner;
    };

    explicit CHostApplication(const char* name) : m_name(name ? name : ""), m_support(*this) {}
    ~CHostApplication() override = default;

    std::string m_name;
    CInterfaceSupport m_support;
};

} // namespace Corvel::Audio::VST3Host
