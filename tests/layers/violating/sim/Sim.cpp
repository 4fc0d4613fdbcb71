#include "sim/SimSwitch.h"
#include "switch/SwitchData.h"
