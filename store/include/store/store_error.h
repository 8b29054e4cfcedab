#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace store {

// The step of an action at which it failed; the window chooses its sentence from it.
enum class Step {
    create,      // creating the data file at start-up
    read,        // reading the data file
    change,      // the loaded sheet refused the change
    write,       // writing the data file
    busy,        // another running copy kept the data file too long
    cancelled,   // the user stopped waiting for another running copy
    no_free_id,  // every ID is taken
};

// The one failure type of the record store. what() is for the log: the file, the cause in
// Japanese, then the technical detail (often the system's English text) in parentheses. cause()
// is for the user: the Japanese cause alone, saying what to do next where there is something.
class StoreError : public std::runtime_error {
public:
    StoreError(Step step, const std::string& message, std::string cause = {})
        : std::runtime_error(message), step_(step), cause_(std::move(cause))
    {
    }
    Step step() const { return step_; }
    // Empty when the thrower gave only the message.
    const std::string& cause() const { return cause_; }

private:
    Step step_;
    std::string cause_;
};

}  // namespace store
