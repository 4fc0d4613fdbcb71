#include "app/Core.h"
#include "mainwnd/MainFrame.h"
