#pragma once

// Where hosted plug-ins live on Linux, and the one rule every format follows before it loads a
// module that a stored reference (a state chunk, a preset, the clipboard) names: loading a module
// runs its code, so such a path is followed only inside the plug-in folders of either format or
// the root folders its value was given, never elsewhere. A module the user picks in a dialog is
// the user's choice and needs no such check.

#include "core/files/RootPaths.h"
#include "core/text/CharString.h"

#include <string>
#include <vector>

namespace Corvel::Audio::PluginHost {

enum class EPluginFormat { kVST2, kVST3 };

// The plug-in folders of a format that exist, each once, in search order: the entries of the
// format's variable ($VST_PATH, $VST3_PATH; colon-separated), then the per-user folders, then the
// system's. VST2: ~/.vst, ~/.lxvst, /usr/lib/vst, /usr/lib/lxvst, /usr/local/lib/vst,
// /usr/local/lib/lxvst. VST3: ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3. Read afresh on every
// call, so that a changed environment or a folder made meanwhile counts.
std::vector<std::string> GetPluginFolders(EPluginFormat format);

// The same folders as roots, against which stored module paths are made relative and resolved.
System::CRootPaths GetPluginRootPaths(EPluginFormat format);

// Whether the module a stored reference names may be loaded. The path is normalised in place
// ("." and ".." taken out as written); the caller loads it in that form. Then it must be absolute
// and lie strictly inside a plug-in folder of either format or inside one of the roots (may be
// null); the file system's root never counts as a root. Folders are compared as written, so a link
// that a user put into a plug-in folder is followed. A refusal is logged with the path.
bool IsStoredModulePathAllowed(Core::CCharString& path, const System::CRootPaths* roots);

} // namespace Corvel::Audio::PluginHost
