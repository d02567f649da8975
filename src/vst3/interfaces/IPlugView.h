#pragma once

// The editor view, the host's frame around it, and the host run loop of Linux, on which a view
// runs its timers and window-system events.

#include "vst3/interfaces/FUnknown.h"

namespace CorvelExt::VST3Interfaces {

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;

    int32 getWidth() const { return right - left; }
    int32 getHeight() const { return bottom - top; }
};

// Platform type of a view parented to an X11 window (the parent is the window id).
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
// The one view name an edit controller is asked for.
inline constexpr const char* kEditorViewType = "editor";

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult CORVEL_VST3_API attached(void* parent, FIDString type) = 0;
    virtual tresult CORVEL_VST3_API removed() = 0;
    virtual tresult CORVEL_VST3_API onWheel(float distance) = 0;
    virtual tresult CORVEL_VST3_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult CORVEL_VST3_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult CORVEL_VST3_API getSize(ViewRect* size) = 0;
    virtual tresult CORVEL_VST3_API onSize(ViewRect* newSize) = 0;
    virtual tresult CORVEL_VST3_API onFocus(TBool state) = 0;
    virtual tresult CORVEL_VST3_API setFrame(IPlugFrame* frame) = 0;
    virtual tresult CORVEL_VST3_API canResize() = 0;
    virtual tresult CORVEL_VST3_API checkSizeConstraint(ViewRect* rect) = 0;

    CORVEL_VST3_DECLARE_IID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

class IPlugFrame : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API resizeView(IPlugView* view, ViewRect* newSize) = 0;

    CORVEL_VST3_DECLARE_IID(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    using ScaleFactor = float;

    virtual tresult CORVEL_VST3_API setContentScaleFactor(ScaleFactor factor) = 0;

    CORVEL_VST3_DECLARE_IID(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
};

// Linux run loop, obtained from the IPlugFrame.
namespace Linux {

using FileDescriptor = int;
using TimerInterval = uint64; // milliseconds

class IEventHandler : public FUnknown {
public:
    virtual void CORVEL_VST3_API onFDIsSet(FileDescriptor fd) = 0;

    CORVEL_VST3_DECLARE_IID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

class ITimerHandler : public FUnknown {
public:
    virtual void CORVEL_VST3_API onTimer() = 0;

    CORVEL_VST3_DECLARE_IID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

class IRunLoop : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult CORVEL_VST3_API unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult CORVEL_VST3_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult CORVEL_VST3_API unregisterTimer(ITimerHandler* handler) = 0;

    CORVEL_VST3_DECLARE_IID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

} // namespace Linux

} // namespace CorvelExt::VST3Interfaces
