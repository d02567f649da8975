// Formula text from the fuzzer through every builder; results are bound, evaluated and cloned.
#include "math/FormulaBuilder.h"
#include "math/BinaryFunctions.h"
#include "math/UnaryFunctions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel::Math;

namespace {

// Takes ownership of the iterator and copies every name into a string, so that BindAll can set
// parameters with no iterator still open on the function.
std::vector<std::string> Names(Corvel::Containers::IConstValueIterator<const char*>* iterator)
{
    std::unique_ptr<Corvel::Containers::IConstValueIterator<const char*>> owned(iterator);
    std::vector<std::string> names;
    for (owned->First(); !owned->IsDone(); owned->Next())
        names.emplace_back(owned->GetValue());
    return names;
}

// Gives every parameter name the function reports a fixed value of its kind: 0.25, Sin or Max.
template <class T>
void BindAll(TIParametrizedFunction<T>& f)
{
    for (const std::string& name : Names(f.GetConstantParameterNames()))
        f.SetConstantParameter(name.c_str(), 0.25);
    for (const std::string& name : Names(f.GetFunctionParameterNames()))
        f.SetFunctionParameter(name.c_str(), *TFunction<FunctionsLibrary::Sin>::GetInstance());
    for (const std::string& name : Names(f.GetBinaryFunctionParameterNames()))
        f.SetBinaryFunctionParameter(name.c_str(), TBinaryFunction<FunctionsLibrary::Max>::GetInstance());
}

// Being volatile, it forces each store to happen, so the evaluations that feed it are not
// optimised away.
volatile double g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input has no terminating zero; the string copy adds one. A zero byte inside the input
    // ends the formula early for code that reads it as a C string.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* formula = text.c_str();

    if (std::unique_ptr<IConstant> c(CreateConstantFromFormula(formula)); c) {
        std::unique_ptr<IConstant> clone(c->Clone());
        g_sink = c->Evaluate() + clone->Evaluate();
    }
    if (std::unique_ptr<IFunction> f(CreateFunctionFromFormula(formula, "x")); f)
        g_sink = f->Evaluate(0.5) + f->Evaluate(-2.0);
    if (std::unique_ptr<TIParametrizedFunction<IConstant>> p(CreateParametrizedConstantFromFormula(formula)); p) {
        BindAll(*p);
        g_sink = p->GetFunction()->Evaluate();
    }
    if (std::unique_ptr<TIParametrizedFunction<IFunction>> p(CreateParametrizedFunctionFromFormula(formula, "x")); p) {
        BindAll(*p);
        // Cloned between the two bindings and evaluated after the second, so the clone has to work
        // without the parameter objects that were bound when it was made.
        std::unique_ptr<IFunction> clone(p->GetFunction()->Clone());
        BindAll(*p); // rebinding replaces the clones handed out before
        g_sink = p->GetFunction()->Evaluate(0.5) + clone->Evaluate(1.5);
    }
    if (std::unique_ptr<TIParametrizedFunction<IBinaryFunction>> p(
            CreateParametrizedBinaryFunctionFromFormula(formula, "x", "y"));
        p) {
        // Unlike the two cases above, this one is evaluated before binding too, which covers
        // parameters that are still unset.
        g_sink = p->GetFunction()->Evaluate(1.0, 2.0);
        BindAll(*p);
        g_sink = p->GetFunction()->Evaluate(1.0, 2.0);
    }
    return 0;
}
