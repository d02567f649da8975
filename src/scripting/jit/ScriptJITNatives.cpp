#include "scripting/jit/ScriptJITNatives.h"

#include <angelscript/scriptarray.h>

#include <cmath>
#include <cstring>

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

namespace {

void* ArrayElementOrNull(void* array, asUINT index)
{
    auto* a = static_cast<CScriptArray*>(array);
    if (index >= a->GetSize())
        return nullptr;
    return a->At(index);
}

asUINT ArrayLength(void* array)
{
    return static_cast<CScriptArray*>(array)->GetSize();
}

using Unary = double (*)(double);
using Binary = double (*)(double, double);

// The same functions the engine registers under these declarations (RegisterScriptMathDouble);
// the differential tests hold the two lists together.
struct SMathEntry {
    const char* declaration;
    Unary unary;
    Binary binary;
};

const SMathEntry kMath[] = {
    {"double cos(double)", static_cast<Unary>(std::cos), nullptr},
    {"double sin(double)", static_cast<Unary>(std::sin), nullptr},
    {"double tan(double)", static_cast<Unary>(std::tan), nullptr},
    {"double acos(double)", static_cast<Unary>(std::acos), nullptr},
    {"double asin(double)", static_cast<Unary>(std::asin), nullptr},
    {"double atan(double)", static_cast<Unary>(std::atan), nullptr},
    {"double cosh(double)", static_cast<Unary>(std::cosh), nullptr},
    {"double sinh(double)", static_cast<Unary>(std::sinh), nullptr},
    {"double tanh(double)", static_cast<Unary>(std::tanh), nullptr},
    {"double log(double)", static_cast<Unary>(std::log), nullptr},
    {"double log10(double)", static_cast<Unary>(std::log10), nullptr},
    {"double sqrt(double)", static_cast<Unary>(std::sqrt), nullptr},
    {"double ceil(double)", static_cast<Unary>(std::ceil), nullptr},
    {"double abs(double)", static_cast<Unary>(std::fabs), nullptr},
    {"double floor(double)", static_cast<Unary>(std::floor), nullptr},
    {"double atan2(double, double)", nullptr, static_cast<Binary>(std::atan2)},
    {"double pow(double, double)", nullptr, static_cast<Binary>(std::pow)},
};

bool IsScriptArray(asITypeInfo* type)
{
    return type && type->GetName() && std::strcmp(type->GetName(), "array") == 0 && !type->GetNamespace()[0] &&
           (type->GetFlags() & asOBJ_TEMPLATE);
}

} // namespace

SNativeCall FindNativeCall(asIScriptEngine* engine, int functionId)
{
    asIScriptFunction* function = engine ? engine->GetFunctionById(functionId) : nullptr;
    if (!function || function->GetFuncType() != asFUNC_SYSTEM)
        return {};
    const char* name = function->GetName();
    if (IsScriptArray(function->GetObjectType())) {
        if (std::strcmp(name, "opIndex") == 0 && function->GetParamCount() == 1)
            return {ENativeKind::ArrayElement, reinterpret_cast<void*>(&ArrayElementOrNull)};
        if (std::strcmp(name, "length") == 0 && function->GetParamCount() == 0)
            return {ENativeKind::ArrayLength, reinterpret_cast<void*>(&ArrayLength)};
        return {};
    }
    if (function->GetObjectType() || function->GetNamespace()[0])
        return {};
    const char* declaration = function->GetDeclaration(false, false, false);
    for (const SMathEntry& entry : kMath) {
        if (std::strcmp(declaration, entry.declaration) != 0)
            continue;
        if (entry.unary)
            return {ENativeKind::UnaryMath, reinterpret_cast<void*>(entry.unary)};
        return {ENativeKind::BinaryMath, reinterpret_cast<void*>(entry.binary)};
    }
    return {};
}

} // namespace Corvel::AngelScriptEngine
