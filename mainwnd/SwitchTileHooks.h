#pragma once
// The window side of switch registration and removal: makes, creates and
// destroys the switch tiles and lets the popup go of a removed switch.
// User-interface thread.

// Installs the hooks in theApp.switchTileHooks; the program's start calls it
// once, before the application's start-up runs (and window tests do).
void InstallSwitchTileHooks();
