#pragma once
// Millisecond tick counter and sleep. The counter is 32 bits wide and wraps
// modulo 2^32, so intervals are taken as unsigned differences.

#include <cstdint>

namespace platform {

uint32_t GetTickCount();
void Sleep(uint32_t ms);

}  // namespace platform
