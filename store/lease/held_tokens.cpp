/*
 * Keeps the process-wide set of lock tokens behind one mutex, so threads may note and query
 * holdings at once.
 */
#include "lease/held_tokens.h"

#include <mutex>
#include <set>

namespace store {

namespace {

std::mutex held_mutex;
std::set<std::string> held_tokens;

}  // namespace

bool held_here(const std::string& token)
{
    std::lock_guard<std::mutex> lock(held_mutex);
    return held_tokens.count(token) > 0;
}

void note_held(const std::string& token, bool held)
{
    std::lock_guard<std::mutex> lock(held_mutex);
    // Noting a token twice or dropping an absent one changes nothing.
    if (held)
        held_tokens.insert(token);
    else
        held_tokens.erase(token);
}

}  // namespace store
