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
        if (state.running->used < 1) return QStringLiteral("Scanning · ") + found + QStringLiteral(" found");
        return QStringLiteral("Scanning · ") + found + QStringLiteral(" found of ") +
               Formats::bytes(state.running->used, locale) + QStringLiteral(" used");
    }
    if (!state.open) return {};
    const SavedScan& saved = state.open->saved;
    QString tail = QStringLiteral("scanned");
    if (saved.asAdministrator) tail += QStringLiteral(" as administrator");
    const QDateTime reference = std::max(now, clock);
    tail += QLatin1Char(' ') + Formats::relativeDate(QDateTime::fromSecsSinceEpoch(saved.updated), reference, locale);
    if (state.open->readOnly) tail += QStringLiteral(" · not connected, read-only");
    if (saved.summary.target != ScanSummary::Target::folder && state.open->space) {
        return Formats::bytes(saved.summary.wholeBytes, locale) + QStringLiteral(" used of ") +
               Formats::bytes(state.open->space->capacity, locale) + QStringLiteral(" · ") + tail;
    }
    return Formats::bytes(saved.summary.scannedBytes, locale) + QStringLiteral(" · ") + tail;
}

double fraction(std::optional<int64_t> progressBytes, int64_t used) {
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
        buttons.push_back({QStringLiteral("Open Login Items"), fix, AlertButton::Action::fixHelper});
        break;
    case HelperState::Case::ready:
        buttons.push_back({QStringLiteral("Set Up Again"), fix, AlertButton::Action::fixHelper});
        break;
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
