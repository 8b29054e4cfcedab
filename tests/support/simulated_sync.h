#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/file_system.h"
#include "store/record_store.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace test_support {

// A folder that a sync client keeps in step between PCs, simulated: each PC works in a folder of
// its own (with Syncthing's marker in it) and, whenever the test says, the client passes on what
// changed. A file changed on one PC since the last pass reaches every PC. A file changed on
// several reaches every PC in the version of the PC listed last; of the others, the client keeps
// one as a conflict copy beside it, named as Syncthing names them, and the rest are lost, as
// Syncthing keeps no copy of a conflict copy's conflict.
class SimulatedSync {
public:
    // A PC: its folder, host name and clock.
    class Pc : public FaultyFileSystem {
    public:
        Pc(std::string host, std::filesystem::path folder);
        store::LockHolder holder_here() override;
        std::string machine_identity() override { return "0123456789abcdef"; }
        std::int64_t wall_clock_seconds() override { return clock; }
        std::uint64_t random_number() override
        {
            if (next_random) {
                const std::uint64_t n = *next_random;
                next_random.reset();
                return n;
            }
            return FaultyFileSystem::random_number();
        }

        // Runs `action` on this PC, in its folder, with `questions` to answer the store (nullptr:
        // nobody is asked, and each merge takes the defaults).
        template <class Action>
        auto run(Action&& action, store::Questions* questions = nullptr)
        {
            const auto previous = std::filesystem::current_path();
            std::filesystem::current_path(folder);
            struct Back {
                std::filesystem::path to;
                ~Back() { std::filesystem::current_path(to); }
            } back{previous};
            store::RecordStore store(*this, questions);
            return action(store);
        }

        std::string host;
        std::filesystem::path folder;
        std::int64_t clock = 1'767'225'600;  // 2026-01-01, and on by the test
        std::optional<std::uint64_t> next_random;  // the next number drawn, once
    };

    explicit SimulatedSync(int pcs);

    Pc& pc(int i) { return *pcs_[static_cast<std::size_t>(i)]; }
    int size() const { return static_cast<int>(pcs_.size()); }

    // One pass of the sync client over every PC.
    void pass();
    // Conflict copies the client could not keep.
    int lost_versions() const { return lost_; }

private:
    TempDir root_;
    std::vector<std::unique_ptr<Pc>> pcs_;
    std::map<std::string, std::optional<std::string>> synced_;  // file -> content at the last pass
    int lost_ = 0;
    int copies_ = 0;
};

}  // namespace test_support
