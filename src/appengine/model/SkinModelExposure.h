#pragma once

// Sets of model object identifiers that a skin requires, exposes or keeps persistent. An entry
// may name items by index ("dsp.input[*].value", stored as "dsp.input[].value") and may be a
// pattern with '*' (any run, points included) and '?' (one character).

#include "core/text/CharString.h"
#include "core/text/Hash.h"

#include <boost/unordered_set.hpp>

#include <functional>
#include <set>
#include <string>

namespace Corvel::AppEngine {

class ISkinModelExposure {
public:
    // Adds the identifier and its parents (the texts before each point and each '['); null or
    // empty adds nothing.
    virtual void AddExposedObject(const char* id) = 0;
    // True when id, or id with the text between brackets removed, matches an entry.
    virtual bool IsExposed(const char* id) const = 0;
    // Adds every entry to target; an entry that begins with prefix and a point has that prefix
    // replaced by newPrefix (removed with the point when newPrefix is null).
    virtual void ForEachExposedObject(ISkinModelExposure* target, const char* prefix, const char* newPrefix) const = 0;
    virtual ~ISkinModelExposure() = default;
};

class CSkinModelExposure : public ISkinModelExposure {
public:
    void AddExposedObject(const char* id) override;
    bool IsExposed(const char* id) const override;
    void ForEachExposedObject(ISkinModelExposure* target, const char* prefix, const char* newPrefix) const override;
    void Clear();

private:
    void Insert(const std::string& text);
    bool Matches(const char* text) const;

    // Keyed: a skin chooses the identifiers, and must not choose ones that share a hash.
    boost::unordered_set<std::string, Core::CKeyedStringHash, std::equal_to<std::string>> m_exact;
    std::set<Core::CCharString> m_patterns;
};

} // namespace Corvel::AppEngine
