#pragma once

// Conversions between a normalised control value (a MIDI controller value / 127, or host
// automation, 0 to 1) and a parameter value through a CC setting: the control range is spread,
// through the setting's response curve, over the positions of the setting's minimum and maximum
// in the parameter's own position mapping, so that a logarithmic parameter keeps its mapping.

#include "audio/plugin/midi/MIDICCSetting.h"

namespace Corvel::DataModel::Objects {
class IConstParamInfo;
}

namespace Corvel::Audio::Plugin {

// A control value outside 0..1 (NaN included) is taken at the nearest end (NaN: 0).
double ControlValueToParamValue(const DataModel::Objects::IConstParamInfo& info, const IMIDICCSetting& setting,
                                double controlValue);
// The inverse, clamped to 0..1: values beyond the setting's range give the ends of the control
// range. With equal minimum and maximum the offset from that position is taken as is.
double ParamValueToControlValue(const DataModel::Objects::IConstParamInfo& info, const IMIDICCSetting& setting,
                                double paramValue);

} // namespace Corvel::Audio::Plugin
