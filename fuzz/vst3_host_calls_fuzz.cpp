// Host call sequences against the component and its controller: each input is a program of calls
// (state chunks raw and framed, parameters with any double including NaN, blocks with points and
// events, set-ups, activation, bus arrangements) run on a fresh instance over the internals' gain
// filter. Each call is one opcode byte followed by the bytes it reads; a short tail reads zeros.
#include "../tests/audio/plugin/InternalsTestSupport.h"

#include "vst3/VST3Controller.h"
#include "vst3/VST3Plug.h"
#include "vst3host/EventList.h"
#include "vst3host/MemoryStream.h"
#include "vst3host/ParameterChanges.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace CorvelExt::VST3Interfaces;
using namespace CorvelExt::VST3Plugin;
using Corvel::Tools::VST3Host::CEventList;
using Corvel::Tools::VST3Host::CMemoryStream;
using Corvel::Tools::VST3Host::CParameterChanges;

namespace {

constexpr int kMaxChannels = 8;
constexpr int kMaxFrames = 4096;
constexpr int kMaxCalls = 64;

// A forward-only cursor over the input. The order and width of the reads are the input format, so
// adding or moving one changes what saved seeds mean from that point on.
class CReader {
public:
    CReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_position >= m_size; }
    std::uint8_t Byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    template <class T>
    T Value()
    {
        std::uint8_t bytes[sizeof(T)] = {};
        for (std::uint8_t& b : bytes)
            b = Byte();
        // Bytes land in memory order, so a multi-byte value depends on the platform's byte order.
        // The zeroed tail makes a truncated value defined.
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // A double that is often a plain normalized value and sometimes anything at all.
    double Normalized()
    {
        // Kinds 0 to 199 map evenly onto 0.0 to 1.0, with 199 giving exactly 1.0. Kinds from 200
        // up take eight more bytes as a raw double.
        const std::uint8_t kind = Byte();
        if (kind < 200)
            return kind / 199.0;
        return Value<double>();
    }
    std::vector<unsigned char> Bytes(std::size_t count)
    {
        std::vector<unsigned char> bytes;
        // Stops at the end instead of padding with zeros, so a requested count of 65535 allocates
        // no more than the input holds.
        while (count-- > 0 && !AtEnd())
            bytes.push_back(Byte());
        return bytes;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

// Host buffers large enough for any block the program asks for.
struct CHostBuffers {
    // The pointer arrays refer to the vectors' storage, so the vectors must not be resized
    // afterwards, and a copy of this struct would still point into the original.
    CHostBuffers()
    {
        for (int c = 0; c < kMaxChannels; ++c) {
            in[c].assign(kMaxFrames, 0.25f);
            out[c].assign(kMaxFrames, 0.0f);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
    }
    std::vector<float> in[kMaxChannels];
    std::vector<float> out[kMaxChannels];
    float* inPointers[kMaxChannels];
    float* outPointers[kMaxChannels];
};

tresult SetStateBytes(CVST3Plug& plug, std::vector<unsigned char> bytes)
{
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    stream->SetData(std::move(bytes));
    return plug.setState(stream.Get());
}

// Builds one process call from the input and makes it. The change lists, events and bus structs
// live only for this call, while the sample buffers are shared by the blocks of a run.
void Block(CVST3Plug& plug, CVST3Controller& controller, CReader& in, CHostBuffers& buffers)
{
    auto changes = TInterfacePtr<CParameterChanges>::Adopt(CParameterChanges::Create(16, 16));
    auto outputChanges = TInterfacePtr<CParameterChanges>::Adopt(CParameterChanges::Create(64, 16));
    auto events = TInterfacePtr<CEventList>::Adopt(CEventList::Create(32));
    auto outputEvents = TInterfacePtr<CEventList>::Adopt(CEventList::Create(64));
    // The modulus makes 0 and 4096 both possible: 4096 stays as it is, 4097 becomes 0. The buffers
    // hold exactly kMaxFrames samples, so this bound must not exceed them.
    const int frames = in.Value<std::uint16_t>() % (kMaxFrames + 1);
    const int inChannels = in.Byte() % (kMaxChannels + 1);
    const int outChannels = in.Byte() % (kMaxChannels + 1);
    const int points = in.Byte() % 8;
    const int paramCount = controller.getParameterCount();
    for (int p = 0; p < points; ++p) {
        // Ids run up to paramCount + 1, so some lie beyond the count; adding 2 also keeps the
        // divisor above zero when there are no parameters.
        const ParamID id = static_cast<ParamID>(in.Value<std::uint16_t>() % (paramCount + 2));
        // Offsets run from -64 to 65471, so points fall before the block and past its end as well
        // as inside it.
        const int32 offset = static_cast<int32>(in.Value<std::uint16_t>()) - 64;
        int32 index = 0;
        // Without a queue the point is skipped and its value bytes stay unread for the next item.
        if (IParamValueQueue* queue = changes->addParameterData(id, index))
            queue->addPoint(offset, in.Normalized(), index);
    }
    const int eventCount = in.Byte() % 8;
    for (int e = 0; e < eventCount; ++e) {
        Event event{};
        event.busIndex = in.Byte() % 2;
        event.sampleOffset = static_cast<int32>(in.Value<std::uint16_t>()) - 64;
        event.type = static_cast<uint16>(in.Byte() % 12);
        // The noteOn fields are filled whatever the type says, so the plug-in also meets types
        // whose payload was not written for them.
        event.noteOn.channel = static_cast<int16>(in.Byte() % 20);
        event.noteOn.pitch = static_cast<int16>(static_cast<std::int8_t>(in.Byte()));
        event.noteOn.velocity = static_cast<float>(in.Normalized());
        events->addEvent(event);
    }
    AudioBusBuffers inputBus{inChannels, 0, {buffers.inPointers}};
    AudioBusBuffers outputBus{outChannels, 0, {buffers.outPointers}};
    ProcessData data{};
    data.numSamples = frames;
    // Each count is 0 or 1 and decides its pointer below, so a count of 1 comes with a bus and a
    // count of 0 with null.
    data.numInputs = in.Byte() % 2;
    data.numOutputs = in.Byte() % 2;
    data.inputs = data.numInputs ? &inputBus : nullptr;
    data.outputs = data.numOutputs ? &outputBus : nullptr;
    data.inputParameterChanges = changes.Get();
    data.outputParameterChanges = outputChanges.Get();
    data.inputEvents = events.Get();
    data.outputEvents = outputEvents.Get();
    plug.process(data);
}

void Run(CReader& in)
{
    Corvel::Audio::Plugin::CAudioPluginCreateParams params;
    // The first input byte is spent here, giving 1 to 4, before any opcode is read.
    params.filter = new InternalsTesting::CGainFilter(0.0, 1 + in.Byte() % 4);
    CVST3Plug* plug = new CVST3Plug(params);
    void* obj = nullptr;
    if (plug->queryInterface(IEditController::iid, &obj) != kResultOk) {
        plug->release();
        return;
    }
    // The void pointer holds an IEditController address, so it must be cast back to that type
    // first; the second cast then applies any base class offset.
    auto* controller = static_cast<CVST3Controller*>(static_cast<IEditController*>(obj));
    CHostBuffers buffers;

    // The limit bounds the time one input can take, however long it is.
    for (int call = 0; call < kMaxCalls && !in.AtEnd(); ++call) {
        // The modulus makes every byte a valid opcode. Blocks own two of the twelve values, so
        // they come up more often than the other calls.
        switch (in.Byte() % 12) {
        case 0: { // a raw chunk: header and text as they come
            SetStateBytes(*plug, in.Bytes(in.Value<std::uint16_t>()));
            break;
        }
        case 1: { // a framed chunk: a right header around the text
            std::vector<unsigned char> text = in.Bytes(in.Value<std::uint16_t>());
            // The terminator is added before the size is taken, so the header counts it: three
            // bytes of text give size 4 and the header 04 00 00 00, lowest byte first.
            text.push_back(0);
            const auto size = static_cast<std::uint32_t>(text.size());
            std::vector<unsigned char> bytes = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                                static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
            bytes.insert(bytes.end(), text.begin(), text.end());
            SetStateBytes(*plug, std::move(bytes));
            break;
        }
        case 2: { // the own state, written and read back
            auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
            if (plug->getState(stream.Get()) == kResultOk) {
                // Writing leaves the stream at its end, so without the rewind setState would find
                // nothing to read.
                stream->Rewind();
                plug->setState(stream.Get());
            }
            break;
        }
        case 3: {
            const ParamID id = static_cast<ParamID>(in.Value<std::uint16_t>() % (controller->getParameterCount() + 2));
            controller->setParamNormalized(id, in.Normalized());
            // The text made from the current value is parsed back under the same id, which may lie
            // beyond the count.
            String128 text{};
            controller->getParamStringByValue(id, controller->getParamNormalized(id), text);
            ParamValue value = 0;
            controller->getParamValueByString(id, text, value);
            controller->normalizedParamToPlain(id, in.Normalized());
            controller->plainParamToNormalized(id, in.Value<double>());
            break;
        }
        case 4:
        case 5:
            Block(*plug, *controller, in, buffers);
            break;
        case 6: {
            ProcessSetup setup{in.Byte() % 3, in.Byte() % 2, 0, 0.0};
            const std::uint8_t kind = in.Byte();
            // Kinds below 128 give 1 to 4065 samples, the rest any int32, negative ones included.
            // Odd kinds give a multiple of 44100 and even ones any double: kind 3 means 97 samples
            // at 176400 Hz.
            setup.maxSamplesPerBlock = kind < 128 ? 1 + kind * 32 : in.Value<int32>();
            setup.sampleRate = kind % 2 ? 44100.0 * (1 + kind % 5) : in.Value<double>();
            plug->setupProcessing(setup);
            break;
        }
        case 7:
            plug->setActive(in.Byte() % 2);
            break;
        case 8:
            plug->setProcessing(in.Byte() % 2);
            break;
        case 9: {
            SpeakerArrangement ins[4] = {};
            SpeakerArrangement outs[4] = {};
            // Counts stay within 0 to 4 because the arrays hold four entries.
            const int32 numIns = in.Byte() % 5;
            const int32 numOuts = in.Byte() % 5;
            // An odd selector takes a raw arrangement; an even one sets the lowest 0 to 7 bits, so
            // a shift of 2 gives 3. All four entries are filled whatever numIns is, which keeps
            // the bytes consumed independent of the count.
            for (auto& a : ins)
                a = in.Value<std::uint8_t>() % 2 ? in.Value<SpeakerArrangement>() : (SpeakerArrangement{1} << (in.Byte() % 8)) - 1;
            for (auto& a : outs)
                a = in.Value<std::uint8_t>() % 2 ? in.Value<SpeakerArrangement>() : (SpeakerArrangement{1} << (in.Byte() % 8)) - 1;
            plug->setBusArrangements(ins, numIns, outs, numOuts);
            SpeakerArrangement got = 0;
            plug->getBusArrangement(in.Byte() % 3, static_cast<int32>(in.Byte() % 6) - 1, got);
            break;
        }
        case 10:
            // The bus index runs from -1 to 4, so negative and too large ones are tried.
            plug->activateBus(in.Byte() % 3, in.Byte() % 3, static_cast<int32>(in.Byte() % 6) - 1, in.Byte() % 2);
            break;
        case 11: {
            BusInfo info{};
            plug->getBusInfo(in.Byte() % 3, in.Byte() % 3, static_cast<int32>(in.Byte() % 6) - 1, info);
            plug->getLatencySamples();
            plug->getTailSamples();
            break;
        }
        }
    }
    // The program may stop while the plug-in is active, so it is deactivated before the controller
    // is terminated. The reference from queryInterface goes next, and the one from creation last.
    plug->setActive(0);
    controller->terminate();
    controller->release();
    plug->release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CReader in(data, size);
    Run(in);
    return 0;
}
