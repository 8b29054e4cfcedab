/*
 * Simulates, in memory and on a virtual clock, one folder shared by several machines. Each copy
 * has a thread, but only the one named by running_ proceeds; whenever it waits or ends, the turn
 * goes to the copy that is ready earliest, and the clock jumps to that time. A file call waits for
 * the way there, takes effect on the shared names and nodes under the mutex, and waits for the way
 * back, so other copies can act in between. Copies must be added before run, which starts the
 * threads and returns when all are done.
 */
#include "support/simulated_share.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace test_support {

namespace {

using store::FileInfo;
using store::FsError;
using store::FsResult;

constexpr const char* folder = "/share";
// The server's clock starts here (2027), far from what anything else counts from.
constexpr std::int64_t server_epoch_ns = 1'800'000'000LL * 1'000'000'000;

FsResult error(FsError kind)
{
    return {kind, "simulated"};
}

// The name in the shared folder that `path` stands for; empty for the folder itself.
std::string name_in_folder(const std::string& path)
{
    // "/share/a.xlsx" gives "a.xlsx", "/share" and "." give an empty name, and a bare "a.xlsx"
    // stays as it is.
    const std::string prefix = std::string(folder) + "/";
    if (path.starts_with(prefix))
        return path.substr(prefix.size());
    if (path == folder || path == ".")
        return {};
    return path;
}

}  // namespace

SimulatedShare::SimulatedShare() = default;

SimulatedShare::~SimulatedShare()
{
    for (auto& copy : copies_) {
        // A thread that run has already joined, or that was never started, is not joinable, and
        // joining it would throw.
        if (copy->thread_.joinable())
            copy->thread_.join();
    }
}

// Reads now_ without locking, so the caller must hold the mutex.
std::int64_t SimulatedShare::server_time() const
{
    return server_epoch_ns + now_;
}

void SimulatedShare::put(const std::string& name, const std::string& bytes, std::chrono::seconds dated)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Even an existing name gets a new node: a file still open keeps the old content, and the
    // identity that info reports changes. A negative `dated` makes the file older than the
    // server's present time.
    const std::uint64_t node = next_node_++;
    nodes_[node] = {FileInfo::Kind::regular, bytes, server_time() + std::chrono::nanoseconds(dated).count()};
    names_[name] = node;
}

std::optional<std::string> SimulatedShare::get(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = names_.find(name);
    if (found == names_.end())
        return std::nullopt;
    return nodes_.at(found->second).bytes;
}

std::vector<std::string> SimulatedShare::names() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, node] : names_)
        names.push_back(name);
    return names;
}

SimulatedShare::Copy& SimulatedShare::start(const Machine& machine, std::function<void(store::FileSystem&)> body,
                                            std::chrono::milliseconds at)
{
    // The id is the index in copies_, so ids start at 0 and never meet the -2 that ends a run.
    const int id = static_cast<int>(copies_.size());
    // Each copy is allocated on its own, so the returned reference stays valid when the vector
    // grows.
    copies_.push_back(std::make_unique<Copy>(*this, id, machine, std::move(body), at));
    return *copies_.back();
}

// Chooses who runs next; the caller must hold the mutex.
void SimulatedShare::dispatch()
{
    Copy* next = nullptr;
    for (auto& copy : copies_) {
        // The strict comparison gives a tie to the copy started first: with ready times 5, 3 and 3
        // the second one runs.
        if (!copy->done() && (!next || copy->ready_at_ < next->ready_at_))
            next = copy.get();
    }
    if (!next) {
        running_ = -2;
    } else {
        // The clock never goes back, even for a copy whose ready time has already passed.
        now_ = std::max(now_, next->ready_at_);
        running_ = next->id_;
    }
    // All threads wait on this one condition, each for its own id, so waking a single one could
    // wake the wrong one.
    turn_.notify_all();
}

void SimulatedShare::run()
{
    for (auto& copy : copies_)
        copy->thread_ = std::thread([copy = copy.get()] { copy->main(); });
    std::unique_lock<std::mutex> lock(mutex_);
    // Gives out the first turn; until then the new threads wait at the start of main.
    dispatch();
    turn_.wait(lock, [this] { return running_ == -2; });
    lock.unlock();
    for (auto& copy : copies_)
        copy->thread_.join();
}

