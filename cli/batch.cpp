#include "cli/batch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cli/batch_collisions.h"
#include "cli/batch_context.h"
#include "cli/batch_item.h"
#include "cli/batch_names.h"
#include "cli/batch_output.h"
#include "cli/editorconfig_settings.h"
#include "cli/file_check.h"
#include "cli/file_commands.h"
#include "cli/file_job.h"
#include "cli/finding.h"
#include "cli/format_verdict.h"
#include "cli/git_attributes.h"
#include "cli/git_conversion.h"
#include "cli/item_runs.h"
#include "cli/line_end_report.h"
#include "cli/name_quoting.h"
#include "cli/parallel_file.h"
#include "cli/unchanged_check.h"
#include "destination/background_closer.h"
#include "destination/temporary_files.h"
#include "destination/unique_fd.h"
#include "engine/detection.h"
#include "engine/line_end_counts.h"
#include "engine/line_rules.h"
#include "engine/parallel_conversion.h"
#include "engine/text_spots.h"
#include "engine/worker_signals.h"
#include "engine/worker_threads.h"

namespace varnel::cli {

namespace {

// At most this many workers write at once: each may be putting a file in
// place while its settler puts another, and the table of unfinished files
// that a fatal signal removes has room for so many.
constexpr unsigned kMaxWritingWorkers = kTemporaryFileSlots / 2;
static_assert(2 * kMaxWritingWorkers <= kTemporaryFileSlots, "every file being written needs a slot of its own");

// Workers that convert, by default, however few the processors: a file
// replaced waits for the disk (the flush before the exchange, the freeing
// of the old file's blocks), and meanwhile others can work.
constexpr unsigned kLeastWritingWorkers = 8;

// Workers that only read (check, detect): each file is an open and a
// close, and every open and close of a process takes its descriptor
// table's one lock; past about eight workers they only wait for it (a
// tree of 50,000 small files checked in 0.07 s on 6 to 8 workers, 0.10 s
// on 12 to 15).
constexpr unsigned kMostReadingWorkers = 8;

// The descriptors a worker may have open at once while it works on a file:
// the source and the directory the walk found it in, the destination's
// directory, the new file and the old one, and a few for moments (the
// looks at a name, .editorconfig files); and those of the program itself
// (the standard streams and what holds them).
constexpr size_t kDescriptorsPerWorker = 8;
constexpr size_t kOwnDescriptors = 8;

// Replacements a worker holds, finished but not yet in place, before one
// flush of their file system makes them all durable at once: beyond some
// dozens a flush saves little more, and each held file keeps descriptors.
constexpr size_t kMaxHeldPerWorker = 64;

// Threads that close the old files of replacements, whose blocks the last
// close frees: the disk here took about 32 discards side by side best.
// They start only once closes turn out slow (a file system that discards
// at the last close); elsewhere a worker closes its old files itself.
// Each keeps a descriptor or four waiting at most, and all of them no more
// than a thirty-second of the workers' descriptors.
constexpr unsigned kClosingThreads = 32;
constexpr size_t kWaitingPerClosingThread = 4;

// The most items of one directory a worker takes at once: enough that
// workers seldom share a directory, few enough that the last runs end
// together.
constexpr size_t kMaxRun = 128;

// A batch that has found this many items and goes on finding more starts
// its workers on them meanwhile, where nothing found later can refuse an
// item found before (decided once, when the count is reached).
constexpr size_t kWorkWhileFinding = 4096;

// The most directories the walks keep open for their files; a file found
// in any other is reached from the directory named on the command line.
constexpr size_t kMostKeptDirectories = 16384;

// The soft limit of open descriptors; a limit without end counts as a
// large one, and a limit that cannot be read as a small one.
size_t SoftDescriptorLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 64;
  return limit.rlim_cur == RLIM_INFINITY ? size_t{1} << 20 : static_cast<size_t>(limit.rlim_cur);
}

// Grows the descriptor table to hold descriptor highest (at most the
// limit's last): the kernel grows it by stopping every thread of the
// process for a moment, so it is done once before the workers start, not
// time and again while they run. The table never shrinks.
void GrowDescriptorTable(size_t highest) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    highest = std::min<size_t>(highest, limit.rlim_cur - 1);
  if (highest > static_cast<size_t>(std::numeric_limits<int>::max())) return;
  UniqueFd base(::open("/", O_PATH | O_CLOEXEC));
  if (!base.valid()) return;
  UniqueFd top(::fcntl(base.get(), F_DUPFD_CLOEXEC, static_cast<int>(highest)));
}

