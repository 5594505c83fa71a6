/*
 * Answers a program's questions about volumes and paths from containers the test fills, so a case
 * needs no real mounts. Adding a volume also registers its mount point as an existing folder; the
 * folder lookups then follow a listed link before they consult the folder set. Listing volumes,
 * testing existence and asking for the startup name leave a log entry, while identifying a path
 * and looking up folders do not.
 */
#pragma once
// A volume source whose volumes, existing paths and folders a test lists,
// logging what the app model asks in order.

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Varnel/Platform/VolumeSource.h"

namespace varnel::test {

class FakeVolumes : public VolumeSource {
public:
    std::vector<MountedVolume> mounted;
    std::set<std::string> existing;  // paths that exist (folders are listed here too)
    std::set<std::string> folders;
    std::map<std::string, std::string> links;  // path → the folder it resolves to
    std::string name = "Debian";
    std::vector<std::string> log;

    // A local, visible volume with a UUID and a space reading.
    MountedVolume& add(const std::string& mountPoint, std::optional<std::string> uuid, int64_t used = 1000,
                       std::optional<std::string> label = std::nullopt, std::string mountRoot = "/") {
        MountedVolume volume;
        volume.mountPoint = mountPoint;
        volume.fileSystem = "ext4";
        volume.name = label;
        volume.isInternal = true;
        VolumeSpace space;
        space.mountPoint = mountPoint;
        space.used = used;
        space.capacity = 1'000'000'000'000;
        volume.space = space;
        volume.identity.mountPoint = mountPoint;
        volume.identity.mountRoot = std::move(mountRoot);
        volume.identity.uuid = std::move(uuid);
        volume.identity.label = label;
        mounted.push_back(volume);
        folders.insert(mountPoint);
        existing.insert(mountPoint);
        // The reference points into the vector, so a test must finish adjusting the volume before
        // it adds another.
        return mounted.back();
    }

    std::vector<MountedVolume> volumes() override {
        log.push_back("volumes");
        return mounted;
    }
    ScanTarget identify(const std::string& path) override {
        const MountedVolume* best = nullptr;
        for (const MountedVolume& volume : mounted) {
            const std::string& point = volume.mountPoint;
            // The character after the mount point must be a slash: with "/" and "/data" mounted,
            // "/data/x" belongs to "/data", but "/database" falls back to "/".
            const bool under = path == point || point == "/" || (path.starts_with(point) && path[point.size()] == '/');
            // The longest mount point wins, and on equal length the later entry does, as a mount
            // stacked on another hides it.
            if (under && (!best || point.size() >= best->mountPoint.size())) best = &volume;
        }
        return ScanTarget::identify(path, best ? best->identity : ScanTarget::Volume{});
    }
    bool exists(const std::string& path) override {
        log.push_back("exists " + path);
        return existing.count(path) > 0;
    }
    // Looks at the folder set alone: a folder inserted by hand must go into `existing` too, or
    // exists() denies it.
    bool isFolder(const std::string& path) override { return folders.count(path) > 0; }
    std::optional<std::string> resolvedFolder(const std::string& path) override {
        const auto link = links.find(path);
        // Follows one link at most; a path without a link stands for itself.
        const std::string& resolved = link == links.end() ? path : link->second;
        return isFolder(resolved) ? std::optional<std::string>(resolved) : std::nullopt;
    }
    FolderLookup lookUpFolder(const std::string& path) override {
        std::optional<std::string> folder = resolvedFolder(path);
        // A link to something that is no folder gives ENOENT unless the link's own path is listed
        // as existing.
        const int error = folder ? 0 : existing.count(path) > 0 ? ENOTDIR : ENOENT;
        return {std::move(folder), error};
    }
    std::string startupName() override {
        log.push_back("startupName");
        return name;
    }
};

}  // namespace varnel::test
