#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "store/file_system.h"

// What the tests of the lock run on the simulated share again and again.
namespace test_support {

// A register of the header row and `rows` records, IDs from 100 on.
std::string register_bytes(int rows);

// Holds the lock for `hold`, renewing it as a working copy does, and notes whether it still held
// it at the end.
std::function<void(store::FileSystem&)> holding(std::chrono::milliseconds hold, bool& still_held);

}  // namespace test_support
