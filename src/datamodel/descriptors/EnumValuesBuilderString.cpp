/*
 * Turns a stored list of names into the converter a parameter prints its values with, numbering
 * the names from the parameter's rounded minimum. The target receives pointers it does not own, so
 * this object must detach from it before its converters are freed. A listener on the target
 * renumbers the list when the minimum moves.
 */
#include "datamodel/descriptors/EnumValuesBuilderString.h"

#include <climits>
#include <cmath>

namespace Corvel::DataModel::Objects {

CParamTextEnumValueBuilderString::CParamTextEnumValueBuilderString(IParamInfo* target, IParamValueToText* fallback)
    : m_enumeration("", 0), m_fallback(fallback), m_target(target),
      m_targetListener(this, &CParamTextEnumValueBuilderString::OnTargetInfoChanged)
{
    if (!m_target)
        return;
    if (m_fallback)
        m_target->SetValueToText(m_fallback, false);
    m_target->GetInfoChangedEventProvider().AddListener(m_targetListener);
}

CParamTextEnumValueBuilderString::~CParamTextEnumValueBuilderString()
{
    // Must come before the fallback is deleted, because the target may still point at it and
    // Disconnect clones from it.
    Disconnect();
    delete m_fallback;
}

void CParamTextEnumValueBuilderString::StoreValue(const char* text)
{
    CCaptureString::StoreValue(text);
    Apply();
}

// The minimum rounded half away from zero; a minimum beyond the int range (or NaN) is limited
// before the conversion.
int CParamTextEnumValueBuilderString::FirstValueOfTarget() const
{
    const double min = m_target->GetMin();
    if (std::isnan(min))
        return 0;
    // Adding the half before truncating gives 3 for 2.5 and -3 for -2.5.
    const double rounded = std::trunc(min >= 0 ? min + 0.5 : min - 0.5);
    if (rounded <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (rounded >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(rounded);
}

void CParamTextEnumValueBuilderString::Apply()
{
    if (!m_target)
        return;
    const char* text = GetValue();
    m_enumeration.SetValues(text, FirstValueOfTarget());
    if ((!text || !*text) && m_fallback)
        m_target->SetValueToText(m_fallback, false);
    else
        m_target->SetValueToText(&m_enumeration, false);
}

void CParamTextEnumValueBuilderString::OnTargetInfoChanged()
{
    const int first = FirstValueOfTarget();
    // Apply can land here too, since a CParamInfo notifies on every converter change; the first
    // value is current by then and nothing is rebuilt.
    if (first != m_enumeration.GetFirstValue())
        m_enumeration.SetValues(GetValue(), first);
}

void CParamTextEnumValueBuilderString::Disconnect()
{
    if (!m_target)
        return;
    // Removed first, so that installing the clone below does not call back into this object.
    m_target->GetInfoChangedEventProvider().RemoveListener(&m_targetListener);
    // The builder's converters die with it; the target must not keep pointing at them.
    const IParamValueToText* installed = m_target->GetValueToText();
    IParamInfo* target = m_target;
    m_target = nullptr;
    // A converter that someone else has installed since is left alone.
    if (installed == &m_enumeration || (m_fallback && installed == m_fallback))
        target->SetValueToText(installed->Clone(), true);
}

} // namespace Corvel::DataModel::Objects
