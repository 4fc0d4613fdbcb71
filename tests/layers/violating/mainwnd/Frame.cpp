#include "mainwnd/Frame.h"
#include "app/App.h"
#include "screens/SettingFrame.h"
