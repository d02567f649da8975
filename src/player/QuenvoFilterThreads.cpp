// Who runs the scripting filter's script, and when: the owner word, the audio thread's entries,
// the calls other threads hand to the audio thread between blocks, and the staging set of
// property changes that wait for the script's next owner.
//
// The audio thread never waits for another thread here: it only tries to take the script and the
// staging set, serves a handed-over call while it owns the script anyway, and makes no system
// call (the clock it reads is the vDSO's). Other threads wait by polling, with short sleeps; the
// periodic refresh of the output strings does not wait at all (it takes the answer to the read it
// posted at its next run).

#include "player/QuenvoFilter.h"
#include "player/ScriptFile.h"

#include "platform/threads/Threads.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <thread>

using namespace Corvel;
using Audio::DSP::FilterProcessData;
using Audio::DSP::IConstFilterProperties;

namespace PluginsFilters {

namespace {

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool AnyDirty(const IConstFilterProperties& properties, int kind)
{
    const auto& flags = properties.GetDirtyFlags(kind);
    for (int i = 0; i < flags.GetCount(); ++i) {
        if (flags.GetItem(i)->IsDirty())
            return true;
    }
    return false;
}

// How long a handed-over call waits for a block boundary: several of the longest blocks, within
// bounds that ride out a host's stall of a few scheduler periods (a call that runs without the
// audio thread takes the script away from a block that comes meanwhile: it passes the audio
// through) and keep a stopped host from holding a control thread long (once: then blocks count as
// stopped until the next one).
constexpr std::chrono::milliseconds kMinServeTimeout{250};
constexpr std::chrono::milliseconds kMaxServeTimeout{1000};
constexpr int kServeTimeoutBlocks = 8;

} // namespace

// ---------------------------------------------------------------------------------------------
// Ownership

class CQuenvoFilter::CAudioHold {
public:
    explicit CAudioHold(CQuenvoFilter& filter) : m_filter(filter)
    {
        m_filter.m_audioThread.store(Platform::GetCurrentThreadKey(), std::memory_order_relaxed);
        m_nested = m_filter.OwnsScript();
        if (m_nested)
            return;
        m_taken = m_filter.TryOwnScript();
        if (!m_taken)
            return;
        m_calls.emplace(m_filter.m_script.load(std::memory_order_acquire));
        if (!m_filter.m_ranOnAudioThread.load(std::memory_order_relaxed))
            m_filter.m_ranOnAudioThread.store(true, std::memory_order_release);
        if (m_filter.m_audioLoadUnposted)
            m_filter.m_audioLoadUnposted = !m_filter.m_commandThread.TryInvokeAsync(m_filter.m_audioLoadCommand);
        // Changes that arrived while the script was taken reach it now.
        if (m_filter.ApplyStagedOwned(true) && !m_filter.m_loading.load(std::memory_order_acquire) &&
            m_filter.m_prepared.load(std::memory_order_acquire) && m_filter.HasScript() &&
            m_filter.m_running.load(std::memory_order_acquire)) {
            m_filter.CallScript([&filter = m_filter](IDSPScriptImpl& script) {
                filter.ReleaseRetiredStrings();
                return script.UpdateInputs();
            });
        }
    }
    ~CAudioHold()
    {
        if (m_nested)
            return;
        if (m_taken) {
            m_filter.ServeRequest();
            m_filter.AnswerStringsRead();
            m_filter.CollectGarbageAfterBlock();
            // Another thread may take the script, and enter its pool, once it is let go.
            m_calls.reset();
            m_filter.ReleaseScript();
        }
        m_filter.m_lastBlockEnd.store(NowNs(), std::memory_order_release);
    }
    CAudioHold(const CAudioHold&) = delete;
    CAudioHold& operator=(const CAudioHold&) = delete;

private:
    CQuenvoFilter& m_filter;
    bool m_nested = false;
    bool m_taken = false;
    std::optional<CAudioThreadCalls> m_calls;
};

bool CQuenvoFilter::IsAudioThread() const
{
    const std::uintptr_t audio = m_audioThread.load(std::memory_order_relaxed);
    return audio != 0 && audio == Platform::GetCurrentThreadKey();
}

bool CQuenvoFilter::OwnsScript() const
{
    return m_scriptOwner.load(std::memory_order_relaxed) == Platform::GetCurrentThreadKey();
}

bool CQuenvoFilter::TryOwnScript() noexcept
{
    std::uintptr_t expected = 0;
    return m_scriptOwner.compare_exchange_strong(expected, Platform::GetCurrentThreadKey(), std::memory_order_acquire,
                                                 std::memory_order_relaxed);
}

void CQuenvoFilter::OwnScriptWaiting()
{
    // The audio thread holds the script for a block at most; a load holds it longer.
    auto pause = std::chrono::microseconds(20);
    while (!TryOwnScript()) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

void CQuenvoFilter::ReleaseScript() noexcept
{
    m_scriptOwner.store(0, std::memory_order_release);
}

void CQuenvoFilter::Process(const FilterProcessData& data)
{
    CAudioHold hold(*this);
    CBaseCoreDSPFilter::Process(data);
}

bool CQuenvoFilter::ProcessSilence(const FilterProcessData& data)
{
    CAudioHold hold(*this);
    return CBaseCoreDSPFilter::ProcessSilence(data);
}

// ---------------------------------------------------------------------------------------------
// Dispatch

bool CQuenvoFilter::RunOwnedOnAudioThread(Core::ICommand& work)
{
    if (!TryOwnScript())
        return false;
    {
        CAudioThreadCalls calls(m_script.load(std::memory_order_acquire));
        work.Execute();
    }
    ReleaseScript();
    return true;
}

std::chrono::nanoseconds CQuenvoFilter::ServeTimeout() const
{
    if (const std::int64_t set = m_serveTimeout.load(std::memory_order_relaxed); set > 0)
        return std::chrono::nanoseconds(set);
    const std::chrono::nanoseconds blocks(kServeTimeoutBlocks * m_blockPeriod.load(std::memory_order_relaxed));
    return std::clamp<std::chrono::nanoseconds>(blocks, kMinServeTimeout, kMaxServeTimeout);
}

bool CQuenvoFilter::BlocksFlow() const
{
    const std::int64_t last = m_lastBlockEnd.load(std::memory_order_acquire);
    return last != 0 && NowNs() - last < ServeTimeout().count();
}

bool CQuenvoFilter::ServeOnAudioThread(Core::ICommand& work)
{
    if (!BlocksFlow())
        return false;
    std::lock_guard callers(m_requestLock);
    if (!BlocksFlow())
        return false;
    m_request = &work;
    m_requestState.store(kRequestPosted, std::memory_order_release);
    const std::int64_t start = NowNs();
    const std::int64_t timeout = ServeTimeout().count();
    auto pause = std::chrono::microseconds(20);
    for (;;) {
        const std::uint32_t state = m_requestState.load(std::memory_order_acquire);
        if (state == kRequestServed) {
            m_requestState.store(kNoRequest, std::memory_order_relaxed);
            m_request = nullptr;
            return true;
        }
        const std::int64_t now = NowNs();
        if (state == kRequestPosted && now - start >= timeout) {
            std::uint32_t expected = kRequestPosted;
            if (m_requestState.compare_exchange_strong(expected, kNoRequest, std::memory_order_acq_rel)) {
                m_request = nullptr;
                // No block came: until one does, calls go the other way at once.
                std::int64_t last = m_lastBlockEnd.load(std::memory_order_acquire);
                if (last != 0 && now - last >= timeout)
                    m_lastBlockEnd.compare_exchange_strong(last, 0, std::memory_order_acq_rel);
                return false;
            }
            continue;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(200));
    }
}

void CQuenvoFilter::ServeRequest() noexcept
{
    if (m_requestState.load(std::memory_order_acquire) != kRequestPosted)
        return;
    std::uint32_t expected = kRequestPosted;
    if (!m_requestState.compare_exchange_strong(expected, kRequestServing, std::memory_order_acq_rel))
        return;
    try {
        m_request->Execute();
    } catch (...) {
        LogScriptException();
    }
    m_servedCalls.fetch_add(1, std::memory_order_relaxed);
    m_requestState.store(kRequestServed, std::memory_order_release);
}

void CQuenvoFilter::RunOwnedOffAudioThread(Core::ICommand& work)
{
    m_callsElsewhere.fetch_add(1, std::memory_order_relaxed);
    auto owned = [this, &work] {
        COwnedHere hold(*this);
        work.Execute();
    };
    // The AngelScript engine was built on the command thread: its calls stay there when the
    // audio thread does not serve them.
    if (Has(kRunsOnCommandThread))
        RunOnCommandThread(owned);
    else
        owned();
}

// ---------------------------------------------------------------------------------------------
// Properties

bool CQuenvoFilter::StageProperties(const IConstFilterProperties& properties, SLoadRequest& load)
{
    using Audio::DSP::kFilterValueParams;
    using Audio::DSP::kFilterValueStrings;
    const bool paramsChanged = AnyDirty(properties, kFilterValueParams);
    const bool stringsChanged = AnyDirty(properties, kFilterValueStrings);
    bool anyChanged = paramsChanged || stringsChanged;
    for (int kind = Audio::DSP::kFilterValueCurves; !anyChanged && kind < Audio::DSP::kFilterValueKindsCount; ++kind)
        anyChanged = AnyDirty(properties, kind);
    if (!anyChanged)
        return false;

    const bool realTime = IsAudioThread();
    if (realTime) {
        // Another thread stages at this very moment (never while the plug-in runs blocks).
        if (!m_stageLock.TryLock())
            return false;
    } else {
        m_stageLock.Lock();
    }
    const auto& values = properties.GetParamsValues();
    const int reserved = m_context.reservedCount;
    bool reload = false;
    if (reserved >= 1 && values.GetCount() > 0) {
        const bool state = values.GetValue(0) + 0.5 > 0.5;
        if (state != m_reloadState) {
            m_reloadState = state;
            reload = true;
            // Asked for by the user: the script is compiled again, whatever a set-up allowed.
            m_reinitDue.store(false, std::memory_order_release);
        }
    }
    const char* path = GetScriptFilePath(properties);
    const auto& stringFlags = properties.GetDirtyFlags(kFilterValueStrings);
    const bool fileChanged = stringFlags.GetCount() > 0 && stringFlags.GetItem(0)->IsDirty();
    if ((fileChanged || m_currentScriptPath.GetLength() == 0) && !(m_currentScriptPath == path)) {
        reload = true;
        // The first properties name, by a text of their own, the file the preload has just loaded:
        // a different text loads it again, as any does. What that load would only repeat of the
        // preload is taken from it: an unchanged file that loaded is not compiled again (its
        // script is initialised anew), and a failure is told again as it was.
        if (m_preloaded.load(std::memory_order_acquire) && !realTime && m_currentScriptPath.GetLength() > 0 &&
            ScriptFile::ResolvePath(path, m_factoryScriptsFolder, m_userScriptsFolder) ==
                ScriptFile::ResolvePath(m_currentScriptPath.GetString(), m_factoryScriptsFolder, m_userScriptsFolder)) {
            m_repeatsPreload.store(true, std::memory_order_release);
            m_reinitDue.store(true, std::memory_order_release);
        }
    }
    // Only the first text of the file after the preload: any other is the user's, and reloads.
    if (fileChanged)
        m_preloaded.store(false, std::memory_order_release);
    // A state that names the file of a script that stopped brings it back, waited for as a reset's
    // load is.
    const bool comeBack = fileChanged && StoppedWhileRunning();
    if (reload || comeBack) {
        m_currentScriptPath.Assign(path, false);
        load.requested = true;
        load.wait = !realTime && (comeBack || m_firstProperties.load(std::memory_order_acquire));
    }

    // Every value (not only the changed ones) becomes the host's; the flags say what changed.
    auto& staged = m_staged.Params();
    auto& stagedFlags = m_staged.Flags(kFilterValueParams);
    const auto& flags = properties.GetDirtyFlags(kFilterValueParams);
    const int count = std::min(values.GetCount(), staged.GetCount());
    for (int i = 0; i < count; ++i) {
        staged.SetValue(i, values.GetValue(i));
        if (i < flags.GetCount() && i < stagedFlags.GetCount() && flags.GetItem(i)->IsDirty())
            stagedFlags[i].SetDirty();
    }
    m_stagedValues = true;
    if (stringsChanged) {
        const auto& strings = properties.GetStringsValues();
        auto& stagedStrings = m_staged.Strings();
        const int stringCount = std::min(strings.GetCount(), stagedStrings.GetCount());
        // Only references move here: each item is also held by the caller's value set.
        for (int k = 1; k < stringCount; ++k) {
            Audio::DSP::IStringItem* item = strings.GetValue(k);
            if (stagedStrings.GetValue(k) != item)
                stagedStrings.SetValue(k, item);
        }
        m_stagedStrings = true;
    }
    m_hasStaged.store(true, std::memory_order_release);
    m_stageLock.Unlock();

    const bool wasOn = m_metersOn.load(std::memory_order_acquire);
    bool on = m_enableMeters;
    if (reserved >= 2)
        on = on && values.GetCount() > 1 && values.GetValue(1) > 0.5;
    m_metersOn.store(on, std::memory_order_release);
    if (wasOn && !on && m_inputMeter && m_outputMeter) {
        m_inputMeter->Reset();
        m_outputMeter->Reset();
    }
    return true;
}

bool CQuenvoFilter::ApplyStagedOwned(bool realTime)
{
    if (!m_hasStaged.load(std::memory_order_acquire))
        return false;
    if (realTime) {
        if (!m_stageLock.TryLock())
            return false;
    } else {
        m_stageLock.Lock();
    }
    using Audio::DSP::kFilterValueParams;
    bool paramsChanged = false;
    bool stringsChanged = false;
    const int reserved = m_context.reservedCount;
    if (m_stagedValues) {
        const auto& staged = m_staged.Params();
        auto& flags = m_staged.Flags(kFilterValueParams);
        for (std::size_t i = 0; i < m_hostValues.size(); ++i) {
            const int index = reserved + static_cast<int>(i);
            if (index < staged.GetCount())
                m_hostValues[i] = staged.GetValue(index);
        }
        for (int i = 0; i < flags.GetCount(); ++i) {
            if (flags[i].IsDirty()) {
                paramsChanged = true;
                flags[i].ClearDirty();
            }
        }
    }
    if (m_stagedStrings) {
        stringsChanged = true;
        const auto& staged = m_staged.Strings();
        const int count = std::min(staged.GetCount() - 1, ScriptBackend::kMaxInputStrings);
        for (int k = 0; k < count; ++k) {
            Audio::DSP::IStringItem* item = staged.GetValue(k + 1);
            auto& link = m_context.inputStrings[k];
            if (link.GetItem() == item)
                continue;
            // The old text is released on the command thread, never here.
            if (item)
                item->AddRef();
            m_retiredStrings[k].Attach(link.Detach());
            link.Attach(item);
        }
    }
    m_stagedValues = false;
    m_stagedStrings = false;
    m_hasStaged.store(false, std::memory_order_release);
    m_stageLock.Unlock();

    if (paramsChanged && !m_loading.load(std::memory_order_acquire)) {
        const int n = std::min({static_cast<int>(m_context.inputParameters.size()), static_cast<int>(m_hostValues.size()),
                                static_cast<int>(m_rows[0].size())});
        for (int i = 0; i < n; ++i)
            m_rows[0][static_cast<std::size_t>(i)] = ScriptBackend::ToScriptRowValue(
                m_hostValues[static_cast<std::size_t>(i)], m_context.inputParameters[static_cast<std::size_t>(i)],
                m_context.useCustomParameters, false);
    }
    return paramsChanged || stringsChanged;
}

bool CQuenvoFilter::ApplyProperties(const IConstFilterProperties& properties)
{
    SLoadRequest load;
    StageProperties(properties, load);
    const bool realTime = IsAudioThread();
    if (load.requested) {
        if (realTime)
            PostLoadFromAudioThread();
        else
            RequestScriptLoadUnrecorded(GetScriptFilePath(properties), load.wait);
    }
    const Audio::DSP::ITransportInfo* transport = m_hostTransport.load(std::memory_order_acquire);
    // Staged changes are taken by whichever thread runs this: the audio thread only tries.
    auto apply = [this, transport] {
        const bool changed = ApplyStagedOwned(IsAudioThread());
        if (!m_loading.load(std::memory_order_acquire)) {
            const bool transportChanged = m_context.transport.Update(transport);
            // A script that stopped (a call failed) is not called again until it is loaded again:
            // each change would repeat its failure in the log.
            if ((transportChanged || changed) && HasScript() && m_running.load(std::memory_order_acquire)) {
                CallScript([this](IDSPScriptImpl& script) {
                    ReleaseRetiredStrings();
                    return script.UpdateInputs();
                });
            }
        }
        PrepareOwned(transport);
    };
    // While a load runs the changes stay staged: its end prepares the script with them.
    if (OwnsScript() || realTime || !m_loading.load(std::memory_order_acquire))
        RunOwned(apply);
    m_firstProperties.store(false, std::memory_order_release);
    return m_prepared.load(std::memory_order_acquire);
}

bool CQuenvoFilter::PrepareScript()
{
    if (m_prepared.load(std::memory_order_acquire) || m_loading.load(std::memory_order_acquire) ||
        !m_running.load(std::memory_order_acquire) || !HasScript())
        return m_prepared.load(std::memory_order_acquire);
    RunOwned([this] {
        ApplyStagedOwned(IsAudioThread());
        PrepareOwned(m_hostTransport.load(std::memory_order_acquire));
    });
    return m_prepared.load(std::memory_order_acquire);
}

bool CQuenvoFilter::PrepareOwned(const Audio::DSP::ITransportInfo* transport)
{
    if (m_prepared.load(std::memory_order_acquire) || m_loading.load(std::memory_order_acquire) ||
        !m_running.load(std::memory_order_acquire) || !HasScript())
        return m_prepared.load(std::memory_order_acquire);
    const int n = std::min(static_cast<int>(m_context.inputParameters.size()), static_cast<int>(m_hostValues.size()));
    for (int i = 0; i < n && i < static_cast<int>(m_rows[0].size()); ++i)
        m_rows[0][static_cast<std::size_t>(i)] = ScriptBackend::ToScriptUnits(
            m_hostValues[static_cast<std::size_t>(i)], m_context.inputParameters[static_cast<std::size_t>(i)],
            m_context.useCustomParameters);
    m_context.transport.Update(transport);
    CallScript([this](IDSPScriptImpl& script) {
        ReleaseRetiredStrings();
        return script.UpdateInputs();
    });
    m_prepared.store(true, std::memory_order_release);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Loads the audio thread asks for

void CQuenvoFilter::PostLoadFromAudioThread()
{
    m_audioLoadRequested.store(true, std::memory_order_release);
    // When the command thread is busy the next block hands the command over.
    m_audioLoadUnposted = !m_commandThread.TryInvokeAsync(m_audioLoadCommand);
}

void CQuenvoFilter::RunAudioLoadRequest()
{
    if (!m_audioLoadRequested.exchange(false, std::memory_order_acq_rel))
        return;
    // A copy the system has no memory for is a load that memory stopped: the next opening, set-up
    // or state asks for it again (and the command thread is not left to report it).
    std::string path;
    m_stageLock.Lock();
    try {
        path = m_currentScriptPath.GetString();
    } catch (const std::bad_alloc&) {
        m_stageLock.Unlock();
        m_stoppedByMemory.store(true, std::memory_order_release);
        return;
    }
    m_stageLock.Unlock();
    {
        std::lock_guard loadLock(m_loadLock);
        m_prepared.store(false, std::memory_order_release);
        if (m_loading.load(std::memory_order_acquire)) {
            // A load is handed over already: it reads the newest text.
            std::lock_guard lock(m_pathLock);
            m_scriptFile.Assign(path.c_str(), false);
            return;
        }
        m_loading.store(true, std::memory_order_release);
    }
    try {
        std::lock_guard lock(m_pathLock);
        m_scriptFile.Assign(path.c_str(), false);
    } catch (const std::bad_alloc&) {
        m_stoppedByMemory.store(true, std::memory_order_release);
        EndScriptLoad();
        return;
    }
    RunScriptLoads();
}

} // namespace PluginsFilters
