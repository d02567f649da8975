/*
 * Captures the impulse response of a hosted plug-in on a separate thread and reports the end to
 * the action's own thread. Execute collects a capture that has ended and calls StartCapture, which
 * builds a second plug-in instance from the stored value and hands it to a CRunningCapture. Its
 * Run records and saves the response, sets ended and posts a CPostedEnd, which leads back to
 * FinishCapture. FinishCapture joins the thread, takes over the outcome and releases the instance.
 * The two threads share the CRunningCapture, with ended marking when its results may be read, and
 * the process-wide capture number is atomic because several actions may use it at once.
 */
#include "audio/pluginhost/capture/CapturePluginAsImpulseAction.h"

#include "audio/plugin/CustomPropertyContext.h"
#include "audio/pluginhost/AudioPlugin.h"
#include "audio/pluginhost/capture/CaptureFile.h"
#include "audio/pluginhost/capture/ImpulseCapture.h"
#include "core/threads/Thread.h"
#include "core/threads/ThreadInvoker.h"
#include "platform/files/KnownFolders.h"
#include "serialization/MemDataObject.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Corvel::Audio::PluginHost {

using DataModel::Objects::IConstCaptureCustomProperty;
using DataModel::Objects::IConstCaptureParam;
using DataModel::Objects::IDynamicPropertyValue;

namespace {

// One sequence for every capture action of the process; never saved.
std::atomic<int> g_nextCaptureNumber{1};

void AdvanceCaptureNumberPast(int number)
{
    int next = g_nextCaptureNumber.load();
    // Raises the counter and never lowers it: with the counter at 3, a saved 5 makes it 6; with
    // the counter at 8, a saved 5 changes nothing. A failed exchange reloads next, so the
    // comparison is made again with the value another capture has set.
    while (number >= next && !g_nextCaptureNumber.compare_exchange_weak(next, number + 1)) {
    }
}

// A parameter's value truncated to an integer; missing, or not a sensible count, gives fallback.
int TruncatedCount(const IConstCaptureParam* param, int fallback)
{
    if (!param)
        return fallback;
    const double value = param->GetValue();
    // Written as a negated comparison so that NaN, which compares false, also takes the fallback.
    // The limit keeps the cast within the range of int; 512.9 becomes 512 and -1.5 becomes -1.
    if (!(std::fabs(value) <= 1e8))
        return fallback;
    return static_cast<int>(value);
}

const char* OutcomeText(CCapturePluginAsImpulseAction::EOutcome outcome)
{
    switch (outcome) {
    case CCapturePluginAsImpulseAction::EOutcome::kSaved:
        return "saved";
    case CCapturePluginAsImpulseAction::EOutcome::kCancelled:
        return "cancelled";
    default:
        return "failed";
    }
}

} // namespace

// One capture in progress: the second instance (made and released on the action's thread) and the
// thread that processes it.
class CCapturePluginAsImpulseAction::CRunningCapture {
public:
    std::unique_ptr<IDynamicPropertyValue> instance;
    // Belongs to instance and is valid only as long as that is.
    Plugin::IAudioProcessor* processor = nullptr;
    double sampleRate = 0.0;
    int blockSize = 0;
    std::string folder;
    System::IThreadInvoker* invoker = nullptr;
    // Shared with the posted end, which may run after this capture and even the action are gone.
    std::shared_ptr<CCapturePluginAsImpulseAction*> owner;
    CImpulseCaptureMonitor monitor;
    // Set by the capture thread after it wrote outcome, path and problem.
    std::atomic<bool> ended{false};
    // The capture thread writes these three without a lock. The action's thread reads them after
    // it has joined the thread, never while the capture runs.
    EOutcome outcome = EOutcome::kFailed;
    std::string path;
    std::string problem;
    // Last, so that it is joined before the rest goes.
    std::unique_ptr<System::CCommandThread> thread;

    void Run();
};

// Runs on the action's thread, unless the action went first.
class CCapturePluginAsImpulseAction::CPostedEnd : public Core::ICommand {
public:
    explicit CPostedEnd(std::shared_ptr<CCapturePluginAsImpulseAction*> action) : m_action(std::move(action)) {}
    void Execute() override
    {
        // The end may arrive late, when Execute has already collected this capture and started
        // another. FinishCapture(false) then returns without touching the new one, since that has
        // not ended, or finds nothing to finish.
        if (CCapturePluginAsImpulseAction* action = *m_action)
            action->FinishCapture(false);
    }

private:
    std::shared_ptr<CCapturePluginAsImpulseAction*> m_action;
};

