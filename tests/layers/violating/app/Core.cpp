#include "app/Core.h"
#include "mainwnd/MainFrame.h"
#include <mainwnd/MainFrame.h>
#include <screens/SettingFrame.h>  // spaced
#include "../mainwnd/MainFrame.h"
#include "./mainwnd/MainFrame.h"
#include <vector>
#include <sys/stat.h>
#if 0
#include "screens/NotCompiled.h"
#ifdef NESTED
#include "screens/NotCompiledNested.h"
#endif
#include "screens/NotCompiledAfterNested.h"
#else
#include "app/Compiled.h"
#endif
#if 0  // a comment
#include "mainwnd/NotCompiledEither.h"
#elif defined(SOMETHING)
#include "mainwnd/CompiledElif.h"
#endif
