#pragma once

// Element definitions: a name that stands for a base element with default attributes.

#include "core/text/Hash.h"
#include "core/diagnostics/MessageLog.h"
#include "core/containers/NamedAttributes.h"
#include "serialization/DataStreams.h"

namespace Corvel::AppEngine {

class CDefineParser : public Serialization::ISerializable {
public:
    // The log may be null: the checks still apply, nothing is reported.
    explicit CDefineParser(Core::IMessageLog* log);
    ~CDefineParser() override;
    CDefineParser(const CDefineParser&) = delete;
    CDefineParser& operator=(const CDefineParser&) = delete;

    // Defines the name, replacing (with a warning) an earlier definition.
    virtual void DefineElement(const char* name, const Containers::IConstNamedAttributes& attributes);
    // Stores the definition when it names a usable "base_type".
    virtual void AddDefinition(const char* name, const Containers::IConstNamedAttributes& attributes);

    // Adds the definition's attributes that attributes lack and gives its base type; null and no
    // change when the name is not defined.
    const char* ExpandElement(const char* name, Containers::INamedAttributes& attributes) const;
    const char* GetBaseType(const char* name) const;
    void UndefineElement(const char* name);
    void Clear();
    int GetCount() const { return static_cast<int>(m_definitions.size()); }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Adds the definitions read; a name already defined keeps its definition.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    void Log(int type, const char* name, const char* text) const;
    void Store(const char* name, Containers::CNamedAttributes* attributes);

    Core::IMessageLog* m_log;
    Core::TStoredNameMap<Containers::CNamedAttributes*> m_definitions; // skins choose the names
};

} // namespace Corvel::AppEngine