void CCapturePluginAsImpulseAction::CRunningCapture::Run()
{
    CAudioData response;
    switch (CaptureImpulseResponse(*processor, sampleRate, blockSize, response, &monitor)) {
    case EImpulseCaptureResult::kCancelled:
        outcome = EOutcome::kCancelled;
        break;
    case EImpulseCaptureResult::kFailed:
        outcome = EOutcome::kFailed;
        problem = "the response could not be recorded at a sample rate of " + std::to_string(sampleRate) + " Hz";
        break;
    case EImpulseCaptureResult::kCaptured: {
        CCaptureFileName saved;
        // Only a starting point: two captures may read the same number here, and SaveCaptureFile
        // moves the later one on to the next free name.
        const ECaptureFileResult result = SaveCaptureFile(folder, response, g_nextCaptureNumber.load(), saved, problem);
        if (result == ECaptureFileResult::kFailed) {
            outcome = EOutcome::kFailed;
            break;
        }
        outcome = EOutcome::kSaved;
        path = saved.path;
        // A file without samples is the writer's failure: the next capture takes the next name anyway.
        if (result == ECaptureFileResult::kSaved)
            AdvanceCaptureNumberPast(saved.number);
        break;
    }
    }
    // Set before the end is posted; otherwise FinishCapture(false) could find the capture still
    // unfinished and leave it in m_running. Once this is set the action may begin to finish the
    // capture, but it joins this thread before releasing the object, so invoker and owner can
    // still be read below.
    ended.store(true, std::memory_order_release);
    if (invoker)
        invoker->InvokeAsync(new CPostedEnd(owner), true);
}

CCapturePluginAsImpulseAction::CCapturePluginAsImpulseAction()
    : m_self(std::make_shared<CCapturePluginAsImpulseAction*>(this))
{
}

CCapturePluginAsImpulseAction::~CCapturePluginAsImpulseAction()
{
    // The thread is stopped first, and may still post its end while this waits. Clearing the
    // shared pointer afterwards makes such a post do nothing when it runs.
    FinishCapture(true);
    *m_self = nullptr;
}

int CCapturePluginAsImpulseAction::GetNextCaptureNumber()
{
    return g_nextCaptureNumber.load();
}

Core::IMessageLog* CCapturePluginAsImpulseAction::SetMessageLog(Core::IMessageLog* log)
{
    Core::IMessageLog* previous = m_log;
    m_log = log;
    return previous;
}

bool CCapturePluginAsImpulseAction::Connect(AppEngine::IAppModelConnect& model)
{
    // Ends a running capture and clears the resolved objects, so that an identifier left empty
    // below means null and not an object of the previous model.
    Disconnect();
    m_model = &model;
    using AppEngine::GetTypedObject;
    if (m_pluginPropertyId.GetLength() > 0)
        m_pluginProperty = GetTypedObject<IConstCaptureCustomProperty>(model, m_pluginPropertyId.GetString(), m_log, "object");
    if (m_sampleRateParamId.GetLength() > 0)
        m_sampleRate = GetTypedObject<IConstCaptureParam>(model, m_sampleRateParamId.GetString(), m_log, "object");
    if (m_maxBlockSizeParamId.GetLength() > 0)
        m_maxBlockSize = GetTypedObject<IConstCaptureParam>(model, m_maxBlockSizeParamId.GetString(), m_log, "object");
    // Optional: a skin or player without them is no mistake worth a message.
    m_connectedInputs = GetTypedObject<IConstCaptureParam>(model, "dsp.connected_inputs_count", nullptr, "object");
    m_connectedOutputs = GetTypedObject<IConstCaptureParam>(model, "dsp.connected_outputs_count", nullptr, "object");
    m_inputBusses = GetTypedObject<IConstCaptureParam>(model, "dsp.input_busses_count", nullptr, "object");
    m_outputBusses = GetTypedObject<IConstCaptureParam>(model, "dsp.output_busses_count", nullptr, "object");
    m_global = GetTypedObject<Runtime::INamedObjectsFactory>(model, "global", nullptr, "object");
    return m_pluginProperty && m_sampleRate;
}

void CCapturePluginAsImpulseAction::Disconnect()
{
    FinishCapture(true);
    m_pluginProperty = nullptr;
    m_sampleRate = nullptr;
    m_maxBlockSize = nullptr;
    m_connectedInputs = nullptr;
    m_connectedOutputs = nullptr;
    m_inputBusses = nullptr;
    m_outputBusses = nullptr;
    m_global = nullptr;
}

void CCapturePluginAsImpulseAction::Execute()
{
    // Collects a capture that has ended but whose posted end has not run yet, or was not posted
    // for want of an invoker. Without this, such a capture would count as still running.
    FinishCapture(false);
    if (m_running) {
        if (m_log)
            m_log->LogMessage(Core::IMessageLog::kInfo, "An impulse capture is already running.", 0);
        return;
    }
    StartCapture();
}

float CCapturePluginAsImpulseAction::GetProgress() const
{
    return m_running ? m_running->monitor.GetProgress() : 0.0f;
}

