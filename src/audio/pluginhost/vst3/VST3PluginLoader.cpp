/*
 * Builds a hosted plug-in from a module and takes it apart again. LoadVST3PluginParts acquires the
 * module, creates the component through the factory, describes its class, initializes it with the
 * host, then looks for a controller and connects the two. The results gather in one
 * CVST3PluginParts, so an early return destroys that object and its Unload undoes the steps taken
 * so far. Unload gives the module back only after the plug-in's interfaces are released. The text
 * and category helpers turn the plug-in's fixed-size records into product information.
 */
#include "audio/pluginhost/vst3/VST3PluginLoader.h"

#include "vst3/interfaces/IPluginFactory.h"

#include <cstring>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// A factory listing more classes than this is broken, not big.
constexpr int32 kMaxClasses = 4096;

// Brings the plug-in's own count into the range 0 to kMaxClasses: -1 becomes 0 and 5000 becomes
// 4096, so the loops over classes stay bounded.
int32 ClassCount(IPluginFactory* factory)
{
    const int32 count = factory->countClasses();
    return count < 0 ? 0 : count > kMaxClasses ? kMaxClasses : count;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    // compare stops at the end of text, so a text shorter than the prefix is simply unequal.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

template <class Interface>
TInterfacePtr<Interface> CreateInstance(IPluginFactory* factory, const TUID classId)
{
    void* object = nullptr;
    // The pointer is checked besides the result, because a plug-in may report success and still
    // leave it null.
    if (factory->createInstance(classId, Interface::iid, &object) != kResultOk || !object)
        return {};
    // The new object arrives with a reference that belongs to the caller, so it is adopted and not
    // counted a second time.
    return TInterfacePtr<Interface>::Adopt(static_cast<Interface*>(object));
}

// The class's description: from the second-generation record when the factory has one for it,
// else the name of the first-generation record; the factory's vendor when no vendor came.
void DescribeClass(IPluginFactory* factory, const CUniqueID& classId, DSP::CFilterProductInfo& info)
{
    bool described = false;
    if (auto factory2 = TInterfacePtr<IPluginFactory2>::Query(factory)) {
        const int32 count = ClassCount(factory2.Get());
        for (int32 i = 0; i < count && !described; ++i) {
            PClassInfo2 record{};
            if (factory2->getClassInfo2(i, &record) == kResultOk && CUniqueID::FromTUID(record.cid) == classId) {
                ApplyVST3ClassInfo(info, record);
                described = true;
            }
        }
    }
    if (!described) {
        const int32 count = ClassCount(factory);
        for (int32 i = 0; i < count; ++i) {
            PClassInfo record{};
            if (factory->getClassInfo(i, &record) == kResultOk && CUniqueID::FromTUID(record.cid) == classId) {
                info.SetName(VST3FieldText(record.name, sizeof(record.name)).c_str());
                break;
            }
        }
    }
    // Needed after both kinds of record: the first-generation one sets just the name, and a
    // second-generation one may have an empty vendor field.
    if (info.GetManufacturer()[0] == 0) {
        PFactoryInfo factoryInfo{};
        if (factory->getFactoryInfo(&factoryInfo) == kResultOk) {
            const std::string vendor = VST3FieldText(factoryInfo.vendor, sizeof(factoryInfo.vendor));
            info.SetManufacturer(vendor.c_str());
            info.SetCopyright(vendor.c_str());
        }
    }
}

// The controller: the component itself, the class it names, or the factory's first controller
// class that can be created. Initialised with the host unless it is the component.
void FindController(IPluginFactory* factory, CVST3PluginParts& parts)
{
    // Such a component was already initialized by the loader, so this path returns before the
    // initialize call below. The flag makes Unload skip the controller's terminate for the same
    // reason.
    if (auto own = TInterfacePtr<IEditController>::Query(parts.component.Get())) {
        parts.controller = std::move(own);
        parts.controllerIsComponent = true;
        return;
    }
    TUID controllerId = {};
    // A failing call, an invalid identifier or a class that cannot be created all leave the
    // controller empty, which starts the search through the factory.
    if (parts.component->getControllerClassId(controllerId) == kResultOk && CUniqueID::FromTUID(controllerId).IsValid())
        parts.controller = CreateInstance<IEditController>(factory, controllerId);
    if (!parts.controller) {
        const int32 count = ClassCount(factory);
        for (int32 i = 0; i < count && !parts.controller; ++i) {
            PClassInfo record{};
            if (factory->getClassInfo(i, &record) == kResultOk &&
                VST3FieldText(record.category, sizeof(record.category)) == kVstComponentControllerClass)
                parts.controller = CreateInstance<IEditController>(factory, record.cid);
        }
    }
    if (parts.controller && parts.controller->initialize(parts.host.Get()) != kResultOk) {
        // A controller that cannot start is left out; the plug-in still runs.
        parts.controller->terminate();
        parts.controller.Reset();
    }
}

// Plug-ins that keep component and controller apart exchange their messages through connection
// points; the host joins them, the controller's side first.
void ConnectComponentAndController(CVST3PluginParts& parts)
{
    if (!parts.controller || parts.controllerIsComponent)
        return;
    auto componentPoint = TInterfacePtr<IConnectionPoint>::Query(parts.component.Get());
    auto controllerPoint = TInterfacePtr<IConnectionPoint>::Query(parts.controller.Get());
    if (!componentPoint || !controllerPoint)
        return;
    controllerPoint->connect(componentPoint.Get());
    componentPoint->connect(controllerPoint.Get());
    // Kept only after both connect calls were made, so that set points tell Unload there is a
    // connection to undo.
    parts.componentPoint = std::move(componentPoint);
    parts.controllerPoint = std::move(controllerPoint);
}

} // namespace

