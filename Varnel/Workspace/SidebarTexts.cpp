#include "Varnel/Workspace/SidebarTexts.h"

#include <algorithm>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/Palette.h"

namespace varnel::SidebarTexts {

QString kindTitle(Kind kind) {
    return Formats::kindName(uint8_t(kind));
}

MapSlot slotOf(Kind kind) { return mapSlotFromRaw(static_cast<uint8_t>(kind)).value_or(MapSlot::other); }

QString legendTitle(uint32_t folder, const std::string& folderName) {
    if (folder == 0) return QStringLiteral("Kinds");
    return QStringLiteral("Kinds in ") + Formats::display(folderName);
}

bool unaccountedRowApplies(std::optional<uint32_t> legendFolder, ScanSummary::Target target) {
    return legendFolder == 0u && target != ScanSummary::Target::folder;
}

QString kindsKey(int64_t generation, const std::vector<uint32_t>& path, const std::string& openScanID) {
    const uint32_t folder = path.empty() ? 0xFFFFFFFFu : path.back();
    return QString::number(generation) + QLatin1Char(' ') + QString::number(folder) + QLatin1Char(' ') +
           QString::fromStdString(openScanID);
}

std::vector<MeterPart> meterParts(const KindList& kinds, const ScanSummary& summary, int64_t capacity) {
    const double divisor = capacity > 1 ? double(capacity) : 1.0;
    std::vector<MeterPart> all;
    for (const KindBytes& entry : kinds) {
        all.push_back({double(entry.bytes) / divisor, &Palette::kind(static_cast<uint8_t>(entry.kind)), false});
    }
    if (summary.target != ScanSummary::Target::folder) {
        all.push_back({double(summary.systemVolumeBytes + summary.otherVolumesBytes) / divisor, &Palette::kindSystem,
                       false});
        all.push_back({double(summary.unaccountedBytes) / divisor, &Palette::kindOther, true});
    }
    std::vector<MeterPart> shown;
    // Slivers thinner than a fifth of a percent would draw as noise.
    std::copy_if(all.begin(), all.end(), std::back_inserter(shown),
                 [](const MeterPart& part) { return part.fraction > 0.002; });
    return shown;
}

QString freeLine(int64_t capacity, int64_t wholeBytes, const QLocale& locale) {
    // A scan that found more than the volume holds (hard links counted by
    // another tool, a volume that shrank) has no free space, not less.
    const int64_t free = std::max<int64_t>(capacity - wholeBytes, 0);
    return QStringLiteral("%1 free of %2").arg(Formats::bytes(free, locale), Formats::bytes(capacity, locale));
}

QString foundOfLine(int64_t scannedBytes, int64_t wholeBytes, const QLocale& locale) {
    return QStringLiteral("%1 found of %2").arg(Formats::bytes(scannedBytes, locale), Formats::bytes(wholeBytes, locale));
}

QString notReadLine(int64_t folders, const QLocale& locale) {
    if (folders == 1) return QStringLiteral("1 folder not read");
    return QStringLiteral("%1 folders not read").arg(locale.toString(qlonglong(folders)));
}

int64_t elapsedSeconds(std::chrono::system_clock::time_point started, std::chrono::system_clock::time_point now) {
    if (now <= started) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(now - started).count();
}

int64_t millisecondsToNextTick(std::chrono::system_clock::time_point started,
                               std::chrono::system_clock::time_point now) {
    const auto since = now > started ? now - started : std::chrono::system_clock::duration(0);
    const auto next = std::chrono::duration_cast<std::chrono::seconds>(since) + std::chrono::seconds(1);
    return std::max<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(next - since).count(), 1);
}

QString progressFoundLine(int64_t bytes, const QLocale& locale) {
    return QStringLiteral("%1 found").arg(Formats::bytes(bytes, locale));
}

QString rateLine(int64_t items, int64_t elapsedSeconds, const QLocale& locale) {
    // In the first second there is no whole second to divide by: the rate
    // reads 0 rather than a division by zero.
    const int64_t rate = elapsedSeconds >= 1 ? items / elapsedSeconds : 0;
    return QStringLiteral("%1 items · %2 a second").arg(locale.toString(qlonglong(items)), locale.toString(qlonglong(rate)));
}

QString secondsLine(int64_t elapsedSeconds) {
    return QStringLiteral("%1 s").arg(qlonglong(std::max<int64_t>(elapsedSeconds, 0)));
}

int64_t wholeMilliseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

QString measurementLine(const ScanMeasurements& measured, const QLocale& locale) {
    using Seconds = std::chrono::duration<double>;
    // Zero is spelled out: a footprint of 0 means it could not be read.
    const QString memory =
        measured.peakFootprint == 0 ? QStringLiteral("Zero KB") : Formats::memory(measured.peakFootprint, locale);
    return QStringLiteral("Peak memory %1 · main thread waited at most %2 ms (%3 ms in the first second, %4 ms handing "
                          "over, longest at %5 s) · %6 s")
        .arg(memory, QString::number(qlonglong(wholeMilliseconds(measured.longestMainWait))),
             QString::number(qlonglong(wholeMilliseconds(measured.firstSecondWait))),
             QString::number(qlonglong(wholeMilliseconds(measured.handOff))),
             locale.toString(Seconds(measured.longestAt).count(), 'f', 2),
             locale.toString(Seconds(measured.elapsed).count(), 'f', 1));
}

}  // namespace varnel::SidebarTexts
