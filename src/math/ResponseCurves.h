#pragma once

// Parameter types and response curves as skins name them, and the pair of shared library
// functions (curve, inverse) of each response curve.

namespace Corvel::Containers {
class IConstNamedAttributes;
}

namespace Corvel::Math {
class IFunction;
}

namespace Corvel::DataModel {

// Parameter type codes produced by ReadParamTypeAttribute.
inline constexpr int kParamTypeBoolean = 0;
inline constexpr int kParamTypeInteger = 1;

// Response curve codes; a curve and its mirror add up to 12.
inline constexpr int kResponseCurveLog3 = 0;
inline constexpr int kResponseCurveLog2 = 1;
inline constexpr int kResponseCurveLog1 = 2;
inline constexpr int kResponseCurveSquareRoot = 4;
inline constexpr int kResponseCurveLog = 5;
inline constexpr int kResponseCurveLinear = 6;
inline constexpr int kResponseCurveExp = 7;
inline constexpr int kResponseCurveSquare = 8;
inline constexpr int kResponseCurveExp1 = 10;
inline constexpr int kResponseCurveExp2 = 11;
inline constexpr int kResponseCurveExp3 = 12;

// "boolean" 0, "integer" and "enumeration" 1; a missing attribute or any other word: defaultType.
int ReadParamTypeAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, int defaultType);

// "log3" 0 ... "exp3" 12 (exact, case-sensitive); a missing attribute or any other word: linear (6).
int ReadResponseCurveAttribute(const Containers::IConstNamedAttributes& attributes, const char* name);

// The shared instances of the curve of type and of its inverse; unknown types give the identity
// pair. Borrowed: callers never delete them and may keep them.
void GetResponseCurveFunctions(int type, Math::IFunction*& function, Math::IFunction*& inverse);

} // namespace Corvel::DataModel
