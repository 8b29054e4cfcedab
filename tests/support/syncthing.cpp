/*
 * Runs real Syncthing instances side by side on one machine, as the PCs of a test, and steers them
 * over their REST interface. A test first asks syncthing_missing() whether this can work, then
 * enter_loopback_only_network() cuts it off from other networks; both return an empty string when
 * all is well, else the reason. The SyncedPair constructor then generates and edits a
 * configuration for each instance, starts them and waits until they are connected and in step,
 * leaving a message in error_ if a step fails. From there set_linked() parts and rejoins them,
 * wait_in_step() waits for their folders to agree, and the destructor ends them.
 */
#include "support/syncthing.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <regex>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

constexpr const char* folder_id = "register";
constexpr std::chrono::milliseconds poll_interval{200};

bool on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    // Without PATH in the environment, the usual system directories are searched.
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Runs `args` with its output to `log`; its exit status, or -1.
int run(const std::vector<std::string>& args, const fs::path& log)
{
    const pid_t pid = ::fork();
    // The child appends its output to the log and becomes the program. If execvp fails it leaves
    // by _exit(127), the shell's code for a command not found, without running the exit handlers
    // it shares with the test process.
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> argv;
        // execvp wants pointers to non-const characters but does not write to them. They point
        // into `args`, which lives until the program is replaced.
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::setenv("STNODEFAULTFOLDER", "1", 1);
        ::setenv("STNOUPGRADE", "1", 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status and counts as -1, so callers can treat any
    // result but 0 as failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Like run(), but returns at once with the process ID while the program goes on. Whoever calls it
// must end the process and wait for it, as ~SyncedPair does, or it stays behind.
pid_t start(const std::vector<std::string>& args, const fs::path& log)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::setenv("STNODEFAULTFOLDER", "1", 1);
        ::setenv("STNOUPGRADE", "1", 1);
        ::setenv("STNORESTART", "1", 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

std::string device_id_in(const fs::path& config)
{
    std::smatch match;
    const std::string text = read_file(config);
    // Takes the first device in the file. The constructor reads it straight after `syncthing
    // generate`, before the other instances' IDs are handed to the script that edits the
    // configuration. An empty string means that no ID was found.
    static const std::regex device("<device id=\"([A-Z0-9-]+)\"");
    return std::regex_search(text, match, device) ? match[1].str() : std::string();
}

// The names and bytes of the files in `folder` and below, Syncthing's own aside.
std::vector<std::pair<std::string, std::string>> contents(const fs::path& folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    std::error_code ec;
    // Errors go to `ec` and end the walk instead of throwing, as Syncthing may change the folder
    // meanwhile; the list then holds what was read so far.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = fs::relative(it->path(), folder).string();
        if (name.starts_with(".stfolder") || name.starts_with(".stversions") || name.find(".syncthing.") != std::string::npos)
            continue;
        // A directory is listed with a slash and no bytes, so an empty folder present on one PC
        // only also makes the lists differ.
        if (it->is_regular_file())
            files.emplace_back(name, read_file(it->path()));
        else
            files.emplace_back(name + "/", "");
    }
    // Directory order is unspecified, so without sorting, equal folders could compare as
    // different.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::string syncthing_missing()
{
    if (::geteuid() != 0)
        return "a network namespace of its own can only be made by the superuser";
    for (const char* program : {"syncthing", "python3"}) {
        if (!on_path(program))
            return std::string("'") + program + "' is not installed (see scripts/packages-test.txt)";
    }
    return {};
}

std::string enter_loopback_only_network()
{
    // Moves the calling thread into a new network namespace, which threads and processes it
    // creates later inherit. It therefore has to come before the instances are started.
    if (::unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    // This socket carries no traffic; it is there because the interface ioctls need one.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string("socket: ") + std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The present flags are read first so that setting IFF_UP keeps the others. If reading fails,
    // `up` stays false and the flags are not written.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    if (!up)
        return std::string("bringing the loopback up: ") + std::strerror(errno);
    // Nothing but the loopback: any other interface would be a way out.
    std::ifstream devices("/proc/net/dev");
    std::string line;
    while (std::getline(devices, line)) {
        // The table's two heading lines hold no colon and are skipped. A line such as "    lo: 0
        // 0" gives "    lo", which loses its leading blanks below.
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (name != "lo")
            return "the new network namespace holds another interface: " + name;
    }
    return {};
}

SyncedPair::SyncedPair(const fs::path& root, std::chrono::seconds delay, int count)
    : instances_(static_cast<std::size_t>(count))
{
    for (int i = 0; i < count; ++i) {
        Instance& in = instances_[static_cast<std::size_t>(i)];
        // The second instance, i = 1, is pc-b, listens on port 22002 and serves its REST interface
        // on 8386. Each needs ports of its own, as all share one loopback.
        const std::string name = std::string("pc-") + static_cast<char>('a' + i);
        in.home = root / name / "syncthing";
        in.folder = root / name / "名簿";
        in.listen_port = 22001 + i;
        in.gui_port = 8385 + i;
        fs::create_directories(in.folder / ".stfolder");
        fs::create_directories(in.home);
        // On failure the log's text goes into error_ and the constructor returns normally, so the
        // object exists and its destructor still runs.
        if (run({"syncthing", "generate", "--home=" + in.home.string(), "--no-default-folder", "--skip-port-probing"},
                in.home / "generate.log") != 0) {
            error_ = "syncthing generate failed: " + read_file(in.home / "generate.log");
            return;
        }
        in.device_id = device_id_in(in.home / "config.xml");
        if (in.device_id.empty()) {
            error_ = "no device ID in " + (in.home / "config.xml").string();
            return;
        }
    }
    // A second loop, because each configuration names all the other devices and their IDs are
    // known only once every instance has been generated.
    for (Instance& in : instances_) {
        // The others, as "ID@port,ID@port,...".
        std::string others;
        for (const Instance& other : instances_) {
            if (&other != &in)
                others += (others.empty() ? "" : ",") + other.device_id + "@" + std::to_string(other.listen_port);
        }
        // The script takes its arguments by position, so their order here must match what it
        // reads. With three instances, `others` for pc-a holds pc-b's ID with port 22002 and
        // pc-c's with 22003.
        if (run({"python3", MEIBO_SYNCTHING_CONFIG, (in.home / "config.xml").string(), std::to_string(in.listen_port),
                 std::to_string(in.gui_port), api_key_, others, folder_id, in.folder.string(),
                 std::to_string(delay.count())},
                in.home / "config.log") != 0) {
            error_ = "the configuration could not be edited: " + read_file(in.home / "config.log");
            return;
        }
    }
    // Started only after all configurations are written, so that no instance runs with an unedited
    // one.
    for (Instance& in : instances_)
        in.pid = start({"syncthing", "serve", "--home=" + in.home.string(), "--no-browser", "--no-upgrade",
                        "--no-restart", "--logflags=3"},
                       in.home / "syncthing.log");
    // The deadline is looked at only after a failed round. If the instances connect at 59 seconds,
    // wait_in_step() may still take its 30, so the constructor can run well past a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        bool connected = true;
        for (const Instance& in : instances_) {
            const std::string connections = request(in, "GET", "/rest/system/connections");
            for (const Instance& other : instances_) {
                if (&other == &in)
                    continue;
                // The answer is searched as text: the device's ID, then "connected": true within
                // 400 characters from there. An ID that is not found, as in the empty answer of an
                // instance not yet listening, counts as not connected, and is checked first
                // because substr() throws when started at npos.
                const auto at = connections.find("\"" + other.device_id + "\"");
                connected = connected && at != std::string::npos &&
                            std::regex_search(connections.substr(at, 400), std::regex("\"connected\":\\s*true"));
            }
        }
        if (connected && wait_in_step(std::chrono::seconds(30)))
            return;
        if (std::chrono::steady_clock::now() > deadline) {
            error_ = "the instances did not connect; see " + (instances_[0].home / "syncthing.log").string();
            return;
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

SyncedPair::~SyncedPair()
{
    for (Instance& in : instances_) {
        // The check also keeps out the -1 of a failed fork: kill() with -1 would signal every
        // process it may. Waiting after SIGTERM means an instance has stopped writing to its
        // folder before the destructor goes on.
        if (in.pid > 0) {
            ::kill(in.pid, SIGTERM);
            int status = 0;
            ::waitpid(in.pid, &status, 0);
        }
    }
}

fs::path SyncedPair::folder(int pc) const
{
    return instances_[pc].folder;
}

// Makes one HTTP call to an instance on the loopback and returns the raw answer, headers included,
// without looking at its status. A failure gives an empty string or a cut-off answer, in which the
// callers' searches find no match, so they count it as not ready and ask again.
std::string SyncedPair::request(const Instance& instance, const std::string& method, const std::string& target) const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(instance.gui_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each recv() to five seconds, so a silent instance cannot hang the test; the read loop
    // then ends with what has arrived.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // With HTTP/1.0 the server closes the connection after its answer, and that close is how
        // the read loop knows the end.
        const std::string text = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nX-API-Key: " + api_key_ +
                                 "\r\nContent-Length: 0\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the other side into an error instead of a
        // SIGPIPE that would end the test process.
        if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                response.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return response;
}

bool SyncedPair::idle_and_complete(const Instance& instance, const Instance& other) const
{
    // The status tells what `instance` itself still needs, the completion what it believes `other`
    // still needs. Both must be zero, since an instance with nothing to fetch may still have
    // changes to hand out.
    const std::string status = request(instance, "GET", std::string("/rest/db/status?folder=") + folder_id);
    const std::string completion =
        request(instance, "GET", std::string("/rest/db/completion?folder=") + folder_id + "&device=" + other.device_id);
    return std::regex_search(status, std::regex("\"state\":\\s*\"idle\"")) &&
           std::regex_search(status, std::regex("\"needTotalItems\":\\s*0\\b")) &&
           std::regex_search(completion, std::regex("\"needItems\":\\s*0\\b"));
}

bool SyncedPair::wait_in_step(std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int in_step = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // Scanned now rather than when the watcher gets to it.
        for (const Instance& in : instances_)
            request(in, "POST", std::string("/rest/db/scan?folder=") + folder_id);
        // Asks for each ordered pair, as the two ends can differ in what they know, and compares
        // each folder with the first one's, which suffices for all to be equal. After one failure
        // the && skips the remaining checks of this round.
        bool now = true;
        for (const Instance& in : instances_) {
            for (const Instance& other : instances_) {
                if (&other != &in)
                    now = now && idle_and_complete(in, other);
            }
            now = now && contents(in.folder) == contents(instances_[0].folder);
        }
        // Twice in a row: a change found by the scan just asked for shows in the next look.
        in_step = now ? in_step + 1 : 0;
        // A round that fails sets the count back to 0, so yes, no, yes is not enough; two good
        // rounds must follow each other, at least one poll interval apart.
        if (in_step == 2)
            return true;
        std::this_thread::sleep_for(poll_interval);
    }
    return false;
}

void SyncedPair::set_linked(bool linked)
{
    // Tells both ends of each link, so neither instance keeps trying the other while they are
    // parted. The answers are not looked at and nothing is waited for: after linking again,
    // wait_in_step() tells when the changes have passed.
    for (const Instance& in : instances_) {
        for (const Instance& other : instances_) {
            if (&other != &in)
                request(in, "POST",
                        std::string(linked ? "/rest/system/resume" : "/rest/system/pause") + "?device=" + other.device_id);
        }
    }
}

}  // namespace test_support
