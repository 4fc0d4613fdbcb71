#include "platform/ThreadName.h"

#include <pthread.h>

#include <cstring>

namespace platform {

void NameThisThread(const char* name)
{
    char kept[16] = {};
    std::strncpy(kept, name, sizeof kept - 1);
    // A name the system refuses leaves the thread with its old one.
    pthread_setname_np(pthread_self(), kept);
}

}  // namespace platform
