#pragma once

// Elements of many attributes in time linear in their attributes. tinyxml2 looks for an
// attribute's name among all the element's earlier attributes each time it adds one, in its
// parser, in SetAttribute and in its clones, so that an element of N attributes costs N² / 2
// comparisons: seconds for a stored state of some ten thousand values.

#include <tinyxml2.h>

#include <cstddef>

namespace Corvel::Serialization {

// Appends an attribute after last (the element's last attribute, null when it has none) without
// a search: the caller knows that the element has no attribute of that name.
tinyxml2::XMLAttribute* AppendXmlAttribute(tinyxml2::XMLElement& element, tinyxml2::XMLAttribute* last,
                                           const char* name, const char* value);

// Gives target, which has no attributes, those of source in their order.
void CopyXmlAttributes(const tinyxml2::XMLElement& source, tinyxml2::XMLElement& target);

// A copy of node and all it holds, for document, as node.DeepClone(&document) makes it; not yet
// inserted anywhere.
tinyxml2::XMLNode* CloneXmlNode(const tinyxml2::XMLNode& node, tinyxml2::XMLDocument& document);

// Parses text into document, as document.Parse does, but adds the attributes of elements that
// have many with one look-up each in a table of their names (a name given twice is still an
// error).
tinyxml2::XMLError ParseXmlDocument(tinyxml2::XMLDocument& document, const char* text, std::size_t size);

} // namespace Corvel::Serialization
