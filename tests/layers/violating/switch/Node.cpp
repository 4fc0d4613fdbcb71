#include "switch/Node.h"
#include "app/App.h"
