#pragma once

// Stored IO maps and routing tables as the XML text of the framework's data format, so that
// tests read what is written, entry by entry.

#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

namespace RoutingTesting {

inline std::string WriteRoutingXml(const Corvel::Serialization::ISerialize& object)
{
    Corvel::Serialization::CXmlDataObject document("Routing");
    object.SerializeTo(document);
    char* text = nullptr;
    EXPECT_TRUE(document.PrintToString(text));
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

inline bool ReadRoutingXml(const std::string& xml, Corvel::Serialization::IDeSerialize& object, bool incremental = false)
{
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    Corvel::Serialization::CXmlBaseDataObject stream(document.RootElement(), Corvel::Serialization::kXmlAttributeMode,
                                                     nullptr, incremental);
    return object.DeSerializeFrom(stream);
}

} // namespace RoutingTesting
