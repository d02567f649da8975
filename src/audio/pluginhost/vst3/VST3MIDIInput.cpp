/*
 * Turns the framework's MIDI events into what a VST3 plug-in takes in. Build() asks the edit
 * controller once and fills two tables: the parameter for each channel and controller number, and
 * the program-change parameters of each channel. AddSlice() then works from these tables alone,
 * sending notes and poly pressure to the event list and the remaining supported messages to
 * parameter changes. Build() and Clear() rewrite the tables without a lock, so neither may run at
 * the same time as AddSlice().
 */
#include "audio/pluginhost/vst3/VST3MIDIInput.h"

#include "audio/dsp/MIDIMessageFields.h"
#include "audio/pluginhost/vst3/VST3EventConversions.h"
#include "vst3/interfaces/IComponent.h"
#include "vst3/interfaces/IMidiMapping.h"
#include "vst3/interfaces/IUnitInfo.h"

#include <algorithm>
#include <cmath>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// A controller's parameter list beyond this is a broken plug-in (as the core counts).
constexpr int32 kMaxMappedParameters = 1 << 20;

} // namespace

void CVST3MIDIInput::Clear()
{
    m_controllers.clear();
    m_programParameters.clear();
}

void CVST3MIDIInput::Build(IEditController* controller, bool hasEventInput)
{
    // Clearing first means that a rebuild without a controller or event input leaves no
    // assignments of the previous plug-in behind.
    Clear();
    if (!controller || !hasEventInput)
        return;
    if (auto mapping = TInterfacePtr<IMidiMapping>::Query(controller)) {
        // Each slot starts as kNoParamId and is overwritten only where the plug-in confirms an
        // assignment, here for event bus 0.
        m_controllers.assign(static_cast<std::size_t>(kChannels * kControllers), kNoParamId);
        for (int channel = 0; channel < kChannels; ++channel) {
            for (int number = 0; number < kControllers; ++number) {
                ParamID id = kNoParamId;
                if (mapping->getMidiControllerAssignment(0, static_cast<int16>(channel), static_cast<CtrlNumber>(number),
                                                         id) == kResultOk)
                    m_controllers[static_cast<std::size_t>(channel * kControllers + number)] = id;
            }
        }
    }
    auto units = TInterfacePtr<IUnitInfo>::Query(controller);
    if (!units)
        return;
    const int32 count = std::clamp(controller->getParameterCount(), 0, kMaxMappedParameters);
    // Each channel is resolved to its unit, and every program-change parameter of that unit is
    // kept. Channels sharing a unit each get their own entry for the same parameter. A step count
    // of 0 is left out because AddSlice() divides by it.
    for (int channel = 0; channel < kChannels; ++channel) {
        UnitID unit = 0;
        if (units->getUnitByBus(kEvent, kInput, 0, channel, unit) != kResultOk)
            continue;
        for (int32 i = 0; i < count; ++i) {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk && info.unitId == unit &&
                (info.flags & ParameterInfo::kIsProgramChange) != 0 && info.stepCount > 0)
                m_programParameters.push_back({channel, info.id, info.stepCount});
        }
    }
}

ParamID CVST3MIDIInput::GetControllerParameter(int channel, int controller) const
{
    if (m_controllers.empty() || channel < 1 || channel > kChannels || controller < 0 || controller >= kControllers)
        return kNoParamId;
    // Channels count from 1 here but from 0 in the table: channel 2, controller 7 is entry 1 * 130
    // + 7 = 137.
    return m_controllers[static_cast<std::size_t>((channel - 1) * kControllers + controller)];
}

void CVST3MIDIInput::AddPoint(CParameterChanges& changes, ParamID id, int offset, double value) const
{
    // Values are clamped to the normalized range 0 to 1. If no queue is handed out, the point is
    // dropped.
    int32 queueIndex = 0;
    int32 pointIndex = 0;
    if (IParamValueQueue* queue = changes.addParameterData(id, queueIndex))
        queue->addPoint(offset, std::clamp(value, 0.0, 1.0), pointIndex);
}

bool CVST3MIDIInput::AddSlice(const MIDI::IConstMIDIEvents& events, int start, int length, int blockLength,
                              CEventList& eventList, CParameterChanges& changes) const
{
    bool changed = false;
    // The limit applies to the block's whole list, not to the slice, so each slice looks at the
    // same first events.
    const int count = std::min(events.GetCount(), kMaxEventsPerBlock);
    for (int i = 0; i < count; ++i) {
        const MIDI::IConstMIDIEvent* midi = events.GetItem(i);
        if (!midi)
            continue;
        const double stamp = midi->GetTimeStamp();
        // Written as a negated condition so that a NaN time stamp, for which every comparison is
        // false, is skipped as well.
        if (!(stamp >= start && stamp < start + length && stamp < blockLength))
            continue;
        // The fraction is cut off before start is subtracted: a stamp of 100.7 in a slice starting
        // at 64 gives offset 36.
        const int offset = static_cast<int>(stamp) - start;
        Event event{};
        const bool converted = ConvertMIDIEventToVST3Event(*midi, event);
        // Legacy controller events are meant for a plug-in's output, so messages converted to that
        // type go on to the parameter route below.
        if (converted && event.type != Event::kLegacyMIDICCOutEvent) {
            event.sampleOffset = offset;
            eventList.addEvent(event);
            continue;
        }
        const int channel = MIDI::GetChannel(*midi);
        const int data1 = MIDI::GetData1(*midi);
        switch (MIDI::GetMessageType(*midi)) {
        case MIDI::kControlChange:
            if (data1 < 0)
                break;
            if (const ParamID id = GetControllerParameter(channel, data1); id != kNoParamId) {
                // Scales 0 to 127 onto 0 to 1, so 127 gives exactly 1; a negative data byte counts
                // as 0.
                AddPoint(changes, id, offset, std::max(MIDI::GetData2(*midi), 0) / 127.0);
                changed = true;
            }
            break;
        case MIDI::kPitchBend:
            // The unqualified kPitchBend is the mapping's controller number 129, not the message
            // type MIDI::kPitchBend of the case label.
            if (const ParamID id = GetControllerParameter(channel, kPitchBend); id != kNoParamId) {
                // Moves a signed bend around 0 to the normalized range: 0 gives 0.5 and -8192
                // gives 0.
                AddPoint(changes, id, offset, MIDI::GetPitchBend(*midi) / 16384.0 + 0.5);
                changed = true;
            }
            break;
        case MIDI::kChannelAftertouch:
            if (const ParamID id = GetControllerParameter(channel, kAfterTouch); id != kNoParamId) {
                AddPoint(changes, id, offset, std::max(data1, 0) / 127.0);
                changed = true;
            }
            break;
        case MIDI::kProgramChange:
            for (const SProgramParameter& parameter : m_programParameters) {
                // Programs beyond the parameter's steps are ignored, not clamped. With a stepCount
                // of 9, program 3 gives 3 / 9 = 0.333 and program 10 changes nothing.
                if (parameter.channel == channel - 1 && data1 >= 0 && data1 <= parameter.stepCount) {
                    AddPoint(changes, parameter.id, offset, static_cast<double>(data1) / parameter.stepCount);
                    changed = true;
                }
            }
            break;
        default:
            break;
        }
    }
    return changed;
}

} // namespace Corvel::Audio::VST3Host
