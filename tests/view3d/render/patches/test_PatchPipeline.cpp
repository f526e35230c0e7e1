// The patch pipeline's jobs that read what earlier jobs leave: a job that
// read a key not yet released waits for it, and is coloured again on a
// worker as soon as the key is released, well before it reaches the front.
#include "view3d/render/patches/PatchPipeline.h"

#include "view3d/render/patches/PatchWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace o4;

namespace {

bool Eventually(const std::function<bool()>& Condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct TCase {
    const char* Name;
    int64_t SmallTexels;   // 1: every job coloured in chunks; large: with its build
    int32_t Before, After; // unchecked jobs queued before and after the checked one
};

} // namespace

TEST(PatchPipeline, AJobWaitingForAKeyIsColouredAgainOnItsReleaseBeforeItIsDrawn) {
    // Small jobs wake a worker by the 32: the checked one is among them.
    for (const TCase& c :
         {TCase{"coloured in chunks", 1, 1, 0}, TCase{"coloured with its build", int64_t(1) << 20, 1, 30}}) {
        SCOPED_TRACE(c.Name);
        std::atomic<int> value{0};      // what key 0 stands for
        std::atomic<int> colourings{0}; // of the checked job
        const auto colour = [&](TPatchJob& Job) {
            if (Job.Depth != 1) return;
            Job.Reads.assign(1, {TDrawnColourRead{0, 0, MakeVec3(float(value.load()), 0, 0)}});
            ++colourings;
        };
        TPatchPipeline pipeline(
            3, c.SmallTexels,
            [&](TPatchJob& Job, bool Colour) {
                if (!Colour) return 1;
                colour(Job);
                return 0;
            },
            [&](TPatchJob& Job, int32_t) { colour(Job); },
            [&](TPatchJob& Job) { return Job.Depth != 1 || Job.Reads.at(0).at(0).Colour.X == float(value.load()); },
            1,
            [&](const TPatchJob& Job, const TPatchPipeline::TReleased& Released, bool& Stale) -> int64_t {
                if (Job.Depth != 1) return -1;
                if (!Released(0)) return 0;
                Stale = Job.Reads.at(0).at(0).Colour.X != float(value.load());
                return -1;
            });
        const auto add = [&](int32_t Depth, bool Checked) {
            std::unique_ptr<TPatchJob> job = pipeline.NewJob();
            job->Depth = Depth;
            job->Steps = job->TextureSize = 1;
            pipeline.Add(std::move(job), Checked);
        };
        for (int k = 0; k < c.Before; ++k) add(0, false);
        add(1, true);
        for (int k = 0; k < c.After; ++k) add(0, false);
        ASSERT_TRUE(Eventually([&] { return colourings.load() == 1; }));
        value = 7;
        pipeline.Release(0);
        // Coloured again by a worker, nothing drawn yet.
        ASSERT_TRUE(Eventually([&] { return colourings.load() == 2; }));
        for (int k = 0; k < c.Before; ++k) {
            ASSERT_NE(pipeline.Front(), nullptr);
            pipeline.PopFront();
        }
        TPatchJob* job = pipeline.Front();
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->Reads.at(0).at(0).Colour.X, 7.0f);
        EXPECT_EQ(colourings.load(), 2); // the check at the front held
        pipeline.PopFront();
        for (int k = 0; k < c.After; ++k) {
            ASSERT_NE(pipeline.Front(), nullptr);
            pipeline.PopFront();
        }
        EXPECT_EQ(pipeline.Front(), nullptr);
    }
}
