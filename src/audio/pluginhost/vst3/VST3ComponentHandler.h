#pragma once

// What a hosted plug-in's edit controller reports to its host: the edits its own editor makes
// (begin, perform, end), restarts and the optional calls of the second handler and the unit
// handler. Edits go to the plug-in's parameter collection, which hands values to the processing
// and tells the skin's listeners; a gesture begins and ends the parameter's capture.
//
// The controller calls it on the UI thread. The collection is not owned: Clear (before the
// collection goes) makes every later call a harmless no-op, for a plug-in that keeps its handler
// reference longer than it should.

#include "audio/pluginhost/vst3/VST3ParamAdapters.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IUnitInfo.h"

#include <atomic>
#include <functional>

namespace Corvel::Audio::VST3Host {

class CVST3ComponentHandler : public CorvelExt::VST3Interfaces::IComponentHandler,
                              public CorvelExt::VST3Interfaces::IUnitHandler,
                              public CorvelExt::VST3Interfaces::IComponentHandler2 {
public:
    using tresult = CorvelExt::VST3Interfaces::tresult;
    using ParamID = CorvelExt::VST3Interfaces::ParamID;
    using int32 = CorvelExt::VST3Interfaces::int32;

    // One reference, the caller's. params may be null (a plug-in without parameters).
    static CVST3ComponentHandler* Create(CVST3HostParamsAdapter* params) { return new CVST3ComponentHandler(params); }

    tresult queryInterface(const CorvelExt::VST3Interfaces::TUID iid, void** obj) override;
    CorvelExt::VST3Interfaces::uint32 addRef() override { return m_refCount.AddRef(); }
    CorvelExt::VST3Interfaces::uint32 release() override;

    // Gives the handler to the controller (which keeps a reference of its own); the handler holds
    // the controller until Clear. False when the controller refuses it.
    bool AttachTo(CorvelExt::VST3Interfaces::IEditController* controller);
    // Takes the handler back from the controller and forgets the collection; afterwards every call
    // answers as before and changes nothing.
    void Clear();

    // Told of every restart the plug-in asks for (its flags), after the handler's own part: a
    // change of parameter values makes every exposed parameter tell its listeners.
    void SetRestartListener(std::function<void(int32 flags)> listener) { m_restartListener = std::move(listener); }

    // IComponentHandler
    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, CorvelExt::VST3Interfaces::ParamValue valueNormalized) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override;

    // IUnitHandler: nothing of the plug-in's units is shown.
    tresult notifyUnitSelection(CorvelExt::VST3Interfaces::UnitID) override { return CorvelExt::VST3Interfaces::kResultOk; }
    tresult notifyProgramListChange(CorvelExt::VST3Interfaces::ProgramListID, int32) override
    {
        return CorvelExt::VST3Interfaces::kResultOk;
    }

    // IComponentHandler2: the player's state holds the plug-in's, so dirtiness and groups of edits
    // need nothing here; an editor opens only when the user asks.
    tresult setDirty(CorvelExt::VST3Interfaces::TBool) override { return CorvelExt::VST3Interfaces::kResultOk; }
    tresult requestOpenEditor(CorvelExt::VST3Interfaces::FIDString) override
    {
        return CorvelExt::VST3Interfaces::kNotImplemented;
    }
    tresult startGroupEdit() override { return CorvelExt::VST3Interfaces::kResultOk; }
    tresult finishGroupEdit() override { return CorvelExt::VST3Interfaces::kResultOk; }

private:
    explicit CVST3ComponentHandler(CVST3HostParamsAdapter* params) : m_params(params) {}
    virtual ~CVST3ComponentHandler() { Clear(); }

    // The exposed parameter of an automatable identifier, null when none or after Clear.
    CVST3HostParamAdapter* FindAutomatable(ParamID id) const;

    CorvelExt::VST3Interfaces::CRefCount m_refCount;
    std::atomic<CVST3HostParamsAdapter*> m_params;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IEditController> m_controller;
    std::function<void(int32 flags)> m_restartListener;
};

} // namespace Corvel::Audio::VST3Host
