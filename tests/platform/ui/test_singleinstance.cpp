// The single-instance block: the first copy owns it, a second is refused and
// asks the first to come to the front; a block no copy answers for is taken over.
#include "platform/ui/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSharedMemory>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <sys/shm.h>
#include <unistd.h>

using o4ui::TSingleInstance;

namespace {

QString UniqueName(const char* what) {
    return QStringLiteral("o4test-%1-%2").arg(QLatin1String(what)).arg(::getpid());
}

// Plants the block another process would leave: holding Pid, and when Foreign
// owned by another user and open to all (as anyone may in a shared temporary folder).
std::unique_ptr<QSharedMemory> PlantBlock(const QString& name, int64_t pid, bool foreign) {
    auto block = std::make_unique<QSharedMemory>(name);
    // System V keys are made from a file's inode, so a block left by a killed
    // process can already stand under this name's key.
    if (!block->create(int(sizeof(TSingleInstance::TBlock))) && !block->attach()) return nullptr;
    const TSingleInstance::TBlock planted{pid, 0};
    std::memcpy(block->data(), &planted, sizeof planted);
    if (foreign) {
        const int id = ::shmget(::ftok(QFile::encodeName(block->nativeKey()).constData(), 'Q'), 0, 0);
        shmid_ds info{};
        if (id < 0 || ::shmctl(id, IPC_STAT, &info) != 0) return nullptr;
        info.shm_perm.uid = 65534;
        info.shm_perm.mode = 0666;
        if (::shmctl(id, IPC_SET, &info) != 0) return nullptr;
    }
    return block;
}

} // namespace

TEST(SingleInstance, OnlyACopyThatAnswersRefusesTheStart) {
    QProcess unrelated;
    unrelated.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(unrelated.waitForStarted());
    enum TKind { Planted, RealCopy };
    const struct {
        const char* Name;
        TKind Kind;
        int64_t Pid;
        bool Foreign;
        bool Refused;
    } cases[] = {
        {"dead", Planted, 0x7FFFFFF0, false, false},
        {"unrelated", Planted, unrelated.processId(), false, false},
        {"pid1foreign", Planted, 1, true, false},
        {"real", RealCopy, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = UniqueName(c.Name);
        std::unique_ptr<QSharedMemory> planted;
        std::unique_ptr<TSingleInstance> first;
        if (c.Kind == Planted) {
            planted = PlantBlock(TSingleInstance(name).Name(), c.Pid, c.Foreign);
            ASSERT_TRUE(planted);
        } else {
            first = std::make_unique<TSingleInstance>(name);
            ASSERT_TRUE(first->Claim());
        }
        {
            TSingleInstance next(name);
            EXPECT_EQ(next.Claim(), !c.Refused);
        }
        if (!first) continue;
        QElapsedTimer clock;
        clock.start();
        while (first->RaiseRequests() == 0 && clock.elapsed() < 5000) QCoreApplication::processEvents();
        EXPECT_EQ(first->RaiseRequests(), 1);
    }
    unrelated.kill();
    unrelated.waitForFinished();
}

TEST(SingleInstance, ATakenOverBlockRefusesTheNextCopy) {
    const QString name = UniqueName("takeover");
    const auto planted = PlantBlock(TSingleInstance(name).Name(), 1, true);
    ASSERT_TRUE(planted);
    TSingleInstance first(name);
    ASSERT_TRUE(first.Claim());
    TSingleInstance second(name);
    EXPECT_FALSE(second.Claim());
}
