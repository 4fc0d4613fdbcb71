#pragma once
// Ending the program on a stop request (SIGTERM, SIGINT, SIGHUP): every box
// and dialog open at that moment leaves its loop, as cancelled, and so does
// any opened while they unwind; then the main window closes as the user's
// close does (Shutdown with its saves) and the program ends. While a page's
// worker or a firmware update runs the main window refuses to close: a stop
// request then waits, and is carried out as soon as that work has ended
// (with or without success). User-interface thread only.

class QApplication;

// SIGTERM, and SIGINT and SIGHUP unless they were ignored at start, run
// RequestProgramStop from the event loop. The handler only writes to a pipe.
void InstallStopSignals(QApplication& qapp);

// The stop itself. Before the main window exists (a start-up box is open)
// it closes every window and ends the loop running.
void RequestProgramStop();

// Makes the main window and runs its loop until the window has closed for
// good, then deletes it. A stop request leaves the loop with the window
// still open: it is closed here. Without a window, the application shuts
// down at once.
void RunMainWindow(QApplication& qapp);

// The loop of RunMainWindow, for a main window made already: returns once
// the window has closed for good (Shutdown ran); the window is not deleted.
void RunUntilMainWindowClosed(QApplication& qapp);
