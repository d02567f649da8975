/*
 * Turns a package description into a running scripting filter. The set-up and main channel counts
 * come from the project before the base filter is built; the object then keeps its own copy of the
 * project and the script path. A load goes through the package read, then the refreshed source
 * name and digest, then the base class's load. Where a list starts with entries that are not the
 * script's, the count queries leave those out.
 */
#include "player/QuenvoPlayer.h"

#include <algorithm>
#include <cstring>

namespace PluginsFilters {

namespace {

int MainChannels(const CTavPlayerProject& project, bool inputs)
{
    const auto& configuration = project.configuration.audioConfiguration;
    return inputs ? configuration.GetInputs().GetCount() : configuration.GetOutputs().GetCount();
}

} // namespace

CQuenvoFilter::FilterSetup MakePlayerFilterSetup(const CTavPlayerProject& project)
{
    CQuenvoFilter::FilterSetup setup;
    setup.factoryScriptsFolder = project.GetScriptsFolder();
    setup.defaultScript = project.GetDefaultScriptName();
    setup.manufacturer = project.metadata.packageInfo.GetManufacturer();
    setup.product = project.metadata.packageInfo.GetName();
    setup.useCustomParameters = project.configuration.useCustomParameters;
    setup.hideUnusedParameters = project.configuration.hideUnusedParameters;
    setup.enableMeters = project.configuration.enableMeters;
    setup.packagedSourceName = project.scriptSource.fileName;
    setup.packagedSourceDigest = project.scriptSource.digest;
    static_assert(sizeof setup.keyText == kPackageKeyText128Length + 1, "128 key characters and a NUL");
    project.configuration.GetKeyText(setup.keyText);
    // Points into the caller's project instead of copying, so that project must outlive any use of
    // the set-up.
    setup.audioConfiguration = &project.configuration.audioConfiguration;
    return setup;
}

// Base classes are built before members, so the set-up has to read the argument: m_project does
// not exist yet.
CQuenvoPlayer::CQuenvoPlayer(const CTavPlayerProject& project)
    : CQuenvoFilter(MakePlayerFilterSetup(project), MainChannels(project, true), MainChannels(project, false)),
      m_project(project)
{
    m_scriptFilePath = m_project.GetDefaultScriptPath();
}

// IFilter is a virtual base, so the most derived class must construct it here. With its own
// project copy, a clone rereads the package without changing the original's.
CQuenvoPlayer::CQuenvoPlayer(const CQuenvoPlayer& other)
    : Corvel::Audio::DSP::IFilter(),
      CQuenvoFilter(other),
      m_scriptFilePath(other.m_scriptFilePath),
      m_project(other.m_project)
{
}

// Members are destroyed after this body but before the base destructor, so leaving the thread to
// the base would let a running load use a destroyed m_project.
CQuenvoPlayer::~CQuenvoPlayer()
{
    // The script goes before the project it was loaded from, and no load comes after it.
    EndCommandThread();
}

Corvel::Audio::DSP::IFilter* CQuenvoPlayer::Clone() const
{
    return new CQuenvoPlayer(*this);
}

const Corvel::Audio::DSP::IConstFilterProductInfo& CQuenvoPlayer::GetProductInfo() const
{
    static const Corvel::Audio::DSP::CFilterProductInfo info(
        "Ostrel Audio", "Ostrel's Quenvo Player", "1.0", "Copyright Ostrel Audio. All rights reserved.",
        "Scripting DSP Filter Player", Corvel::Audio::DSP::kFilterCategoryUndefined, "");
    return info;
}

void CQuenvoPlayer::LoadScript()
{
    // A package that became unreadable stops the player: nothing of it is trusted any more.
    if (!m_project.LoadPackage()) {
        FailScriptLoad(kCorruptedPluginError);
        return;
    }
    // Read again with the package: a package made again from another file names that one.
    SetPackagedSource(m_project.scriptSource.fileName, m_project.scriptSource.digest);
    CQuenvoFilter::LoadScript();
}

std::string CQuenvoPlayer::GetScriptFileToLoad() const
{
    return m_scriptFilePath;
}

std::int32_t CQuenvoPlayer::GetScriptParamsCount() const
{
    // Reserved parameters are left out: 10 in all with 3 reserved give 7, and the clamp keeps a
    // shorter list at 0.
    return std::max(GetInputParamsInfo().GetCount() - GetReservedCount(), 0);
}

std::int32_t CQuenvoPlayer::GetScriptOutParamsCount() const
{
    return GetOutputParamsInfo().GetCount();
}

std::int32_t CQuenvoPlayer::GetScriptStringsCount() const
{
    // String 0 is the script file.
    return std::max(GetInputStringsInfo().GetCount() - 1, 0);
}

std::int32_t CQuenvoPlayer::GetScriptOutStringsCount() const
{
    // A negative index means the script has no output strings; otherwise 5 strings with the first
    // at 2 give 3.
    const int first = GetFirstScriptOutputString();
    return first < 0 ? 0 : std::max(GetOutputStringsInfo().GetCount() - first, 0);
}

} // namespace PluginsFilters