// A file a copy made and holds open: its calls reach the file wherever it has been moved to,
// and after it was removed.
class SimulatedShare::Copy::File : public store::OpenFile {
public:
    // Holds the node's number and not its name. Renaming and removing touch only names_, so the
    // node is still found afterwards. The path stays the one given to create, and that is what a
    // fault or stall sees even after a rename.
    File(Copy& copy, std::uint64_t node, std::string path) : copy_(copy), node_(node), path_(std::move(path)) {}

    FsResult write(std::string_view bytes) override
    {
        return copy_.call(Call::write, path_, [&] {
            Node& node = copy_.share_.nodes_.at(node_);
            node.bytes.append(bytes);
            node.modified_ns = copy_.share_.server_time();
            return FsResult{};
        });
    }
    FsResult rewrite(std::string_view bytes) override
    {
        return copy_.call(Call::rewrite, path_, [&] {
            Node& node = copy_.share_.nodes_.at(node_);
            // Overwrites from the start and keeps what lies beyond: 4 bytes over 10 leave the last
            // 6, while 5 bytes over 3 make the file 5 long.
            node.bytes.replace(0, std::min(bytes.size(), node.bytes.size()), bytes);
            node.modified_ns = copy_.share_.server_time();
            return FsResult{};
        });
    }
    FsResult sync() override
    {
        // Written bytes are visible to others at once, so a sync changes nothing; it still costs a
        // round trip and can be made to fail.
        return copy_.call(Call::sync, path_, [] { return FsResult{}; });
    }
    FsResult info(FileInfo& info) override
    {
        return copy_.call(Call::info, path_, [&] {
            const Node& node = copy_.share_.nodes_.at(node_);
            // The node number serves as the file's identity: it survives a rename and differs for
            // a file put in its place.
            info = {node.kind, node.bytes.size(), node.modified_ns, std::to_string(node_)};
            return FsResult{};
        });
    }
    FsResult close() override
    {
        return copy_.call(Call::close, path_, [] { return FsResult{}; });
    }

private:
    Copy& copy_;
    std::uint64_t node_;
    std::string path_;
};

SimulatedShare::Copy::Copy(SimulatedShare& share, int id, Machine machine, std::function<void(store::FileSystem&)> body,
                           std::chrono::milliseconds at)
    : share_(share), id_(id), machine_(std::move(machine)), body_(std::move(body)),
      ready_at_(std::chrono::nanoseconds(at).count())
{
}

void SimulatedShare::Copy::main()
{
    {
        std::unique_lock<std::mutex> lock(share_.mutex_);
        // The body starts only at this copy's first turn, when the clock has reached its start
        // time.
        share_.turn_.wait(lock, [this] { return share_.running_ == id_; });
        started_at_ = share_.now();
    }
    try {
        body_(*this);
    } catch (const std::exception& e) {
        // An exception leaving a thread would end the whole program, so it is kept as text for the
        // test to look at.
        errors_.push_back(e.what());
    } catch (...) {
        errors_.push_back("unknown exception");
    }
    std::lock_guard<std::mutex> lock(share_.mutex_);
    ended_at_ = share_.now();
    // Must be set before dispatch, which could otherwise give the turn back to this copy, whose
    // thread no longer waits for it.
    done_ = true;
    share_.dispatch();
}

// Gives up the turn until `duration` has passed on the virtual clock. The mutex must not be held
// by the caller, since it is locked here. If this copy is still the earliest, it goes on at once.
void SimulatedShare::Copy::wait(std::chrono::nanoseconds duration)
{
    std::unique_lock<std::mutex> lock(share_.mutex_);
    ready_at_ = share_.now_ + duration.count();
    share_.dispatch();
    share_.turn_.wait(lock, [this] { return share_.running_ == id_; });
}

// With one_way at 20 ms and a stall of 100 ms, the effect happens 120 ms after the call and the
// answer arrives at 140 ms. A failure replaces the effect but still costs the way back.
FsResult SimulatedShare::Copy::call(Call call, const std::string& path, const std::function<FsResult()>& effect)
{
    ++round_trips_;
    const std::chrono::milliseconds stalled = stall ? stall(call, path) : std::chrono::milliseconds(0);
    wait(machine_.one_way + stalled);
    FsResult result;
    {
        std::lock_guard<std::mutex> lock(share_.mutex_);
        // Asked on arrival at the server and under the mutex, so neither the fault nor the effect
        // may call anything that locks it, such as elapsed or get.
        std::optional<FsResult> failure = fault ? fault(call, path) : std::nullopt;
        result = failure ? *failure : effect();
    }
    wait(machine_.one_way);
    return result;
}

store::LockHolder SimulatedShare::Copy::holder_here()
{
    return {machine_.host, pid(), machine_.boot, "pid:[" + machine_.host + "]", "start-" + std::to_string(pid())};
}