// The options without the names: what a file's own settings start from,
// cheap to copy for each file however many names the command line has.
CliOptions WithoutNames(const CliOptions& options) {
  CliOptions settings = options;
  settings.sources.clear();
  return settings;
}

class Runner {
 public:
  Runner(const CliOptions& options, const BatchIo& io)
      : options_(options),
        io_(io),
        settings_(WithoutNames(options)),
        batch_{options, settings_, io, editorconfig_},
        flush_(io.flush_file_system),
        output_(io) {
    if (options.gitattributes) batch_.git = &git_.emplace();
  }

  int Run();

 private:
  using Done = std::function<void(const std::vector<Item*>&)>;
  class Worker;

  // Workers for the items found so far (all of them where complete).
  unsigned Workers(bool complete) const;
  // Whether standard input or output is among the files, found or to come.
  bool UsesStdio() const;
  // Sets up the work on the items found so far and what comes, with
  // workers workers, and starts them where there are several.
  void Begin(unsigned workers, bool complete);
  // The descriptors the program may hold at once with workers workers,
  // each holding replacements where hold: what each works with, its held
  // files, the walks' directories and the program's own.
  size_t DescriptorsWith(unsigned workers, bool hold) const;
  void Work(Item& item);
  void WorkOn(Item& item);
  // Work once more, what the try before said forgotten.
  void WorkAgain(Item& item);
  // One worker: takes the next run of items until none is left, holds
  // finished replacements and settles them hold_limit_ at a time and at
  // the end, and tells done of the items it has finished with, a run at a
  // time. With one worker it runs on the calling thread.
  void WorkerLoop(const Done& done);
  // Gathers the items, handing them to the workers as they are found
  // where nothing found later can refuse them, else once all are found.
  void Gather(bool converts);
  // Works on the items and prints them in order as they are done: on this
  // thread with one worker, else beside the workers, up to a file that
  // waits for the last try.
  void WorkAndPrint();
  // Looks up the .editorconfig settings and git's line ends of a run's
  // files.
  void LookUpSettings(const std::vector<Item*>& run, EditorConfigLookup& lookup);
  size_t HoldLimit(unsigned workers) const;
  void Settle(const std::vector<Item*>& held);
  // Tries once more, on this thread, the files that found the disk full
  // while other workers wrote, now that none does, and marks them done.
  void RetryDeferred();
  const CliOptions& options_;
  const BatchIo& io_;
  // The options without the names: what a file's own settings start from,
  // cheap to copy for each file however many names the command line has.
  CliOptions settings_;
  // The run's .editorconfig files, each read once, shared by the workers.
  EditorConfigReader editorconfig_;
  // With --gitattributes: git, asked once a repository for the whole run.
  std::optional<GitAttributeReader> git_;
  // What one file's work shares with the others.
  BatchContext batch_;
  // The descriptors the limit leaves beside the directories the walks
  // keep open.
  size_t kept_directories_ = 0;
  size_t descriptors_ = 0;
  // The directories the walks keep open for their files, until the end.
  KeptDirectories directories_;
  // Every item found, in order; added to only by the thread that finds
  // them, and each stays where it is.
  std::deque<Item> items_;
  std::optional<ItemRuns> runs_;  // the items handed to the workers
  // Where several workers run: they tell of finished items.
  std::mutex done_mutex_;
  std::condition_variable finished_;
  std::optional<WorkerThreads> threads_;
  // Replacements are held (batch_.hold), up to hold_limit_ per worker, and
  // flushed together.
  size_t hold_limit_ = 1;
  // Workers settle a full group beside their work (several workers, whose
  // printing thread is another).
  bool settle_beside_ = false;
  // Several workers: a file that finds the disk full may have found
  // another's file taking the room for a moment (one that fails and goes,
  // or is held), so it waits, not done, until all have finished.
  bool defer_full_ = false;
  std::mutex deferred_mutex_;
  std::vector<Item*> deferred_;
  unsigned workers_done_ = 0;  // worker threads returned, under done_mutex_
  // The workers' held groups share their flushes.
  SharedFlush flush_;
  // Where replacements are held: closes their old files.
  std::optional<BackgroundCloser> closer_;
  // The files' lines, in order, and the progress line.
  BatchOutput output_;
};

bool Runner::UsesStdio() const {
  // Only a name of the command line stands for standard input.
  return (options_.output && *options_.output == "-") ||
         std::ranges::find(options_.sources, "-") != options_.sources.end();
}

