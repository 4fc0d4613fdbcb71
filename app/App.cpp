#include "app/App.h"

CNorvelApp theApp;

CNorvelApp::CNorvelApp()
{
}

CNorvelApp::~CNorvelApp()
{
}
