#pragma once

// Small helpers of the parameter tests: a parameter with a range and a value, and the text a
// converter prints.

#include "datamodel/values/CaptureObjects.h"

#include <string>

namespace ParamTest {

// The maximum first, so that a value above the old maximum is not clamped by it.
inline void SetParamRange(Corvel::DataModel::Objects::CCaptureParam& param, double min, double max, double value)
{
    param.GetWritableInfo().SetMax(max);
    param.GetWritableInfo().SetMin(min);
    param.SetValue(value);
}

inline std::string ToText(const Corvel::DataModel::Objects::IParamValueToText& converter, double value)
{
    char* text = nullptr;
    converter.ValueToText(value, &text);
    std::string result = text ? text : "<null>";
    delete[] text;
    return result;
}

} // namespace ParamTest
