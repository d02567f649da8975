#pragma once

// A string model object holding the enumeration list of a parameter ("Off;On"): each new text
// rebuilds an enumeration converter and installs it on the parameter's descriptor, so that its
// values print as the names of the list. An empty text installs the fallback converter instead.

#include "datamodel/values/DerivedValueParams.h"

namespace Corvel::DataModel::Objects {

class CParamTextEnumValueBuilderString : public CCaptureString,
                                         public virtual TICaptureObjectWrapper<const char*, IConstStringInfo> {
public:
    // target: not owned. fallback: owned, may be null; installed on the target at once.
    CParamTextEnumValueBuilderString(IParamInfo* target, IParamValueToText* fallback);
    ~CParamTextEnumValueBuilderString() override;

    void StoreValue(const char* text) override;
    // Rebuilds the enumeration from the text and installs it (or the fallback for an empty text).
    void Apply();
    void SetCaseSensitive(bool caseSensitive) { m_enumeration.SetCaseSensitive(caseSensitive); }
    // The converter installed on the target stays in use there: the target gets its own copy.
    void Disconnect() override;

    const CEnumToText& GetEnumeration() const { return m_enumeration; }
    IParamInfo* GetTarget() const { return m_target; }

private:
    int FirstValueOfTarget() const;
    void OnTargetInfoChanged();

    CEnumToText m_enumeration;
    IParamValueToText* m_fallback;
    IParamInfo* m_target;
    Core::TCommand<CParamTextEnumValueBuilderString> m_targetListener;
};

} // namespace Corvel::DataModel::Objects
