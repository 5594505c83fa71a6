#include "Varnel/Model/MapState.h"

#include <algorithm>
#include <unordered_set>

#include <QMimeData>
#include <QString>
#include <QStringList>

#include "Varnel/Platform/Observable.h"
#include "VarnelCore/Paths/ShellQuote.h"
#include "VarnelCore/Platform/Text.h"

namespace varnel {
namespace {

bool isUTF8(const std::string& bytes) { return Text::repairedUTF8(bytes) == bytes; }

// Names of valid UTF-8 also match when they are canonically equivalent (one
// spelled with a precomposed "é", the other with "e" and a combining
// accent). A name that is not UTF-8 matches only its own bytes: read as text
// every bad byte becomes U+FFFD, and two different names would match.
bool equivalentName(const std::string& a, const std::string& b) {
    if (!isUTF8(a) || !isUTF8(b)) return false;
    const QString::NormalizationForm nfc = QString::NormalizationForm_C;
    return QString::fromStdString(a).normalized(nfc) == QString::fromStdString(b).normalized(nfc);
}

}  // namespace

const std::shared_ptr<const IndexMapTree>& MapContent::indexTree() const {
    static const std::shared_ptr<const IndexMapTree> none;
    return isIndex() ? std::get<0>(value_) : none;
}

const std::shared_ptr<LiveTree>& MapContent::liveTree() const {
    static const std::shared_ptr<LiveTree> none;
    return isLive() ? std::get<1>(value_) : none;
}

MapState::MapState(QObject* parent) : QObject(parent), selection_(new MapSelection(this)) {}

MapState::~MapState() = default;

// ---- Setters of observed properties.

void MapState::setReadOnly(bool readOnly) {
    if (assignChanged(readOnly_, readOnly)) Q_EMIT readOnlyChanged();
}

void MapState::setNotice(std::optional<std::string> notice) {
    if (assignChanged(notice_, std::move(notice))) Q_EMIT noticeChanged();
}

void MapState::setContent(std::optional<MapContent> content) {
    content_ = std::move(content);
    Q_EMIT contentChanged();  // every write: two trees are not compared
}

void MapState::setPath(std::vector<uint32_t> path) {
    if (assignChanged(path_, std::move(path))) Q_EMIT pathChanged();
}

void MapState::setSelected(std::vector<uint32_t> selected) {
    selection_->hold();
    selection_->assign(std::move(selected));
}

void MapState::setRootTitle(std::string title) {
    if (assignChanged(rootTitle_, std::move(title))) Q_EMIT rootTitleChanged();
}

void MapState::raiseGeneration() {
    ++generation_;
    Q_EMIT generationChanged();
}

void MapState::setLight(std::shared_ptr<const MapLight> light, std::optional<std::string> caption) {
    light_ = std::move(light);
    Q_EMIT lightChanged();  // every write
    if (assignChanged(lightCaption_, std::move(caption))) Q_EMIT lightCaptionChanged();
    ++lightSerial_;
}

// ---- Lookups.

const ScanIndex* MapState::index() const {
    if (!content_ || !content_->isIndex()) return nullptr;
    return content_->indexTree()->index().get();
}

std::shared_ptr<const IndexMapTree> MapState::tree() const {
    return content_ ? content_->indexTree() : nullptr;
}

std::string MapState::name(uint32_t node) const {
    if (node == 0) return rootTitle_;
    if (node == MapNode::notScannedYet) return "Not scanned yet";
    if (node == MapNode::unaccounted) return "Unaccounted";
    if (node == MapNode::macOS) return "System and other volumes";
    if (!content_) return {};
    if (const ScanIndex* shown = index()) {
        return node < shown->count() ? std::string(shown->nameBytes(node)) : std::string();
    }
    return snapshot_ ? snapshot_->name(node) : std::string();
}

std::string MapState::displayPath(uint32_t node) const {
    if (MapNode::isSpecial(node) || !content_) return {};
    if (const ScanIndex* shown = index()) {
        return node < shown->count() ? shown->firmlinks().displayPath(shown->path(node)) : std::string();
    }
    if (!snapshot_ || !snapshot_->place.count(node)) return {};
    return snapshot_->displayPath(node);
}

bool MapState::isFolder(uint32_t node) const {
    if (!content_ || MapNode::isSpecial(node)) return false;
    if (const ScanIndex* shown = index()) {
        return node < shown->count() && (shown->flags()[node] & NodeFlags::typeMask) == NodeFlags::folder;
    }
    // Live: decided by the id alone, whatever the snapshot holds.
    return (node & LiveTree::fileBit) == 0;
}

std::optional<uint32_t> MapState::parent(uint32_t node) const {
    if (!content_ || MapNode::isSpecial(node)) return std::nullopt;
    if (const ScanIndex* shown = index()) {
        if (node >= shown->count()) return std::nullopt;
        const uint32_t up = shown->parent()[node];
        if (up == ScanIndex::none || up >= shown->count()) return std::nullopt;
        return up;
    }
    return snapshot_ ? snapshot_->parent(node) : std::nullopt;
}

std::vector<std::string> MapState::names(uint32_t above) const {
    std::vector<std::string> collected;
    if (above == 0) return collected;
    // At most one step per node of the content, so a damaged parent column
    // cannot loop.
    const int64_t limit = index() ? index()->count() : (snapshot_ ? snapshot_->entryCount() : 0) + 1;
    uint32_t at = above;
    for (int64_t steps = 0; steps <= limit; ++steps) {
        collected.push_back(name(at));
        if (MapNode::isSpecial(at) || !content_) break;
        const std::optional<uint32_t> up = parent(at);
        if (!up || *up == 0) break;
        at = *up;
    }
    std::reverse(collected.begin(), collected.end());
    return collected;
}

std::vector<uint32_t> MapState::follow(const std::vector<std::string>& names, const ScanIndex& index,
                                       bool equivalent) {
    std::vector<uint32_t> matched;
    uint32_t at = 0;
    for (const std::string& wanted : names) {
        // The child of the very same bytes first, so that of two siblings
        // spelled alike the one the path named is taken.
        std::optional<uint32_t> next, alike;
        for (uint32_t child : index.children(at)) {
            const std::string_view name = index.nameBytes(child);
            if (name == wanted) {
                next = child;
                break;
            }
            if (equivalent && !alike && equivalentName(std::string(name), wanted)) alike = child;
        }
        if (!next) next = alike;
        if (!next) break;
        matched.push_back(*next);
        at = *next;
    }
    return matched;
}

std::optional<uint32_t> MapState::node(const std::vector<std::string>& following) const {
    const ScanIndex* shown = index();
    if (!shown || following.empty()) return std::nullopt;
    const std::vector<uint32_t> matched = follow(following, *shown);
    if (matched.size() != following.size()) return std::nullopt;
    return matched.back();
}

QList<QUrl> MapState::fileUrls(const std::vector<uint32_t>& nodes) const {
    QList<QUrl> list;
    for (uint32_t node : nodes) {
        const std::string path = displayPath(node);
        if (path.empty() || path.front() != '/') continue;
        // Percent-encoded from the raw bytes: a name that is no valid UTF-8
        // still names the same file.
        list.append(QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/")));
    }
    return list;
}

std::unique_ptr<QMimeData> MapState::pathsData(const std::vector<uint32_t>& nodes) const {
    // Text only: a file manager would paste a URI list as the files
    // themselves. Each path as it stands, for a file dialog or a browser;
    // one that a plain paste cannot carry (a line feed, a byte that is not
    // UTF-8) as a shell word that gives its exact bytes back.
    std::string text;
    for (uint32_t node : nodes) {
        const std::string path = displayPath(node);
        if (path.empty() || path.front() != '/') continue;
        if (!text.empty()) text.push_back('\n');
        text += ShellQuote::copied(path);
    }
    if (text.empty()) return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    return data;
}

// ---- Selection.

void MapState::select(std::optional<uint32_t> node) {
    if (node == selection() && selected().size() < 2) return;
    setSelected(node ? std::vector<uint32_t>{*node} : std::vector<uint32_t>{});
    changed();
}

void MapState::selectAll(std::vector<uint32_t> nodes) {
    if (nodes == selected()) return;
    setSelected(std::move(nodes));
    changed();
}

// ---- Zoom.

void MapState::zoom(uint32_t into) {
    if (path_.empty() || into == path_.back() || !isFolder(into)) return;
    std::vector<uint32_t> climb;
    const int64_t limit = index() ? index()->count() : (snapshot_ ? snapshot_->entryCount() : 0) + 1;
    uint32_t at = into;
    for (int64_t steps = 0;; ++steps) {
        if (MapNode::isSpecial(at) || steps > limit) return;
        climb.push_back(at);
        const std::optional<uint32_t> up = parent(at);
        if (!up) return;  // the root, or no snapshot: not below the folder shown
        if (*up == path_.back()) break;
        at = *up;
    }
    std::vector<uint32_t> longer = path_;
    longer.insert(longer.end(), climb.rbegin(), climb.rend());
    setPath(std::move(longer));
    changed();
}

void MapState::zoomOut(int64_t to) {
    if (to < 0 || to > int64_t(path_.size()) - 2) return;
    setPath(std::vector<uint32_t>(path_.begin(), path_.begin() + to + 1));
    changed();
}

void MapState::escape() {
    if (light_) {
        show(nullptr, std::nullopt);
        Q_EMIT lightEscaped();
        return;
    }
    zoomOut(int64_t(path_.size()) - 2);
}

void MapState::showLevel(uint32_t folder) {
    const ScanIndex* shown = index();
    if (path_.empty() || !shown || folder >= shown->count()) return;
    if (folder != 0 && !isFolder(folder)) return;
    // The folder and its ancestors, the root last; one step per node at most.
    std::vector<uint32_t> climb;
    for (std::optional<uint32_t> at = folder; at && int64_t(climb.size()) <= shown->count(); at = parent(*at)) {
        if (*at == path_.back()) return;  // the folder shown holds it
        climb.push_back(*at);
    }
    if (climb.empty() || climb.back() != 0) return;
    setPath(std::vector<uint32_t>(climb.rbegin(), climb.rend()));
    changed();
}

void MapState::zoomOutToHold(uint32_t node) {
    const ScanIndex* shown = index();
    if (path_.size() < 2 || !shown || node >= shown->count()) return;
    std::unordered_set<uint32_t> above;
    for (std::optional<uint32_t> at = node; at && int64_t(above.size()) <= shown->count(); at = parent(*at))
        above.insert(*at);
    for (int64_t level = int64_t(path_.size()) - 1; level >= 0; --level) {
        if (!above.count(path_[size_t(level)])) continue;
        zoomOut(level);  // nothing when it is the folder shown
        return;
    }
}

// ---- Content.

void MapState::show(std::shared_ptr<const IndexMapTree> tree, std::string title) {
    if (!tree) return;  // no tree is no content: clear() says so
    // The place by names, read from the old content before anything changes.
    std::vector<std::string> pathNames;
    std::optional<std::vector<std::string>> selectionNames;
    if (content_) {
        for (size_t i = 1; i < path_.size(); ++i) pathNames.push_back(name(path_[i]));
        if (selection() && !MapNode::isSpecial(*selection())) selectionNames = names(*selection());
        Q_EMIT aboutToShowIndex();
    }
    const ScanIndex& index = *tree->index();
    setContent(MapContent::index(std::move(tree)));
    snapshot_.reset();
    setRootTitle(std::move(title));
    std::vector<uint32_t> path{0};
    for (uint32_t node : follow(pathNames, index)) path.push_back(node);
    setPath(std::move(path));
    // The selection only by the same bytes: what deletes act on must be the
    // item chosen, and two names spelled alike are two items here.
    std::optional<uint32_t> selection;
    if (selectionNames && !selectionNames->empty()) {
        const std::vector<uint32_t> matched = follow(*selectionNames, index, false);
        if (matched.size() == selectionNames->size()) selection = matched.back();
    }
    setSelected(selection ? std::vector<uint32_t>{*selection} : std::vector<uint32_t>{});
    raiseGeneration();
    changed();
}

void MapState::showLive(std::shared_ptr<LiveTree> tree) {
    if (!tree) return;
    std::string title = tree->rootName;
    setContent(MapContent::live(std::move(tree)));
    snapshot_.reset();
    setRootTitle(std::move(title));
    setPath({0});
    setSelected({});
    dropLight();
    raiseGeneration();
    changed();
}

void MapState::clear() {
    setContent(std::nullopt);
    snapshot_.reset();
    setPath({});
    setSelected({});
    dropLight();
    raiseGeneration();
    changed();
}

void MapState::changed() {
    setNotice(std::nullopt);
    selection_->announce();
    Q_EMIT stateChanged();
}

// ---- Highlight.

void MapState::show(std::shared_ptr<const MapLight> light, std::optional<std::string> caption) {
    if (!light && !light_) return;
    if (!light) caption.reset();
    setLight(std::move(light), std::move(caption));
    Q_EMIT lightShown();
}

void MapState::toggleLight(MapSlot slot, const std::string& named) {
    std::shared_ptr<const MapLight> next;
    if (!(light_ && light_->slot() && *light_->slot() == slot)) next = std::make_shared<const MapLight>(slot);
    show(std::move(next), "Kind lit: " + named + " \u00B7 Esc stops");
}

void MapState::dropLight() {
    if (!light_) return;
    setLight(nullptr, std::nullopt);
}

}  // namespace varnel
