// Bytes from the fuzzer read as a stored function that a curve value holds: one long-lived
// function, a sum of functions at first, replaced by whatever type the input names (the four
// operations among them), then written and read back again.
// The first byte picks the applicative context (bits 0-1) and incremental reading (bit 2); the
// rest is the XML text, e.g. <f isNull="0" type="{B8280134-...}"><content...><functions .../>.
#include "math/Aggregates.h"
#include "serialization/TypeSerializers.h"

#include "support/StateRoundTrip.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace Corvel;

namespace {

class CFuzzedFunction {
public:
    CFuzzedFunction() : m_function(new Math::CFunctionsSum(0, 1)) {}
    ~CFuzzedFunction() { delete m_function; }
    CFuzzedFunction(const CFuzzedFunction&) = delete;
    CFuzzedFunction& operator=(const CFuzzedFunction&) = delete;

    bool DeSerializeFrom(const Serialization::IReadDataStream& stream)
    {
        Math::IFunction* current = m_function;
        const bool ok = Serialization::TRuntimeDeSerializer<Math::IFunction>(&current).DeSerializeFrom(stream);
        if (current != m_function) {
            delete m_function;
            m_function = current;
        }
        return ok;
    }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const
    {
        return Serialization::CTypeSerializer(m_function).SerializeTo(stream);
    }
    void Evaluate() const
    {
        if (m_function)
            m_function->Evaluate(0.5);
    }

private:
    Math::IFunction* m_function;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CFuzzedFunction function;
    CorvelFuzz::RoundTripState(data, size, "f", function, [] { function.Evaluate(); });
    function.Evaluate();
    return 0;
}
