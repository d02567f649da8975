/*
 * Wraps the parameters of one VST2 effect in adapter objects that can be read, written and
 * observed. The collection builds one adapter per parameter, and each adapter keeps the effect
 * pointer, its index and the host callback. A write or a capture gesture makes a round trip: from
 * the adapter to the host callback, and back through the collection's OnAutomate, OnBeginEdit or
 * OnEndEdit, which fire the events. The state shared between threads is atomic: the capture flag,
 * the processing thread's identifier and the pending bits.
 */
#include "audio/pluginhost/vst2/VST2ParamAdapters.h"

#include "core/text/StringFunctions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace Corvel::Audio::VSTHost {

using namespace CorvelExt::VST2Interface;

namespace {

// Plug-ins overrun the interface's short text sizes; this is what hosts hand out.
constexpr int kVST2TextBufferSize = 256;

// A text request answered into a zeroed buffer, read up to its end even without a terminator.
Core::CCharString AskVST2Text(AEffect* effect, int32 opcode, int32 index)
{
    // The extra byte keeps a terminator behind 256 characters of text, and the zeroes make an
    // unanswered request read as an empty string.
    char buffer[kVST2TextBufferSize + 1] = {};
    if (effect && effect->dispatcher)
        effect->dispatcher(effect, opcode, index, 0, buffer, 0.0f);
    buffer[kVST2TextBufferSize] = 0;
    return Core::CCharString(buffer);
}

float ReadParameter(AEffect* effect, int index)
{
    if (!effect || !effect->getParameter)
        return 0.0f;
    // NaN and infinity become 0, so the comparisons in SetValue and ValueToText work on a finite
    // number.
    const float value = effect->getParameter(effect, index);
    return std::isfinite(value) ? value : 0.0f;
}

// Copies into a new[] array because ValueToText hands the text to its caller, while the source
// string dies with that call.
char* NewVST2ParamText(const char* text)
{
    const std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace

// --- one parameter ---

CVST2HostParamAdapter::CVST2HostParamAdapter(AEffect* effect, int index, audioMasterCallback hostCallback)
    : m_effect(effect), m_index(index), m_hostCallback(hostCallback),
      m_info(this, effect, index)
{
}

CVST2HostParamAdapter::~CVST2HostParamAdapter() = default;

double CVST2HostParamAdapter::GetValue() const
{
    return ReadParameter(m_effect, m_index);
}

void CVST2HostParamAdapter::SetValue(double value)
{
    // NaN has to be stopped here: std::clamp would let it through to the plug-in.
    if (!m_effect || !m_effect->setParameter || std::isnan(value))
        return;
    const float written = static_cast<float>(std::clamp(value, 0.0, 1.0));
    // Compared as float, the type the plug-in stores: 1.7 is clamped to 1.0, and a plug-in already
    // at 1.0f is neither written nor announced again.
    if (ReadParameter(m_effect, m_index) == written)
        return;
    m_effect->setParameter(m_effect, m_index, written);
    if (m_hostCallback)
        m_hostCallback(m_effect, audioMasterAutomate, m_index, 0, nullptr, written);
}

void CVST2HostParamAdapter::BeginCapture()
{
    // The exchange lets only the call that flips the flag announce the gesture; a second begin
    // before the end is dropped.
    if (m_capturing.exchange(true, std::memory_order_acq_rel))
        return;
    if (m_hostCallback)
        m_hostCallback(m_effect, audioMasterBeginEdit, m_index, 0, nullptr, 0.0f);
}

void CVST2HostParamAdapter::EndCapture()
{
    if (!m_capturing.exchange(false, std::memory_order_acq_rel))
        return;
    if (m_hostCallback)
        m_hostCallback(m_effect, audioMasterEndEdit, m_index, 0, nullptr, 0.0f);
}

void CVST2HostParamAdapter::OnBeginEdit()
{
    // Stored without a test of the old value: after BeginCapture the flag is already true, and a
    // test would swallow the event.
    m_capturing.store(true, std::memory_order_release);
    m_beginCapture.Notify();
}

void CVST2HostParamAdapter::OnEndEdit()
{
    m_capturing.store(false, std::memory_order_release);
    m_endCapture.Notify();
}

// --- its descriptor ---

CVST2HostParamAdapter::CParamInfoAdapter::CParamInfoAdapter(const CVST2HostParamAdapter* owner, AEffect* effect,
                                                            int index)
    : m_owner(owner), m_mapper(DataModel::kParamTypeReal, 0.0, 1.0)
{
    if (!effect)
        return;
    m_name = AskVST2Text(effect, effGetParamName, index);
    m_unit = AskVST2Text(effect, effGetParamLabel, index);
}

void CVST2HostParamAdapter::CParamInfoAdapter::ValueToText(double value, char** text) const
{
    if (!text)
        return;
    *text = nullptr;
    AEffect* effect = m_owner ? m_owner->m_effect : nullptr;
    // The cast matters: 0.1 as a double differs from the 0.1f the plug-in returns, so without it
    // the plug-in's own text would be missed.
    if (effect && ReadParameter(effect, m_owner->m_index) == static_cast<float>(value)) {
        const Core::CCharString display = AskVST2Text(effect, effGetParamDisplay, m_owner->m_index);
        if (display.GetString()[0] != 0) {
            *text = NewVST2ParamText(display.GetString());
            return;
        }
    }
    DataModel::ParamValueToText(value, text, DataModel::kParamTypeReal);
}

bool CVST2HostParamAdapter::CParamInfoAdapter::TextToValue(const char* text, double* value) const
{
    double parsed = 0;
    // On failure the output stays untouched. A finite number outside 0 to 1 is accepted here;
    // SetValue clamps it.
    if (!text || !value || Core::ParseDouble(text, parsed) == 0 || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

DataModel::Objects::IParamValueToText* CVST2HostParamAdapter::CParamInfoAdapter::Clone() const
{
    // The clone asks the plug-in for no texts, but ValueToText still goes through the owner, so a
    // clone must not outlive it.
    return new CParamInfoAdapter(m_owner, nullptr, -1);
}

// --- the collection ---

CVST2HostParamsAdapter::CVST2HostParamsAdapter(AEffect* effect, audioMasterCallback hostCallback)
{
    const int count = effect ? std::clamp<int32>(effect->numParams, 0, kMaxParameters) : 0;
    m_parameters.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        m_parameters.push_back(std::make_unique<CVST2HostParamAdapter>(effect, i, hostCallback));
    // Rounds up to whole 64-bit words: 64 parameters take 1 word, 65 take 2, and none take 0.
    m_pendingWords = (static_cast<std::size_t>(count) + 63) / 64;
    m_pending = std::make_unique<std::atomic<std::uint64_t>[]>(m_pendingWords);
    for (std::size_t word = 0; word < m_pendingWords; ++word)
        m_pending[word].store(0, std::memory_order_relaxed);
}

CVST2HostParamsAdapter::~CVST2HostParamsAdapter() = default;

CVST2HostParamAdapter* CVST2HostParamsAdapter::GetAdapter(int index) const
{
    return index >= 0 && index < GetCount() ? m_parameters[static_cast<std::size_t>(index)].get() : nullptr;
}

void CVST2HostParamsAdapter::OnAutomate(int index)
{
    CVST2HostParamAdapter* parameter = GetAdapter(index);
    if (!parameter)
        return;
    if (m_processingThread.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        // Parameter 70 sets bit 6 of word 1. Repeated automation before the next
        // NotifyPendingChanges sets the same bit, so it ends in one event.
        m_pending[static_cast<std::size_t>(index) / 64].fetch_or(std::uint64_t{1} << (index % 64),
                                                                 std::memory_order_acq_rel);
        return;
    }
    parameter->NotifyValueChanged();
}

void CVST2HostParamsAdapter::OnBeginEdit(int index)
{
    if (CVST2HostParamAdapter* parameter = GetAdapter(index))
        parameter->OnBeginEdit();
}

void CVST2HostParamsAdapter::OnEndEdit(int index)
{
    if (CVST2HostParamAdapter* parameter = GetAdapter(index))
        parameter->OnEndEdit();
}

int CVST2HostParamsAdapter::NotifyPendingChanges()
{
    int notified = 0;
    for (std::size_t word = 0; word < m_pendingWords; ++word) {
        // Takes and clears the word in one step, so a bit set while listeners run waits for the
        // next call instead of being lost.
        std::uint64_t bits = m_pending[word].exchange(0, std::memory_order_acq_rel);
        while (bits != 0) {
            const int bit = std::countr_zero(bits);
            // Drops the lowest set bit, the one just found. Bit 6 of word 1 leads back to
            // parameter 70, an index GetAdapter accepted before the bit was set.
            bits &= bits - 1;
            m_parameters[word * 64 + static_cast<std::size_t>(bit)]->NotifyValueChanged();
            ++notified;
        }
    }
    return notified;
}

} // namespace Corvel::Audio::VSTHost
