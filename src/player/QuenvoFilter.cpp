/*
 * Runs a DSP script as a filter: it shapes the parameter and string lists, has the script loaded
 * on a command thread, and answers the host's set-up, reset, latency, tail and silence calls. A
 * load request stores the path under locks and hands over one reload command. m_loading, m_running
 * and m_prepared then tell the host calls whether the script can be used; a new set-up clears
 * m_prepared, and the calls prepare the script through RunOwned before they enter it. Tear-down
 * unloads the script both before and after the command thread closes.
 */
#include "player/QuenvoFilter.h"

#include "core/text/StringFunctions.h"

#include "core/files/FilePath.h"
#include "core/files/FileSystem.h"
#include "core/files/Module.h"
#include "datamodel/descriptors/SharedMetadata.h"
#include "datamodel/descriptors/ValueInfos.h"
#include "datamodel/descriptors/ValueToText.h"
#include "math/ResponseCurves.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

using namespace Corvel;
using Audio::DSP::CProcessInfo;
using Audio::DSP::FilterInitSettings;
using Audio::DSP::IConstFilterProperties;
using DataModel::Objects::CEnumToText;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::CParamValueToText;
using DataModel::Objects::CStringInfo;

namespace PluginsFilters {

namespace {

constexpr const char* kDefaultManufacturer = "Ostrel Audio";
constexpr const char* kDefaultProduct = "Ostrel's Quenvo";
constexpr int kTypeBoolean = DataModel::kParamTypeBoolean;
constexpr int kTypeInteger = DataModel::kParamTypeInteger;
constexpr int kTypeReal = DataModel::kParamTypeReal;
constexpr int kTypeTrigger = DataModel::kParamTypeTrigger;

// The format has to take exactly one int. A text beyond 63 characters would be cut, not written
// past the buffer.
std::string Format(const char* format, int value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A normalised folder with a trailing separator.
std::string FolderPath(const std::string& path)
{
    System::CFilePath folder(path.c_str());
    folder.Normalize();
    folder.AddTrailingSeparator();
    return folder.GetString();
}

CParamInfo PercentParam(const char* name)
{
    return CParamInfo(kTypeReal, 0.0, 100.0, 0.0, name, "%", nullptr, new CParamValueToText("%.1f", false, "{value}"));
}

// Values are doubles even for an integer type, so the text format has to be "%.0f" and not an
// integer one.
CParamInfo CountParam(const char* name, int max)
{
    return CParamInfo(kTypeInteger, 0.0, max, 0.0, name, nullptr, nullptr,
                      new CParamValueToText("%.0f", false, "{value}"));
}

// These outputs report the minimum, maximum or default of some other parameter, hence limits far
// wider than that parameter's own range is likely to be.
CParamInfo RangeParam(const std::string& name, double defaultValue)
{
    return CParamInfo(kTypeReal, -99999999.0, 99999999.0, defaultValue, name.c_str(), nullptr, nullptr,
                      new CParamValueToText("%.1f", false, "{value}"));
}

// Rests at its minimum of -60 dB, the same floor that OnInit gives the meters.
CParamInfo LevelParam(const char* name)
{
    return CParamInfo(kTypeReal, -60.0, 0.0, -60.0, name, "dB", nullptr,
                      new CParamValueToText("%+.2f", false, "{value}"));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

CQuenvoFilter::CQuenvoFilter(const FilterSetup& setup, int maxInputChannels, int maxOutputChannels)
    : m_commandThread(1.0f)
    , m_reloadCommand(this, &CQuenvoFilter::RunScriptLoads)
    , m_logFlushCommand(this, &CQuenvoFilter::FlushLog)
    , m_audioLoadCommand(this, &CQuenvoFilter::RunAudioLoadRequest)
{
    // The full sizes are the starting point. Only a preload with hidden parameters cuts the two
    // parameter vectors down to the script's counts (ResizeToScript); BuildDescriptors later takes
    // its counts from them.
    m_context.inputParameters.resize(kInputParams);
    m_context.outputParameters.resize(kOutputParams);
    m_context.inputStringNames.resize(kScriptStrings);
    m_context.outputStringNames.resize(kScriptStrings);
    m_context.reservedCount = kReservedParams;

    // The private output indices are sums of these counts, so a negative one would move the meters
    // onto other entries.
    m_maxInputChannels = std::max(maxInputChannels, 0);
    m_maxOutputChannels = std::max(maxOutputChannels, 0);
    m_hostValues.assign(kInputParams, 0.0);
    m_outputValues = Audio::DSP::CParamsValues(kOutputParams);
    m_manufacturer = setup.manufacturer;
    m_product = setup.product;
    m_enableMeters = setup.enableMeters;
    m_defaultScript = setup.defaultScript;
    std::memcpy(m_keyText, setup.keyText, sizeof m_keyText);
    // Written whatever the setup carried, so that the key text can be read as a C string.
    m_keyText[kScriptKeyTextLength] = '\0';
    if (setup.audioConfiguration)
        m_processInfo = std::make_unique<CProcessInfo>(setup.audioConfiguration);

    // The limits have to be in the context before the preload below, which already loads the
    // script with them.
    m_context.useCustomParameters = setup.useCustomParameters;
    m_context.realTimeMemoryBytes = setup.scriptRealTimeMemoryBytes;
    m_context.blockTimeLimit = setup.scriptBlockTimeLimit;
    m_context.loadTimeLimit = setup.scriptLoadTimeLimit;
    SetPackagedSource(setup.packagedSourceName, setup.packagedSourceDigest);
    // A folder given in the setup wins over the module's own "Resources/dsp-scripts". Both ways
    // end in FolderPath, whose trailing separator lets the script's name be appended directly.
    if (!setup.factoryScriptsFolder.empty()) {
        m_factoryScriptsFolder = FolderPath(setup.factoryScriptsFolder);
    } else {
        char* dataFolder = nullptr;
        System::GetModuleDataFolder(dataFolder);
        System::CFilePath folder(Core::TakeString(dataFolder).c_str());
        folder.Append("Resources");
        folder.Append("dsp-scripts");
        m_factoryScriptsFolder = FolderPath(folder.GetString());
    }
    {
        char* userFolder = nullptr;
        System::GetDocumentsSubfolder(kDefaultManufacturer, kDefaultProduct, userFolder);
        System::CFilePath folder(Core::TakeString(userFolder).c_str());
        folder.Append("Scripts");
        m_userScriptsFolder = FolderPath(folder.GetString());
    }
    InstallScriptLibrary(setup.manufacturer, setup.product, m_factoryScriptsFolder, m_userScriptsFolder);

    // Hiding needs a script to count: without custom parameters nothing is preloaded, and the
    // lists keep their full size.
    const bool hide = setup.hideUnusedParameters && setup.useCustomParameters;
    if (hide) {
        // The lists are not sized here, because ResizeToScript does that once the preloaded script
        // has told its counts.
        m_context.reservedCount = 0;
    } else {
        m_inputParams.Resize(kReservedParams + kInputParams);
        m_outputParams.Resize(kOutputParams);
    }
    try {
        // Comes before BuildDescriptors: with hidden parameters, the preload settles the counts
        // from which the lists and the output indices are computed.
        if (setup.useCustomParameters)
            PreloadScript((m_factoryScriptsFolder + setup.defaultScript).c_str(), hide);

        BuildDescriptors();
        if (setup.useCustomParameters)
            ApplyScriptDeclarations();
        // Needs the output strings that BuildDescriptors has sized: it reserves their room and
        // stores the log's path in one of them.
        OpenDSPLog();
        InitStaging();
        ReportMissingCommandThread();
    } catch (...) {
        // No destructor runs for a filter whose construction failed: the script it loaded goes
        // here, and the command thread ends before the members its commands use.
        EndCommandThread();
        throw;
    }
}

// Copies settings, values, indices and flags, but not the script or the two meters. The thread and
// the three commands are new, because a command has to run on the filter it is bound to. The
// context's sample rate and channel counts are left out as well: they come with the copy's own
// OnInit.
CQuenvoFilter::CQuenvoFilter(const CQuenvoFilter& other)
    : Audio::DSP::IFilter()
    , CBaseCoreDSPFilter(other)
    , m_firstInputMeter(other.m_firstInputMeter)
    , m_firstInputMeterHold(other.m_firstInputMeterHold)
    , m_commandThread(1.0f)
    , m_loading(other.m_loading.load())
    , m_prepared(other.m_prepared.load())
    , m_reloadCommand(this, &CQuenvoFilter::RunScriptLoads)
    , m_logFlushCommand(this, &CQuenvoFilter::FlushLog)
    , m_audioLoadCommand(this, &CQuenvoFilter::RunAudioLoadRequest)
    , m_maxInputChannels(other.m_maxInputChannels)
    , m_maxOutputChannels(other.m_maxOutputChannels)
    , m_firstOutputMeter(other.m_firstOutputMeter)
    , m_firstOutputMeterHold(other.m_firstOutputMeterHold)
    , m_inStringsCountIndex(other.m_inStringsCountIndex)
    , m_outStringsCountIndex(other.m_outStringsCountIndex)
    , m_sourceTypeIndex(other.m_sourceTypeIndex)
    , m_privateOutputsCount(other.m_privateOutputsCount)
    , m_firstScriptOutputString(other.m_firstScriptOutputString)
    , m_metersOn(other.m_metersOn.load())
    , m_hostValues(other.m_hostValues)
    , m_scriptInfoChanged(other.m_scriptInfoChanged.load())
    , m_sourceType(other.m_sourceType.load())
    , m_descriptorsChanged(other.m_descriptorsChanged.load())
    , m_running(other.m_running.load())
    , m_factoryScriptsFolder(other.m_factoryScriptsFolder)
    , m_userScriptsFolder(other.m_userScriptsFolder)
    , m_outputStringsDirty(other.m_outputStringsDirty)
    , m_outputValues(other.m_outputValues)
    , m_privateValues(other.m_privateValues)
    , m_outputStringValues(other.m_outputStringValues)
    , m_manufacturer(other.m_manufacturer)
    , m_product(other.m_product)
    , m_enableMeters(other.m_enableMeters)
    , m_defaultScript(other.m_defaultScript)
    , m_reloadState(other.m_reloadState)
{
    {
        // The other filter may be taking a load request at this moment, which changes its script
        // path. These members are therefore copied in the body, under its lock, and not in the
        // initialiser list.
        std::lock_guard lock(other.m_pathLock);
        m_scriptFile = other.m_scriptFile;
        m_documentationFile = other.m_documentationFile;
        m_guiFile = other.m_guiFile;
        m_scriptInfo = other.m_scriptInfo;
    }
    // The copy has no script: the loading flag of a copy would never clear.
    m_loading.store(false);
    std::memcpy(m_keyText, other.m_keyText, sizeof m_keyText);
    // A copy of its own, since each filter deletes its process information when it goes.
    if (other.m_processInfo)
        m_processInfo = std::make_unique<CProcessInfo>(*other.m_processInfo);
    m_context.useCustomParameters = other.m_context.useCustomParameters;
    m_context.realTimeMemoryBytes = other.m_context.realTimeMemoryBytes;
    m_context.blockTimeLimit = other.m_context.blockTimeLimit;
    m_context.loadTimeLimit = other.m_context.loadTimeLimit;
    m_context.reservedCount = other.m_context.reservedCount;
    m_context.packagedSourceName = other.m_context.packagedSourceName;
    m_context.packagedSourceDigest = other.m_context.packagedSourceDigest;
    // Only the counts are taken over, not the entries: the copy has no script yet, but its indices
    // were computed for these counts.
    m_context.inputParameters.resize(other.m_context.inputParameters.size());
    m_context.outputParameters.resize(other.m_context.outputParameters.size());
    m_context.inputStringNames.resize(kScriptStrings);
    m_context.outputStringNames.resize(kScriptStrings);
    // BuildDescriptors is not run for a copy: it would set the host values copied above back to
    // zero.
    OpenDSPLog();
    InitStaging();
    ReportMissingCommandThread();
}

void CQuenvoFilter::ReportMissingCommandThread()
{
    // Loads run on that thread: without it the script never runs, and the log says so (written
    // out at once: flushes are that thread's work too).
    if (!m_commandThread.HasWorker()) {
        m_log.LogMessage(Core::IMessageLog::kError,
                         "Error: no thread could be started for the script's commands: the script is not run", 0);
        // The line every failed load ends with, which a host reading the log looks for.
        m_log.LogMessage(Core::IMessageLog::kError, "Error: failed to initialize script", 0);
        FlushLog();
    }
}

// The staged state starts as an image of the filter. Its flags are cleared after the filling, so
// that the starting values do not count as changes still to be applied. It has to run after the
// lists have their final size.
void CQuenvoFilter::InitStaging()
{
    m_stageLock.Lock();
    m_staged.InitFromFilter(*this);
    m_staged.ClearAllFlags();
    m_stageLock.Unlock();
}

void CQuenvoFilter::EndCommandThread()
{
    // A load still under way would otherwise bring its script in just after the first unload.
    m_commandThread.WaitForCompletion();
    UnloadScript();
    // The members go before the invoker: a command handed over from now on must find it closed
    // instead of running on them.
    m_commandThread.Close();
    // A load handed over meanwhile ran as the thread closed: its script goes as well.
    UnloadScript();
}

CQuenvoFilter::~CQuenvoFilter()
{
    EndCommandThread();
    // A flush the audio thread could not post would otherwise lose the last lines.
    FlushLog();
    // Closed only now, because releasing the script and the flush above still write to the log.
    m_log.GetLog().CloseAndDelete();
    m_inputMeter.reset();
    m_outputMeter.reset();
    m_processInfo.reset();
    ReleaseRetiredStrings();
}

Audio::DSP::IFilter* CQuenvoFilter::Clone() const
{
    // The caller owns the clone. It has no script until a load is requested for it.
    return new CQuenvoFilter(*this);
}

// One fixed identity shared by the filters of this class. The manufacturer and product from the
// setup do not appear here: they name the log and the documents folder instead.
const Audio::DSP::IConstFilterProductInfo& CQuenvoFilter::GetProductInfo() const
{
    static const Audio::DSP::CFilterProductInfo info(
        kDefaultManufacturer, kDefaultProduct, "2.0", "Copyright (c) Ostrel Audio. All rights reserved.",
        "Scripting DSP Filter", 13, "");
    return info;
}

Audio::DSP::IProcessInfo* CQuenvoFilter::GetProcessInfo() const
{
    if (m_processInfo)
        return m_processInfo.get();
    // Made at the first use and shared by the filters that were given no configuration: k in and k
    // out for k = 1 to 8, then 1 in and 2 out, nine in total. The object is not const, so a change
    // made through the returned pointer reaches all of those filters.
    static CProcessInfo defaultInfo = [] {
        const Audio::DSP::CIOConfiguration configurations[] = {
            Audio::DSP::CIOConfiguration(1, 1), Audio::DSP::CIOConfiguration(2, 2), Audio::DSP::CIOConfiguration(3, 3),
            Audio::DSP::CIOConfiguration(4, 4), Audio::DSP::CIOConfiguration(5, 5), Audio::DSP::CIOConfiguration(6, 6),
            Audio::DSP::CIOConfiguration(7, 7), Audio::DSP::CIOConfiguration(8, 8), Audio::DSP::CIOConfiguration(1, 2)};
        return CProcessInfo(9, configurations, 1);
    }();
    return &defaultInfo;
}

void CQuenvoFilter::InstallScriptLibrary(const std::string& manufacturer, const std::string& product,
                                         const std::string& factoryScriptsFolder,
                                         const std::string& userScriptsFolder)
{
    // The static runs this once per process: the names and folders of the first filter count, and
    // later filters change nothing. Should an exception leave the lambda, the static stays unset
    // and the next filter tries again.
    static const bool installed = [&] {
        char* dataFolder = nullptr;
        System::GetDocumentsSubfolder(manufacturer.empty() ? kDefaultManufacturer : manufacturer.c_str(),
                                      product.empty() ? kDefaultProduct : product.c_str(), dataFolder);
        delete[] dataFolder;
        // The user's script folder and its copy of the factory library are made only when both
        // names are empty; a filter with a name of its own leaves that folder alone.
        if (manufacturer.empty() && product.empty()) {
            System::CreateFolderTree(userScriptsFolder.c_str());
            const std::string library = factoryScriptsFolder + "library";
            if (System::IsFolder(library.c_str()))
                System::CopyFolder(library.c_str(), (userScriptsFolder + "library").c_str());
        }
        return true;
    }();
    (void)installed;
}

// Lays out the private outputs: three general ones, four per script input, three per script
// output, a level and hold pair per channel, then three single ones. With 2 inputs, 1 output and 2
// channels each way, the input meters start at 3 + 8 + 3 = 14 and the output meters at 14 + 4 =
// 18. The string counts are at 22 and 23, the source type is at 24, and there are 25 outputs in
// all.
void CQuenvoFilter::ComputePrivateOutputIndices()
{
    const int n = static_cast<int>(m_context.inputParameters.size());
    const int m = static_cast<int>(m_context.outputParameters.size());
    m_firstInputMeter = 3 + 4 * n + 3 * m;
    m_firstInputMeterHold = m_firstInputMeter + 1;
    m_firstOutputMeter = m_firstInputMeter + 2 * m_maxInputChannels;
    m_firstOutputMeterHold = m_firstOutputMeter + 1;
    m_inStringsCountIndex = m_firstInputMeter + 2 * (m_maxInputChannels + m_maxOutputChannels);
    m_outStringsCountIndex = m_inStringsCountIndex + 1;
    m_sourceTypeIndex = m_inStringsCountIndex + 2;
    m_privateOutputsCount = m_sourceTypeIndex + 1;
}

void CQuenvoFilter::BuildDescriptors()
{
    const int reserved = m_context.reservedCount;
    // Both counts leave out the reserved parameters, which stand in front of the script's own in
    // the input list.
    const int n = static_cast<int>(m_context.inputParameters.size());
    const int m = static_cast<int>(m_context.outputParameters.size());
    m_hostValues.assign(static_cast<std::size_t>(n), 0.0);
    // Has to come before the private outputs are sized and filled, since both steps use the
    // indices computed here.
    ComputePrivateOutputIndices();

    // The lists may be shorter than the counts (hidden parameters after a failed preload): only
    // entries that exist are shaped.
    const int inputCount = m_inputParams.GetCount();
    for (int i = 0; i < inputCount; ++i) {
        // With reserved = 4, entry 0 is "Reload", 1 is "Enable Meters", 2 and 3 are "Reserved 2"
        // and "Reserved 3", and entry 4 is "Param 0". With reserved = 0 the first entry is already
        // "Param 0", and the list has no reload trigger or meter switch.
        if (i == 0 && reserved > 0)
            m_inputParams[i] = CParamInfo(kTypeTrigger, 0.0, 1.0, 0.0, "Reload");
        else if (i == 1 && reserved > 1)
        {
            // Meters stay switchable when presets load: the item carries an unlocked metadata entry.
            DataModel::Objects::CMTSharedMetadata metadata;
            metadata.AddLockedMetadata(false);
            m_inputParams[i] = CParamInfo(kTypeBoolean, 0.0, 1.0, 1.0, "Enable Meters", nullptr, nullptr, nullptr,
                                          nullptr, &metadata);
        }
        else if (i < reserved)
            m_inputParams[i] = PercentParam(Format("Reserved %d", i).c_str());
        else
            m_inputParams[i] = PercentParam(Format("Param %d", i - reserved).c_str());
    }

    m_privateValues = Audio::DSP::CParamsValues(m_privateOutputsCount);
    m_privateOutputParams.Resize(m_privateOutputsCount);
    // The four names belong to the values 0 to 3: a new state needs both a name and a higher
    // maximum.
    m_privateOutputParams[kStatusOutput] = CParamInfo(kTypeInteger, 0.0, 3.0, 0.0, "Status", nullptr, nullptr,
                                                      new CEnumToText("Running;Warning;Error;Loading", 0));
    m_privateOutputParams[kInParamsCountOutput] = CountParam("In Params Count", n);
    m_privateOutputParams[kOutParamsCountOutput] = CountParam("Out Params Count", m);
    // Input 1 takes the entries 7 to 10: minimum, maximum, default and steps. Until a script
    // declares something else, an input runs from 0 to 1.
    for (int i = 0; i < n; ++i) {
        m_privateOutputParams[3 + 4 * i] = RangeParam(Format("Input Min %d", i), 0.0);
        m_privateOutputParams[4 + 4 * i] = RangeParam(Format("Input Max %d", i), 1.0);
        m_privateOutputParams[5 + 4 * i] = RangeParam(Format("Input Default %d", i), 0.0);
        m_privateOutputParams[6 + 4 * i] =
            CParamInfo(kTypeInteger, -1.0, 999999999.0, -1.0, Format("Input Steps %d", i).c_str());
    }
    for (int j = 0; j < m; ++j) {
        // Outputs have no steps entry, so they advance by three: with n = 2, output 0 starts at 11
        // and output 1 at 14.
        const int first = 3 + 4 * n + 3 * j;
        m_privateOutputParams[first] = RangeParam(Format("Output Min %d", j), 0.0);
        m_privateOutputParams[first + 1] = RangeParam(Format("Output Max %d", j), 1.0);
        m_privateOutputParams[first + 2] = RangeParam(Format("Output Default %d", j), 0.0);
    }
    // One loop covers both directions because the output meters follow the input meters without a
    // gap: with 2 input channels, c = 2 is the first output channel. The values are kept apart
    // from the descriptors, so the resting level of -60 dB is set in both.
    for (int c = 0; c < m_maxInputChannels + m_maxOutputChannels; ++c) {
        m_privateOutputParams[m_firstInputMeter + 2 * c] = LevelParam("Level");
        m_privateOutputParams[m_firstInputMeter + 2 * c + 1] = LevelParam("Level Hold");
        m_privateValues.SetValue(m_firstInputMeter + 2 * c, -60.0);
        m_privateValues.SetValue(m_firstInputMeter + 2 * c + 1, -60.0);
    }
    m_privateOutputParams[m_inStringsCountIndex] = CountParam("In Strings Count", kScriptStrings);
    m_privateOutputParams[m_outStringsCountIndex] = CountParam("Out Strings Count", kScriptStrings);
    m_privateOutputParams[m_sourceTypeIndex] =
        CParamInfo(kTypeInteger, 0.0, 1.0, 0.0, "Source Type", nullptr, nullptr, new CEnumToText("text;binary", 0));

    for (int j = 0; j < m_outputParams.GetCount(); ++j)
        m_outputParams[j] = PercentParam(Format("Param %d", j).c_str());

    // Entry 0 is the script's path, which GetScriptFilePath reads; the script's own strings start
    // at 1.
    m_inputStrings.Resize(1 + kScriptStrings);
    m_inputStrings[0] = CStringInfo("Script File", "Location (path) of the script file",
                                    (std::string("%FACTORY_SCRIPTS_PATH%/") + m_defaultScript).c_str());
    for (int k = 0; k < kScriptStrings; ++k)
        m_inputStrings[1 + k] = CStringInfo(Format("Input String %d", k).c_str());

    BuildOutputStrings();
}

void CQuenvoFilter::BuildOutputStrings()
{
    const int n = static_cast<int>(m_context.inputParameters.size());
    const int m = static_cast<int>(m_context.outputParameters.size());
    // The 40 has to equal kFirstParamString plus two blocks of kScriptStrings names, or the last
    // block filled below would not start at this index. With 2 inputs and 1 output the script's
    // output strings begin at 40 + 8 + 4 = 52.
    m_firstScriptOutputString = 40 + 4 * n + 4 * m;
    const int count = m_firstScriptOutputString + kScriptStrings;
    // The three lists need the same length: SetOutputString checks its index against the values
    // alone and then uses it for the change marks too.
    m_outputStrings.Resize(count);
    m_outputStringValues.Resize(count);
    m_outputStringsDirty.Resize(count);
    m_outputStrings[kStatusString] = CStringInfo("Status", "Last Error Message");
    m_outputStrings[kNameString] = CStringInfo();
    m_outputStrings[kDescriptionString] = CStringInfo("Description", "Script description");
    m_outputStrings[kAuthorString] = CStringInfo("Author", "Script author");
    m_outputStrings[kScriptFileString] = CStringInfo("Script File", "Path to script file");
    m_outputStrings[kLogFileString] = CStringInfo("Log File", "Path to log file");
    m_outputStrings[kDocumentationFileString] = CStringInfo("Documentation File", "Path to doc file for the script");
    m_outputStrings[kGUIFileString] = CStringInfo("GUI File", "Path to GUI file for the script");
    static const char* const kParamStrings[] = {"Input Param Name", "Input Param Unit", "Input Param Enum Values",
                                                "Input Param Value Format", "Output Param Name",
                                                "Output Param Unit", "Output Param Enum Values",
                                                "Output Param Value Format"};
    // A single running index fills the blocks in a fixed order: inputs, outputs, input string
    // names, output string names, output strings. Reordering these loops would separate the
    // descriptors from the indices that other code computes.
    int index = kFirstParamString;
    for (int i = 0; i < n; ++i)
        for (int e = 0; e < 4; ++e)
            m_outputStrings[index++] = CStringInfo(kParamStrings[e]);
    for (int j = 0; j < m; ++j)
        for (int e = 0; e < 4; ++e)
            m_outputStrings[index++] = CStringInfo(kParamStrings[4 + e]);
    for (int k = 0; k < kScriptStrings; ++k)
        m_outputStrings[index++] = CStringInfo("Input String Name");
    for (int k = 0; k < kScriptStrings; ++k)
        m_outputStrings[index++] = CStringInfo("Output String Name");
    for (int k = 0; k < kScriptStrings; ++k)
        m_outputStrings[index++] = CStringInfo("Output String");
}

// Takes room for the texts once, so that later assignments within these lengths need no memory.
// Each string is reserved under the lock that guards it, and the path lock is released before the
// stage lock is taken.
void CQuenvoFilter::ReserveCapacities()
{
    auto& strings = m_outputStringValues.GetStorage();
    for (int i = 0; i < strings.GetSize(); ++i) {
        int room = 256;
        if (i == kStatusString)
            room = 1024;
        else if (i == kDescriptionString)
            room = 512;
        else if (i == kAuthorString)
            room = 200;
        else if (i >= kScriptFileString && i <= kGUIFileString)
            room = 1024;
        strings[i].Reserve(room);
    }
    {
        std::lock_guard lock(m_pathLock);
        for (Core::CCharString* text : {&m_scriptFile, &m_documentationFile, &m_guiFile})
            text->Reserve(1024);
    }
    m_stageLock.Lock();
    m_currentScriptPath.Reserve(1024);
    m_stageLock.Unlock();
    // One more than the longest status, for its NUL.
    m_statusText.Reserve(CDSPLogMirror::kMaxStatusLength + 1);
}

void CQuenvoFilter::OpenDSPLog()
{
    m_dspLog.Open(m_manufacturer.c_str(), m_product.c_str());
    // A row is never shorter than kReservedParams + kInputParams, even when hiding has left fewer
    // parameters. The rows therefore have the same room whether or not parameters are hidden.
    const int size = static_cast<int>(m_context.inputParameters.size()) + m_context.reservedCount;
    for (auto& row : m_rows)
        row.assign(static_cast<std::size_t>(std::max(size, kReservedParams + kInputParams)), 0.0);
    // Taken after the rows were filled, since assign may move their memory. Resizing the first row
    // later would leave this pointer dangling.
    m_context.inputParameterValues = m_rows[0].data();
    char* documents = nullptr;
    System::GetDocumentsFolder(documents);
    System::CFilePath folder(Core::TakeString(documents).c_str());
    folder.Normalize();
    folder.AddTrailingSeparator();
    folder.ToForwardSlashes();
    m_context.userDocumentsPath = folder.GetString();
    ReserveCapacities();
    if (m_outputStringValues.GetCount() > kLogFileString)
        SetOutputString(kLogFileString, m_dspLog.GetPath().c_str());
}

void CQuenvoFilter::SetOutputString(int index, const char* text)
{
    if (index < 0 || index >= m_outputStringValues.GetCount())
        return;
    // An unchanged text is not marked, so readers of the marks see real changes only. Null counts
    // as the empty text, and an index outside the list is ignored.
    if (std::strcmp(m_outputStringValues.GetValue(index), text ? text : "") == 0)
        return;
    m_outputStringValues.SetValue(index, text ? text : "");
    m_outputStringsDirty.GetItem(index)->SetDirty();
}

std::string CQuenvoFilter::GetScriptFileText() const
{
    std::lock_guard lock(m_pathLock);
    // Returned as a copy, which is made before the lock is released: a pointer into the path could
    // change with the next load request.
    return m_scriptFile.GetString();
}

// ---------------------------------------------------------------------------------------------
// Script states and host calls

const char* CQuenvoFilter::GetScriptFilePath(const IConstFilterProperties& properties)
{
    const auto& strings = properties.GetStringsValues();
    // No strings, a missing item and a null text all give "". Otherwise the pointer comes from the
    // item itself and is good only while the properties keep that text.
    if (strings.GetCount() < 1)
        return "";
    Audio::DSP::IStringItem* item = strings.GetValue(0);
    const char* text = item ? item->Get() : nullptr;
    return text ? text : "";
}

void CQuenvoFilter::SetProperties(const IConstFilterProperties& properties)
{
    ApplyProperties(properties);
}

// Empties the holders in place; the container keeps its size.
void CQuenvoFilter::ReleaseRetiredStrings()
{
    for (auto& retired : m_retiredStrings)
        retired.Attach(nullptr);
}

// Remembers the path as the current one before loading it. ReloadStoppedScript takes its path from
// there and so calls the unrecorded form directly.
void CQuenvoFilter::RequestScriptLoad(const char* path, bool wait)
{
    m_stageLock.Lock();
    m_currentScriptPath.Assign(path ? path : "", false);
    m_stageLock.Unlock();
    RequestScriptLoadUnrecorded(path, wait);
}

void CQuenvoFilter::RequestScriptLoadUnrecorded(const char* path, bool wait)
{
    // A new request ends the standing of an earlier preload. PreloadScript goes through here as
    // well, which is why it sets the flag only after its own request has returned.
    m_preloaded.store(false, std::memory_order_release);
    const char* text = path ? path : "";
    bool queued = false;
    {
        // The test of m_loading and the setting of m_reloadAgain share one lock; otherwise a load
        // could end between the two and the request would be lost. If B and C are requested while
        // A is loading, both only leave their path, and the repeated load takes C.
        std::lock_guard loadLock(m_loadLock);
        if (m_loading.load(std::memory_order_acquire)) {
            // A load is pending or running: it runs once more with the newest text.
            m_reloadAgain = true;
            queued = true;
            m_prepared.store(false, std::memory_order_release);
            std::lock_guard lock(m_pathLock);
            m_scriptFile.Assign(text, false);
        }
    }
    if (!queued) {
        // Commands handed over earlier finish first, before the loading flag and the path are set
        // for this one.
        m_commandThread.WaitForCompletion();
        {
            std::lock_guard loadLock(m_loadLock);
            m_loading.store(true, std::memory_order_release);
            m_prepared.store(false, std::memory_order_release);
        }
        {
            std::lock_guard lock(m_pathLock);
            m_scriptFile.Assign(text, false);
        }
        // Handed over last: the command may start at once, and by then the flags and the path have
        // to be in place.
        m_commandThread.InvokeAsync(&m_reloadCommand, false);
    }
    // Also covers a request that was only queued: the wait then lasts until the running load has
    // repeated itself with the new path.
    if (wait)
        m_commandThread.WaitForCompletion();
}

void CQuenvoFilter::OnInit(const FilterInitSettings& settings, bool)
{
    // A set-up: the blocks have stopped (the plug-in keeps them off the filter meanwhile); the
    // next one names the audio thread again. The script is this thread's while the set-up runs.
    m_audioThread.store(0, std::memory_order_relaxed);
    m_lastBlockEnd.store(0, std::memory_order_release);
    COwnedHere hold(*this);
    ScriptContext& c = m_context;
    // A set-up that gives no block size yet (the plug-in's own, before the host's) is no change of
    // the one the script was loaded with: loading the script again for it would only repeat the
    // preload, initialiser and all.
    const std::int32_t maxBlockSize = settings.maxBlockSize > 0 || c.maxBlockSize <= 0 ? settings.maxBlockSize : c.maxBlockSize;
    // The length of a block in nanoseconds: 480 frames at 48000 Hz are 0.01 s, stored as 10000000.
    // It is 0 while no sample rate is known, which also avoids the division.
    const double period = m_sampleRate > 0.0 ? std::max(maxBlockSize, 0) / m_sampleRate : 0.0;
    m_blockPeriod.store(static_cast<std::int64_t>(period * 1e9), std::memory_order_relaxed);
    const int e = std::max(m_inputChannelsCount, 0);
    const int o = std::max(m_outputChannelsCount, 0);
    // The channels that have a partner on the other side are the main ones, the surplus is
    // auxiliary. With 4 inputs and 2 outputs the script sees 2 main inputs, 2 main outputs, 2
    // auxiliary inputs and no auxiliary output.
    const int m = std::min(e, o);
    // When nothing that the script was set up with has changed, the meters, the script and its
    // prepared state stay as they are, and no reload is called for. The block period above is
    // stored even then.
    if (c.audioInputsCount == static_cast<std::uint32_t>(m) && c.audioOutputsCount == static_cast<std::uint32_t>(m) &&
        c.auxAudioInputsCount == static_cast<std::uint32_t>(e - m) &&
        c.auxAudioOutputsCount == static_cast<std::uint32_t>(o - m) && c.maxBlockSize == maxBlockSize &&
        c.sampleRate == m_sampleRate)
        return;
    c.sampleRate = m_sampleRate;
    c.audioInputsCount = c.audioOutputsCount = static_cast<std::uint32_t>(m);
    c.auxAudioInputsCount = static_cast<std::uint32_t>(e - m);
    c.auxAudioOutputsCount = static_cast<std::uint32_t>(o - m);
    c.maxBlockSize = maxBlockSize;
    c.blockAllocationSize = std::max(maxBlockSize, 0);

    // One entry per channel, made during the set-up while no block is running.
    m_inputPointers.assign(static_cast<std::size_t>(e), nullptr);
    m_inputStrides.assign(static_cast<std::size_t>(e), 0);
    m_inputPositions.assign(static_cast<std::size_t>(e), 0);
    m_outputPointers.assign(static_cast<std::size_t>(o), nullptr);
    m_outputStrides.assign(static_cast<std::size_t>(o), 0);
    m_outputPositions.assign(static_cast<std::size_t>(o), 0);

    auto makeMeter = [](int channels) {
        Audio::DSP::Filters::PeakMeterSettings meter;
        meter.channelsCount = channels;
        meter.minLevel = -60.0;
        meter.maxLevel = 0.0;
        meter.maxPeakLevel = 0.0;
        meter.privateOutputs = false;
        meter.meterOnlyWithHostFlag = true;
        return std::make_unique<Audio::DSP::Filters::CPeakMeter>(meter);
    };
    // A meter without a configuration counts as having no channels, so it is replaced unless the
    // new count is 0 too.
    auto channelsOf = [](const Audio::DSP::IFilter& meter) {
        const Audio::DSP::IIOConfiguration* configuration = meter.GetIOConfiguration();
        return configuration ? configuration->GetInputs().GetCount() : 0;
    };
    // Only another channel count calls for a new meter; a changed sample rate or block size is
    // dealt with by Init below.
    if (m_inputMeter && channelsOf(*m_inputMeter) != e)
        m_inputMeter.reset();
    if (!m_inputMeter)
        m_inputMeter = makeMeter(e);
    if (m_outputMeter && channelsOf(*m_outputMeter) != o)
        m_outputMeter.reset();
    if (!m_outputMeter)
        m_outputMeter = makeMeter(o);
    FilterInitSettings meterSettings;
    meterSettings.maxBlockSize = maxBlockSize;
    m_inputMeter->Init(m_sampleRate, meterSettings);
    m_outputMeter->Init(m_sampleRate, meterSettings);

    // With no current path, the next properties start a load even if they name the same script as
    // before.
    m_stageLock.Lock();
    m_currentScriptPath.Clear(false);
    m_stageLock.Unlock();
    // A script loaded but not run yet need not be compiled again for the new set-up.
    m_reinitDue.store(true, std::memory_order_release);
    m_prepared.store(false, std::memory_order_release);
    // The reload that the next properties start belongs to the set-up: it is waited for, so that
    // no block after the set-up passes the audio through unprocessed.
    m_firstProperties.store(true, std::memory_order_release);
}

void CQuenvoFilter::ReloadStoppedScript()
{
    // The audio thread must not wait for a load: it leaves the request to be carried out elsewhere
    // and returns.
    if (IsAudioThread()) {
        PostLoadFromAudioThread();
        return;
    }
    m_stageLock.Lock();
    // Copied under the lock and used after its release, since the load below may block for long.
    const std::string path = m_currentScriptPath.GetString();
    m_stageLock.Unlock();
    // Waited for, as a set-up's load is: the next block finds the script back.
    RequestScriptLoadUnrecorded(path.c_str(), true);
}

void CQuenvoFilter::OnReset()
{
    // A script that was stopped while running is loaded afresh, which takes the place of a reset.
    if (StoppedWhileRunning()) {
        ReloadStoppedScript();
        return;
    }
    // A script without a reset function goes on from here only while it is unprepared: the call
    // then serves to prepare it.
    const bool usable = !m_loading.load(std::memory_order_acquire) && m_running.load(std::memory_order_acquire);
    if (!usable || !HasScript() || (!Has(kReset) && m_prepared.load(std::memory_order_acquire)))
        return;
    RunOwned([this] {
        // The capability is tested again inside RunOwned, because the script may have been
        // replaced between the first test and the moment this thread owns it. The other host calls
        // below repeat their tests for the same reason.
        if (PrepareOwned(m_hostTransport.load(std::memory_order_acquire)) && Has(kReset))
            CallScript([](IDSPScriptImpl& script) { return script.Reset(); });
    });
}

bool CQuenvoFilter::WantsSilence() const
{
    // The host asks through a const call, but the script may first have to be prepared, which
    // changes the filter.
    auto* self = const_cast<CQuenvoFilter*>(this);
    bool answer = false;
    // The answer for a script that does not decide itself: true if it processes blocks or has no
    // per-sample function, false if it works by samples only. While loading or without a script it
    // is false.
    if (!m_loading.load(std::memory_order_acquire) && HasScript())
        answer = Has(kProcessBlock) || !Has(kProcessSample);
    if (answer && Has(kWantSilence) && m_running.load(std::memory_order_acquire)) {
        // Starts as the default answer, which therefore stands if the preparation fails or the
        // script leaves the value alone.
        bool value = answer;
        self->RunOwned([self, &value] {
            if (self->PrepareOwned(self->m_hostTransport.load(std::memory_order_acquire)) && self->Has(kWantSilence))
                self->CallScript([&value](IDSPScriptImpl& script) { return script.WantSilence(value); });
        });
        answer = value;
    }
    return answer;
}

std::int32_t CQuenvoFilter::GetLatency() const
{
    auto* self = const_cast<CQuenvoFilter*>(this);
    std::int32_t latency = 0;
    // Latency is reported as 0 while a load is under way, while the script is not running and when
    // it cannot be prepared.
    if (Has(kLatency) && !m_loading.load(std::memory_order_acquire) && m_running.load(std::memory_order_acquire)) {
        self->RunOwned([self, &latency] {
            if (self->PrepareOwned(self->m_hostTransport.load(std::memory_order_acquire)) && self->Has(kLatency))
                self->CallScript([&latency](IDSPScriptImpl& script) { return script.GetLatency(latency); });
        });
    }
    return latency;
}

std::int32_t CQuenvoFilter::GetTailSize() const
{
    auto* self = const_cast<CQuenvoFilter*>(this);
    std::int32_t tail = 0;
    if (Has(kTailSize) && !m_loading.load(std::memory_order_acquire) && m_running.load(std::memory_order_acquire)) {
        self->RunOwned([self, &tail] {
            if (self->PrepareOwned(self->m_hostTransport.load(std::memory_order_acquire)) && self->Has(kTailSize))
                self->CallScript([&tail](IDSPScriptImpl& script) { return script.GetTailSize(tail); });
        });
    }
    // A tail of -1 is passed on as it is: adding a meter tail of 480 would turn it into the
    // ordinary length 479. Other values grow by the output meter's tail while the meters are on,
    // even without a script.
    if (tail != -1 && m_metersOn.load(std::memory_order_acquire) && m_outputMeter)
        tail += m_outputMeter->GetTailSize();
    return tail;
}

void CQuenvoFilter::PreloadScript(const char* path, bool hideUnused)
{
    // The host has not named a format yet, so a provisional one of 44100 Hz and 64 frames is used.
    // Init has to run before the load, because it puts the sample rate and the channel counts into
    // the context.
    FilterInitSettings settings;
    settings.maxBlockSize = 64;
    settings.ioConfigurationIndex = GetProcessInfo()->GetDefaultIOConfigurationIndex();
    Init(44100.0, settings);
    // The instance's log has no file yet: what a failed preload says is told again, and kept, once
    // it has (RetellFailedPreload).
    m_log.KeepLines();
    RequestScriptLoad(path, true);
    // The request above was waited for, so these lines cover the whole load.
    std::vector<CDSPLogMirror::SKeptLine> lines = m_log.TakeKeptLines();
    // The host's parameters are shaped once, from what the preload's script declares: a preload
    // that memory stopped would leave them without the script's for the instance's life, so the
    // instance is not made (as when its other parts find no memory), and the next one tries again.
    if (m_stoppedByMemory.load(std::memory_order_acquire))
        throw std::bad_alloc();
    if (m_lastLoadFailed)
        m_failedPreload = SFailedPreload{m_lastLoadPath, m_lastLoadFiles, m_lastLoadFailedUnrun, std::move(lines)};
    m_preloaded.store(true, std::memory_order_release);
    if (hideUnused && m_script.load(std::memory_order_acquire)) {
        // Brought back here: the command thread would only report it.
        std::exception_ptr failure;
        // The lambda writes to a local variable by reference, so this relies on RunOnCommandThread
        // returning only after the lambda has run.
        RunOnCommandThread([this, &failure] {
            COwnedHere hold(*this);
            try {
                ResizeToScript();
                PublishScriptInfo();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
    }
}

void CQuenvoFilter::ResizeToScript()
{
    IDSPScriptImpl* script = m_script.load(std::memory_order_acquire);
    if (!script)
        return;
    // The script's own counts are not relied on: a negative one becomes 0, and one above the limit
    // is cut to kInputParams or kOutputParams.
    const int inputs = std::clamp(script->GetInputParametersCount(), 0, kInputParams);
    const int outputs = std::clamp(script->GetOutputParametersCount(), 0, kOutputParams);
    // The lists and the context's vectors have to change together: BuildDescriptors takes its
    // counts from the vectors but fills the lists. Only the input list has room for reserved
    // parameters.
    m_inputParams.Resize(inputs + m_context.reservedCount, true);
    m_outputParams.Resize(outputs, true);
    m_outputValues = Audio::DSP::CParamsValues(outputs);
    m_context.inputParameters.resize(static_cast<std::size_t>(inputs));
    m_context.outputParameters.resize(static_cast<std::size_t>(outputs));
}

void CQuenvoFilter::UnloadScript()
{
    // The log goes with the instance: the last word of its script's release, when it had to stop
    // destructors, goes to the console as well. (Copied on the stack: the instance may go with
    // the system out of memory.)
    char released[CDSPLogMirror::kMaxStatusLength + 1] = {};
    // Noted before the release, so that the second CopyLastMessage can tell a message of this
    // release from an older one.
    std::uint32_t sequence = 0;
    m_log.CopyLastMessage(released, sequence);
    auto release = [this] {
        COwnedHere hold(*this);
        // The pointer is emptied before the script is destroyed, so nobody can pick up a script
        // that is going. A second unload finds null, and deleting null does nothing;
        // EndCommandThread relies on that.
        delete m_script.exchange(nullptr, std::memory_order_acq_rel);
        m_capabilities.store(0, std::memory_order_release);
        TouchScript();
    };
    // A closed command thread has ended: a script that a load handed over before it closed
    // brought goes here.
    if (m_commandThread.IsClosed())
        release();
    else
        RunOnCommandThread(release);
    if (m_log.CopyLastMessage(released, sequence) &&
        (std::strstr(released, "Error: ") || std::strstr(released, "Exception: ")))
        std::fprintf(stderr, "Corvel: Error: releasing the script: %s\n", released);
}

void CQuenvoFilter::FlushLog()
{
    m_log.FlushIfNeeded();
}

void CQuenvoFilter::PostLogFlush()
{
    // Without a worker nobody would carry out the command, so the caller writes the log itself.
    // Otherwise the hand-over is only tried: if it fails, the lines stay until a later flush, at
    // the latest the destructor's.
    if (!m_commandThread.HasWorker())
        FlushLog();
    else
        m_commandThread.TryInvokeAsync(m_logFlushCommand);
}

std::uint32_t CQuenvoFilter::ReadCapabilities(IDSPScriptImpl& script) const
{
    // Set for any script, so the mask is 0 only when there is none. Host calls can then test the
    // bits with Has instead of entering a script they do not own. A script with a block function
    // and a reset gives kHasScript, kProcessBlock and kReset.
    std::uint32_t caps = kHasScript;
    const std::pair<bool, ECapability> flags[] = {
        {script.RunsOnCommandThread(), kRunsOnCommandThread},
        {script.HasProcessBlock(), kProcessBlock},
        {script.HasProcessSample(), kProcessSample},
        {script.HasComputeOutputData(), kComputeOutputData},
        {script.UsesTransport(), kUsesTransport},
        {script.HasReset(), kReset},
        {script.HasGetTailSize(), kTailSize},
        {script.HasGetLatency(), kLatency},
        {script.HasWantSilence(), kWantSilence},
        {script.HasOutputParameters(), kOutputParameters},
        {script.HasOutputStrings(), kOutputStrings},
    };
    for (const auto& [present, bit] : flags) {
        if (present)
            caps |= bit;
    }
    return caps;
}

} // namespace PluginsFilters