unsigned Runner::Workers(bool complete) const {
  // Standard input and output are one each: whoever uses them goes alone.
  if (UsesStdio()) return 1;
  unsigned n = options_.jobs != 0 ? options_.jobs : static_cast<unsigned>(AvailableProcessors());
  if (options_.command == Command::kFormat || options_.command == Command::kLayout) {
    if (options_.jobs == 0) n = std::max(n, kLeastWritingWorkers);
    n = std::min(n, kMaxWritingWorkers);
  } else if (options_.jobs == 0) {
    n = std::min(n, kMostReadingWorkers);
  }
  // Each worker keeps descriptors open while it works; three quarters of
  // what the walks' directories leave are theirs (the last quarter is for
  // held files), after the program's own.
  const size_t room = descriptors_ * 3 / 4;
  const size_t fit = room > kOwnDescriptors ? (room - kOwnDescriptors) / kDescriptorsPerWorker : 0;
  n = static_cast<unsigned>(std::min<size_t>(n, std::max<size_t>(1, fit)));
  if (complete) n = static_cast<unsigned>(std::min<size_t>(n, items_.size()));
  return std::max(1u, n);
}

// Lines of the conversion name the file as given; a name that needs
// quoting is quoted where a line starts with it.
// As many held files per worker as keep every worker's descriptors far
// below the process's limit (a quarter of it for all held files).
size_t Runner::HoldLimit(unsigned workers) const {
  // Several workers each hold a group being settled and one filling.
  const size_t groups = workers > 1 ? 2 * workers : 1;
  const size_t room = descriptors_ / 4 / (size_t{SafeDestination::kReplacingDescriptors} * groups);
  return std::clamp<size_t>(room, 1, kMaxHeldPerWorker);
}

// Flushes the file systems of the held replacements of these items once
// (with the groups of other workers that wait meanwhile) and puts each in
// place, in order; a failed flush fails the files it was to make durable,
// as a write, and their old files stay.
void Runner::Settle(const std::vector<Item*>& held) {
  if (held.empty()) return;
  std::vector<PendingCommit> commits;
  commits.reserve(held.size());
  for (Item* item : held) commits.push_back(std::move(item->pending));
  const std::vector<int> flushed = flush_.Flush(commits);
  for (size_t k = 0; k < held.size(); ++k) {
    Item& item = *held[k];
    RunEnv env = EnvFor(batch_, item);
    UniqueFd replaced;
    try {
      item.ok = CommitHeld(commits[k], flushed[k], item.dest, env, &replaced) && item.ok;
    } catch (const std::bad_alloc&) {
      commits[k].Abandon();
      Fail(item, QuoteName(item.dest) + kOutOfMemoryText);
    }
    if (closer_) closer_->Close(std::move(replaced));
  }
}

void Runner::RetryDeferred() {
  if (deferred_.empty()) return;
  // What the workers put in place has freed its old files' room.
  if (closer_) closer_->WaitIdle();
  for (Item* item : deferred_) {
    WorkAgain(*item);
    // Put in place at once: held, it would take the room the next needs.
    if (item->pending.held()) Settle({item});
    LetOwnDirectoryGo(*item);
    item->done = true;
  }
  deferred_.clear();
}

void Runner::Work(Item& item) {
  // Memory that runs out ends this file alone; what it opened closes and
  // its unfinished file goes on the way out.
  try {
    WorkOn(item);
  } catch (const std::bad_alloc&) {
    item.pending = PendingCommit();
    Fail(item, (item.name == "-" ? std::string(kStdinName) : QuoteName(item.name)) + kOutOfMemoryText);
  }
}

