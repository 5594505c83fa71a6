/*
 * Turns values handed in by the caller into window texts, alert buttons and stored folder lists,
 * without reading the model or a clock itself. In both title() and subtitle() a running scan wins
 * over an open one, so the two lines describe the same scan. folderValue() and storedFolders() are
 * a pair: what the first writes the second must read back, and the second also accepts other
 * stored forms.
 */
#include "Varnel/Windows/ScanTitles.h"

#include <algorithm>

#include "Varnel/Design/Formats.h"
#include "Varnel/Windows/StartView.h"

namespace varnel::ScanTitles {

QString rootTitle(const SavedScan& saved, const std::string& startupName) {
    return Formats::savedScanName(saved, startupName);
}

QString title(const State& state, const std::string& startupName) {
    if (state.running) return Formats::display(state.running->title);
    if (!state.open) return QStringLiteral("Varnel");
    return rootTitle(state.open->saved, startupName);
}

QString subtitle(const State& state, const QDateTime& now, const QDateTime& clock, const QLocale& locale) {
    if (state.running) {
        const QString found = Formats::bytes(state.progressBytes.value_or(0), locale);
        if (state.running->used < 1) return QStringLiteral("Scanning · %1 found").arg(found);
        // Both values go into one arg() call, which fills the places in a single pass and never
        // searches the inserted text for further place marks.
        return QStringLiteral("Scanning · %1 found of %2 used").arg(found, Formats::bytes(state.running->used, locale));
    }
    if (!state.open) return {};
    const SavedScan& saved = state.open->saved;
    // Taking the later time keeps a lagging `now` from putting the scan in the future: saved at
    // 10:02 with `now` 10:00 and `clock` 10:03, it counts as one minute old, not two minutes
    // ahead.
    const QDateTime reference = std::max(now, clock);
    const QString when = Formats::relativeDate(QDateTime::fromSecsSinceEpoch(saved.updated), reference, locale);
    // The chosen text still holds its %1; tail.arg(when) fills it before the tail goes into the
    // whole subtitle.
    const QString tail = saved.asAdministrator
                             ? (state.open->readOnly ? QStringLiteral("scanned as administrator %1 · not connected, read-only")
                                                     : QStringLiteral("scanned as administrator %1"))
                             : (state.open->readOnly ? QStringLiteral("scanned %1 · not connected, read-only")
                                                     : QStringLiteral("scanned %1"));
    if (saved.summary.target != ScanSummary::Target::folder && state.open->space) {
        return QStringLiteral("%1 used of %2 · %3")
            .arg(Formats::bytes(saved.summary.wholeBytes, locale), Formats::bytes(state.open->space->capacity, locale),
                 tail.arg(when));
    }
    return QStringLiteral("%1 · %2").arg(Formats::bytes(saved.summary.scannedBytes, locale), tail.arg(when));
}

double fraction(std::optional<int64_t> progressBytes, int64_t used) {
    // Keeps the division below away from zero. With 200 used, 50 bytes give 0.25 and 250 bytes are
    // held at 1.
    if (used <= 0) return 0;
    return std::min(1.0, static_cast<double>(progressBytes.value_or(0)) / static_cast<double>(used));
}

std::vector<AlertButton> alertButtons(HelperState::Case helper) {
    std::vector<AlertButton> buttons;
    const QString fix = QStringLiteral("fix helper for rescan");
    switch (helper) {
    case HelperState::Case::notRegistered:
        buttons.push_back({QStringLiteral("Set Up Helper…"), fix, AlertButton::Action::fixHelper});
        break;
    case HelperState::Case::needsApproval:
        // As the settings' helper card says it: the password turns it on.
        buttons.push_back({QStringLiteral("Turn On Helper"), fix, AlertButton::Action::fixHelper});
        break;
    case HelperState::Case::ready:
        buttons.push_back({QStringLiteral("Set Up Again"), fix, AlertButton::Action::fixHelper});
        break;
    // These states offer no helper button, so the list has two entries instead of three.
    case HelperState::Case::notInstalledSystemWide:
    case HelperState::Case::unavailable:
        break;
    }
    buttons.push_back({QStringLiteral("Rescan Without Administrator"), QStringLiteral("rescan without administrator"),
                       AlertButton::Action::rescanWithoutAdministrator});
    buttons.push_back({QStringLiteral("Cancel"), QString(), AlertButton::Action::cancel});
    return buttons;
}

QString alertMessage(const QString& helperProblem) {
    return helperProblem + QStringLiteral(" Without it, Varnel rescans only what your account can open.");
}

QVariant folderValue(const std::vector<std::string>& names) {
    QVariantList list;
    // The size is passed along, so a zero byte within a name does not cut it short.
    for (const std::string& name : names) list.push_back(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    return list;
}

std::vector<std::string> storedFolders(const QVariant& stored) {
    std::vector<std::string> names;
    switch (stored.typeId()) {
    case QMetaType::QByteArray:
        names.push_back(stored.toByteArray().toStdString());
        break;
    case QMetaType::QVariantList:
        for (const QVariant& name : stored.toList()) {
            // One entry of another type discards the whole list, names already read included:
            // dropping just that entry would leave a path that leads to a different folder.
            if (name.typeId() != QMetaType::QByteArray) return {};
            names.push_back(name.toByteArray().toStdString());
        }
        break;
    case QMetaType::QString:
        for (const QString& name : stored.toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            names.push_back(name.toStdString());
        }
        break;
    default:
        break;
    }
    return names;
}

}  // namespace varnel::ScanTitles
