#pragma once
// The sidebar's rules that are worth a table: its lines of text, the parts of
// the volume meter, when the legend has its Unaccounted row, and the key
// that restarts the kinds task. Pure functions of plain values; any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QLocale>
#include <QString>

#include "Varnel/Design/Meter.h"
#include "Varnel/Model/ScanModel.h"
#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Map/MapTree.h"
#include "VarnelCore/Scan/ScanSummary.h"

namespace varnel::SidebarTexts {

// "Other", "Apps", ... by kind.
QString kindTitle(Kind kind);
// The legend's colour slot of a kind: the slot with the kind's raw value.
MapSlot slotOf(Kind kind);

// "Kinds" at the root (node 0), else "Kinds in " and the folder's name.
QString legendTitle(uint32_t folder, const std::string& folderName);
// The legend of the root of a whole-disk or volume scan lists the space
// nothing accounts for, even when it is 0; a folder scan's never does.
bool unaccountedRowApplies(std::optional<uint32_t> legendFolder, ScanSummary::Target target);

// The kinds task's key: the map's generation, its folder (4294967295 when
// the path is empty) and the open scan's id ("" when none), space-separated.
QString kindsKey(int64_t generation, const std::vector<uint32_t>& path, const std::string& openScanID);

// The volume meter's parts, in order: the kinds by their share of the
// capacity, then, unless the scan is of a folder, the system and other
// volumes and the hatched unaccounted space. Parts of 0.2 % of the capacity
// or less are left out; a capacity below 2 bytes counts as 1.
std::vector<MeterPart> meterParts(const KindList& kinds, const ScanSummary& summary, int64_t capacity);

// "<free> free of <capacity>"; free is the capacity less the scan's whole
// bytes, never below 0.
QString freeLine(int64_t capacity, int64_t wholeBytes, const QLocale& locale = QLocale());
// "<scanned> found of <whole>".
QString foundOfLine(int64_t scannedBytes, int64_t wholeBytes, const QLocale& locale = QLocale());
// "1 folder not read", "<n> folders not read" (n grouped).
QString notReadLine(int64_t folders, const QLocale& locale = QLocale());

// The seconds of the running-scan clock at `now`: whole seconds since the
// scan started (the clock ticks on the second after `started`); 0 before
// it started.
int64_t elapsedSeconds(std::chrono::system_clock::time_point started, std::chrono::system_clock::time_point now);
// Milliseconds from `now` to the clock's next tick: the next whole second
// after `started` (rounded up, at least 1).
int64_t millisecondsToNextTick(std::chrono::system_clock::time_point started, std::chrono::system_clock::time_point now);
// "<bytes> found".
QString progressFoundLine(int64_t bytes, const QLocale& locale = QLocale());
// "<items> items · <rate> a second", the rate being items per whole second
// elapsed, truncated; 0 until the first whole second has passed.
QString rateLine(int64_t items, int64_t elapsedSeconds, const QLocale& locale = QLocale());
// "<n> s".
QString secondsLine(int64_t elapsedSeconds);

// The measurement line of a finished scan: peak memory, the main thread's
// longest waits, and the scan's time.
QString measurementLine(const ScanMeasurements& measured, const QLocale& locale = QLocale());
// Whole milliseconds of a duration, truncated toward zero.
int64_t wholeMilliseconds(std::chrono::nanoseconds duration);

}  // namespace varnel::SidebarTexts
