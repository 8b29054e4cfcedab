#pragma once

#include <string>

namespace store {

// The tokens of the locks this process holds now: a lock file naming this process under any
// other token is one it could not let go of.
bool held_here(const std::string& token);
void note_held(const std::string& token, bool held);

}  // namespace store
