#pragma once

// One plug-in instance as a host holds it: the component with its audio processor, the edit
// controller (a class of its own, or the component itself), both initialized with our host
// context, connected, and kept in step through state transfers.

#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IComponent.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IMessage.h"
#include "support/ValueText.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"

#include <optional>
#include <string>
#include <vector>

namespace Corvel::Tools::VST3Host {

struct SBusDescription {
    CorvelExt::VST3Interfaces::MediaType mediaType = 0;
    CorvelExt::VST3Interfaces::BusDirection direction = 0;
    int index = 0;
    std::string name;
    CorvelExt::VST3Interfaces::int32 channelCount = 0;
    CorvelExt::VST3Interfaces::BusType busType = 0;
    CorvelExt::VST3Interfaces::uint32 flags = 0;
};

struct SParameterDescription {
    CorvelExt::VST3Interfaces::ParamID id = 0;
    std::string title;
    std::string shortTitle;
    std::string units;
    CorvelExt::VST3Interfaces::int32 stepCount = 0;
    double defaultNormalizedValue = 0;
    CorvelExt::VST3Interfaces::UnitID unitId = 0;
    CorvelExt::VST3Interfaces::int32 flags = 0;
    std::string defaultText; // the controller's text of the default; empty when it gives none
    std::string minText; // the controller's texts of the normalized values 0 and 1
    std::string maxText;
};

class CPluginInstance {
public:
    CPluginInstance() = default;
    ~CPluginInstance(); // terminates
    CPluginInstance(const CPluginInstance&) = delete;
    CPluginInstance& operator=(const CPluginInstance&) = delete;

    // Creates and initializes the component of classId and its controller, connects them and
    // hands the component's state to the controller. On failure nothing stays created.
    bool Create(const CVST3Module& module, const CorvelExt::VST3Interfaces::CUniqueID& classId, std::string& error);
    // Disconnects, terminates and releases everything, in the reverse order of Create.
    void Terminate();

    CorvelExt::VST3Interfaces::IComponent* GetComponent() const { return m_component.Get(); }
    // Null when the component is no audio processor.
    CorvelExt::VST3Interfaces::IAudioProcessor* GetProcessor() const { return m_processor.Get(); }
    // Null when the plug-in has no controller.
    CorvelExt::VST3Interfaces::IEditController* GetController() const { return m_controller.Get(); }
    bool IsSingleComponent() const { return m_singleComponent; }
    bool IsConnected() const { return m_connected; }

    std::vector<SBusDescription> DescribeBuses() const;
    // Empty without a controller.
    std::vector<SParameterDescription> DescribeParameters() const;
    bool FindParameter(CorvelExt::VST3Interfaces::ParamID id, SParameterDescription& parameter) const;
    // For a program-change parameter, what this instance, new, starts with: true when its settings
    // are those of one of the programs (value and text: the parameter's value that selects it and
    // the program's name; the parameter's current value is tried first), false when they are
    // settings of its own that each program would change. Selects the programs in turn from the
    // instance's state, which it restores last.
    bool FindStartingProgram(const SParameterDescription& program, double& value, std::string& text);
    // The normalized value of a plain one, through the controller; false when it is not finite.
    bool PlainToNormalized(CorvelExt::VST3Interfaces::ParamID id, double plain, double& normalized,
                           std::string& error) const;
    // The plain values of the normalized 0 and 1, lowest first.
    void GetPlainRange(CorvelExt::VST3Interfaces::ParamID id, double& low, double& high) const;
    // A plain value's text for the parameter, read as every tool reads one (support/ValueText.h):
    // a number with or without its units (plain); a list's entry (its index) by its text, in
    // another letter case only where the controller reads it so; of another parameter, a text
    // as the control shows the value the controller reads from it (normalized). Needs the
    // controller.
    CorvelTools::SValueText ReadPlainText(const SParameterDescription& parameter, const std::string& text) const;
    // Why a text that ReadPlainText reads as nothing is refused: the problem line.
    std::string NoValueText(const SParameterDescription& parameter, const std::string& text) const;
    // A list: a stepped parameter of entries few enough to be read one by one.
    static bool IsList(const SParameterDescription& parameter);
    // The normalized value of the list's entry whose plain number is plain; a number between two
    // entries is none, refused with the line a text that names no entry gets (text: the number
    // as given).
    bool ListPlainToNormalized(const SParameterDescription& parameter, double plain, const std::string& text,
                               double& normalized, std::string& error) const;

    // State files: the component's and the controller's, as their getState writes them.
    bool SaveComponentState(const std::string& path, std::string& error) const;
    bool SaveControllerState(const std::string& path, std::string& error) const;
    // Restores the component and then tells the controller, as after a project load.
    bool LoadComponentState(const std::string& path, std::string& error);
    bool LoadControllerState(const std::string& path, std::string& error);
    // Hands the component's current state to the controller.
    bool SynchronizeController(std::string& error);

    // Both states in memory, to carry them from one instance to the next.
    struct SState {
        std::vector<unsigned char> component;
        std::vector<unsigned char> controller; // empty for a single component or without a controller
    };
    bool SaveState(SState& state, std::string& error) const;
    // The component's, told to the controller, then the controller's.
    bool RestoreState(const SState& state, std::string& error);

private:
    // Programs a list may hold for FindStartingProgram to try them all.
    static constexpr CorvelExt::VST3Interfaces::int32 kMaxProgramsTried = 1024;
    // The controller's text of a parameter's normalized value; none when it gives none.
    std::optional<std::string> ValueText(CorvelExt::VST3Interfaces::ParamID id, double normalized) const;
    // Why text names no entry of the list: the problem line, with its first entries.
    std::string NoListEntryText(const SParameterDescription& parameter, const std::string& text) const;
    // The module, held while the instance lives: a host unloads no module whose code still runs
    // an instance of its own (a load of another module into the same CVST3Module among them).
    Audio::VST3Host::CVST3ModuleReference m_module;
    CorvelExt::VST3Interfaces::TInterfacePtr<CHostApplication> m_host;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IComponent> m_component;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IAudioProcessor> m_processor;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IEditController> m_controller;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IConnectionPoint> m_componentPoint;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IConnectionPoint> m_controllerPoint;
    bool m_componentInitialized = false;
    bool m_controllerInitialized = false;
    bool m_singleComponent = false;
    bool m_connected = false;
};

// Loads the module and creates the class selector picks (see SelectClass); error has the message
// when false. The second form is for callers that need neither the factory nor the class.
bool OpenPlugin(const std::string& modulePath, const std::string& selector, CVST3Module& module,
                SFactoryDescription& factory, const SClassDescription*& selected, CPluginInstance& plugin,
                std::string& error);
bool OpenPlugin(const std::string& modulePath, CVST3Module& module, CPluginInstance& plugin, std::string& error);

// Result codes in messages: "result 1 (false)".
std::string ResultText(CorvelExt::VST3Interfaces::tresult result);

} // namespace Corvel::Tools::VST3Host
