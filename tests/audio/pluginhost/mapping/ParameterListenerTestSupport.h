#pragma once

// What the tests of the parameter listeners share: parameters with thread-safe events (as a hosted
// plug-in's are), a position curve unlike the linear default, and a recorder of a control's
// gestures. Header-only: the ThreadSanitizer build compiles only the files of concurrency suites.

#include "core/events/MTEventProvider.h"
#include "datamodel/values/CaptureObjects.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace MappingTesting {

using namespace Corvel;
namespace Objects = Corvel::DataModel::Objects;

// The position is the square root of the normalised value.
class CSquareRootPositionMapper : public Objects::IParamPositionMapper {
public:
    CSquareRootPositionMapper(double min, double max) : m_min(min), m_max(max) {}
    double ValueToPosition(double value) const override { return std::sqrt((value - m_min) / (m_max - m_min)); }
    double PositionToValue(double position) const override { return m_min + position * position * (m_max - m_min); }
    Objects::IParamPositionMapper* Clone() const override { return new CSquareRootPositionMapper(*this); }

private:
    double m_min;
    double m_max;
};

using CThreadSafeParamBase = DataModel::TCaptureObject<Objects::IConstParamInfo, Objects::CParamInfo, System::CMTEventProvider>;

// A named parameter over [min, max], at min; mapper (owned) replaces the linear curve.
class CThreadSafeParam : public CThreadSafeParamBase {
public:
    CThreadSafeParam(const char* name, double min, double max, Objects::IParamPositionMapper* mapper = nullptr)
    {
        Objects::CParamInfo& info = GetWritableInfo();
        info.SetName(name);
        info.SetMin(min);
        info.SetMax(max);
        if (mapper)
            info.SetPositionMapper(mapper, true);
        SetStoredValue(min);
    }

    // A whole gesture as a user makes it.
    void Gesture(const std::vector<double>& values)
    {
        BeginCapture();
        for (double value : values)
            SetValue(value);
        EndCapture();
    }
};

// Counts a parameter's begin and end captures and keeps every value it was given, in order, and
// counts the notifications that came on another thread than the one that made the recorder.
class CGestureRecorder {
public:
    explicit CGestureRecorder(Objects::ICaptureParam& param) : m_param(param)
    {
        m_param.GetBeginCaptureEventProvider().AddListener(m_onBegin);
        m_param.GetValueChangedEventProvider().AddListener(m_onValue);
        m_param.GetEndCaptureEventProvider().AddListener(m_onEnd);
    }
    ~CGestureRecorder()
    {
        m_param.GetBeginCaptureEventProvider().RemoveListener(&m_onBegin);
        m_param.GetValueChangedEventProvider().RemoveListener(&m_onValue);
        m_param.GetEndCaptureEventProvider().RemoveListener(&m_onEnd);
    }
    CGestureRecorder(const CGestureRecorder&) = delete;
    CGestureRecorder& operator=(const CGestureRecorder&) = delete;

    int begins = 0;
    int ends = 0;
    std::vector<double> values;
    std::atomic<int> foreignThreadNotifications{0};

private:
    void Begin()
    {
        CheckThread();
        ++begins;
    }
    void Value()
    {
        CheckThread();
        values.push_back(m_param.GetValue());
    }
    void End()
    {
        CheckThread();
        ++ends;
    }
    void CheckThread()
    {
        if (std::this_thread::get_id() != m_thread)
            ++foreignThreadNotifications;
    }

    const std::thread::id m_thread = std::this_thread::get_id();
    Objects::ICaptureParam& m_param;
    Core::TCommand<CGestureRecorder> m_onBegin{this, &CGestureRecorder::Begin};
    Core::TCommand<CGestureRecorder> m_onValue{this, &CGestureRecorder::Value};
    Core::TCommand<CGestureRecorder> m_onEnd{this, &CGestureRecorder::End};
};

} // namespace MappingTesting
