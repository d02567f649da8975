#pragma once

// Turns a module path and a class identifier into the parts of a running hosted plug-in: the
// component with its audio processor, initialised with a host application of ours, and its edit
// controller (the component itself, the class it names, or the factory's first controller class),
// with the class described in a product description.
//
// A hosted module is outside the system: every answer it gives is checked (null interfaces,
// failing calls, unterminated texts). A crash inside the plug-in's own code cannot be caught.

#include "audio/dsp/ProductInfo.h"
#include "audio/pluginhost/vst3/VST3HostApplication.h"
#include "audio/pluginhost/vst3/VST3ModuleTable.h"
#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IComponent.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IMessage.h"

#include <memory>
#include <string>

namespace Corvel::Audio::VST3Host {

using CorvelExt::VST3Interfaces::CUniqueID;

// Fills a product description from a class record: name, vendor (as manufacturer and copyright),
// version, and the category the sub-category text begins with.
void ApplyVST3ClassInfo(DSP::CFilterProductInfo& info, const CorvelExt::VST3Interfaces::PClassInfo2& record);
// The framework's category index of a VST3 sub-category text (its beginning counts).
int VST3SubCategoryToFilterCategory(const char* subCategories);

// A text field of a record the plug-in filled: up to its terminator or its size.
std::string VST3FieldText(const char* field, std::size_t size);

// Everything a loaded plug-in holds. Destroying it (or Unload) disconnects component and controller,
// terminates them, releases them and gives the module reference back.
class CVST3PluginParts {
public:
    CVST3PluginParts() = default;
    ~CVST3PluginParts() { Unload(); }
    CVST3PluginParts(const CVST3PluginParts&) = delete;
    CVST3PluginParts& operator=(const CVST3PluginParts&) = delete;

    void Unload();

    CVST3ModuleReference module;
    CorvelExt::VST3Interfaces::TInterfacePtr<CHostApplication> host;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IComponent> component;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IAudioProcessor> processor;
    // Empty when the plug-in has none; the component itself when it is its own controller.
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IEditController> controller;
    bool controllerIsComponent = false;
    // Set when component and controller are apart and both talk through connection points: each
    // was connected to the other after the controller started.
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IConnectionPoint> componentPoint;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IConnectionPoint> controllerPoint;
    CUniqueID classId;
    DSP::CFilterProductInfo productInfo{nullptr, nullptr, nullptr, nullptr, nullptr, DSP::kFilterCategoryUndefined};
};

// Loads the plug-in of classId from the module at path (a bundle folder or its module file).
// Null with a message in error when the module, its factory, the class or its component fails;
// nothing stays loaded then. The controller may be missing: the plug-in loads without it.
std::unique_ptr<CVST3PluginParts> LoadVST3PluginParts(const std::string& path, const CUniqueID& classId,
                                                      std::string& error);

// Whether the module can be loaded and lists classId. Loads and unloads the module.
bool VST3ModuleHasClass(const std::string& path, const CUniqueID& classId);

} // namespace Corvel::Audio::VST3Host