std::string VST3FieldText(const char* field, std::size_t size)
{
    // strnlen never looks beyond size, so a field filled to its last byte without a terminator is
    // still read within its array.
    return std::string(field, strnlen(field, size));
}

int VST3SubCategoryToFilterCategory(const char* subCategories)
{
    // The first match wins, so the order counts: plain "Fx" is a prefix of the longer "Fx|"
    // entries and must stay last. "Fx|Delay|Stereo" gives the delay category, "Fx|Pitch Shift"
    // falls through to the general effect, and "Spatial" matches nothing and becomes other.
    static const struct {
        const char* prefix;
        int category;
    } kPrefixes[] = {
        {"Fx|Analyzer", DSP::kFilterCategoryAnalysis},     {"Fx|Dynamics", DSP::kFilterCategoryDynamics},
        {"Fx|Filter", DSP::kFilterCategoryFilter},         {"Fx|Distortion", DSP::kFilterCategoryDistortion},
        {"Fx|Delay", DSP::kFilterCategoryDelay},           {"Fx|Reverb", DSP::kFilterCategoryReverb},
        {"Fx|Modulation", DSP::kFilterCategoryModulation}, {"Instrument", DSP::kFilterCategoryInstrument},
        {"Fx|Generator", DSP::kFilterCategoryGenerator},   {"Fx", DSP::kFilterCategoryEffect},
    };
    // A null text is turned into an empty one, which no prefix matches; building the string from
    // null would be undefined.
    const std::string text = subCategories ? subCategories : "";
    for (const auto& entry : kPrefixes) {
        if (StartsWith(text, entry.prefix))
            return entry.category;
    }
    return DSP::kFilterCategoryOther;
}

void ApplyVST3ClassInfo(DSP::CFilterProductInfo& info, const PClassInfo2& record)
{
    info.SetName(VST3FieldText(record.name, sizeof(record.name)).c_str());
    const std::string vendor = VST3FieldText(record.vendor, sizeof(record.vendor));
    info.SetManufacturer(vendor.c_str());
    info.SetCopyright(vendor.c_str());
    info.SetVersion(VST3FieldText(record.version, sizeof(record.version)).c_str());
    info.SetCategory(VST3SubCategoryToFilterCategory(
        VST3FieldText(record.subCategories, sizeof(record.subCategories)).c_str()));
}