store::HolderState SimulatedShare::Copy::holder_state(const store::LockHolder& holder)
{
    // A copy can judge only processes of its own host, boot and pid namespace; for others, or when
    // the machine is set not to know, the answer is unknown.
    if (!machine_.knows_its_processes || holder.host != machine_.host || holder.boot != machine_.boot ||
        holder.pid_namespace != holder_here().pid_namespace)
        return store::HolderState::unknown;
    std::lock_guard<std::mutex> lock(share_.mutex_);
    // The holder runs only if an unfinished copy matches in host, boot, process group, pid and
    // start. No match means ended, which also covers a pid that no copy ever had.
    for (const auto& copy : share_.copies_) {
        if (copy->machine_.host == machine_.host && copy->machine_.boot == machine_.boot &&
            copy->machine_.processes == machine_.processes && copy->pid() == holder.pid &&
            holder.start == "start-" + std::to_string(copy->pid()) && !copy->done())
            return store::HolderState::running;
    }
    return store::HolderState::ended;
}

std::chrono::nanoseconds SimulatedShare::Copy::elapsed()
{
    std::lock_guard<std::mutex> lock(share_.mutex_);
    return share_.now();
}

void SimulatedShare::Copy::pause(std::chrono::milliseconds duration)
{
    // Called before the wait and without the mutex, at the time when the pause begins.
    if (paused)
        paused(duration);
    wait(duration);
}

// The copy's id goes into the bits from 40 up and is mixed with a count of its draws, so each copy
// has its own sequence.
std::uint64_t SimulatedShare::Copy::random_number()
{
    // The same from run to run.
    return (static_cast<std::uint64_t>(id_ + 1) << 40) ^ (++draws_ * 0xD1B54A32D192ED03ULL);
}

std::int64_t SimulatedShare::Copy::wall_clock_seconds()
{
    // Its own clock, counted from a fixed day in 2026.
    std::lock_guard<std::mutex> lock(share_.mutex_);
    // Runs 20,000,000 seconds behind the server's clock, so code that mixes the two gets a plainly
    // wrong age.
    return 1'780'000'000 + std::chrono::duration_cast<std::chrono::seconds>(share_.now()).count();
}

