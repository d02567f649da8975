/*
 * Copies CC settings between objects through their interfaces, so target setters run for each
 * field.
 */
#include "audio/plugin/midi/InputCCSettings.h"

namespace Corvel::Audio::Plugin {

void CopyMIDICCSetting(const IMIDICCSetting& source, IMIDICCSetting& target)
{
    target.SetType(source.GetType());
    target.SetChannel(source.GetChannel());
    target.SetControlNumber(source.GetControlNumber());
    target.SetMIDIEnabled(source.IsMIDIEnabled());
    target.SetAutomationEnabled(source.IsAutomationEnabled());
    target.SetCurve(source.GetCurve());
    target.SetMax(source.GetMax());
    target.SetMin(source.GetMin());
}

void CopyMIDICCSettings(const Containers::IConstVector<IMIDICCSetting>& source,
                        Containers::IVector<IMIDICCSetting>& target)
{
    // With 3 source and 5 target settings, the first 3 are copied and the last 2 keep their
    // values.
    const int count = source.GetCount() < target.GetCount() ? source.GetCount() : target.GetCount();
    for (int i = 0; i < count; ++i) {
        const IMIDICCSetting* from = source.GetItem(i);
        IMIDICCSetting* to = target.GetItem(i);
        // Null entries are skipped, and so is an element shared by both collections, whose setters
        // would gain nothing.
        if (from && to && from != to)
            CopyMIDICCSetting(*from, *to);
    }
}

} // namespace Corvel::Audio::Plugin
