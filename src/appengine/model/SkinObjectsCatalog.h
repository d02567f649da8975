#pragma once

// What the application behind a skin (a plug-in) could give it beyond what it made for this skin:
// the identifiers of the objects it makes when a skin names them, and the ones missing for a
// reason the author must learn first (a DSP whose script failed to load). A skin's messages name
// with it a misspelt identifier and the objects there are of its kind, or the real cause.

#include "appengine/model/SkinModelExposure.h"

#include <set>
#include <string>
#include <string_view>

namespace Corvel::AppEngine {

class CSkinObjectsCatalog {
public:
    // owner names the application in the messages ("the plug-in").
    explicit CSkinObjectsCatalog(std::string owner) : m_owner(std::move(owner)) {}

    void AddObject(std::string_view id);
    // The objects under prefix ("dsp.") that the catalog does not list are missing: reason says
    // why, as a line of its own ("the DSP script failed to load: ...").
    void SetMissing(std::string prefix, std::string reason);

    // Whether id lies under a first name the catalog speaks for ("dsp" of "dsp.ouptut0").
    bool Covers(std::string_view id) const;
    // Whether id names a listed object, a name above one ("dsp") or a part of one
    // ("dsp.output0.value_changed").
    bool Names(std::string_view id) const;
    // The first part of id that names nothing ("dsp.ouptut0" of "dsp.ouptut0.x"); empty when id
    // names something.
    std::string FirstUnnamed(std::string_view id) const;
    // The first part of id that is a listed object ("dsp.output0" of "dsp.output0.paused"); id
    // itself when none is.
    std::string ObjectOf(std::string_view id) const;
    // Why id is missing, when it lies under the missing prefix and names nothing; null otherwise.
    const std::string* MissingReason(std::string_view id) const;
    // The line that tells that id names nothing, with the listed objects of the kind its name
    // seems to be of: "'dsp.ouptut0' names no object: the plug-in has dsp.output0…dsp.output3".
    std::string NoObjectText(std::string_view id) const;

private:
    // The listed objects beside id whose name, without its number, is nearest to id's: a few
    // letters away at most. "dsp.output0…dsp.output3"; empty when none is near.
    std::string SameKind(std::string_view id) const;

    std::string m_owner;
    // Sorted: the objects under a name follow it.
    std::set<std::string, std::less<>> m_ids;
    std::set<std::string, std::less<>> m_firstNames;
    std::string m_missingPrefix;
    std::string m_missingReason;
};

// Answers as the exposure it wraps, and lists in a catalog every identifier it is asked about:
// whoever makes objects for a skin asks for each it could make.
class CCatalogingExposure : public ISkinModelExposure {
public:
    CCatalogingExposure(ISkinModelExposure& exposure, CSkinObjectsCatalog& catalog) : m_exposure(exposure), m_catalog(catalog) {}
    void AddExposedObject(const char* id) override { m_exposure.AddExposedObject(id); }
    bool IsExposed(const char* id) const override;
    void ForEachExposedObject(ISkinModelExposure* target, const char* prefix, const char* newPrefix) const override
    {
        m_exposure.ForEachExposedObject(target, prefix, newPrefix);
    }

private:
    ISkinModelExposure& m_exposure;
    CSkinObjectsCatalog& m_catalog;
};

} // namespace Corvel::AppEngine
