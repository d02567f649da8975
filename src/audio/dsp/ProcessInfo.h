#pragma once

// Descriptors of a filter's audio topology: channels, busses, IO configurations and the process
// descriptor that lists the alternative configurations with a default. Plain value objects.

#include "core/containers/Containers.h"
#include "core/containers/DynamicVector.h"
#include "datamodel/descriptors/ObjectInfo.h"

namespace Corvel::Audio::DSP {

class IInputInfo : public virtual DataModel::IConstObjectInfo {};

class IOutputInfo : public virtual DataModel::IConstObjectInfo {};

class IBusInfo : public virtual DataModel::IConstObjectInfo {
public:
    // Index of the bus's first channel among the configuration's channels of its direction.
    virtual int GetFirstChannel() const = 0;
    virtual int GetChannelsCount() const = 0;
};

class IIOConfiguration : public virtual DataModel::IConstObjectInfo {
public:
    // The number of channels of a direction is the count of its list.
    virtual const Containers::IVector<IInputInfo>& GetInputs() const = 0;
    virtual Containers::IVector<IInputInfo>& GetInputs() = 0;
    virtual const Containers::IVector<IOutputInfo>& GetOutputs() const = 0;
    virtual Containers::IVector<IOutputInfo>& GetOutputs() = 0;
    // Busses are optional: channels without a declared bus form one implicit bus.
    virtual const Containers::IVector<IBusInfo>& GetInputBusses() const = 0;
    virtual Containers::IVector<IBusInfo>& GetInputBusses() = 0;
    virtual const Containers::IVector<IBusInfo>& GetOutputBusses() const = 0;
    virtual Containers::IVector<IBusInfo>& GetOutputBusses() = 0;
};

// The process descriptor's own IIOConfiguration is its main configuration.
class IProcessInfo : public virtual IIOConfiguration {
public:
    // Empty: the main configuration is the only one; otherwise the alternatives.
    virtual const Containers::IVector<IIOConfiguration>& GetIOConfigurations() const = 0;
    virtual Containers::IVector<IIOConfiguration>& GetIOConfigurations() = 0;
    // -1 designates the main configuration.
    virtual int GetDefaultIOConfigurationIndex() const = 0;
};

class CInputInfo : public DataModel::CObjectInfo, public virtual IInputInfo {
public:
    explicit CInputInfo(const char* name = "In") : CObjectInfo(name) {}
    CInputInfo(const CInputInfo& other) : IConstObjectInfo(), IInputInfo(), CObjectInfo(other) {}
    CInputInfo& operator=(const CInputInfo& other);
};

class COutputInfo : public DataModel::CObjectInfo, public virtual IOutputInfo {
public:
    explicit COutputInfo(const char* name = "Out") : CObjectInfo(name) {}
    COutputInfo(const COutputInfo& other) : IConstObjectInfo(), IOutputInfo(), CObjectInfo(other) {}
    COutputInfo& operator=(const COutputInfo& other);
};

class CBusInfo : public DataModel::CObjectInfo, public virtual IBusInfo {
public:
    explicit CBusInfo(int channelsCount = 0, const char* name = "", int firstChannel = 0);
    CBusInfo(const CBusInfo& other);
    CBusInfo& operator=(const CBusInfo& other);

    using CObjectInfo::CopyFrom;
    // Object descriptor, first channel and channels count.
    virtual void CopyFrom(const IBusInfo* source);

    int GetFirstChannel() const override { return m_firstChannel; }
    int GetChannelsCount() const override { return m_channelsCount; }
    void SetFirstChannel(int firstChannel) { m_firstChannel = firstChannel; }
    void SetChannelsCount(int channelsCount) { m_channelsCount = channelsCount; }

private:
    int m_firstChannel;
    int m_channelsCount;
};

using CInputInfos = CoreUtilities::TDynamicCollection<CInputInfo, IInputInfo>;
using COutputInfos = CoreUtilities::TDynamicCollection<COutputInfo, IOutputInfo>;
using CBusInfos = CoreUtilities::TDynamicCollection<CBusInfo, IBusInfo>;

class CIOConfiguration : public DataModel::CObjectInfo, public virtual IIOConfiguration {
public:
    // One bus "Input" / "Output" per direction that has channels; infos, when given, hold
    // inputsCount / outputsCount channel descriptions to copy.
    explicit CIOConfiguration(int inputsCount = 0, int outputsCount = 0, const char* name = nullptr,
                              const CInputInfo* inputInfos = nullptr, const COutputInfo* outputInfos = nullptr);
    CIOConfiguration(const CIOConfiguration& other);
    explicit CIOConfiguration(const IIOConfiguration* source);
    CIOConfiguration& operator=(const CIOConfiguration& other);

