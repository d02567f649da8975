// Fuzz input read as a ".vstpreset" file into a hosted plug-in of a fixed class. A file the reader
// accepts hands the plug-in exactly one component state, lying inside the file; a refused one
// hands it nothing.
#include "audio/pluginhost/vst3/VST3PresetFile.h"
#include "vst3/interfaces/IBStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace CorvelExt::VST3Interfaces;

namespace {

// A component that only takes states: it reads each to its end as a plug-in would.
class CStateTakingComponent final : public IComponent {
public:
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    tresult getControllerClassId(TUID) override { return kNotImplemented; }
    tresult setIoMode(IoMode) override { return kNotImplemented; }
    int32 getBusCount(MediaType, BusDirection) override { return 0; }
    tresult getBusInfo(MediaType, BusDirection, int32, BusInfo&) override { return kInvalidArgument; }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType, BusDirection, int32, TBool) override { return kInvalidArgument; }
    tresult setActive(TBool) override { return kResultOk; }
    tresult setState(IBStream* state) override
    {
        ++states;
        char buffer[4096];
        int32 read = 0;
        stateSize = 0;
        while (state->read(buffer, sizeof(buffer), &read) == kResultOk && read > 0)
            stateSize += read;
        return kResultOk;
    }
    tresult getState(IBStream*) override { return kNotImplemented; }

    int states = 0;
    std::size_t stateSize = 0;
};

const CUniqueID kClass = CUniqueID::FromWords(0x11111111, 0x22222222, 0x33333333, 0x44444444);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CStateTakingComponent component;
    Corvel::Audio::VST3Host::CVST3PresetFile presets(kClass, &component, nullptr);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const bool loaded = presets.LoadBytes(bytes, "fuzz.vstpreset", error);
    if (loaded != (component.states == 1) || component.stateSize > size || (!loaded && error.empty()))
        std::abort();
    return 0;
}
