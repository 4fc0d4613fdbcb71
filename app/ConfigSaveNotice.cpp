/*
 * Keeps the save state, the told causes and the waiting texts under one mutex that is not
 * recursive, so no method may call another while holding it.
 */
#include "app/ConfigSaveNotice.h"

void CConfigSaveNotice::Failed()
{
    std::lock_guard<std::mutex> guard(lock);
    behind = true;
}

bool CConfigSaveNotice::TellOnce(const std::string& cause)
{
    std::lock_guard<std::mutex> guard(lock);
    return told.insert(cause).second;
}

void CConfigSaveNotice::Succeeded()
{
    std::lock_guard<std::mutex> guard(lock);
    behind = false;
    // The queue stays: texts of earlier failures are still shown after this success.
    told.clear();
}

bool CConfigSaveNotice::Behind() const
{
    std::lock_guard<std::mutex> guard(lock);
    return behind;
}

void CConfigSaveNotice::Queue(std::string text)
{
    std::lock_guard<std::mutex> guard(lock);
    queued.push_back(std::move(text));
}

std::vector<std::string> CConfigSaveNotice::TakeQueued()
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> taken;
    // Swapping with an empty vector hands each text out once.
    taken.swap(queued);
    return taken;
}

void CConfigSaveNotice::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    behind = false;
    told.clear();
    queued.clear();
}
