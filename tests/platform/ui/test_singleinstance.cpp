// The single-instance block: the first copy owns it, a second is refused and
// asks the first to come to the front, a block of a dead process is taken over.
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSharedMemory>

#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

using o4ui::TSingleInstance;

namespace {

QString UniqueName(const char* what) {
    return QStringLiteral("o4test-%1-%2").arg(QLatin1String(what)).arg(::getpid());
}

} // namespace

TEST(SingleInstance, TheSecondCopyIsRefusedAndRaisesTheFirst) {
    const QString name = UniqueName("second");
    TSingleInstance first(name);
    ASSERT_TRUE(first.Claim());
    {
        TSingleInstance second(name);
        EXPECT_FALSE(second.Claim());
    }
    QElapsedTimer clock;
    clock.start();
    while (first.RaiseRequests() == 0 && clock.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_EQ(first.RaiseRequests(), 1);
}

TEST(SingleInstance, ABlockOfAProcessThatIsGoneDoesNotBlock) {
    const QString name = UniqueName("stale");
    TSingleInstance probe(name);
    QSharedMemory leftover(probe.Name());
    // System V keys are made from a file's inode, so a block left by a killed
    // process can already stand under this name's key: it is as stale as ours.
    if (!leftover.create(int(sizeof(TSingleInstance::TBlock))))
        ASSERT_TRUE(leftover.attach()) << leftover.errorString().toStdString();
    const TSingleInstance::TBlock dead{int64_t(0x7FFFFFF0), 0};
    std::memcpy(leftover.data(), &dead, sizeof dead);
    TSingleInstance next(name);
    EXPECT_TRUE(next.Claim());
}
