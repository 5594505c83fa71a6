/*
 * Passes folder paths from a later instance to the one already running, over a local socket.
 * handOver is the sending side and blocks in timed waits; the handlers set up in the constructor
 * are the receiving side and run from the event loop. The order on the wire is fixed: connect, one
 * ready byte back, NUL-ended paths, disconnect. The disconnect marks the end of the message, so
 * parse runs only then, and its paths go through OpenEvents before received is emitted.
 */
#include "Varnel/Platform/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include "Varnel/Platform/OpenEvents.h"

namespace varnel {
namespace {

// A folder only this user can enter: made 0700 when missing; an existing one
// must be a real folder (not a link) owned by us with no access for others.
bool privateFolder(const QByteArray& folder) {
    // EEXIST is no failure here: whatever already has the name is judged by the checks below.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0) return false;
    // lstat describes a link itself, so a link to a folder fails S_ISDIR. Mode 0750 leaves 050
    // under the mask 077 and is refused; 0700 leaves 0.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<QString> SingleInstance::socketPath(const QString& runtimeDir) {
    const QByteArray folder = runtimeDir.isEmpty()
                                  ? QByteArray("/tmp/Varnel-") + QByteArray::number(::getuid())
                                  : QFile::encodeName(runtimeDir) + "/Varnel";
    if (!privateFolder(folder)) return std::nullopt;
    return QFile::decodeName(folder) + QStringLiteral("/instance");
}

std::optional<QString> SingleInstance::socketPath() {
    // An unset variable reads as an empty string, which selects the /tmp folder.
    return socketPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

SingleInstance::HandOver SingleInstance::handOver(const QString& socketPath, const std::vector<std::string>& folders,
                                                  int answerWait) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(1000)) return HandOver::nobodyListening;
    // The kernel accepts the connection for a listener that is stopped or
    // hung; only its ready byte shows it will read what comes.
    if (!socket.waitForReadyRead(answerWait) || socket.read(1) != QByteArray(1, ready)) {
        socket.abort();
        return HandOver::noAnswer;
    }
    QByteArray message;
    for (const std::string& folder : folders) {
        message.append(folder.data(), qsizetype(folder.size()));
        message.append('\0');
    }
    // A cut at the limit can split the last path; having lost its NUL, that piece is dropped by
    // parse.
    socket.write(message.left(maximumMessage));
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {}
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
    return HandOver::handed;
}

std::optional<std::vector<std::string>> SingleInstance::parse(const QByteArray& message) {
    if (message.size() > maximumMessage) return std::nullopt;
    std::vector<std::string> paths;
    qsizetype start = 0;
    // Bytes after the last NUL are ignored: "/a\0/b" gives only "/a". An empty message gives an
    // empty list, not nullopt.
    for (qsizetype end; (end = message.indexOf('\0', start)) >= 0; start = end + 1)
        paths.emplace_back(message.constData() + start, size_t(end - start));
    return paths;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            socket->write(&ready, 1);
            socket->flush();
            // Collects the message across reads; the disconnected handler frees it.
            auto* buffer = new QByteArray;
            connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
                buffer->append(socket->readAll());
                // abort can emit disconnected before it returns, and that handler deletes the
                // buffer, so nothing may use the buffer after this call. The oversized message is
                // then refused by parse.
                if (buffer->size() > maximumMessage) socket->abort();  // a peer that talks too much
            });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                socket->deleteLater();
                const auto paths = parse(*buffer);
                delete buffer;
                if (paths) Q_EMIT received(OpenEvents::paths(*paths));
            });
        }
    });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen(const QString& socketPath) {
    if (server_->listen(socketPath)) return true;
    // A socket file left by an instance that ended without closing it.
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    // A successful connection means the socket has a live listener, so its file must stay.
    if (probe.waitForConnected(500)) return false;
    QLocalServer::removeServer(socketPath);
    return server_->listen(socketPath);
}

}  // namespace varnel
