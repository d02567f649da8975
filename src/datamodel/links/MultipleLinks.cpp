/*
 * Folds the values of several sources into one result and writes it to the targets, for
 * parameters, curves and strings. Each Update recomputes from all sources; the changed source,
 * where it is used, only decides whether to write and which target to leave out. Setters store
 * their value and call ReApply, which runs Update only on an enabled link that does not wait for
 * modifications. SetFunction of the parameter link is the exception and calls Update itself.
 */
#include "datamodel/links/MultipleLinks.h"

#include "math/ResponseCurves.h"
#include "math/UnaryFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Corvel::DataModel::Objects {

namespace {

// Tests neighbouring pairs only and stops at the first failure: 1, 3, 2 fails "<" at the pair 3, 2
// and gives 0. With no value or a single one there is no pair to fail, so the result is 1.
template <class Relation>
double AllInOrder(const double* values, int count, Relation relation)
{
    for (int i = 0; i + 1 < count; ++i)
        if (!relation(values[i], values[i + 1]))
            return 0.0;
    return 1.0;
}

} // namespace

double MuxMax(const double* values, int count)
{
    // The standard algorithm returns the end pointer for an empty range, which must not be read,
    // hence the count test.
    return count > 0 ? *std::max_element(values, values + count) : 0.0;
}

double MuxMin(const double* values, int count)
{
    return count > 0 ? *std::min_element(values, values + count) : 0.0;
}

