#pragma once

// Fuzz input read as saved state, the way a host chunk or a preset hands it over, then written back
// and read once more: what a target writes must read back without harm too. The first byte picks
// the applicative context (bits 0-1) and incremental reading (bit 2); the rest is the XML text.

#include "core/containers/NamedAttributes.h"
#include "serialization/XmlDataObject.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace CorvelFuzz {

// target has DeSerializeFrom and SerializeTo; afterFirstRead runs between the two reads.
template <class Target, class AfterFirstRead>
void RoundTripState(const std::uint8_t* data, std::size_t size, const char* rootName, Target& target,
                    AfterFirstRead afterFirstRead)
{
    using namespace Corvel;
    if (size < 1)
        return;
    static const char* const kContexts[] = {nullptr, "Preset", "Init", "Undo"};
    const char* context = kContexts[data[0] & 3];
    const bool incremental = (data[0] & 4) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    Containers::CNamedAttributes attributes;
    if (context)
        attributes.SetAttribute("ApplicativeContext", context);
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS || !document.FirstChildElement())
        return;
    const Serialization::CXmlBaseDataObject stream(document.FirstChildElement(), Serialization::kXmlAttributeMode,
                                                   &attributes, incremental);
    target.DeSerializeFrom(stream);
    afterFirstRead();

    Serialization::CXmlDataObject written(rootName);
    written.SetContext(&attributes);
    target.SerializeTo(written);
    char* printed = nullptr;
    if (written.PrintToString(printed)) {
        Serialization::CXmlDataObject reread(rootName);
        if (reread.Parse(printed)) {
            reread.SetContext(&attributes);
            target.DeSerializeFrom(reread);
        }
        delete[] printed;
    }
}

} // namespace CorvelFuzz
