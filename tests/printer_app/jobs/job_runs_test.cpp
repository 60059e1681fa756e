#include "printer_app/jobs/job_runs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vellumix::printer_app {
namespace {

using namespace std::chrono_literals;

// Two starts of one job at once: the work runs once, and the second start
// returns only after it ended, with its result.
TEST(JobRuns, SecondStartWaitsForTheFirstAndGetsItsResult) {
  for (const bool outcome : {true, false}) {
    JobRuns runs;
    std::atomic<int> ran{0};
    std::atomic<bool> first_inside{false}, first_done{false};
    bool second_result = !outcome;
    bool second_saw_end = false;
    std::thread first([&] {
      runs.run_once({1, 7}, [&] {
        ++ran;
        first_inside = true;
        std::this_thread::sleep_for(300ms);
        first_done = true;
        return outcome;
      }, nullptr);
    });
    while (!first_inside) std::this_thread::sleep_for(1ms);
    std::thread second([&] {
      second_result = runs.run_once({1, 7}, [&] {
        ++ran;
        return !outcome;
      }, nullptr);
      second_saw_end = first_done;
    });
    first.join();
    second.join();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(second_saw_end) << "the second start returned while the first still ran";
    EXPECT_EQ(second_result, outcome);
  }
}

TEST(JobRuns, LateStartGetsTheEndedRunsResultAndOtherJobsRun) {
  JobRuns runs(2);
  EXPECT_TRUE(runs.run_once({1, 1}, [] { return true; }, nullptr));
  int again = 0;
  EXPECT_TRUE(runs.run_once({1, 1}, [&] { return ++again, false; }, nullptr));
  EXPECT_EQ(again, 0);
  EXPECT_FALSE(runs.run_once({1, 2}, [] { return false; }, nullptr));
  EXPECT_FALSE(runs.run_once({1, 2}, [] { return true; }, nullptr));
}

// PAPPL numbers each printer's jobs from 1: the second printer's job 1 is
// a job of its own, not a second start of the first printer's.
TEST(JobRuns, EachPrintersJobOfOneNumberRunsOnItsOwn) {
  JobRuns runs;
  int ran_first = 0, ran_second = 0;
  EXPECT_TRUE(runs.run_once({1, 1}, [&] { return ++ran_first, true; }, nullptr));
  EXPECT_FALSE(runs.run_once({2, 1}, [&] { return ++ran_second, false; }, nullptr));
  EXPECT_EQ(ran_first, 1);
  EXPECT_EQ(ran_second, 1);
  // A late start of each still gets its own job's result.
  EXPECT_TRUE(runs.run_once({1, 1}, [&] { return ++ran_first, false; }, nullptr));
  EXPECT_FALSE(runs.run_once({2, 1}, [&] { return ++ran_second, true; }, nullptr));
  EXPECT_EQ(ran_first + ran_second, 2);
  EXPECT_TRUE(runs.claim({3, 1}));
}

TEST(JobRuns, AThrowingRunStillEndsAndAWaitCanGiveUp) {
  JobRuns runs;
  EXPECT_THROW(runs.run_once({1, 3}, []() -> bool { throw std::bad_alloc(); }, nullptr), std::bad_alloc);
  EXPECT_EQ(runs.wait({1, 3}, nullptr), std::optional<bool>(false));
  // A run that never begins: the wait ends when told to.
  int asked = 0;
  EXPECT_EQ(runs.wait({1, 4}, [&] { return ++asked >= 3; }), std::nullopt);
  EXPECT_GE(asked, 3);
  // A run that begins after the wait did.
  std::thread later([&] {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(runs.claim({1, 5}));
    runs.finish({1, 5}, true);
  });
  EXPECT_EQ(runs.wait({1, 5}, nullptr), std::optional<bool>(true));
  later.join();
}

}  // namespace
}  // namespace vellumix::printer_app
