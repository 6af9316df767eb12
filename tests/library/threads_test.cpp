// Separate archives used at once from several threads: each thread opens
// its own archive (from memory or through callbacks, with its own password,
// linefeeds, read size and span) and reads every entry, over and over; each
// read gives what the same archive gave read alone. Run under
// ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "library/library_archives.h"
#include "pellory.h"
#include "support/interface_walk.h"

namespace pellory::testing {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20;

struct Job {
  Bytes archive;
  WalkSettings settings;
  std::size_t span;
  bool callbacks;
};

std::vector<Job> jobs() {
  std::vector<Job> out;
  for (int k = 0; k < kThreads; ++k) {
    const auto seed = static_cast<std::uint32_t>(100 + k);
    const std::string password = k % 3 == 0 ? "" : "KEY" + std::to_string(k);
    Job job;
    job.archive =
        buildArchive(everyMethodEntries(1500 + 200 * static_cast<std::size_t>(k), seed), password);
    job.settings = {.password = password,
                    .linefeeds = k % 2 == 0,
                    .readSize = k % 4 == 1 ? std::size_t{97} : std::size_t{0}};
    job.span = 1 + 333 * static_cast<std::size_t>(k);
    job.callbacks = k % 2 == 1;
    out.push_back(job);
  }
  return out;
}

// The walk of one job, and the modification times of its entries.
struct Result {
  Walk walk;
  std::vector<long long> mtimes;
};

Result run(const Job &job) {
  Result result;
  ArchivePtr archive = newArchive();
  pellory_set_password(archive.get(), job.settings.password.c_str());
  pellory_set_linefeeds(archive.get(), job.settings.linefeeds ? 1 : 0);
  if (job.settings.readSize > 0)
    pellory_set_read_size(archive.get(), job.settings.readSize);
  CallbackSource source(job.archive);
  source.piece = [] { return std::size_t{50}; };
  if (job.callbacks)
    source.open(archive.get(), true);
  else
    pellory_open_memory(archive.get(), job.archive.data(), job.archive.size());
  result.walk = walkArchive(archive.get(), job.span);
  // The times, from a second pass over the headers alone.
  ArchivePtr again = newArchive();
  pellory_open_memory(again.get(), job.archive.data(), job.archive.size());
  pellory_entry *entry = nullptr;
  while (pellory_next_entry(again.get(), &entry) == PELLORY_OK)
    result.mtimes.push_back(pellory_entry_mtime(entry));
  return result;
}

TEST(Threads, SeparateArchivesReadAtOnceGiveWhatEachGivesAlone) {
  const std::vector<Job> all = jobs();
  std::vector<Result> alone;
  for (const Job &job : all) {
    alone.push_back(run(job));
    ASSERT_EQ(alone.back().walk.broken, "");
    ASSERT_EQ(alone.back().walk.end, PELLORY_EOF);
  }
  std::vector<std::vector<Result>> together(all.size());
  std::vector<std::thread> threads;
  // The threads start together, so that their reads overlap.
  std::latch start(static_cast<std::ptrdiff_t>(all.size()));
  for (std::size_t k = 0; k < all.size(); ++k)
    threads.emplace_back([&, k] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round)
        together[k].push_back(run(all[k]));
    });
  for (std::thread &t : threads)
    t.join();
  for (std::size_t k = 0; k < all.size(); ++k)
    for (int round = 0; round < kRounds; ++round) {
      const Result &r = together[k][static_cast<std::size_t>(round)];
      EXPECT_EQ(walkDifference(alone[k].walk, r.walk), "") << "thread " << k << ", round " << round;
      EXPECT_EQ(r.mtimes, alone[k].mtimes) << "thread " << k << ", round " << round;
    }
}

} // namespace
} // namespace pellory::testing
