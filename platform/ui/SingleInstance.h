#pragma once
// One running copy of the program per user: a shared-memory block named after
// the program file holds the first copy's process id and window id. A second
// copy asks the first, over a local socket of the same name, to bring its
// window to the front, and ends. A block whose copy does not answer on the
// socket as this user is stale and taken over.
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QLocalServer;
class QSharedMemory;
class QWidget;

namespace o4ui {

class TSingleInstance : public QObject {
public:
    // Name: the block's and the socket's name; empty means the program file's name.
    explicit TSingleInstance(const QString& name = QString());
    ~TSingleInstance() override;

    // True when this copy is the first (it then owns the block and answers
    // later copies); false when another copy runs, which has been asked to
    // come to the front.
    bool Claim();
    // The window a later copy brings to the front.
    void SetWindow(QWidget* window);
    QString Name() const { return m_name; }
    int RaiseRequests() const { return m_raised; }

    // The block's contents.
    struct TBlock {
        int64_t ProcessId;
        int64_t WindowId;
    };

private:
    void Answer();
    QString m_name;
    std::unique_ptr<QSharedMemory> m_block;
    QLocalServer* m_server = nullptr;
    QWidget* m_window = nullptr;
    int m_raised = 0;
};

} // namespace o4ui
