/*
 * Brings up the module, the plug-in instance and the editor view in that order, and takes them
 * down in reverse. Open skips each stage that already stands, so one call serves the first start,
 * a new instance in a loaded module and another try after a failure. Close moves the instance's
 * state and plain parameter values into members that outlive it, and the next Open hands them to
 * the new instance before the silent block runs and the view is made.
 */
#include "vst3host/EditorSession.h"

#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IEditorSnapshot.h"
#include "vst3/interfaces/String128.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/HostWaits.h"
#include "vst3host/ProcessorDriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <thread>

namespace Corvel::Tools::VST3Host {

using namespace CorvelExt::VST3Interfaces;

bool CEditorSession::Open(std::string& error, std::string& warning)
{
    Waits::CWaitBound::Waiting(m_module.IsLoaded() ? Waits::kNewInstance : Waits::kLoad);
    if (!m_module.IsLoaded()) {
        SFactoryDescription factory;
        const SClassDescription* selected = nullptr;
        const bool described =
            m_module.Load(m_options.modulePath, error) && DescribeFactory(m_module.GetFactory(), factory, error);
        // A failed load or description leaves selected null and skips the class search, so error
        // keeps the first reason.
        if (!described || !(selected = SelectClass(factory, m_options.classSelector, error))) {
            // A module read whole that has no class of the name given: the command line's mistake.
            m_wrongClass = described && !m_options.classSelector.empty();
            // With the module left loaded, the next Open would skip this block and create an
            // instance without having chosen a class.
            m_module.Unload();
            return false;
        }
        // selected points into factory, which ends with this block, so what is needed later is
        // copied out.
        m_classId = selected->classId;
        m_name = selected->name;
        m_modulePath = m_module.GetModulePath();
    }
    if (!m_plugin.GetComponent()) {
        Waits::EachLoadOfAnInstance();
        if (!m_plugin.Create(m_module, m_classId, error))
            return false;
        // The state may name another script, whose load has the whole bound too.
        Waits::CWaitBound::Progressed();
        // A refused state does not fail Open. The values restored next are found by title, so they
        // can still carry over when the state could not.
        if (m_hasState && !m_plugin.RestoreState(m_state, warning))
            warning = "the plug-in starts afresh: " + warning;
        RestoreValues();
        if (!ProcessSetUpBlock(error)) {
            error = "\"" + m_name + "\" did not process the silent block a host runs before it shows the editor: " + error;
            return false;
        }
    }
    if (!m_view) {
        Waits::CWaitBound::Waiting(Waits::kEditor);
        IEditController* controller = m_plugin.GetController();
        m_view = TInterfacePtr<IPlugView>::Adopt(controller ? controller->createView(kEditorViewType) : nullptr);
        if (!m_view) {
            error = "\"" + m_name + "\" has no editor";
            return false;
        }
        // A scale of 0 or less leaves the view at its own scale. A view that refuses the factor is
        // dropped, or the next Open would find it and take it as ready.
        if (m_options.scale > 0) {
            auto scaling = TInterfacePtr<IPlugViewContentScaleSupport>::Query(m_view.Get());
            if (!scaling || scaling->setContentScaleFactor(static_cast<float>(m_options.scale)) != kResultOk) {
                error = "\"" + m_name + "\" takes no content scale factor";
                m_view.Reset();
                return false;
            }
        }
    }
    return true;
}

void CEditorSession::Close(ECloseLevel level)
{
    Waits::CWaitBound::Waiting(level == kCloseModule ? Waits::kEnd : Waits::kInstanceEnd);
    m_view.Reset();
    // After a failed Open there may be no instance. The state and values of the last one that
    // lived are then left as they are for the next.
    if (m_plugin.GetComponent()) {
        std::string ignored;
        m_hasState = m_plugin.SaveState(m_state, ignored);
        RememberValues();
    }
    // The instance ends before the module is unloaded, since its code lives in the module.
    m_plugin.Terminate();
    if (level == kCloseModule)
        m_module.Unload();
}

namespace {

// The parameters a user sets, each under its title (and its rank among those of the same title).
template <class F>
void ForEachSettableParameter(IEditController& controller, F&& f)
{
    // Counts how often each title came up, so that equal titles get distinct keys in index order:
    // three parameters titled "Gain" become "Gain", "Gain#1" and "Gain#2". Remembering and
    // restoring both go through here and so agree on the keys.
    std::map<std::string, int> seen;
    const int32 count = controller.getParameterCount();
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info{};
        if (controller.getParameterInfo(index, info) != kResultOk || !(info.flags & ParameterInfo::kCanAutomate) ||
            (info.flags & (ParameterInfo::kIsReadOnly | ParameterInfo::kIsProgramChange)))
            continue;
        // Ends the text within its 128 characters even if the plug-in filled them all.
        info.title[127] = 0;
        const std::string title = String128ToUTF8(info.title).GetString();
        const int rank = seen[title]++;
        f(info.id, rank == 0 ? title : title + "#" + std::to_string(rank));
    }
}

} // namespace

