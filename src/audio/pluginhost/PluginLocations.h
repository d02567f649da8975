#pragma once

// Where hosted plug-ins live on Linux, and the one rule every format follows before it loads a
// module that a stored reference (a state chunk, a preset, the clipboard) names: loading a module
// runs its code, so such a path is followed only inside the plug-in folders of either format, the
// folders the user picked a plug-in from, or the root folders its value was given, never
// elsewhere. A module the user picks in a dialog is the user's choice and needs no such check.

#include "core/files/RootPaths.h"
#include "core/text/CharString.h"

#include <string>
#include <vector>

namespace Corvel::Audio::PluginHost {

enum class EPluginFormat { kVST2, kVST3 };

// The plug-in folders of a format that exist, each once, in search order: the entries of the
// format's variable ($VST_PATH, $VST3_PATH; colon-separated), then the per-user folders, then the
// system's. VST2: ~/.vst, ~/.lxvst, /usr/lib/vst, /usr/lib/lxvst, /usr/lib64/vst, /usr/lib64/lxvst,
// /usr/local/lib/vst, /usr/local/lib/lxvst. VST3: ~/.vst3, /usr/lib/vst3, /usr/lib64/vst3,
// /usr/local/lib/vst3. Read afresh on every call, so that a changed environment or a folder made
// meanwhile counts.
std::vector<std::string> GetPluginFolders(EPluginFormat format);

// The same folders as roots, against which stored module paths are made relative and resolved.
System::CRootPaths GetPluginRootPaths(EPluginFormat format);

// The folder to remember for a module the user picked (Plugin::AcceptUserPluginFolder, and the
// user's settings): the folder that holds the file or bundle.
std::string GetPickedPluginFolder(const std::string& modulePath);

// Whether the module a stored reference names may be loaded. The path is normalised in place
// ("." and ".." taken out as written); the caller loads it in that form. Then it must be absolute
// and lie strictly inside a plug-in folder of either format, a folder the user picked a plug-in
// from, or one of the roots (may be null) once symbolic links are resolved on both sides, so that
// a link inside such a folder that points elsewhere leads nowhere; the file system's root never
// counts as a folder. A refusal is logged with the path.
bool IsStoredModulePathAllowed(Core::CCharString& path, const System::CRootPaths* roots);

} // namespace Corvel::Audio::PluginHost
