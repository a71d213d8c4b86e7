// The plug-in side of the VST3 layer in one include.
#pragma once

#include "platform/vst3/vst3_abi.h"
#include "platform/vst3/fobject.h"
#include "platform/vst3/strings.h"
#include "platform/vst3/streams.h"
#include "platform/vst3/component.h"
#include "platform/vst3/pluginview.h"
#include "platform/vst3/editcontroller.h"
#include "platform/vst3/factory.h"
#include "platform/vst3/timer.h"
