/*
 * Connects the factory's table to the plug-in's component. The normal and the damaged class are
 * registered with the same create function, which checks the package first and builds the
 * component only if that passes.
 */
#include "vst3/VST3FactoryCreation.h"

#include "vst3/ProductEntry.h"
#include "vst3/VST3FactoryInfo.h"
#include "vst3/VST3Plug.h"

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;

bool RegisterVST3PlugClass(CVST3PluginFactory& factory, const Corvel::Audio::DSP::IConstFilterProductInfo& product,
                           const std::uint8_t (&guid)[16])
{
    return factory.RegisterClass(MakeVST3ClassInfo(product, VST3ClassIDFromGuidBytes(guid)), CreateVST3PlugInstance,
                                 nullptr);
}

bool RegisterDamagedVST3PlugClass(CVST3PluginFactory& factory,
                                  const Corvel::Audio::DSP::IConstFilterProductInfo& product, const char* moduleFileName)
{
    return factory.RegisterClass(MakeVST3DamagedClassInfo(product, moduleFileName), CreateVST3PlugInstance, nullptr);
}

tresult CreateVST3PlugInstance(void*, FUnknown*& instance)
{
    instance = nullptr;
    // Checked at each creation rather than at registration, so a damaged class can be listed and
    // still be refused; the factory passes kResultFalse on unchanged.
    if (!Product::CheckPackageForInstance())
        return kResultFalse;
    return CreateVST3PlugComponent(instance);
}

tresult CreateVST3PlugComponent(FUnknown*& instance)
{
    instance = CVST3Plug::CreateInstance(nullptr);
    // Without this mapping a null component would reach the factory as a success and be reported
    // as kOutOfMemory.
    return instance ? kResultOk : kInternalError;
}

} // namespace CorvelExt::VST3Plugin
