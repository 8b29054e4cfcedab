/*
 * Fingerprints content in memory and keeps one process-wide switch for attribute revalidation.
 */
#include "store/file_replace.h"

namespace store {

namespace {
bool revalidate = true;
}  // namespace

ContentFingerprint fingerprint_of(std::string_view bytes)
{
    // std::hash may give other values in another run, so compare fingerprints only within one
    // process.
    return {bytes.size(), std::hash<std::string_view>{}(bytes)};
}

bool cache_revalidation()
{
    return revalidate;
}

void set_cache_revalidation(bool on)
{
    revalidate = on;
}

}  // namespace store