    using CObjectInfo::Assign;
    void Assign(const CIOConfiguration& source);

    const Containers::IVector<IInputInfo>& GetInputs() const override { return m_inputs; }
    Containers::IVector<IInputInfo>& GetInputs() override { return m_inputs; }
    const Containers::IVector<IOutputInfo>& GetOutputs() const override { return m_outputs; }
    Containers::IVector<IOutputInfo>& GetOutputs() override { return m_outputs; }
    const Containers::IVector<IBusInfo>& GetInputBusses() const override { return m_inputBusses; }
    Containers::IVector<IBusInfo>& GetInputBusses() override { return m_inputBusses; }
    const Containers::IVector<IBusInfo>& GetOutputBusses() const override { return m_outputBusses; }
    Containers::IVector<IBusInfo>& GetOutputBusses() override { return m_outputBusses; }

    // The concrete lists, for their owners and readers.
    CInputInfos& GetInputList() { return m_inputs; }
    const CInputInfos& GetInputList() const { return m_inputs; }
    COutputInfos& GetOutputList() { return m_outputs; }
    const COutputInfos& GetOutputList() const { return m_outputs; }
    CBusInfos& GetInputBusList() { return m_inputBusses; }
    const CBusInfos& GetInputBusList() const { return m_inputBusses; }
    CBusInfos& GetOutputBusList() { return m_outputBusses; }
    const CBusInfos& GetOutputBusList() const { return m_outputBusses; }

private:
    CInputInfos m_inputs;
    COutputInfos m_outputs;
    CBusInfos m_inputBusses;
    CBusInfos m_outputBusses;
};

using CIOConfigurations = CoreUtilities::TDynamicCollection<CIOConfiguration, IIOConfiguration>;

class CProcessInfo : public CIOConfiguration, public virtual IProcessInfo {
public:
    // Unnamed, empty main configuration, no list, default -1.
    CProcessInfo();
    // Main configuration "Main" as CIOConfiguration builds it; no list, default -1.
    CProcessInfo(int inputsCount, int outputsCount, const CInputInfo* inputInfos = nullptr,
                 const COutputInfo* outputInfos = nullptr);
    // Copies of the configurations; main "Main" with the largest channel counts and no busses.
    CProcessInfo(int configurationsCount, const CIOConfiguration* configurations, int defaultIndex);
    CProcessInfo(const CProcessInfo& other);
    explicit CProcessInfo(const IProcessInfo* source);
    CProcessInfo& operator=(const CProcessInfo& other);

    const Containers::IVector<IIOConfiguration>& GetIOConfigurations() const override { return m_configurations; }
    Containers::IVector<IIOConfiguration>& GetIOConfigurations() override { return m_configurations; }
    int GetDefaultIOConfigurationIndex() const override { return m_defaultIndex; }
    void SetDefaultIOConfigurationIndex(int index) { m_defaultIndex = index; }

    CIOConfigurations& GetConfigurationList() { return m_configurations; }
    const CIOConfigurations& GetConfigurationList() const { return m_configurations; }

    // Main channel counts: the largest of the list's (0 for an empty list).
    void UpdateChannelsCounts();
    // Main busses per direction: those of the entry with the most busses, then the most channels.
    void UpdateBusses();

private:
    CIOConfigurations m_configurations;
    int m_defaultIndex = -1;
};

// 1 to maxChannels channels, as many outputs as inputs; default -1.
CProcessInfo MakeSymmetricProcessInfo(int maxChannels);

} // namespace Corvel::Audio::DSP
