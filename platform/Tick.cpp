/*
 * Reads ticks from the monotonic steady clock and sleeps by blocking the calling thread.
 */
#include "platform/Tick.h"

#include <chrono>
#include <thread>

namespace platform {

uint32_t GetTickCount()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Keeps the low 32 bits: 4294967296 ms reads as 0.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void Sleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform
