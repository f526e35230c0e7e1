#include "platform/ui/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSharedMemory>
#include <QWidget>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace o4ui {

namespace {

bool ProcessAlive(int64_t pid) {
    if (pid <= 0 || pid > INT32_MAX) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool PeerIsThisUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

constexpr char RaiseRequest[] = "raise\n";

// A copy runs only when it answers on the socket as this user: a pid alone may
// since belong to another process, and anyone may plant a block in a shared
// temporary folder. A live pid gets a short while, as a copy starting at the
// same moment makes its block before it listens.
bool AskRunningCopy(const QString& name, int64_t pid) {
    QElapsedTimer waited;
    waited.start();
    while (ProcessAlive(pid) && waited.elapsed() < 1000) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(500)) {
            if (!PeerIsThisUser(socket)) return false;
            socket.write(RaiseRequest);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return true;
        }
        ::usleep(50 * 1000);
    }
    return false;
}

} // namespace

TSingleInstance::TSingleInstance(const QString& name) {
    QString base = name;
    if (base.isEmpty()) base = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Per user, so one user's copy never blocks another's.
    m_name = base + QStringLiteral("-") + QString::number(::getuid());
}

TSingleInstance::~TSingleInstance() {
    if (m_server) m_server->close();
}

bool TSingleInstance::Claim() {
    const TBlock mine{int64_t(::getpid()), m_window ? int64_t(m_window->winId()) : 0};
    int64_t asked = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto block = std::make_unique<QSharedMemory>(m_name);
        const bool created = block->create(int(sizeof(TBlock)));
        if (!created) {
            if (block->error() != QSharedMemory::AlreadyExists || !block->attach()) return true; // no guard to be had
            TBlock other{};
            block->lock();
            std::memcpy(&other, block->constData(), sizeof other);
            block->unlock();
            if (other.ProcessId != asked && AskRunningCopy(m_name, other.ProcessId)) return false;
            asked = other.ProcessId;
            // Stale: the last one attached removes the block on detach, then it is
            // made anew. One that stays (held or owned by someone else) is written over.
            if (attempt == 0) {
                block->detach();
                continue;
            }
        }
        block->lock();
        std::memcpy(block->data(), &mine, sizeof mine);
        block->unlock();
        m_block = std::move(block);
        m_server = new QLocalServer(this);
        QLocalServer::removeServer(m_name); // a socket file left by a copy that died
        m_server->listen(m_name);
        connect(m_server, &QLocalServer::newConnection, this, [this] { Answer(); });
        return true;
    }
    return true;
}

void TSingleInstance::SetWindow(QWidget* window) {
    m_window = window;
    if (!m_block || !window) return;
    m_block->lock();
    TBlock b{};
    std::memcpy(&b, m_block->constData(), sizeof b);
    b.WindowId = int64_t(window->winId());
    std::memcpy(m_block->data(), &b, sizeof b);
    m_block->unlock();
}

void TSingleInstance::Answer() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->readAll().contains("raise")) return;
            ++m_raised;
            if (!m_window) return;
            m_window->showNormal();
            m_window->raise();
            m_window->activateWindow();
        });
    }
}

} // namespace o4ui