void Runner::WorkOn(Item& item) {
  if (!item.refusal.empty()) {
    item.messages.push_back({true, item.refusal});
    item.ok = false;
    return;
  }
  if (!item.note.empty()) return Note(batch_, item, item.note);
  switch (options_.command) {
    case Command::kCheck: CountFile(batch_, item); break;
    case Command::kDetect:
      if (options_.gitattributes) {
        DetectWithGit(batch_, item);
      } else if (options_.counts) {
        CountFile(batch_, item);
      } else {
        RunEnv env = EnvFor(batch_, item);
        // A file the walk found is read through the walk's directories.
        OpenedItem opened;
        if (!item.root.empty()) opened = OpenItem(item, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (!opened.fd.valid() && !item.root.empty()) return Fail(item, QuoteName(item.name) + ": " + Reason(errno));
        item.ok = DetectFile(item.name, env, opened.fd.get()) && item.ok;
      }
      break;
    default: FileJob(batch_, item).Run(); break;
  }
}

void Runner::WorkAgain(Item& item) {
  item.messages.clear();
  item.ok = true;
  item.out_of_space = false;
  Work(item);
}

void Runner::LookUpSettings(const std::vector<Item*>& run, EditorConfigLookup& lookup) {
  for (Item* item : run) {
    if (!item->refusal.empty() || !item->note.empty() || item->name == "-") continue;
    if (options_.editorconfig) item->settings = lookup.Settings(item->name);
  }
  if (git_) {
    std::vector<Item*> named;
    std::vector<std::string> names;
    for (Item* item : run) {
      if (!item->refusal.empty() || item->name == "-") continue;
      named.push_back(item);
      names.push_back(item->name);
    }
    std::vector<GitLineEnds> ends = git_->LookUp(names);
    for (size_t i = 0; i < named.size(); ++i) named[i]->git = std::move(ends[i]);
  }
}

// One worker's own state: the items it finished, the replacements it
// holds, and the full group settled on a thread of its own while the
// next group fills (at most one at a time).
class Runner::Worker {
 public:
  Worker(Runner& runner, const Done& done) : runner_(runner), done_(done), lookup_(runner.editorconfig_) {}

  void Loop() {
    for (std::vector<Item*> run; !(run = runner_.runs_->Take()).empty();) {
      if (runner_.options_.editorconfig || runner_.git_) runner_.LookUpSettings(run, lookup_);
      for (Item* item : run) Take(*item);
      Finish(finished_);
    }
    Settle(false);
  }

 private:
  void Take(Item& item) {
    runner_.Work(item);
    if (item.out_of_space && !(held_.empty() && settling_.empty())) {
      // Held files take their room until they are in place: put them
      // there, which frees their old files', and try once more.
      Settle(false);
      if (runner_.closer_) runner_.closer_->WaitIdle();
      runner_.WorkAgain(item);
    }
    // Only a held replacement needs its directory any longer: a run of a
    // folder the walk could not keep open would otherwise hold one
    // descriptor a file, and many files may wait for a last try.
    if (!item.pending.held()) LetOwnDirectoryGo(item);
    if (item.out_of_space && runner_.defer_full_) {
      std::lock_guard<std::mutex> lock(runner_.deferred_mutex_);
      runner_.deferred_.push_back(&item);
      return;
    }
    if (!item.pending.held()) return finished_.push_back(&item);
    held_.push_back(&item);
    if (held_.size() >= runner_.hold_limit_) Settle(true);
  }
  // An item put in place lets a directory it opened itself go.
  void Finish(std::vector<Item*>& group) {
    for (Item* item : group) LetOwnDirectoryGo(*item);
    if (!group.empty()) done_(group);
    group.clear();
  }
  void WaitSettled() {
    if (!settler_) return;
    settler_->Join();
    settler_.reset();
    Finish(settling_);
  }
  // Settles what is held: beside the work with hand_on, else at once.
  void Settle(bool hand_on) {
    WaitSettled();
    settling_.swap(held_);
    if (hand_on && runner_.settle_beside_) {
      WorkerSignalBlock block;
      settler_.emplace(1, [this] { runner_.Settle(settling_); });
      if (settler_->started() == 1) return;
      settler_.reset();
    }
    runner_.Settle(settling_);
    Finish(settling_);
  }

  Runner& runner_;
  const Done& done_;
  // The worker's own way into the run's .editorconfig files.
  EditorConfigLookup lookup_;
  std::vector<Item*> finished_;
  std::vector<Item*> held_;
  std::vector<Item*> settling_;
  std::optional<WorkerThreads> settler_;
};

void Runner::WorkerLoop(const Done& done) { Worker(*this, done).Loop(); }

void Runner::Begin(unsigned workers, bool complete) {
  const bool converts = options_.command == Command::kFormat || options_.command == Command::kLayout;
  batch_.single = complete && items_.size() == 1;
  // Runs short enough that every worker gets a few.
  runs_.emplace(std::clamp<size_t>(items_.size() / (4 * std::max<size_t>(1, workers)), 1, kMaxRun));
  for (Item& item : items_) runs_->Add(&item);
  // Files side by side use the processors already: each file on one.
  batch_.file_jobs = workers > 1 ? 1 : options_.jobs;
  // Many replacements: each is flushed before it takes the old file's
  // place, but many at once with one flush of their file system.
  hold_limit_ = HoldLimit(workers);
  settle_beside_ = workers > 1;
  defer_full_ = converts && workers > 1;
  batch_.hold = converts && (options_.in_place || options_.force) && items_.size() > 1 && hold_limit_ > 1;
  if (batch_.hold)
    closer_.emplace(kClosingThreads, std::min(kClosingThreads * kWaitingPerClosingThread, descriptors_ / 32),
                    io_.close_replaced, BackgroundCloser::Handing::kWhenSlow);
  if (workers <= 1) return;
  GrowDescriptorTable(DescriptorsWith(workers, batch_.hold));
  // The fatal signals go to the calling thread, not to the workers.
  WorkerSignalBlock block;
  threads_.emplace(workers, [this] {
    WorkerLoop([this](const std::vector<Item*>& done) {
      std::lock_guard<std::mutex> lock(done_mutex_);
      for (Item* item : done) item->done = true;
      finished_.notify_all();
    });
    std::lock_guard<std::mutex> lock(done_mutex_);
    ++workers_done_;
    finished_.notify_all();
  });
}

size_t Runner::DescriptorsWith(unsigned workers, bool hold) const {
  const size_t per_worker =
      kDescriptorsPerWorker + (hold ? 2 * HoldLimit(workers) * SafeDestination::kReplacingDescriptors : 0);
  return kOwnDescriptors + kept_directories_ + workers * per_worker;
}

void Runner::Gather(bool converts) {
  // A long walk's files go to work as they are found, where no file found
  // later can refuse one found before: a conversion in place refuses only
  // a file reached again, which the files before it decide; one that may
  // write another source waits for every name.
  const bool as_found = !converts || options_.in_place;
  InPlaceCollisions collisions(options_.follow_links);
  auto prepare = [&](Item& item) {
    if (!converts) return;
    AssignDestination(options_, item);
    collisions.Check(item);
  };
  GatherItems(
      options_, io_.stdin_fd, kept_directories_, &directories_,
      [&](Item&& found) {
        Item& item = items_.emplace_back(std::move(found));
        // Git answers while the walk goes on.
        if (git_ && item.refusal.empty() && item.name != "-") git_->Expect(item.name);
        if (runs_) {
          prepare(item);
          runs_->Add(&item);
        } else if (as_found && items_.size() == kWorkWhileFinding && !UsesStdio() && Workers(false) > 1) {
          for (Item& earlier : items_) prepare(earlier);
          Begin(Workers(false), false);
        }
      },
      io_.found);
  if (git_) git_->AllExpected();
  if (!runs_) {
    if (converts) {
      for (Item& item : items_) AssignDestination(options_, item);
      RefuseCollisions(options_, items_);
    }
    Begin(Workers(true), true);
  }
  runs_->Close();
}

void Runner::WorkAndPrint() {
  if (!threads_ || threads_->started() == 0) {
    // The one worker is this thread (also where no other could start),
    // which prints as it goes.
    WorkerLoop([&](const std::vector<Item*>& finished) {
      for (Item* item : finished) item->done = true;
      output_.PrintDone(items_);
      output_.Flush();
    });
  } else {
    // This thread prints, in order, and takes the signals, up to a file
    // that waits for the workers to finish.
    const unsigned started = threads_->started();
    while (output_.printed() < items_.size()) {
      {
        std::unique_lock<std::mutex> lock(done_mutex_);
        auto ready = [&] { return items_[output_.printed()].done || workers_done_ == started; };
        if (!ready()) {
          lock.unlock();
          output_.Flush();
          lock.lock();
          finished_.wait(lock, ready);
        }
        if (!items_[output_.printed()].done) break;
      }
      output_.PrintNext(items_);
    }
    threads_->Join();
  }
}

int Runner::Run() {
  const bool converts = options_.command == Command::kFormat || options_.command == Command::kLayout;
  // The walks keep up to a quarter of the descriptors (and no more than
  // the descriptor table should grow to) for the directories their files
  // are opened in; the rest is the workers'.
  const size_t soft = SoftDescriptorLimit();
  kept_directories_ = std::min(soft / 4, kMostKeptDirectories);
  descriptors_ = soft - kept_directories_;
  // Git's answers are read on a thread of their own from the walk's first
  // name on. The table grows before, while this thread is the only one:
  // beside another, the kernel waits for a grace period (tens of ms on a
  // busy machine) each time it grows it.
  if (git_) GrowDescriptorTable(DescriptorsWith(Workers(false), converts && (options_.in_place || options_.force)));
  Gather(converts);
  if (!batch_.single) output_.ShowProgress(items_.size());

  WorkAndPrint();
  output_.Flush();
  RetryDeferred();
  while (output_.printed() < items_.size()) output_.PrintNext(items_);
  output_.Flush();
  closer_.reset();  // the old files' blocks are freed before the end
  output_.Finish();
  // Settings or a list that could not be read are trouble, not a verdict.
  return output_.Status();
}

}  // namespace

int RunBatch(const CliOptions& options, const BatchIo& io) { return Runner(options, io).Run(); }

}  // namespace varnel::cli
