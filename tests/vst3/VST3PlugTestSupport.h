#pragma once

// The fixtures of the component, controller and block-processing tests: a probe filter around the
// internals' gain filter, a recording component handler (and one that takes its host's lock),
// host buffers for one block and one component released at the end.

#include "audio/plugin/InternalsTestSupport.h"
#include "audio/dsp/MIDIMessageFields.h"
#include "vst3/VST3Controller.h"
#include "vst3/VST3MIDITarget.h"
#include "vst3/VST3Plug.h"
#include "vst3/VST3TransportInfo.h"
#include "support/HangLimit.h"
#include "support/VST3HostBlock.h"
#include "vst3/interfaces/String128.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3host/EventList.h"
#include "vst3host/MemoryStream.h"
#include "vst3host/ParameterChanges.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace CorvelExt::VST3Interfaces;
using namespace CorvelExt::VST3Plugin;
using Corvel::Tools::VST3Host::CEventList;
using Corvel::Tools::VST3Host::CMemoryStream;
using Corvel::Tools::VST3Host::CParameterChanges;
namespace DSP = Corvel::Audio::DSP;
namespace MIDI = Corvel::Audio::MIDI;

namespace VST3PlugTesting {

// The internals' gain filter ("gain", "offset" and any extra inputs; output "peak") with a
// process descriptor of the test's choice, a latency that can change, and a record of the MIDI
// events of the last block.
class CProbeFilter : public InternalsTesting::CGainFilter {
public:
    explicit CProbeFilter(DSP::CProcessInfo info = DSP::CProcessInfo(2, 2), int paramsCount = 2)
        : CGainFilter(0.0, paramsCount), m_probeInfo(std::move(info))
    {
    }
    IFilter* Clone() const override { return new CProbeFilter(*this); }
    DSP::IProcessInfo* GetProcessInfo() const override { return &m_probeInfo; }
    void SetLatency(int latency) { m_latency = latency; }

    struct SEvent {
        double time;
        int status, data1, data2;
    };
    std::vector<SEvent> events;

protected:
    bool AcceptsMIDIEvents() const override { return true; }
    void ProcessBlock(const DSP::FilterProcessData& data) override
    {
        events.clear();
        for (int i = 0; data.midiInput && i < data.midiInput->GetCount(); ++i) {
            const MIDI::IConstMIDIEvent* event = data.midiInput->GetItem(i);
            const unsigned char* bytes = event->GetData();
            events.push_back({event->GetTimeStamp(), bytes[0], bytes[1], bytes[2]});
        }
        if (data.outputs->GetCount() <= data.inputs->GetCount())
            CGainFilter::ProcessBlock(data);
    }

private:
    mutable DSP::CProcessInfo m_probeInfo;
};

// Records what the plug-in tells its host, and on which thread.
class CRecordingHandler : public IComponentHandler, public IComponentHandler2 {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (AnswerInterface<IComponentHandler>(this, iid, obj) || AnswerInterface<IComponentHandler2>(this, iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }
    tresult beginEdit(ParamID id) override { return Record("begin " + std::to_string(id)); }
    tresult performEdit(ParamID id, ParamValue value) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "perform %u %.4f", id, value);
        return Record(text);
    }
    tresult endEdit(ParamID id) override { return Record("end " + std::to_string(id)); }
    tresult restartComponent(int32 flags) override { return Record("restart " + std::to_string(flags)); }
    tresult setDirty(TBool) override { return Record("dirty"); }
    tresult requestOpenEditor(FIDString) override { return kResultOk; }
    tresult startGroupEdit() override { return kResultOk; }
    tresult finishGroupEdit() override { return kResultOk; }

    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(calls, {});
    }
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    std::atomic<uint32> refs{1};

private:
    tresult Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        calls.push_back(call);
        threads.push_back(std::this_thread::get_id());
        return kResultOk;
    }
    std::mutex m_lock;
};

// A host's lock that is not recursive: its own thread that asks for it again would wait for itself
// for good (refused at once here); another thread waits until the lock is free (the hang limit only
// stops a dead-lock).
class CHostLock {
public:
    bool TryLock()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_held && m_owner == std::this_thread::get_id())
            return false;
        if (!m_free.wait_for(lock, TestSupport::kHangLimit, [this] { return !m_held; }))
            return false;
        m_held = true;
        m_owner = std::this_thread::get_id();
        return true;
    }
    void Unlock()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = false;
        }
        m_free.notify_all();
    }
    // f with the lock held, as a host's preset load runs.
    template <class F>
    void Locked(F f)
    {
        ASSERT_TRUE(TryLock());
        f();
        Unlock();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_held = false;
    std::thread::id m_owner;
};

// A handler whose restartComponent and setDirty take the host's lock, as some hosts' do.
class CLockingHandler : public CRecordingHandler {
public:
    explicit CLockingHandler(CHostLock& lock) : m_lock(lock) {}
    tresult restartComponent(int32 flags) override
    {
        return TakesTheLock("restartComponent") ? CRecordingHandler::restartComponent(flags) : kResultFalse;
    }
    tresult setDirty(TBool state) override { return TakesTheLock("setDirty") ? CRecordingHandler::setDirty(state) : kResultFalse; }

private:
    bool TakesTheLock(const char* call)
    {
        if (!m_lock.TryLock()) {
            ADD_FAILURE() << call << " waited for the lock its host holds around the call to the plug-in";
            return false;
        }
        m_lock.Unlock();
        return true;
    }

    CHostLock& m_lock;
};

using CBlock = TestSupport::CVST3HostBlock;

// A host context that offers its run loop, as some Linux hosts do.
class CRunLoopContext : public FUnknown {
public:
    explicit CRunLoopContext(Linux::IRunLoop* runLoop) : m_runLoop(runLoop) {}
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (IsSameTUID(iid, Linux::IRunLoop::iid)) {
            m_runLoop->addRef();
            *obj = m_runLoop;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }

private:
    Linux::IRunLoop* m_runLoop;
};

// One component over a probe filter, released at the end.
class CPlug {
public:
    explicit CPlug(CProbeFilter* filter = new CProbeFilter()) : filter(filter)
    {
        Corvel::Audio::Plugin::CAudioPluginCreateParams params;
        params.filter = filter;
        plug = new CVST3Plug(params);
        void* obj = nullptr;
        EXPECT_EQ(plug->queryInterface(IEditController::iid, &obj), kResultOk);
        controller = static_cast<CVST3Controller*>(static_cast<IEditController*>(obj));
    }
    ~CPlug()
    {
        if (controller) {
            controller->terminate();
            controller->release();
        }
        if (plug) {
            EXPECT_EQ(plug->release(), 0u);
        }
    }
    CPlug(const CPlug&) = delete;
    CPlug& operator=(const CPlug&) = delete;

    // setupProcessing, setActive and setProcessing as a host starts its engine.
    void Start(double rate = 48000.0, int32 maxBlock = 64)
    {
        ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
        ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
        ASSERT_EQ(plug->setActive(kTBoolTrue), kResultOk);
        ASSERT_EQ(plug->setProcessing(kTBoolTrue), kResultOk);
    }

    CProbeFilter* filter;
    CVST3Plug* plug = nullptr;
    CVST3Controller* controller = nullptr;
};

inline std::string Title(const String128 text)
{
    return String128ToUTF8(text).GetString();
}

} // namespace VST3PlugTesting
