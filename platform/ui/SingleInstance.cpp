#include "SingleInstance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSharedMemory>
#include <QWidget>

#include <cerrno>
#include <cstring>

#include <signal.h>
#include <unistd.h>

namespace o4ui {

namespace {

bool ProcessAlive(int64_t pid) {
    if (pid <= 0) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

constexpr char RaiseRequest[] = "raise\n";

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
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto block = std::make_unique<QSharedMemory>(m_name);
        if (block->create(int(sizeof(TBlock)))) {
            block->lock();
            const TBlock mine{int64_t(::getpid()), m_window ? int64_t(m_window->winId()) : 0};
            std::memcpy(block->data(), &mine, sizeof mine);
            block->unlock();
            m_block = std::move(block);
            m_server = new QLocalServer(this);
            QLocalServer::removeServer(m_name); // a socket file left by a copy that died
            m_server->listen(m_name);
            connect(m_server, &QLocalServer::newConnection, this, [this] { Answer(); });
            return true;
        }
        if (block->error() != QSharedMemory::AlreadyExists || !block->attach()) return true; // no guard to be had
        TBlock other{};
        block->lock();
        std::memcpy(&other, block->constData(), sizeof other);
        block->unlock();
        if (ProcessAlive(other.ProcessId)) {
            QLocalSocket socket;
            socket.connectToServer(m_name);
            if (socket.waitForConnected(1000)) {
                socket.write(RaiseRequest);
                socket.waitForBytesWritten(1000);
                socket.disconnectFromServer();
            }
            return false;
        }
        // Stale: the last one attached removes the block on detach, then it is made anew.
        block->detach();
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
