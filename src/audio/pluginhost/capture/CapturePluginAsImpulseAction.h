#pragma once

// The skin action that records the impulse response of the plug-in hosted in a custom property into
// a new WAV file of the user's documents folder ("IRCapture<n>.wav"). It works on a second instance
// of the plug-in, made from the property value's stored form, so that the instance the player runs
// is not disturbed. The second instance is made and released on the thread that executes the action
// (the GUI thread); its processing, up to thirty seconds of audio, runs on a thread of its own, and
// the end is handed back through the model's thread invoker.

#include "appengine/actions/CustomActions.h"
#include "core/text/CharString.h"
#include "datamodel/values/CaptureObjects.h"

#include <memory>
#include <string>

namespace Corvel::Audio::PluginHost {

// What a user interface sees of a capture, on the thread that executes the action (the GUI thread),
// for example from a timer while IsCapturing holds.
class IImpulseCaptureProgress {
public:
    // From the start of a capture until its second instance is released.
    virtual bool IsCapturing() const = 0;
    // 0 to 1: the share of the longest possible capture processed so far.
    virtual float GetProgress() const = 0;
    // Stops a running capture after the block in progress; nothing is written.
    virtual void Cancel() = 0;
    virtual ~IImpulseCaptureProgress() = default;
};

class CCapturePluginAsImpulseAction : public virtual AppEngine::ICustomAction, public virtual IImpulseCaptureProgress {
public:
    enum class EOutcome { kNone, kSaved, kCancelled, kFailed };

    CCapturePluginAsImpulseAction();
    // Cancels a running capture and waits for its thread.
    ~CCapturePluginAsImpulseAction() override;
    CCapturePluginAsImpulseAction(const CCapturePluginAsImpulseAction&) = delete;
    CCapturePluginAsImpulseAction& operator=(const CCapturePluginAsImpulseAction&) = delete;

    // Set by the owner before Connect.
    void SetPluginPropertyId(const char* id) { m_pluginPropertyId = id; }
    void SetSampleRateParamId(const char* id) { m_sampleRateParamId = id; }
    void SetMaxBlockSizeParamId(const char* id) { m_maxBlockSizeParamId = id; }

    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override;
    // True when the plug-in property and the sample rate were found.
    bool Connect(AppEngine::IAppModelConnect& model) override;
    // Forgets the resolved objects; a running capture is cancelled first (its end would be handed
    // to the model's invoker).
    void Disconnect() override;
    // Starts a capture; does nothing while one runs or when no plug-in is loaded.
    void Execute() override;

    bool IsCapturing() const override { return m_running != nullptr; }
    float GetProgress() const override;
    void Cancel() override;

    // What the last finished capture came to, and the file it wrote (empty unless saved).
    EOutcome GetLastOutcome() const { return m_lastOutcome; }
    const std::string& GetLastFilePath() const { return m_lastFilePath; }

    // The number that the next capture of the process tries first; 1 at start, and one more than
    // the number of each file saved.
    static int GetNextCaptureNumber();

private:
    class CRunningCapture;
    class CPostedEnd;

    void StartCapture();
    // Releases the second instance of a capture whose thread has ended (or, with wait, after
    // cancelling and waiting for it).
    void FinishCapture(bool wait);

    Core::CCharString m_pluginPropertyId;
    Core::CCharString m_sampleRateParamId;
    Core::CCharString m_maxBlockSizeParamId;
    Core::IMessageLog* m_log = nullptr;
    AppEngine::IAppModelConnect* m_model = nullptr;
    const DataModel::Objects::IConstCaptureCustomProperty* m_pluginProperty = nullptr;
    const DataModel::Objects::IConstCaptureParam* m_sampleRate = nullptr;
    const DataModel::Objects::IConstCaptureParam* m_maxBlockSize = nullptr;
    const DataModel::Objects::IConstCaptureParam* m_connectedInputs = nullptr;
    const DataModel::Objects::IConstCaptureParam* m_connectedOutputs = nullptr;
    const DataModel::Objects::IConstCaptureParam* m_inputBusses = nullptr;
    const DataModel::Objects::IConstCaptureParam* m_outputBusses = nullptr;
    Runtime::INamedObjectsFactory* m_global = nullptr;

    std::unique_ptr<CRunningCapture> m_running;
    EOutcome m_lastOutcome = EOutcome::kNone;
    std::string m_lastFilePath;
    // Posted ends find the action through this, or nothing once it is gone.
    std::shared_ptr<CCapturePluginAsImpulseAction*> m_self;
};

} // namespace Corvel::Audio::PluginHost
