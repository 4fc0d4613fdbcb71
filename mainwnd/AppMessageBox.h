#pragma once
// The application's message boxes as Qt message boxes: modal, without owner,
// with the caption, text, buttons and icon the application asks for.
// User-interface thread only.

#include "app/App.h"

#include <string>

// Shows one box and returns CNorvelApp::BOX_OK or CNorvelApp::BOX_CANCEL
// (closing the box counts as Cancel, or as OK for a box with OK alone).
int ShowAppMessageBox(const std::string& text, const std::string& caption,
                      CNorvelApp::BoxButtons buttons, CNorvelApp::BoxIcon icon);

// Makes ShowAppMessageBox the application's message-box hook.
void InstallAppMessageBox(CNorvelApp& app);