void CCapturePluginAsImpulseAction::Cancel()
{
    // Asks the capture thread to stop and returns at once; m_running stays set until
    // FinishCapture. A request that comes while the file is being saved is too late, and the
    // outcome is still kSaved.
    if (m_running)
        m_running->monitor.Cancel();
}

void CCapturePluginAsImpulseAction::StartCapture()
{
    if (!m_pluginProperty)
        return;
    const IDynamicPropertyValue& value = m_pluginProperty->GetValue();
    if (!value.GetInterface(Guids::kIAudioPlugin))
        return;
    Serialization::CMemDataObject stored;
    std::unique_ptr<IDynamicPropertyValue> instance;
    // A value that cannot be serialized leaves instance null and so ends in the same message as a
    // failed creation.
    if (value.SerializeTo(stored))
        instance.reset(static_cast<IDynamicPropertyValue*>(Runtime::CreateObject(value.GetTypeID(), Guids::kIDynamicPropertyValue)));
    if (!instance) {
        if (m_log)
            m_log->LogMessage(Core::IMessageLog::kError, "Impulse capture: the plug-in could not be copied.", 0);
        return;
    }

    Plugin::CDSPStateInfo state;
    state.sampleRate = m_sampleRate ? m_sampleRate->GetValue() : 0.0;
    // Without a known largest block the second instance is set up for the blocks it will get.
    state.maxBlockSize = std::clamp(TruncatedCount(m_maxBlockSize, 0), 0, 1 << 20);
    // Zero stands here for a missing, negative or unusable parameter, as the clamp turns negative
    // counts into 0. A count above 1048576 is cut to that.
    if (state.maxBlockSize == 0)
        state.maxBlockSize = kDefaultCaptureBlockSize;
    state.connectedInputsCount = TruncatedCount(m_connectedInputs, -1);
    state.connectedOutputsCount = TruncatedCount(m_connectedOutputs, -1);
    state.inputBussesCount = TruncatedCount(m_inputBusses, 0);
    state.outputBussesCount = TruncatedCount(m_outputBusses, 0);
    Plugin::ConnectDynamicObjectToNamedObjects(*instance, &m_pluginProperty->GetInfo(), m_global, &state);
    // The instance is connected and given the DSP state before it reads its stored form. Whether
    // the plug-in loaded shows only afterwards, in the interface asked for below.
    instance->DeSerializeFrom(stored);
    auto* plugin = static_cast<Plugin::IAudioPlugin*>(instance->GetInterface(Guids::kIAudioPlugin));
    if (!plugin) {
        if (m_log)
            m_log->LogMessage(Core::IMessageLog::kError, "Impulse capture: a second instance of the plug-in did not load.", 0);
        return;
    }

    auto running = std::make_unique<CRunningCapture>();
    // Stays valid when instance is moved on the next line, since the move hands over the pointer
    // and leaves the object where it is.
    running->processor = &plugin->GetAudioProcessor();
    running->instance = std::move(instance);
    running->sampleRate = state.sampleRate;
    running->blockSize = state.maxBlockSize;
    running->folder = Platform::GetDocumentsFolder();
    running->invoker = m_model ? m_model->GetThreadInvoker() : nullptr;
    running->owner = m_self;
    // Taken before the move, because running is null after it. The capture is in m_running before
    // its thread starts, so whoever handles the end finds it there.
    CRunningCapture* capture = running.get();
    m_running = std::move(running);
    capture->thread = std::make_unique<System::CCommandThread>(
        new Core::TCommand<CRunningCapture>(capture, &CRunningCapture::Run), true, true);
}

void CCapturePluginAsImpulseAction::FinishCapture(bool wait)
{
    if (!m_running)
        return;
    if (!m_running->ended.load(std::memory_order_acquire)) {
        if (!wait)
            return;
        m_running->monitor.Cancel();
    }
    // Taken out of m_running first, so that IsCapturing is already false while the log is called,
    // and a call back into this method finds nothing to finish.
    std::unique_ptr<CRunningCapture> finished = std::move(m_running);
    // Joins the thread before the results are read. After a cancel, ended may still be unset here,
    // and it is the join that makes outcome, path and problem complete.
    finished->thread.reset();
    m_lastOutcome = finished->outcome;
    m_lastFilePath = finished->path;
    if (m_log) {
        std::string text = std::string("Impulse capture ") + OutcomeText(finished->outcome);
        if (!finished->path.empty())
            text += ": " + finished->path;
        if (!finished->problem.empty())
            text += ": " + finished->problem;
        // A cancelled capture is logged as information, not as an error. A saved one reads
        // "Impulse capture saved: " followed by the path.
        m_log->LogMessage(finished->outcome == EOutcome::kFailed ? Core::IMessageLog::kError : Core::IMessageLog::kInfo,
                          text.c_str(), 0);
    }
    // The second instance is released here, on the thread that made it.
    finished.reset();
}

} // namespace Corvel::Audio::PluginHost
