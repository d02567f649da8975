/*
 * Collects the identifiers of objects and tells whether an identifier from a skin names one of
 * them, which object it belongs to, and what to say when it names none. The identifiers are kept
 * in order, so those with a common beginning lie side by side and are reached with one
 * lower_bound. CCatalogingExposure fills the catalog with the identifiers it is asked about, so
 * the answers depend on what was asked before. Names decides what counts as known, and
 * FirstUnnamed and MissingReason build on it.
 */
#include "appengine/model/SkinObjectsCatalog.h"

#include <algorithm>
#include <map>
#include <vector>

namespace Corvel::AppEngine {

namespace {

constexpr const char kEllipsis[] = "\xE2\x80\xA6";
constexpr std::size_t kLongestKindName = 64;

bool IsPieceBoundary(char c)
{
    return c == '.' || c == '[';
}

std::string_view FirstName(std::string_view id)
{
    // A find that fails gives npos, the largest value, so min picks the boundary that exists, or
    // the whole id when there is none: "gain[2].x" gives "gain".
    return id.substr(0, std::min(id.find('.'), id.find('[')));
}

// The name without the digits it ends with, and their number (-1 without).
std::pair<std::string_view, long> SplitNumber(std::string_view name)
{
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    // A number too long to be an index is part of the name.
    if (digits == name.size() || name.size() - digits > 9)
        return {name, -1};
    long number = 0;
    for (std::size_t i = digits; i < name.size(); ++i)
        number = number * 10 + (name[i] - '0');
    return {name.substr(0, digits), number};
}

// The edits (a letter put in, taken out, changed, or two side by side swapped) from a to b.
std::size_t EditDistance(std::string_view a, std::string_view b)
{
    // d[i][j] is the cost of turning the first i letters of a into the first j letters of b.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap counts as one edit: "gian" to "gain" costs 1, where two changed letters would
            // cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

} // namespace

void CSkinObjectsCatalog::AddObject(std::string_view id)
{
    if (id.empty())
        return;
    m_ids.emplace(id);
    m_firstNames.emplace(FirstName(id));
}

// The prefix must end with its boundary character, as in "host.": MissingReason cuts the last
// character off to get the bare name.
void CSkinObjectsCatalog::SetMissing(std::string prefix, std::string reason)
{
    m_missingPrefix = std::move(prefix);
    m_missingReason = std::move(reason);
}

// Compares first names only: once "dsp.gain" is listed, "dsp.other" is covered too, although Names
// may deny it.
bool CSkinObjectsCatalog::Covers(std::string_view id) const
{
    const std::string_view first = FirstName(id);
    if (m_firstNames.count(first) != 0)
        return true;
    return !m_missingPrefix.empty() && FirstName(m_missingPrefix) == first;
}

// True for a listed object, for a name above one and for a part of one. With "dsp.gain" listed,
// that means "dsp.gain", "dsp" and "dsp.gain.max".
bool CSkinObjectsCatalog::Names(std::string_view id) const
{
    if (id.empty())
        return false;
    if (m_ids.count(id) != 0)
        return true;
    // A name above a listed object.
    for (const char boundary : {'.', '['}) {
        // The boundary is part of the search text, so "dsp.in" does not pass as a name above
        // "dsp.input". If entries begin with this text, lower_bound lands on the first of them.
        const std::string above = std::string(id) + boundary;
        const auto next = m_ids.lower_bound(above);
        if (next != m_ids.end() && StartsWith(*next, above))
            return true;
    }
    // A part of a listed object.
    for (std::size_t at = 0; at < id.size(); ++at)
        if (IsPieceBoundary(id[at]) && m_ids.count(id.substr(0, at)) != 0)
            return true;
    return false;
}

// Tries the shortest beginning first, so the result shows where the identifier goes wrong: with
// only "dsp.gain" listed, "dsp.gian.max" gives "dsp.gian". Empty when the whole id is named.
std::string CSkinObjectsCatalog::FirstUnnamed(std::string_view id) const
{
    for (std::size_t at = 0; at < id.size(); ++at)
        if (IsPieceBoundary(id[at]) && !Names(id.substr(0, at)))
            return std::string(id.substr(0, at));
    return Names(id) ? std::string() : std::string(id);
}

// The shortest listed beginning wins; without one, id comes back whole, listed or not.
std::string CSkinObjectsCatalog::ObjectOf(std::string_view id) const
{
    for (std::size_t at = 0; at < id.size(); ++at)
        if (IsPieceBoundary(id[at]) && m_ids.count(id.substr(0, at)) != 0)
            return std::string(id.substr(0, at));
    return std::string(id);
}

// Null when the reason does not apply. Otherwise it points at the member, so its text changes with
// the next SetMissing and it must not outlive the catalog.
const std::string* CSkinObjectsCatalog::MissingReason(std::string_view id) const
{
    if (m_missingPrefix.empty())
        return nullptr;
    // The name the missing objects are under stands for them all.
    if (id == std::string_view(m_missingPrefix).substr(0, m_missingPrefix.size() - 1))
        return &m_missingReason;
    // An object that is listed in spite of the prefix is not missing.
    return StartsWith(id, m_missingPrefix) && !Names(id) ? &m_missingReason : nullptr;
}

std::string CSkinObjectsCatalog::NoObjectText(std::string_view id) const
{
    const std::string kin = SameKind(id);
    std::string text = "'" + std::string(id) + "' names no object";
    return kin.empty() ? text + " of " + m_owner : text + ": " + m_owner + " has " + kin;
}

// Suggests the names beside id whose part before the number is nearest to its own. With
// "dsp.gain1" to "dsp.gain4" listed, "dsp.gian2" has the stem "gian", one edit from "gain", and
// gives "dsp.gain1…dsp.gain4". Empty when id has no point, has an index, or resembles nothing.
std::string CSkinObjectsCatalog::SameKind(std::string_view id) const
{
    const std::size_t point = id.rfind('.');
    if (point == std::string_view::npos || id.find('[') != std::string_view::npos)
        return {};
    const std::string parent(id.substr(0, point + 1));
    const std::string_view stem = SplitNumber(id.substr(point + 1)).first;
    // Longer than any name an application gives: a skin's text, not a misspelling.
    if (stem.size() > kLongestKindName)
        return {};
    // The numbers of each name beside id (-1: the name alone).
    std::map<std::string_view, std::vector<long>> kinds;
    for (auto it = m_ids.lower_bound(parent); it != m_ids.end() && StartsWith(*it, parent); ++it) {
        // The keys of kinds are views into the strings of m_ids, which must not change while the
        // map is in use.
        const std::string_view name = std::string_view(*it).substr(parent.size());
        // Deeper entries, such as "dsp.gain.max" under "dsp.", are not direct neighbours.
        if (name.empty() || name.find_first_of(".[") != std::string_view::npos)
            continue;
        const auto [kind, number] = SplitNumber(name);
        kinds[kind].push_back(number);
    }
    const std::size_t allowed = stem.size() <= 3 ? 1 : 2;
    // One above the limit, so the strict comparison below accepts a distance up to allowed; on a
    // tie the first kind in order stays.
    std::size_t best = allowed + 1;
    const std::pair<const std::string_view, std::vector<long>>* nearest = nullptr;
    for (const auto& kind : kinds) {
        const std::size_t distance = EditDistance(stem, kind.first);
        if (distance < best) {
            best = distance;
            nearest = &kind;
        }
    }
    if (!nearest)
        return {};
    std::vector<long> numbers = nearest->second;
    std::sort(numbers.begin(), numbers.end());
    const std::string name = parent + std::string(nearest->first);
    // Runs of numbers one after another: "a0…a3, a7, a9".
    std::string list;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t end = i + 1;
        while (end < numbers.size() && numbers[end] == numbers[end - 1] + 1)
            ++end;
        const auto item = [&](long number) { return number < 0 ? name : name + std::to_string(number); };
        list += (list.empty() ? "" : ", ") + item(numbers[i]);
        // Two numbers in a row are written out, "a1, a2"; the ellipsis needs at least three.
        if (end - i == 2)
            list += ", " + item(numbers[end - 1]);
        else if (end - i > 2)
            list += kEllipsis + item(numbers[end - 1]);
        i = end;
    }
    return list;
}

bool CCatalogingExposure::IsExposed(const char* id) const
{
    // Recorded before the answer is known, so identifiers that are not exposed get into the
    // catalog as well. A null id is passed on unrecorded.
    if (id)
        m_catalog.AddObject(id);
    return m_exposure.IsExposed(id);
}

} // namespace Corvel::AppEngine
