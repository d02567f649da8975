#include "audio/pluginhost/AudioPlugin.h"

namespace Corvel::Audio::Plugin {

// Out of line so that the interfaces' virtual tables and type information are emitted once, here,
// and not in every format's objects.
IAudioProcessor::~IAudioProcessor() = default;
IPresetFileType::~IPresetFileType() = default;
IPluginShellIterator::~IPluginShellIterator() = default;

} // namespace Corvel::Audio::Plugin
