#pragma once
#include "platform/Event.h"
#include "protocol/ErrorInfo.h"