// May run twice, once by an explicit call and again from the destructor. The interface pointers
// are empty by then, so the plug-in is not disconnected or terminated again.
void CVST3PluginParts::Unload()
{
    // Disconnecting comes before either terminate, while both sides are still able to handle the
    // call.
    if (componentPoint && controllerPoint) {
        controllerPoint->disconnect(componentPoint.Get());
        componentPoint->disconnect(controllerPoint.Get());
    }
    controllerPoint.Reset();
    componentPoint.Reset();
    // When the component is its own controller, the single terminate below covers both roles.
    if (controller && !controllerIsComponent)
        controller->terminate();
    controller.Reset();
    controllerIsComponent = false;
    // This is a further reference to the component's object, so it is dropped before the component
    // is terminated and released.
    processor.Reset();
    if (component)
        component->terminate();
    component.Reset();
    // Comes after the releases above, because the code that carries them out belongs to the
    // module.
    module.Release();
    // Last: a module may have kept the context without a reference.
    host.Reset();
}

std::unique_ptr<CVST3PluginParts> LoadVST3PluginParts(const std::string& path, const CUniqueID& classId,
                                                      std::string& error)
{
    // Declared before the factory, so that on each return the local factory is released first,
    // while the module is still held.
    auto parts = std::make_unique<CVST3PluginParts>();
    if (!parts->module.Acquire(path, error))
        return nullptr;
    auto factory = TInterfacePtr<IPluginFactory>::Adopt(parts->module.CreateFactory());
    if (!factory) {
        error = "\"" + parts->module.GetModulePath() + "\": GetPluginFactory returned no factory";
        return nullptr;
    }
    parts->classId = classId;
    parts->component = CreateInstance<IComponent>(factory.Get(), classId.GetTUID());
    if (!parts->component) {
        error = "\"" + parts->module.GetModulePath() + "\" cannot create the component of the class";
        return nullptr;
    }
    // Asked before initialize, so a class that cannot process audio is turned away without being
    // started.
    parts->processor = TInterfacePtr<IAudioProcessor>::Query(parts->component.Get());
    if (!parts->processor) {
        error = "the component is no audio processor";
        parts->component.Reset(); // never initialised: not terminated
        return nullptr;
    }
    DescribeClass(factory.Get(), classId, parts->productInfo);

    parts->host = TInterfacePtr<CHostApplication>::Adopt(CHostApplication::Create(CHostApplication::kProductHostName));
    if (parts->component->initialize(parts->host.Get()) != kResultOk) {
        error = "the component failed to initialize";
        return nullptr; // Unload terminates it, as the contract asks after a failed initialize
    }
    FindController(factory.Get(), *parts);
    // Comes last because the points should only be joined once both sides are initialized.
    ConnectComponentAndController(*parts);
    return parts;
}

bool VST3ModuleHasClass(const std::string& path, const CUniqueID& classId)
{
    // Declared before the factory for the order of destruction: the factory is released first,
    // then the module.
    CVST3ModuleReference module;
    std::string error;
    if (!module.Acquire(path, error))
        return false;
    auto factory = TInterfacePtr<IPluginFactory>::Adopt(module.CreateFactory());
    if (!factory)
        return false;
    // Only the factory's records are compared and no instance is created, so true means that the
    // class is listed, not that it can be loaded.
    const int32 count = ClassCount(factory.Get());
    for (int32 i = 0; i < count; ++i) {
        PClassInfo record{};
        if (factory->getClassInfo(i, &record) == kResultOk && CUniqueID::FromTUID(record.cid) == classId)
            return true;
    }
    return false;
}

} // namespace Corvel::Audio::VST3Host