std::string SimulatedShare::Copy::unique_token()
{
    // Distinct across copies and calls, the same from run to run.
    const std::uint64_t value = (static_cast<std::uint64_t>(id_ + 1) << 40) ^ (++tokens_ * 0x9E3779B97F4A7C15ULL);
    // Sixteen hexadecimal digits and the closing null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Works on the text of the path alone: it costs no round trip and does not check that the file
// exists.
FsResult SimulatedShare::Copy::locate(const std::string& path, std::string& directory, std::string& file_name)
{
    directory = folder;
    file_name = name_in_folder(path);
    return {};
}

FsResult SimulatedShare::Copy::info(const std::string& path, FileInfo& info)
{
    const std::string name = name_in_folder(path);
    return call(Call::info, path, [&] {
        info = {};
        if (name.empty()) {
            info.kind = FileInfo::Kind::directory;
            return FsResult{};
        }
        const auto found = share_.names_.find(name);
        if (found == share_.names_.end())
            return error(FsError::not_found);
        const Node& node = share_.nodes_.at(found->second);
        info = {node.kind, node.bytes.size(), node.modified_ns, std::to_string(found->second)};
        return FsResult{};
    });
}

FsResult SimulatedShare::Copy::read(const std::string& path, std::uint64_t limit, std::string& bytes, bool& too_large,
                                    const std::function<void()>& progress, bool)
{
    const std::string name = name_in_folder(path);
    // Cleared before the call, so a failed read leaves no old bytes with the caller.
    bytes.clear();
    too_large = false;
    const FsResult result = call(Call::read, path, [&] {
        const auto found = share_.names_.find(name);
        if (found == share_.names_.end())
            return error(FsError::not_found);
        const Node& node = share_.nodes_.at(found->second);
        if (node.kind == FileInfo::Kind::directory)
            return error(FsError::is_directory);
        if (node.kind != FileInfo::Kind::regular)
            return error(FsError::not_regular);
        // A file of exactly `limit` bytes is still read; one byte more fails with too_large set.
        if (node.bytes.size() > limit) {
            too_large = true;
            return error(FsError::failed);
        }
        bytes = node.bytes;
        return FsResult{};
    });
    if (result && progress) {
        // One call for each 64 KiB begun: 65,537 bytes give two, an empty file none. The mutex is
        // free here, so the callback may make file calls of its own.
        for (std::size_t at = 0; at < bytes.size(); at += 1 << 16)
            progress();
    }
    return result;
}

FsResult SimulatedShare::Copy::create(const std::string& path, std::unique_ptr<store::OpenFile>& file,
                                      store::NewFileAccess, const std::string&)
{
    const std::string name = name_in_folder(path);
    std::uint64_t made = 0;
    const FsResult result = call(Call::create, path, [&] {
        // The check and the making are one step under the mutex, so when two copies create the
        // same name only the first succeeds and the other gets `exists`.
        if (share_.names_.count(name))
            return error(FsError::exists);
        made = share_.next_node_++;
        share_.nodes_[made] = {FileInfo::Kind::regular, {}, share_.server_time()};
        share_.names_[name] = made;
        return FsResult{};
    });
    if (result)
        file = std::make_unique<File>(*this, made, path);
    return result;
}

FsResult SimulatedShare::Copy::check_replaceable(const std::string& path)
{
    const std::string name = name_in_folder(path);
    return call(Call::check_replaceable, path, [&] {
        const auto found = share_.names_.find(name);
        if (found == share_.names_.end())
            return error(FsError::not_found);
        if (share_.nodes_.at(found->second).kind != FileInfo::Kind::regular)
            return error(FsError::not_regular);
        return FsResult{};
    });
}

FsResult SimulatedShare::Copy::read_replaceable(const std::string& path, std::uint64_t limit, std::string& bytes,
                                                bool& too_large, FsResult& replaceable,
                                                const std::function<void()>& progress)
{
    const FsResult result = read(path, limit, bytes, too_large, progress, true);
    // No second round trip: a failed read also counts as the answer to whether the file can be
    // replaced, except when it was only too large.
    replaceable = result || too_large ? FsResult{} : result;
    return result;
}

FsResult SimulatedShare::Copy::keep_attributes(const std::string& original, store::OpenFile&)
{
    return call(Call::keep_attributes, original, [] { return FsResult{}; });
}

FsResult SimulatedShare::Copy::rename(const std::string& from, const std::string& to, bool replace)
{
    const std::string from_name = name_in_folder(from);
    const std::string to_name = name_in_folder(to);
    return call(Call::rename, to, [&] {
        const auto found = share_.names_.find(from_name);
        if (found == share_.names_.end())
            return error(FsError::not_found);
        const auto there = share_.names_.find(to_name);
        if (there != share_.names_.end()) {
            if (!replace)
                return error(FsError::exists);
            if (share_.nodes_.at(there->second).kind == FileInfo::Kind::directory)
                return error(FsError::is_directory);
        }
        // Copied before the erase, which makes `found` invalid.
        const std::uint64_t node = found->second;
        share_.names_.erase(found);
        // Takes over the name in the same step, so no other copy sees it missing. A replaced
        // file's node stays in nodes_ for those who hold it open.
        share_.names_[to_name] = node;
        return FsResult{};
    });
}

FsResult SimulatedShare::Copy::remove(const std::string& path)
{
    const std::string name = name_in_folder(path);
    return call(Call::remove, path, [&] {
        const auto found = share_.names_.find(name);
        if (found == share_.names_.end())
            return error(FsError::not_found);
        if (share_.nodes_.at(found->second).kind == FileInfo::Kind::directory)
            return error(FsError::is_directory);
        // Only the name goes; the node stays, so a file still open can be read from and written
        // to.
        share_.names_.erase(found);
        return FsResult{};
    });
}

FsResult SimulatedShare::Copy::create_directory(const std::string& path)
{
    // The share is one folder: a folder in it is a name like any other, and what is moved into
    // it is named by its path below the share.
    const std::string name = name_in_folder(path);
    return call(Call::create, path, [&] {
        if (share_.names_.count(name))
            return error(FsError::exists);
        const std::uint64_t made = share_.next_node_++;
        share_.nodes_[made] = {FileInfo::Kind::directory, {}, share_.server_time()};
        share_.names_[name] = made;
        return FsResult{};
    });
}

FsResult SimulatedShare::Copy::list(const std::string& directory, std::vector<std::string>& names)
{
    return call(Call::list, directory, [&] {
        names.clear();
        // Lists every name on the share whatever the directory; `directory` only tells a fault or
        // stall which path was asked for.
        for (const auto& [name, node] : share_.names_)
            names.push_back(name);
        return FsResult{};
    });
}

}  // namespace test_support
