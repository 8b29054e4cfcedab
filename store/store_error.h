#pragma once

#include <stdexcept>
#include <string>

namespace store {

// The step of an action at which it failed; the window chooses its sentence from it.
enum class Step {
    create,      // creating the data file at start-up
    read,        // reading the data file
    change,      // the loaded sheet refused the change
    write,       // writing the data file
    busy,        // another running copy kept the data file too long
    no_free_id,  // every ID is taken
};

// The one failure type of the record store; what() is the cause for the user: the file, the
// cause in Japanese, then the technical detail in parentheses.
class StoreError : public std::runtime_error {
public:
    StoreError(Step step, const std::string& message) : std::runtime_error(message), step_(step) {}
    Step step() const { return step_; }

private:
    Step step_;
};

}  // namespace store