void CEditorSession::RememberValues()
{
    IEditController* controller = m_plugin.GetController();
    if (!controller)
        return;
    ForEachSettableParameter(*controller, [&](ParamID id, const std::string& key) {
        // The plain value keeps its meaning when a script changes a range. With linear ranges, 5
        // in 0 to 10 is 0.5 normalized, and comes back as 0.25 if the new range is 0 to 20.
        m_values[key] = controller->normalizedParamToPlain(id, controller->getParamNormalized(id));
    });
}

void CEditorSession::RestoreValues()
{
    IEditController* controller = m_plugin.GetController();
    if (!controller || m_values.empty())
        return;
    ForEachSettableParameter(*controller, [&](ParamID id, const std::string& key) {
        const auto remembered = m_values.find(key);
        if (remembered == m_values.end())
            return;
        const double normalized = controller->plainParamToNormalized(id, remembered->second);
        // A conversion that gives NaN or infinity is dropped, as clamp would let NaN through. A
        // value the parameter already has is not set again, and one outside the new range lands on
        // its nearer end.
        if (std::isfinite(normalized) && normalized != controller->getParamNormalized(id))
            controller->setParamNormalized(id, std::clamp(normalized, 0.0, 1.0));
    });
}

bool CEditorSession::ProcessSetUpBlock(std::string& error)
{
    Waits::CWaitBound::Waiting(Waits::kStart);
    CProcessorDriver driver(m_plugin);
    SProcessSettings settings;
    settings.playing = false;
    if (!driver.Start(settings, error))
        return false;
    Waits::CWaitBound::Waiting(Waits::kBlock);
    bool processed = false;
    // The thread writes processed and error by reference. They are read only after the join, which
    // also orders those writes before the reads.
    std::thread audio([&] { processed = driver.Render(settings.blockSize, nullptr, nullptr, error); });
    audio.join();
    Waits::CWaitBound::Waiting(Waits::kStopBlocks);
    // Stop runs whether or not the block was rendered; the result returned is the render's.
    driver.Stop();
    return processed;
}

std::string CEditorSession::GetDataFolder() const
{
    std::string error;
    // Before the first load m_modulePath is empty, so the path is worked out from the options. A
    // failure gives an empty path and its reason is dropped.
    const std::filesystem::path module = m_modulePath.empty() ? CVST3Module::ResolveModulePath(m_options.modulePath, error)
                                                              : m_modulePath;
    if (module.empty())
        return {};
    // A module "Synth.vst3" has its folder "Synth data" beside it.
    const std::filesystem::path folder = module.parent_path() / (module.stem().string() + " data");
    std::error_code failure;
    return std::filesystem::is_directory(folder, failure) ? folder.string() : std::string();
}

CEditorSession::ESnapshot CEditorSession::WriteSnapshot(std::ostream& out, std::ostream& err) const
{
    Waits::CWaitBound::Waiting(std::string(Waits::kSnapshot) + ": no snapshot was written to " + m_options.snapshotPath,
                               std::chrono::milliseconds(IEditorSnapshot::kWaitLimitMs));
    auto snapshot = TInterfacePtr<IEditorSnapshot>::Query(m_view.Get());
    // A view without the snapshot interface takes the same path as a failed save, to the general
    // message below.
    const tresult saved = snapshot ? snapshot->saveSnapshot(m_options.snapshotPath.c_str()) : kNoInterface;
    if (saved == IEditorSnapshot::kNotCaughtUp) {
        err << "error: waited " << IEditorSnapshot::kWaitLimitMs / 1000
            << " s for the plug-in's instance to run its script on the current values and its editor to show what it "
               "made of them: no snapshot was written to "
            << m_options.snapshotPath << "\n";
        return kSnapshotNotWritten;
    }
    ViewRect size{};
    if (saved != kResultOk || m_view->getSize(&size) != kResultOk) {
        err << "error: no snapshot of the editor could be written to " << m_options.snapshotPath << "\n";
        return kSnapshotNotWritten;
    }
    out << "Snapshot of the editor (" << size.getWidth() << "x" << size.getHeight() << ") written to "
        << m_options.snapshotPath << "\n";
    auto errors = TInterfacePtr<IEditorErrors>::Query(m_view.Get());
    // A view that offers no error count is taken to have logged none.
    return errors && errors->getLoggedErrorCount() > 0 ? kSnapshotOfSkinErrors : kSnapshotWritten;
}

} // namespace Corvel::Tools::VST3Host
