#pragma once
// The host's view of the plugin interface: the same records and callback table
// the plugins use (o2sdkdef.h), so both sides share one layout.
#include "heightfield/plugins/o2sdkdef.h"
