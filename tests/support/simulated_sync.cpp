/*
 * Plays a sync client by hand between PC folders that sit under one temporary directory. synced_
 * holds each name's content as of the last pass; pass() compares the PCs' folders with it, picks
 * one version for each changed name, writes that to all PCs and records it. Absent content is an
 * empty optional throughout, so a deletion on one PC travels the same way as an edit.
 */
#include "support/simulated_sync.h"

#include <cstdio>
#include <set>

namespace test_support {

namespace fs = std::filesystem;

namespace {

// The files the client passes on: everything in the folder and in meibo's journal folder but the
// client's own marker, meibo's lock file and files meibo writes for a moment.
std::set<std::string> synced_names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        // Relative and with '/' on any platform, so one name means the same file on each PC and
        // pass() can tell a file in a subfolder by its slash.
        const std::string name = fs::relative(entry.path(), folder).generic_string();
        if (name.find(".meibo-tmp-") != std::string::npos || name.find(".stfolder") == 0 ||
            name.find(".lock") != std::string::npos || name.find("~$") != std::string::npos)
            continue;
        names.insert(name);
    }
    return names;
}

std::optional<std::string> content(const fs::path& path)
{
    if (!fs::exists(path))
        return std::nullopt;
    return read_file(path);
}

void put(const fs::path& path, const std::optional<std::string>& bytes)
{
    if (!bytes) {
        fs::remove(path);
        return;
    }
    fs::create_directories(path.parent_path());
    write_file(path, *bytes);
}

}  // namespace

SimulatedSync::Pc::Pc(std::string host_name, fs::path pc_folder)
    : FaultyFileSystem({}), host(std::move(host_name)), folder(std::move(pc_folder))
{
}

store::LockHolder SimulatedSync::Pc::holder_here()
{
    store::LockHolder holder = FaultyFileSystem::holder_here();
    holder.host = host;
    return holder;
}

SimulatedSync::SimulatedSync(int pcs)
{
    for (int i = 0; i < pcs; ++i) {
        const fs::path folder = root_.path() / ("pc" + std::to_string(i + 1));
        fs::create_directories(folder / ".stfolder");
        pcs_.push_back(std::make_unique<Pc>("PC" + std::to_string(i + 1), folder));
    }
}

void SimulatedSync::pass()
{
    std::set<std::string> names;
    for (const auto& pc : pcs_)
        names.merge(synced_names(pc->folder));
    for (const std::string& name : names) {
        // A name seen for the first time gets an empty entry here, so a PC without the file counts
        // as unchanged. The reference stays valid when a conflict copy is added below, as std::map
        // does not move its elements.
        const std::optional<std::string>& before = synced_[name];
        std::vector<std::pair<Pc*, std::optional<std::string>>> changed;
        for (const auto& pc : pcs_) {
            std::optional<std::string> now = content(pc->folder / name);
            if (now != before)
                changed.emplace_back(pc.get(), std::move(now));
        }
        if (changed.empty())
            continue;
        const std::optional<std::string> winner = changed.back().second;
        // For a file at the top of the folder changed on PC1, PC2 and PC3, PC3's version wins,
        // PC2's becomes the conflict copy and lost_ grows by 3 - 2 = 1.
        if (changed.size() > 1) {
            // One losing version is kept beside the file, the others are gone.
            const auto& kept = changed[changed.size() - 2];
            if (kept.second && name.find('/') == std::string::npos) {
                char copy_name[96];
                // A first copy, of a.xlsx from PC2, is named
                // a.sync-conflict-20260101-100001-PC2AAAA.xlsx; counting copies_ up keeps later
                // names apart.
                std::snprintf(copy_name, sizeof copy_name, "%s.sync-conflict-20260101-%06d-%sAAAA.%s",
                              fs::path(name).stem().string().c_str(), 100000 + ++copies_, kept.first->host.c_str(),
                              fs::path(name).extension().string().substr(1).c_str());
                for (const auto& pc : pcs_)
                    put(pc->folder / copy_name, kept.second);
                // Recorded as synced, or the next pass would take the new copy for a change made
                // on all PCs at once.
                synced_[copy_name] = kept.second;
            }
            lost_ += static_cast<int>(changed.size()) - 2;
        }
        for (const auto& pc : pcs_)
            put(pc->folder / name, winner);
        synced_[name] = winner;
    }
}

}  // namespace test_support
