// Feeds arbitrary bytes to the application's readers of outside text: a
// stored scan-window value, an open event's argument, a second instance's
// message, and the fstab, utab and mount-table texts of the volume source.
// Each must answer or refuse without crashing; what they accept must be
// consistent (a decoded key encodes back to a value that decodes the same;
// a path taken from an argument, relative ones below a working folder too,
// is absolute and free of NUL bytes).

#include <cstdint>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QString>

#include "Varnel/Platform/OpenEvents.h"
#include "Varnel/Platform/SingleInstance.h"
#include "Varnel/Platform/VolumeSource.h"
#include "Varnel/Model/ScanWindowKey.h"
#include "VarnelCore/Platform/Mounts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto key = varnel::ScanWindowKey::decoded(bytes)) {
        const auto again = varnel::ScanWindowKey::decoded(key->encoded());
        if (!again || again->rootPath != key->rootPath || again->volumeUUID != key->volumeUUID ||
            again->pathInVolume != key->pathInVolume)
            std::abort();
    }
    for (const char* working : {"", "/work/ing"}) {
        if (const auto path = varnel::OpenEvents::path(std::string_view(bytes.constData(), size_t(bytes.size())), working)) {
            if (path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) std::abort();
        }
    }
    (void)varnel::SingleInstance::parse(bytes);
    const std::string text(bytes.constData(), size_t(bytes.size()));
    (void)varnel::LinuxVolumes::hiddenMountPoints(text, text);
    (void)varnel::Mounts::parse(text);
    return 0;
}
