#pragma once

// How a script's declarations (ranges, units, names, formats) become script parameter
// descriptors. The back-ends read the metadata with these rules; the filter shapes its host
// descriptors from the result (CQuenvoFilter::ApplyScriptDeclarations).

#include "player/ScriptBackend.h"

#include <cstdint>
#include <string>

namespace PluginsFilters::ScriptParams {

// The range of one parameter from the elements of the min, max and default arrays (null when the
// array has no such element). A range whose ends are equal is no range of its own: 0 to 1,
// default 0.
void SetRange(ScriptBackend::ScriptParamInfo& info, const double* min, const double* max,
              const double* defaultValue, std::int32_t steps);

// The unit of a parameter that declares none: "" with a range of its own, else "%".
const char* DefaultUnit(const ScriptBackend::ScriptParamInfo& info);

// A format is the part of a printf conversion between "%" and "f"; accepted when empty or when it
// starts with '.', '#', '+', '-', a blank or a digit.
bool IsAcceptedFormat(const std::string& format);

// "C 0", "V 3", "S 1": the name of an undeclared entry.
std::string DefaultName(const char* prefix, int index);

// The descriptor type a custom-range parameter takes from its steps: 0 (boolean) for 2 steps, 1
// (integer) for other step counts that equal |max - min| + 1 with whole-numbered ends, -1 when it
// stays continuous.
int StepsType(const ScriptBackend::ScriptParamInfo& info);

// d.min as the first value of an enumeration: truncated; outside the 32-bit range the smallest
// 32-bit integer.
std::int32_t EnumFirstValue(double min);

} // namespace PluginsFilters::ScriptParams