double MuxMean(const double* values, int count)
{
    if (count <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += values[i];
    return sum / count;
}

// The negation applies to the combined result, not to the inputs: 2 and 5 give -5 here.
double MuxNegMax(const double* values, int count) { return -MuxMax(values, count); }
double MuxNegMin(const double* values, int count) { return -MuxMin(values, count); }
double MuxNegMean(const double* values, int count) { return -MuxMean(values, count); }

double MuxLess(const double* values, int count)
{
    return AllInOrder(values, count, [](double a, double b) { return a < b; });
}

double MuxLessEqual(const double* values, int count)
{
    return AllInOrder(values, count, [](double a, double b) { return a <= b; });
}

double MuxGreater(const double* values, int count)
{
    return AllInOrder(values, count, [](double a, double b) { return a > b; });
}

double MuxGreaterEqual(const double* values, int count)
{
    return AllInOrder(values, count, [](double a, double b) { return a >= b; });
}

double MuxEqual(const double* values, int count)
{
    // A NaN counts as equal to its neighbours, so 1, NaN, 2 gives 1 although 1 and 2 differ.
    return AllInOrder(values, count, [](double a, double b) { return a == b || std::isnan(a) || std::isnan(b); });
}

MuxFunction GetMuxFunction(const char* word)
{
    static const struct {
        const char* word;
        MuxFunction function;
    } table[] = {
        {"max", MuxMax}, {"min", MuxMin}, {"mean", MuxMean}, {"-max", MuxNegMax}, {"-min", MuxNegMin},
        {"-mean", MuxNegMean}, {"<", MuxLess}, {"<=", MuxLessEqual}, {">", MuxGreater}, {">=", MuxGreaterEqual},
        {"=", MuxEqual},
    };
    // Words are compared exactly, case included, so "Max" falls through to the mean.
    if (word)
        for (const auto& entry : table)
            if (std::strcmp(entry.word, word) == 0)
                return entry.function;
    return MuxMean;
}

// ---- CMultipleCaptureParamLink ----

CMultipleCaptureParamLink::CMultipleCaptureParamLink() : m_function(Math::GetIdentityFunction(), 0), m_mux(MuxMax) {}

CMultipleCaptureParamLink::~CMultipleCaptureParamLink() = default;

void CMultipleCaptureParamLink::SetMuxFunction(MuxFunction function)
{
    // A null function is accepted and stops Update from writing; ComputeValue calls the pointer
    // unchecked and needs one that is set.
    m_mux = function;
    ReApply();
}

void CMultipleCaptureParamLink::SetFunction(const Math::IFunction* function, bool owned)
{
    if (!function) {
        function = Math::GetIdentityFunction();
        owned = false;
    }
    m_function.Set(function, owned ? 1 : 0);
    if (!IsTriggerOnModificationOnly())
        Update(nullptr);
}

void CMultipleCaptureParamLink::SetResponseCurve(int responseCurve)
{
    Math::IFunction* function = nullptr;
    Math::IFunction* inverse = nullptr;
    GetResponseCurveFunctions(responseCurve, function, inverse);
    // The function is held without ownership. Unlike SetFunction, this leaves the targets of a
    // disabled link alone until it is enabled.
    m_function.Set(function, 0);
    ReApply();
}

void CMultipleCaptureParamLink::SetNormalized(bool normalized)
{
    if (normalized == m_normalized)
        return;
    m_normalized = normalized;
    ReApply();
}

void CMultipleCaptureParamLink::SetReverse(bool reverse)
{
    if (reverse == m_reverse)
        return;
    m_reverse = reverse;
    ReApply();
    // Listeners are told last, when the targets already follow the new direction.
    m_reverseChanged.Notify();
}

double CMultipleCaptureParamLink::Normalize(const IConstCaptureParam& object) const
{
    const double value = object.GetValue();
    const double min = object.GetInfo().GetMin();
    const double max = object.GetInfo().GetMax();
    // In a range of 20 to 60, 30 gives 0.25. Values outside the range give results outside 0 to 1,
    // and a range of zero width gives the bare offset.
    return max == min ? value - min : (value - min) / (max - min);
}

bool CMultipleCaptureParamLink::CheckTrigger(const IConstCaptureParam* object) const
{
    if (!object)
        return true;
    // The window is compared in the same units as the sources are combined in. When normalised, a
    // minimum of 0.5 rejects a source at 80 in a range of 0 to 200, because its position is 0.4.
    // Both bounds are inclusive.
    const double value = m_normalized ? Normalize(*object) : object->GetValue();
    if (m_triggerMinSet && value < m_triggerMin)
        return false;
    if (m_triggerMaxSet && value > m_triggerMax)
        return false;
    return true;
}

double CMultipleCaptureParamLink::ComputeValue()
{
    m_values.clear();
    for (const CItem& item : GetSources())
        m_values.push_back(m_normalized ? Normalize(*item.source) : item.source->GetValue());
    double y = m_function->Evaluate(m_mux(m_values.data(), static_cast<int>(m_values.size())));
    // Clamping comes after the function, which may leave 0 to 1, and before the reversal, so a
    // normalised result stays within the target's range. Inputs 0.25 and 0.75 with MuxMax and the
    // identity give 0.75, or 0.25 reversed.
    if (m_normalized)
        y = std::max(std::min(y, 1.0), 0.0);
    if (m_reverse)
        y = 1 - y;
    return y;
}

void CMultipleCaptureParamLink::Update(IConstCaptureParam* changed)
{
    if (!CheckTrigger(changed))
        return;
    if (GetSources().empty() || !m_mux)
        return;
    // Computed once before any write, because a target may also be a source and writing it would
    // alter the inputs for the targets after it.
    const double value = ComputeValue();
    const bool windowed = m_triggerMinSet || m_triggerMaxSet;
    for (ICaptureParam* target : GetTargets()) {
        // After a source change, the target that is this source is left out so that it is not
        // overwritten. Without a changed source, a window limits writing to the targets that lie
        // outside it.
        if (changed ? IsSameObject(target, changed) : (windowed && CheckTrigger(target)))
            continue;
        if (m_normalized) {
            // The shared position is spread over each target's own range: 0.25 becomes 15 in 10 to
            // 30.
            const IConstParamInfo& info = target->GetInfo();
            target->SetValue(info.GetMin() + (info.GetMax() - info.GetMin()) * value);
        } else {
            target->SetValue(value);
        }
    }
}

// ---- CMultipleCaptureCurveLink ----

CMultipleCaptureCurveLink::CMultipleCaptureCurveLink() : m_operation(new Math::CFunctionsSum(0, 1)) {}

// The base's destructor still ends forwarded captures; it never writes the targets, so the
// operation may go first.
CMultipleCaptureCurveLink::~CMultipleCaptureCurveLink()
{
    delete m_operation;
    m_operation = nullptr;
}

void CMultipleCaptureCurveLink::SetOperation(const Math::CFunctionsAggregate& operation)
{
    // The clone is made before the old operation is deleted, so passing the link's own
    // GetOperation() works.
    Math::CFunctionsAggregate* copy = operation.CloneAggregate();
    copy->SetCount(0);
    delete m_operation;
    m_operation = copy;
    ReApply();
}

void CMultipleCaptureCurveLink::Update(IConstCaptureCurve* changed)
{
    const int count = GetSourcesCount();
    m_operation->SetCount(count);
    int index = 0;
    // Operands take the order of the sources, which matters for difference and division. Clones
    // keep them independent of a source that is written as a target in the loop below.
    for (const CItem& item : GetSources())
        m_operation->SetFunction(index++, item.source->GetValue().Clone());
    for (ICaptureCurve* target : GetTargets())
        if (!IsSameObject(target, changed))
            target->SetValue(*m_operation);
    // The operands live only during this call, so a reference to the operation shows none of them
    // afterwards.
    m_operation->SetCount(0);
}

// The caller owns the result. SetOperation takes a reference and clones it, so the caller must
// check for null first and still delete its own object.
Math::CFunctionsAggregate* NewCurveOperation(const char* word)
{
    if (!word)
        return nullptr;
    if (std::strcmp(word, "+") == 0)
        return new Math::CFunctionsSum(0, 1);
    if (std::strcmp(word, "-") == 0)
        return new Math::CFunctionsDifference(0, 1);
    if (std::strcmp(word, "*") == 0)
        return new Math::CFunctionsProduct(0, 1);
    if (std::strcmp(word, "/") == 0)
        return new Math::CFunctionsDivision(0, 1);
    return nullptr;
}

// ---- CMultipleCaptureStringLink ----

void CMultipleCaptureStringLink::SetSeparator(const char* separator)
{
    // An unchanged separator returns early and spares the targets a write.
    if (m_separator == separator)
        return;
    m_separator = separator;
    ReApply();
}

void CMultipleCaptureStringLink::Update(IConstCaptureString*)
{
    Core::CCharString joined;
    bool first = true;
    for (const CItem& item : GetSources()) {
        // A flag, not the length of the joined text, decides on the separator, so empty texts keep
        // their place: "", "b" with "," gives ",b". No source gives an empty text, which is still
        // written.
        if (!first)
            joined.Append(m_separator);
        joined.Append(item.source->GetValue());
        first = false;
    }
    for (ICaptureString* target : GetTargets())
        target->SetValue(joined.GetString());
}

} // namespace Corvel::DataModel::Objects
