#pragma once

// A new plug-in project: a description with a class identifier of its own, a script that declares
// one parameter in and one out, and a skin without pictures. The packager packages it as it stands.

#include <string>

namespace PluginsFilters::Packager {

// Writes description.xml, default.cxx and skins/default.xml into folder (created when missing),
// named after the folder's last component. Refuses a folder that holds any of them already; error
// tells why.
bool WriteNewPluginProject(const std::string& folder, std::string& error);

} // namespace PluginsFilters::Packager
