/*
 * Answers queries on process descriptors without changing them or keeping state between calls. The
 * bus helpers take one bus list and the channel count of its direction, so inputs and outputs
 * follow the same rules. Lookups by index or by default end in GetIOConfiguration, which holds the
 * fallback to the descriptor's own configuration. FindIOConfiguration scores the list entries
 * against a request, using bus counts that include the implicit bus.
 */
#include "audio/dsp/ProcessInfoUtils.h"

#include <cstdlib>

namespace Corvel::Audio::DSP::ProcessInfoUtils {

namespace {

const IIOConfiguration& Main(const IProcessInfo& info)
{
    return info;
}

int Inputs(const IIOConfiguration& c)
{
    return c.GetInputs().GetCount();
}

int Outputs(const IIOConfiguration& c)
{
    return c.GetOutputs().GetCount();
}

int BusCount(const Containers::IVector<IBusInfo>& busses, int channels)
{
    const int declared = busses.GetCount();
    if (declared > 0)
        return declared;
    return channels >= 1 ? 1 : 0;
}

const IBusInfo* Bus(const Containers::IVector<IBusInfo>& busses, int i)
{
    return i >= 0 && i < busses.GetCount() ? busses.GetItem(i) : nullptr;
}

int BusChannels(const Containers::IVector<IBusInfo>& busses, int channels, int i)
{
    if (i >= 0 && i < busses.GetCount())
        return busses.GetItem(i)->GetChannelsCount();
    // Bus 0 gets here only when no bus is declared, since otherwise 0 is inside the list. With 6
    // channels, bus 0 then answers 6 and bus 1 answers 0.
    return i == 0 ? channels : 0;
}

long long Abs(long long v)
{
    return v < 0 ? -v : v;
}

} // namespace

int GetIOConfigurationsCount(const IProcessInfo& info)
{
    const int count = info.GetIOConfigurations().GetCount();
    return count > 0 ? count : 1;
}

const IIOConfiguration& GetIOConfiguration(const IProcessInfo& info, int k)
{
    const auto& list = info.GetIOConfigurations();
    if (k >= 0 && k < list.GetCount())
        return *list.GetItem(k);
    // An empty list comes here with k = 0, and a stored index of -1 does too, so callers need no
    // test of their own.
    return Main(info);
}

int ToIOConfigurationIndex(const IProcessInfo& info, int k)
{
    // With a list of two, 0 stays 0; values other than the 0 of an empty list pass through
    // unchecked.
    return info.GetIOConfigurations().GetCount() == 0 && k == 0 ? -1 : k;
}

const IIOConfiguration& GetIOConfigurationFromIndex(const IProcessInfo& info, int index)
{
    return GetIOConfiguration(info, index);
}

const IIOConfiguration& GetDefaultIOConfiguration(const IProcessInfo& info)
{
    return GetIOConfiguration(info, info.GetDefaultIOConfigurationIndex());
}

int GetMaxInputBussesCount(const IProcessInfo& info)
{
    int result = Main(info).GetInputBusses().GetCount();
    const auto& list = info.GetIOConfigurations();
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.GetItem(i)->GetInputBusses().GetCount() > result)
            result = list.GetItem(i)->GetInputBusses().GetCount();
    }
    return result;
}

int GetMaxOutputBussesCount(const IProcessInfo& info)
{
    int result = Main(info).GetOutputBusses().GetCount();
    const auto& list = info.GetIOConfigurations();
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.GetItem(i)->GetOutputBusses().GetCount() > result)
            result = list.GetItem(i)->GetOutputBusses().GetCount();
    }
    return result;
}

int FindIOConfiguration(const IProcessInfo& info, int inputsCount, int outputsCount, int inputBussesCount,
                        int outputBussesCount)
{
    const IIOConfiguration& main = Main(info);
    const int mainIn = Inputs(main);
    const int mainOut = Outputs(main);
    // A request above the main configuration's channels is cut down to them: asking for 8 inputs
    // when main has 2 searches for 2.
    const long long nIn = inputsCount < 0 ? mainIn : (inputsCount < mainIn ? inputsCount : mainIn);
    const long long nOut = outputsCount < 0 ? mainOut : (outputsCount < mainOut ? outputsCount : mainOut);

    // The sums over the main configuration only serve as the first score to beat.
    int best = -1;
    // With main at 2 in, 2 out and a request for the same, the starting score is 4 + 4 = 8. An
    // entry with more than 8 surplus channels is therefore never chosen, and the result can stay
    // -1.
    long long bestIn = mainIn + nIn;
    long long bestOut = mainOut + nOut;
    long long bestBin = static_cast<long long>(GetInputBusCount(main)) + inputBussesCount;
    long long bestBout = static_cast<long long>(GetOutputBusCount(main)) + outputBussesCount;

    const auto& list = info.GetIOConfigurations();
    for (int i = 0; i < list.GetCount(); ++i) {
        const IIOConfiguration& c = *list.GetItem(i);
        const long long dIn = Inputs(c) - nIn;
        const long long dOut = Outputs(c) - nOut;
        // A requested bus count of 0 makes the difference 0, so it neither blocks an exact match
        // nor weighs in a tie. The subtraction is done in 64 bits because the request may be any
        // int.
        const long long dBin = inputBussesCount != 0 ? GetInputBusCount(c) - static_cast<long long>(inputBussesCount) : 0;
        const long long dBout =
            outputBussesCount != 0 ? GetOutputBusCount(c) - static_cast<long long>(outputBussesCount) : 0;
        if (dIn == 0 && dOut == 0 && dBin == 0 && dBout == 0)
            return i;
        // Surplus channels are tolerated, missing ones are not.
        if (dIn < 0 || dOut < 0)
            continue;
        // For a request of 2 in, 2 out, an entry with 4 and 4 scores 4 and one with 2 and 4 scores
        // 2, so the second wins whatever their busses.
        const long long score = Abs(dIn) + Abs(dOut);
        const long long bestScore = Abs(bestIn) + Abs(bestOut);
        if (score > bestScore)
            continue;
        if (score == bestScore) {
            // At equal channel scores, an entry short of busses cannot displace one that has
            // enough.
            if ((dBin < 0 && bestBin >= 0) || (dBout < 0 && bestBout >= 0))
                continue;
            // Strictly smaller, so of two equally good entries the earlier one stays.
            if (!(Abs(dBin) + Abs(dBout) < Abs(bestBin) + Abs(bestBout)))
                continue;
        }
        best = i;
        bestIn = dIn;
        bestOut = dOut;
        bestBin = dBin;
        bestBout = dBout;
    }
    return best;
}

int GetInputBusCount(const IIOConfiguration& config)
{
    return BusCount(config.GetInputBusses(), Inputs(config));
}

const IBusInfo* GetInputBus(const IIOConfiguration& config, int i)
{
    return Bus(config.GetInputBusses(), i);
}

int GetInputBusChannelsCount(const IIOConfiguration& config, int i)
{
    return BusChannels(config.GetInputBusses(), Inputs(config), i);
}

int GetOutputBusCount(const IIOConfiguration& config)
{
    return BusCount(config.GetOutputBusses(), Outputs(config));
}

const IBusInfo* GetOutputBus(const IIOConfiguration& config, int i)
{
    return Bus(config.GetOutputBusses(), i);
}

int GetOutputBusChannelsCount(const IIOConfiguration& config, int i)
{
    return BusChannels(config.GetOutputBusses(), Outputs(config), i);
}

} // namespace Corvel::Audio::DSP::ProcessInfoUtils
