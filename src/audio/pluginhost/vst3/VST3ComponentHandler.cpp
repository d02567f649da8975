/*
 * Turns the calls of a plug-in's edit controller into work on the parameter collection, reached
 * through an atomic pointer. beginEdit and endEdit look up one parameter, performEdit hands the
 * value to the collection as a whole, and restartComponent goes through its adapters before it
 * tells the listener. AttachTo leaves controller and handler holding each other, so Clear must be
 * called to break that cycle: the destructor comes too late for it, as it waits for the last
 * reference.
 */
#include "audio/pluginhost/vst3/VST3ComponentHandler.h"

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

tresult CVST3ComponentHandler::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (AnswerInterface<IComponentHandler>(this, iid, obj) || AnswerInterface<IUnitHandler>(this, iid, obj) ||
        AnswerInterface<IComponentHandler2>(this, iid, obj))
        return kResultOk;
    // FUnknown is a base of all three interfaces, so a direct cast would be ambiguous. Going
    // through IComponentHandler gives the same pointer at each call.
    if (IsSameTUID(iid, FUnknown::iid)) {
        addRef();
        *obj = static_cast<IComponentHandler*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 CVST3ComponentHandler::release()
{
    const uint32 count = m_refCount.Release();
    if (count == 0)
        delete this;
    return count;
}

bool CVST3ComponentHandler::AttachTo(IEditController* controller)
{
    if (controller == nullptr || controller->setComponentHandler(this) != kResultOk)
        return false;
    m_controller = TInterfacePtr<IEditController>(controller);
    return true;
}

void CVST3ComponentHandler::Clear()
{
    // Emptied before the controller is told, so that an edit reported from inside
    // setComponentHandler(nullptr) already finds no collection.
    m_params.store(nullptr, std::memory_order_release);
    // The controller may drop its reference to us here: the caller's own keeps us alive.
    if (auto controller = std::move(m_controller))
        controller->setComponentHandler(nullptr);
}

CVST3HostParamAdapter* CVST3ComponentHandler::FindAutomatable(ParamID id) const
{
    CVST3HostParamsAdapter* params = m_params.load(std::memory_order_acquire);
    return params ? params->GetAdapter(params->FindAutomatableIndex(id)) : nullptr;
}

tresult CVST3ComponentHandler::beginEdit(ParamID id)
{
    if (CVST3HostParamAdapter* param = FindAutomatable(id))
        param->BeginCapture();
    return kResultOk;
}

tresult CVST3ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    if (CVST3HostParamsAdapter* params = m_params.load(std::memory_order_acquire))
        params->OnPerformEdit(id, valueNormalized);
    return kResultOk;
}

tresult CVST3ComponentHandler::endEdit(ParamID id)
{
    if (CVST3HostParamAdapter* param = FindAutomatable(id))
        param->EndCapture();
    return kResultOk;
}

tresult CVST3ComponentHandler::restartComponent(int32 flags)
{
    // The plug-in moved values itself (a program of its own, say): whoever shows them reads again.
    if (CVST3HostParamsAdapter* params = m_params.load(std::memory_order_acquire);
        params != nullptr && (flags & kParamValuesChanged) != 0)
        for (int i = 0; i < params->GetCount(); ++i)
            params->GetAdapter(i)->NotifyEditedByPlugin();
    // Does not depend on the collection: a plug-in without parameters still gets its restarts
    // through, with all their flags.
    if (m_restartListener)
        m_restartListener(flags);
    return kResultOk;
}

} // namespace Corvel::Audio::VST3Host
