#pragma once

// Every interface of the VST 3 binary interface this module uses or offers.

#include "vst3/interfaces/FUnknown.h"
#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IBStream.h"
#include "vst3/interfaces/IComponent.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IEvents.h"
#include "vst3/interfaces/IHostApplication.h"
#include "vst3/interfaces/IMessage.h"
#include "vst3/interfaces/IMidiMapping.h"
#include "vst3/interfaces/IParameterChanges.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3/interfaces/IPluginFactory.h"
#include "vst3/interfaces/IUnitInfo.h"
#include "vst3/interfaces/PresetFileLayout.h"
#include "vst3/interfaces/String128.h"
#include "vst3/interfaces/VST3Types.h"
