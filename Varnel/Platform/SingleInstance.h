#pragma once
// One application per user: the first instance listens on a local socket,
// a later one hands it the folders of its command line and exits.
//
// The socket lives in a folder private to the user: "Varnel" under
// $XDG_RUNTIME_DIR, else "/tmp/Varnel-<uid>"; the folder is made 0700 and
// refused when it belongs to someone else or others may enter it. What
// arrives is outside input: raw paths, each ended by a NUL byte, at most
// 64 KiB per connection; each is checked here as it arrives (OpenEvents,
// without a working folder, so a relative path is dropped), and the folder
// check of whoever scans it follows. Main thread.

#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;

namespace varnel {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket's path; nothing when no private folder can be had.
    static std::optional<QString> socketPath(const QString& runtimeDir);
    static std::optional<QString> socketPath();

    // How a later instance's hand-over went: the first took the folders (an
    // empty list asks it to come forward); nobody listens (this is the
    // first); or an instance listens but does not answer in time (stopped,
    // or hung on a dead mount), and nothing was sent to it.
    enum class HandOver { handed, nobodyListening, noAnswer };
    static constexpr int answerMilliseconds = 5000;
    // The first instance answers a connection with this byte before the
    // later one sends its folders.
    static constexpr char ready = '\x06';
    static HandOver handOver(const QString& socketPath, const std::vector<std::string>& folders,
                             int answerWait = answerMilliseconds);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;
    // The first instance: listens, replacing a socket file no one answers on.
    bool listen(const QString& socketPath);

    static constexpr qsizetype maximumMessage = 64 * 1024;
    // The paths of one message: complete NUL-ended records only; nothing for
    // a message over the limit.
    static std::optional<std::vector<std::string>> parse(const QByteArray& message);

Q_SIGNALS:
    // The paths one later instance handed over, in its order (possibly none),
    // each already checked: absolute, as `OpenEvents::path` gives them.
    void received(const std::vector<std::string>& paths);

private:
    QLocalServer* server_;
};

}  // namespace varnel
