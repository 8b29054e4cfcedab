#pragma once

#include <stdexcept>
#include <string>

namespace store {

// A failure of the record store; what() is a complete message for the user:
// the file, then the cause in Japanese, then the technical detail.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// All 900 IDs are taken: nothing was written.
class NoFreeId : public StoreError {
public:
    using StoreError::StoreError;
};

}  // namespace store
