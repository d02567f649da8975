#pragma once

// The CC setting of a host input parameter (automation on by default), the collections of CC
// settings that the MIDI controller and the default settings hold, and the copy between two
// collections.

#include "audio/plugin/midi/MIDICCSetting.h"
#include "core/containers/Containers.h"
#include "core/containers/DynamicVector.h"

namespace Corvel::Audio::Plugin {

// A CMIDICCSetting whose automation flag, and the one that old stored settings get, are true.
class CInputMIDICCSetting : public CMIDICCSetting {
public:
    CInputMIDICCSetting() : CMIDICCSetting(true) {}
    CInputMIDICCSetting(const CInputMIDICCSetting& other) = default;
    CInputMIDICCSetting& operator=(const CInputMIDICCSetting& other) = default;
};

template <class Setting>
using TMIDICCSettings =
    CoreUtilities::TDynamicCollection<Setting, IMIDICCSetting, Containers::IVector<IMIDICCSetting>,
                                      Core::TDynamicVector<Setting, Core::CStepGrowthStrategy, Core::TEqualOperatorCopier>>;

using CInputMIDICCSettings = TMIDICCSettings<CInputMIDICCSetting>;
using CMIDICCSettings = TMIDICCSettings<CMIDICCSetting>;

// Item names of the stored CC settings vectors (Serialization::TVectorSerializer over a
// collection's storage): in the state chunk, and in the default settings file.
inline constexpr char kStateCCSettingItemName[] = "setting";
inline constexpr char kDefaultSettingsCCItemName[] = "item";

// Element by element over the smaller count, through the setters (each setting notifies its own
// listeners when it changes): type, channel, control number, MIDI and automation flags, curve,
// maximum and minimum. Neither collection is resized.
void CopyMIDICCSettings(const Containers::IConstVector<IMIDICCSetting>& source,
                        Containers::IVector<IMIDICCSetting>& target);
void CopyMIDICCSetting(const IMIDICCSetting& source, IMIDICCSetting& target);

} // namespace Corvel::Audio::Plugin
