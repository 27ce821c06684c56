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
#include "cli/batch_item.h"
#include "cli/batch_names.h"
#include "cli/batch_output.h"
#include "cli/editorconfig_target.h"
#include "cli/file_commands.h"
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
#include "engine/parallel_conversion.h"
#include "engine/line_rules.h"
#include "engine/text_spots.h"
#include "engine/worker_signals.h"
#include "engine/worker_threads.h"

namespace varnel::cli {

namespace {

constexpr char kStdinName[] = "standard input";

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

// A file read whole by the checks before its conversion is kept for it up
// to this size, so that it is read once.
constexpr size_t kKeptWhole = size_t{1} << 20;

std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// Counts what source holds; under the guard (guarded) the reading stops
// as soon as the text is known to be binary, so that a source without end
// (/dev/zero) ends there too; at a UTF-32 mark it always stops, as nothing
// more is needed. With head_only it stops after the binary
// window, which settles binary and the text's mark. Leaves the stream open.
// With keep it keeps what it reads there, while that is at most
// kKeptWhole bytes; else it leaves keep empty.
// With spots it also finds where things stand in what it reads, with
// git it counts what git looks at, with rules how its lines keep them, and
// with markers whether it may hold any.
LineEndCounts CountGuarded(InputStream& source, bool guarded, bool head_only = false, std::string* keep = nullptr,
                           TextSpotFinder* spots = nullptr, GitTextCounter* git = nullptr,
                           LineRuleChecker* rules = nullptr, MarkerSpotter* markers = nullptr) {
  LineEndCounter counter;
  uint64_t added = 0;
  for (std::span<const uint8_t> block; !(block = source.Buffered()).empty();) {
    counter.Add(block);
    if (spots) spots->Add(block);
    if (git) git->Add(block);
    if (rules) rules->Add(block);
    if (markers) markers->Add(block);
    if (keep && keep->size() + block.size() <= kKeptWhole) {
      keep->append(reinterpret_cast<const char*>(block.data()), block.size());
    } else if (keep) {
      keep->clear();
      keep->shrink_to_fit();
      keep = nullptr;
    }
    source.Skip(block.size());
    added += block.size();
    if ((guarded && counter.KnownBinary()) || counter.KnownUtf32() || (head_only && added >= kBinaryWindow)) break;
  }
  return counter.Finish();
}

// The file open as fd, found as info, read from its start: a regular
// file's size tells its end without a read.
std::unique_ptr<BlockFile> SizedReading(int fd, const struct stat& info) {
  if (S_ISREG(info.st_mode) && info.st_size > 0) return MakeFdFileOfSize(fd, static_cast<uint64_t>(info.st_size));
  return MakeFdFile(fd, false);
}

// The one byte whose presence fails a text under options, when nothing
// else asked can: a CR under a plain check --to lf, an LF under --to cr.
std::optional<uint8_t> OnlyByteThatFails(const CliOptions& options) {
  if (options.command != Command::kCheck || !options.target || options.target_auto || options.mixed ||
      options.line.any() || options.charset_units)
    return std::nullopt;
  if (*options.target == TargetEnding::kLf) return kCR;
  if (*options.target == TargetEnding::kCr) return kLF;
  return std::nullopt;
}

// A text whose lines EditorConfig's markers exempt, or whose indentation
// --fix-indent rewrites, is fixed in memory, up to this size.
constexpr uint64_t kMostFixedInMemory = uint64_t{256} << 20;
constexpr char kTooLargeToFixText[] =
    ": larger than 256 MiB, too large to fix beside editorconfig-checker markers or with --fix-indent; not written";

// Reads the whole file open as fd from its start into *text. False with
// errno on failure.
bool ReadWhole(int fd, std::string* text) {
  text->clear();
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(buffer, static_cast<size_t>(got));
    at += got;
  }
}

// The fixes of the lines themselves under a file's settings: its line
// ends, its trailing blanks and, with --fix-indent, its indentation.
LineFixes LineFixesFor(const CliOptions& fo, bool fix_indent) {
  LineFixes fixes;
  if (fo.target) fixes.line_end = LineEndingOf(*fo.target);
  fixes.trim_trailing = fo.line.trim_trailing;
  if (fix_indent) fixes.indent = fo.rules.indent;
  fixes.tab_width = fo.rules.tab_width;
  return fixes;
}

// The job takes the lines fixed in memory as its text: what is left to
// the conversion is the end of the text and its mark.
void TakeFixedLines(CliOptions& fo, FileJob& job, const std::string* whole, const std::string* fixed) {
  if (fo.target) fo.line.added_kind = LineEndingOf(*fo.target);
  fo.target.reset();
  fo.keep_line_ends = true;
  fo.line.trim_trailing = false;
  job.target.reset();
  job.whole = whole;
  job.fixed = fixed;
}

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

// An item done with, or waiting long, closes the directory it opened
// itself; the walk's stay for their other files.
void LetOwnDirectoryGo(Item& item) {
  if (item.own_dir && item.dir == item.own_dir.get()) item.dir = nullptr;
  item.own_dir.reset();
}

class Runner {
 public:
  Runner(const CliOptions& options, const BatchIo& io)
      : options_(options), io_(io), settings_(options), flush_(io.flush_file_system), output_(io) {
    settings_.sources.clear();
    if (options.gitattributes) git_.emplace();
  }

  int Run();

 private:
  using Done = std::function<void(const std::vector<Item*>&)>;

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
  // Looks up the .editorconfig settings and git's line ends of a run's
  // files.
  void LookUpSettings(const std::vector<Item*>& run, EditorConfigLookup& lookup);
  // The line ends git writes for a file, from its run's look-up or alone.
  GitLineEnds GitLineEndsOf(const Item& item) {
    return item.git ? *item.git : git_->LookUp({item.name}).front();
  }
  // check --gitattributes (with or without --editorconfig) on the file
  // open as fd, whose own settings are judged.
  void CheckAgainstGit(Item& item, int fd, const std::string& shown, CliOptions& judged, bool editorconfig_speaks);
  // detect --gitattributes: the file's first line end (or its counts) and
  // what git writes for it.
  void DetectWithGit(Item& item);
  // The verdict on a file read whole under git's line ends and, with
  // --editorconfig, its other properties; puts the round trip into fo.
  // Git's line ends win over end_of_line wherever the attributes or
  // core.autocrlf decide them. *binary: EditorConfig's part alone is left,
  // for a file that looks binary.
  // EditorConfig's markers (in rules) exempt lines from its own findings
  // only, never from git's.
  Verdict JudgeWithGit(const GitLineEnds& git, const GitTextStats& stats, const LineEndCounts& counts,
                       CliOptions& fo, std::string* note, bool* binary, const TextSpots& spots = {},
                       const RuleFindings* rules = nullptr);
  void CountFile(Item& item);
  void ConvertOne(Item& item);
  // A file in place that the checks found needing no change: said so only
  // when it is no longer the file they read.
  void LeftAsItIs(Item& item, int fd, int dir_fd, const struct stat& found);
  // A binary source under the guard: in place it is passed over; any other
  // destination gets nothing, which is a failure.
  void SkipBinary(Item& item, const std::string& shown) {
    if (item.in_place) return Note(item, shown + ": skipped: binary");
    Fail(item, shown + ": skipped: binary");
  }
  // UTF-32 text, whatever the options: the same, as it is never converted.
  void SkipUtf32(Item& item, const std::string& shown) {
    if (item.in_place) return Note(item, shown + kSkippedUtf32Text);
    Fail(item, shown + kSkippedUtf32Text);
  }
  size_t HoldLimit(unsigned workers) const;
  void Settle(const std::vector<Item*>& held);
  // Tries once more, on this thread, the files that found the disk full
  // while other workers wrote, now that none does, and marks them done.
  void RetryDeferred();
  RunEnv EnvFor(Item& item);
  // The source open as fd, read by the checks before a conversion.
  std::unique_ptr<BlockFile> Reading(int fd, const Item& item) const {
    // A regular file's size, taken before, tells its end without a read.
    std::unique_ptr<BlockFile> file = item.bytes > 0 ? MakeFdFileOfSize(fd, item.bytes) : MakeFdFile(fd, false);
    return io_.wrap_source ? io_.wrap_source(std::move(file), item.name) : std::move(file);
  }
  // O_NOFOLLOW unless --follow-links: a name that is a link by the time it
  // is opened is passed over all the same.
  int NoFollow() const { return options_.follow_links ? 0 : O_NOFOLLOW; }
  // A source that could not be opened (errno): a link met at the open is a
  // note, anything else a failure.
  void Unopened(Item& item, const std::string& shown) {
    if (errno == ELOOP && !options_.follow_links && !item.link) return Note(item, shown + ": skipped: symbolic link");
    Fail(item, shown + ": " + Reason(errno));
  }
  void Note(Item& item, const std::string& line) {
    if (!options_.quiet) item.messages.push_back({true, "varnel-cli: " + line + "\n"});
  }
  // Reads the whole file open as fd into *text, to be fixed in memory;
  // false, the file failed and told, where it is too large or unreadable.
  bool HoldWhole(Item& item, int fd, const std::string& shown, std::string* text) {
    if (item.bytes > kMostFixedInMemory) {
      Fail(item, shown + kTooLargeToFixText);
      return false;
    }
    if (!ReadWhole(fd, text)) {
      Fail(item, shown + ": read failed: " + Reason(errno));
      return false;
    }
    return true;
  }
  void Fail(Item& item, const std::string& line) {
    item.messages.push_back({true, "varnel-cli: " + line + "\n"});
    item.ok = false;
  }

  const CliOptions& options_;
  const BatchIo& io_;
  // The options without the names: what a file's own settings start from,
  // cheap to copy for each file however many names the command line has.
  CliOptions settings_;
  // The run's .editorconfig files, each read once, shared by the workers.
  EditorConfigReader editorconfig_;
  unsigned file_jobs_ = 0;  // threads for one file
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
  bool single_ = false;  // one file named, as before batches
  // Replacements are held, up to hold_limit_ per worker, and flushed
  // together.
  bool hold_ = false;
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
  // With --gitattributes: git, asked once a repository for the whole run.
  std::optional<GitAttributeReader> git_;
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
RunEnv Runner::EnvFor(Item& item) {
  RunEnv env;
  env.stdin_fd = io_.stdin_fd;
  env.stdout_fd = io_.stdout_fd;
  env.no_follow = !options_.follow_links;
  auto quoted = [&item](const std::string& line) {
    for (const std::string* name : {&item.name, &item.dest}) {
      if (!name->empty() && line.starts_with(*name + ": ")) return QuoteName(*name) + line.substr(name->size());
    }
    return line;
  };
  env.error = [&item, quoted](const std::string& line) {
    item.messages.push_back({true, "varnel-cli: " + quoted(line) + "\n"});
    item.ok = false;
  };
  env.output = [&item, quoted](const std::string& line) { item.messages.push_back({false, quoted(line)}); };
  env.note = [this, &item, quoted](const std::string& line) { Note(item, quoted(line)); };
  if (single_) env.progress = io_.progress;
  if (io_.wrap_source)
    env.wrap_source = [this, &item](std::unique_ptr<BlockFile> file) {
      return io_.wrap_source(std::move(file), item.name);
    };
  return env;
}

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
    RunEnv env = EnvFor(item);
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

void Runner::CountFile(Item& item) {
  const bool from_stdin = item.name == "-";
  // Worded only for a line that names it: most files pass.
  auto shown = [&] { return from_stdin ? std::string(kStdinName) : QuoteName(item.name); };
  OpenedItem opened;
  if (!from_stdin) opened = OpenItem(item, O_RDONLY | O_CLOEXEC | O_NOCTTY | NoFollow());
  const int fd = from_stdin ? io_.stdin_fd : opened.fd.get();
  if (fd < 0) return Unopened(item, shown());
  struct stat info;
  if (::fstat(fd, &info) != 0) return Fail(item, shown() + ": " + Reason(errno));
  if (S_ISDIR(info.st_mode)) return Fail(item, shown() + ": " + Reason(EISDIR) + " (add -r to walk it)");

  CliOptions judged = settings_;
  bool editorconfig_speaks = false;
  if (options_.command == Command::kCheck && options_.editorconfig) {
    if (from_stdin) return Fail(item, shown() + ": --editorconfig needs a file name");
    const EditorConfigSettings setting = item.settings ? *item.settings : EditorConfigLookup(editorconfig_).Settings(item.name);
    item.unjudged = !setting.error.empty();
    if (!setting.error.empty()) return Fail(item, shown() + ": " + setting.error);
    if (!setting.any() && !options_.gitattributes) return;  // nothing asked of it
    setting.ApplyTo(judged);
    editorconfig_speaks = setting.any();
  }
  if (options_.gitattributes && options_.command != Command::kDetect) {
    if (from_stdin) return Fail(item, shown() + ": --gitattributes needs a file name");
    return CheckAgainstGit(item, fd, shown(), judged, editorconfig_speaks);
  }

  const bool guarded = options_.command == Command::kCheck && !options_.binary;
  // check --to lf (cr) asks only whether a CR (LF) is there; a regular
  // file that holds one is then read again and judged whole.
  if (const std::optional<uint8_t> wrong = OnlyByteThatFails(judged);
      wrong && !from_stdin && S_ISREG(info.st_mode)) {
    InputStream look(SizedReading(fd, info));
    const ByteSearch search = SearchByte(look, *wrong, guarded);
    if (look.failed()) return Fail(item, shown() + ": read failed: " + Reason(look.error()));
    if (!search.units && search.binary && !options_.binary) return Note(item, shown() + ": skipped: binary");
    if (!search.units && !search.found) {
      item.bytes = search.bytes;
      return;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return Fail(item, shown() + ": read failed: " + Reason(errno));
  }
  InputStream in(SizedReading(fd, info));
  // Where check's findings stand is read again from a regular file that
  // falls short; what cannot be read again is looked at on the way.
  const bool rereadable = S_ISREG(info.st_mode);
  std::optional<TextSpotFinder> finder;
  if (options_.command == Command::kCheck && !rereadable) finder.emplace();
  // The lines' rules are read on the way; where only the markers may
  // speak, a quick look tells whether the text may hold any, and a file
  // that may is read again.
  std::optional<LineRuleChecker> checker;
  std::optional<MarkerSpotter> spotter;
  if (options_.command == Command::kCheck && (judged.rules.any() || (judged.rules.markers && !rereadable))) {
    checker.emplace(judged.rules);
  } else if (options_.command == Command::kCheck && judged.rules.markers) {
    spotter.emplace();
  }
  const LineEndCounts counts = CountGuarded(in, guarded, false, nullptr, finder ? &*finder : nullptr, nullptr,
                                            checker ? &*checker : nullptr, spotter ? &*spotter : nullptr);
  if (in.failed()) return Fail(item, shown() + ": read failed: " + Reason(in.error()));
  item.bytes = counts.bytes;
  const std::string name = from_stdin ? "-" : item.name;

  if (options_.command == Command::kDetect) {
    item.messages.push_back({false, (options_.json ? JsonCountsLine(name, counts) : CountsLine(name, counts)) + "\n"});
    return;
  }
  if (counts.utf32()) return Note(item, shown() + kSkippedUtf32Text);
  if (counts.binary && !options_.binary) return Note(item, shown() + ": skipped: binary");
  std::optional<RuleFindings> broken;
  if (spotter && spotter->found() && ::lseek(fd, 0, SEEK_SET) == 0) {
    checker.emplace(judged.rules);
    InputStream again(MakeFdFile(fd, false));
    for (std::span<const uint8_t> block; !(block = again.Buffered()).empty(); again.Skip(block.size()))
      checker->Add(block);
    if (again.failed()) return Fail(item, shown() + ": read failed: " + Reason(again.error()));
  }
  if (checker) broken = checker->Finish();
  const RuleFindings* rules = broken ? &*broken : nullptr;
  if (!Judge(judged, counts, {}, rules).falls_short()) return;
  item.ok = false;
  TextSpots spots;
  if (finder) {
    spots = finder->Finish();
  } else if (::lseek(fd, 0, SEEK_SET) == 0) {
    InputStream again(MakeFdFile(fd, false));
    spots = FindTextSpots(again, SpotsJudgeReads(judged, counts));
  }
  const std::vector<Finding> findings = Judge(judged, counts, spots, rules).Reported();
  if (options_.json) {
    item.messages.push_back({false, FindingsJson(name, findings) + "\n"});
    return;
  }
  for (const Finding& f : findings) item.messages.push_back({false, FindingLine(name, f) + "\n"});
}

Verdict Runner::JudgeWithGit(const GitLineEnds& git, const GitTextStats& stats, const LineEndCounts& counts,
                             CliOptions& fo, std::string* note, bool* binary, const TextSpots& spots,
                             const RuleFindings* rules) {
  Verdict v;
  if (git.decided || !options_.editorconfig) {
    fo.target.reset();
    fo.keep_line_ends = true;
  }
  fo.git_trip = RoundTripOf(git, stats, note);
  const bool others = fo.target || fo.line.any() || fo.charset_units || fo.rules.any();
  if (!fo.git_trip && counts.binary && !options_.binary) {
    *binary = others;
    return v;
  }
  if (others) v = Judge(fo, counts, spots, rules);
  if (fo.git_trip) {
    const std::vector<Finding> trip = RoundTripFindings(*fo.git_trip, stats, git.rule);
    v.findings.insert(v.findings.begin(), trip.begin(), trip.end());
  }
  return v;
}

void Runner::CheckAgainstGit(Item& item, int fd, const std::string& shown, CliOptions& judged,
                             bool editorconfig_speaks) {
  const GitLineEnds git = GitLineEndsOf(item);
  if (!git.error.empty()) {
    item.unjudged = true;
    return Fail(item, shown + ": " + git.error);
  }
  if (!git.decided && !editorconfig_speaks) return;  // nothing asked of it
  InputStream in(MakeFdFile(fd, false));
  GitTextCounter counter(git.encoding);
  // EditorConfig's findings need their places, found on the same reading.
  std::optional<TextSpotFinder> finder;
  if (editorconfig_speaks) finder.emplace();
  std::optional<LineRuleChecker> checker;
  if (editorconfig_speaks && (judged.rules.any() || judged.rules.markers)) checker.emplace(judged.rules);
  const LineEndCounts counts = CountGuarded(in, false, false, nullptr, finder ? &*finder : nullptr, &counter,
                                            checker ? &*checker : nullptr);
  if (in.failed()) return Fail(item, shown + ": read failed: " + Reason(in.error()));
  item.bytes = counts.bytes;
  if (counts.utf32()) return Note(item, shown + kSkippedUtf32Text);
  std::optional<RuleFindings> broken;
  if (checker) broken = checker->Finish();
  std::string note;
  bool binary = false;
  const Verdict verdict = JudgeWithGit(git, counter.Finish(), counts, judged, &note, &binary,
                                       finder ? finder->Finish() : TextSpots{}, broken ? &*broken : nullptr);
  if (!note.empty()) Note(item, shown + ": " + note);
  if (binary) return Note(item, shown + ": skipped: binary");
  if (!verdict.falls_short()) return;
  item.ok = false;
  const std::vector<Finding> findings = verdict.Reported();
  if (options_.json) {
    item.messages.push_back({false, FindingsJson(item.name, findings) + "\n"});
    return;
  }
  for (const Finding& f : findings) item.messages.push_back({false, FindingLine(item.name, f) + "\n"});
}

void Runner::DetectWithGit(Item& item) {
  if (item.name == "-") return Fail(item, std::string(kStdinName) + ": --gitattributes needs a file name");
  const std::string shown = QuoteName(item.name);
  const OpenedItem opened = OpenItem(item, O_RDONLY | O_CLOEXEC | O_NOCTTY | NoFollow());
  if (!opened.fd.valid()) return Unopened(item, shown);
  struct stat info;
  if (::fstat(opened.fd.get(), &info) != 0) return Fail(item, shown + ": " + Reason(errno));
  if (S_ISDIR(info.st_mode)) return Fail(item, shown + ": " + Reason(EISDIR));
  const GitLineEnds git = GitLineEndsOf(item);
  if (!git.error.empty()) return Fail(item, shown + ": " + git.error);
  InputStream in(MakeFdFile(opened.fd.get(), false));
  GitTextCounter counter(git.encoding);
  const LineEndCounts counts = CountGuarded(in, false, false, nullptr, nullptr, &counter);
  if (in.failed()) return Fail(item, shown + ": read failed: " + Reason(in.error()));
  item.bytes = counts.bytes;
  std::string note;
  const std::optional<GitRoundTrip> trip = RoundTripOf(git, counter.Finish(), &note);
  std::string says;
  if (trip) {
    says = std::string("git writes ") + (trip->crlf ? "CRLF" : "LF") + " (" + git.rule + ")";
  } else if (!note.empty()) {
    says = "git's rule not followed: " + note;
  } else {
    says = "git leaves it (" + git.rule + (git.kind == GitLineEnds::Kind::kAuto ? ": binary" : "") + ")";
  }
  const std::string head =
      options_.counts ? CountsLine(item.name, counts) : item.name + ": " + LineEndingName(counts.first);
  item.messages.push_back({false, head + "; " + says + "\n"});
}

void Runner::ConvertOne(Item& item) {
  const bool from_stdin = item.name == "-";
  const std::string shown = from_stdin ? kStdinName : QuoteName(item.name);
  // The file's own settings: the parsed options, with what its
  // .editorconfig files ask of it.
  CliOptions fo = settings_;
  FileJob job;
  job.options = &fo;
  job.jobs = file_jobs_;
  job.source = item.name;
  job.dest = item.dest;
  job.replace = options_.force || options_.in_place;
  job.in_place = item.in_place;
  job.keep_times = options_.keep_date;
  if (hold_) job.hold = &item.pending;
  if (options_.editorconfig) {
    if (from_stdin) return Fail(item, shown + ": --editorconfig needs a file name");
    const EditorConfigSettings setting = item.settings ? *item.settings : EditorConfigLookup(editorconfig_).Settings(item.name);
    if (!setting.error.empty()) return Fail(item, shown + ": " + setting.error);
    if (!setting.any() && !options_.gitattributes)
      return Note(item, shown + ": no line property in .editorconfig: left as it is");
    setting.ApplyTo(fo);
  }
  std::optional<GitLineEnds> git;
  if (options_.gitattributes) {
    if (from_stdin) return Fail(item, shown + ": --gitattributes needs a file name");
    git = GitLineEndsOf(item);
    if (!git->error.empty()) return Fail(item, shown + ": " + git->error);
  }
  job.target = fo.target;
  // Under git's attributes the whole text decides, after it is read.
  const bool guard = !git && (fo.target || fo.target_auto || fo.line.any() || fo.charset_units || options_.in_place) &&
                     !options_.binary;
  RunEnv env = EnvFor(item);
  // What the checks below cannot read twice is looked at on the way.
  job.guard_binary = guard;
  if (from_stdin) job.source_fd = io_.stdin_fd;
  // A copy under its default name goes into the folder the source is read
  // from, opened once for both.
  const bool beside = item.root.empty() && !options_.in_place && !options_.output;
  if (from_stdin ||
      (!guard && !git && !options_.in_place && !options_.keep_date && !fo.target_auto && item.root.empty() && !beside)) {
    item.ok = RunFileJob(job, env) && item.ok;
    return;
  }

  // With --keep-date our own reading must not move the access time kept.
  // -i refuses what is no regular file: a FIFO must not hold it up. Any
  // other run waits for a FIFO's writer, as a shell's reading would.
  // A regular file reads the same with O_NONBLOCK, which stays.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (options_.in_place ? O_NONBLOCK : 0);
  OpenedItem opened;
  if (options_.keep_date) opened = OpenItem(item, flags | O_NOATIME | NoFollow(), beside);
  if (!opened.fd.valid()) opened = OpenItem(item, flags | NoFollow(), beside);  // O_NOATIME is for the file's owner
  const UniqueFd& fd = opened.fd;
  const int dir_fd = opened.dir_fd();
  if (!fd.valid()) return Unopened(item, shown);
  // Taken before anything reads it: what a replacement may replace, and
  // the times --keep-date keeps.
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return Fail(item, shown + ": " + Reason(errno));
  if (S_ISDIR(info.st_mode)) return Fail(item, shown + ": " + Reason(EISDIR));
  job.source_fd = fd.get();
  job.found = info;
  if (dir_fd >= 0) {
    // The destination in the directory the walk found, not wherever its
    // path leads now.
    const size_t slash = item.name.rfind('/');
    if (item.dest.size() > slash + 1 && item.dest.compare(0, slash + 1, item.name, 0, slash + 1) == 0 &&
        item.dest.find('/', slash + 1) == std::string::npos) {
      job.dest_dir = dir_fd;
      job.dest_name = item.dest.substr(slash + 1);
      // The item keeps the directory until it is finished, held or not.
      if (opened.own) {
        item.own_dir = std::move(opened.own);
        item.dir = item.own_dir.get();
      }
      job.dest_dir_lasts = true;
      job.dest_dir_look = &opened.dir->look();
    }
  }
  if (!S_ISREG(info.st_mode)) {
    if (options_.in_place) return Fail(item, shown + ": not a regular file");
    if (git) return Fail(item, shown + ": --gitattributes needs a regular file");
    item.ok = RunFileJob(job, env) && item.ok;
    return;
  }
  item.bytes = static_cast<uint64_t>(info.st_size);

  // A file too large to keep, converted in place under a plain --to: its
  // parts find both on the way, on one thread if need be, so it is read
  // once. Without -i the head alone tells binary.
  const bool plain_target = !git && fo.target && !fo.target_auto && !fo.line.any() && !fo.charset_units;
  const bool parts_decide = plain_target && options_.in_place && item.bytes > kKeptWhole;
  job.parts_decide = parts_decide;
  // In place, and for --to auto, the whole text tells whether and how it
  // changes; otherwise the head is all the settings need (binary, and a
  // mark they cannot keep).
  // The rules its lines keep, which format leaves, are read in the same
  // reading, so that its notes say what it left.
  const bool rules = fo.rules.any() || fo.rules.markers;
  const bool whole = git || fo.target_auto || rules ||
                     ((fo.target || fo.keep_line_ends) && options_.in_place && !parts_decide);
  const bool head = !whole && !plain_target && (fo.target || fo.keep_line_ends) && guard;
  std::string read_whole;  // outlives the job that may read it
  std::string fixed_lines;  // the same, its lines fixed, where the job reads that
  auto run_job = [&] {
    int write_error = 0;
    job.write_error = &write_error;
    item.ok = RunFileJob(job, env) && item.ok;
    item.out_of_space = write_error == ENOSPC || write_error == EDQUOT;
  };
  if (whole || head) {
    // One reading tells both: binary, and whether anything would change.
    InputStream in(Reading(fd.get(), item));
    const bool keep = whole && item.bytes <= kKeptWhole;
    std::optional<GitTextCounter> git_counter;
    if (git) git_counter.emplace(git->encoding);
    std::optional<LineRuleChecker> checker;
    std::optional<MarkerSpotter> spotter;
    if (rules && fo.rules.any()) {
      checker.emplace(fo.rules);
    } else if (rules) {
      spotter.emplace();
    }
    const LineEndCounts counts =
        CountGuarded(in, guard, head, keep ? &read_whole : nullptr, nullptr, git_counter ? &*git_counter : nullptr,
                     checker ? &*checker : nullptr, spotter ? &*spotter : nullptr);
    if (in.failed()) return Fail(item, shown + ": read failed: " + Reason(in.error()));
    if (keep && read_whole.size() == counts.bytes && counts.bytes > 0) job.whole = &read_whole;
    if (counts.utf32()) return SkipUtf32(item, shown);
    bool read_all = job.whole != nullptr;  // read_whole holds the whole text
    if (spotter && spotter->found() && !(guard && counts.binary)) {
      // It may hold markers: read whole, and the lines' rules read.
      if (!read_all && !HoldWhole(item, fd.get(), shown, &read_whole)) return;
      read_all = true;
      checker.emplace(fo.rules);
      checker->Add({reinterpret_cast<const uint8_t*>(read_whole.data()), read_whole.size()});
    }
    if (git) {
      std::optional<RuleFindings> broken;
      if (checker) broken = checker->Finish();
      const GitTextStats stats = git_counter->Finish();
      std::string note;
      bool binary = false;
      const Verdict verdict = JudgeWithGit(*git, stats, counts, fo, &note, &binary, {}, broken ? &*broken : nullptr);
      if (!note.empty()) Note(item, shown + ": " + note);
      if (binary) return SkipBinary(item, shown);
      if (!verdict.error.empty()) return Fail(item, verdict.Line(item.name));
      if (!verdict.left.empty()) Note(item, verdict.LeftLine(item.name));
      bool changes = verdict.mended_by_format();
      if (broken && broken->whole_file_exempt) {
        // editorconfig-checker-disable-file: EditorConfig asks nothing of
        // it; git's line ends still count.
        fo.target.reset();
        fo.keep_line_ends = true;
        fo.line = {};
        fo.charset_units.reset();
        changes = fo.git_trip && !RoundTripFindings(*fo.git_trip, stats, git->rule).empty();
      } else if (broken && (broken->exempt_lines > 0 || (options_.fix_indent && broken->indent.found() &&
                                                          fo.rules.tab_width != 0))) {
        // Lines the markers exempt from EditorConfig's fixes (its line ends
        // included), fixed here in memory; git's round trip then takes the
        // whole text.
        if (!read_all && !HoldWhole(item, fd.get(), shown, &read_whole)) return;
        fixed_lines = FixLines(LineFixesFor(fo, options_.fix_indent), read_whole);
        changes = changes || fixed_lines != read_whole;
        TakeFixedLines(fo, job, &read_whole, &fixed_lines);
      }
      job.target = fo.target;
      if (options_.in_place && !changes) return LeftAsItIs(item, fd.get(), dir_fd, info);
      return run_job();
    }
    if (guard && counts.binary) return SkipBinary(item, shown);
    std::optional<RuleFindings> broken;
    if (checker) broken = checker->Finish();
    const Verdict verdict = Judge(fo, counts, {}, broken ? &*broken : nullptr);
    if (!verdict.error.empty()) return Fail(item, verdict.Line(item.name));
    const CliOptions judged = fo;
    if (broken && broken->whole_file_exempt) {
      // editorconfig-checker-disable-file: the file is copied as it is.
      fo.target.reset();
      fo.keep_line_ends = true;
      fo.line = {};
      fo.charset_units.reset();
      job.target.reset();
      if (options_.in_place) return LeftAsItIs(item, fd.get(), dir_fd, info);
      return run_job();
    }
    if (fo.charset_units && *fo.charset_units != counts.units) {
      // The charset is left; every other property is still made what is
      // asked.
      fo.charset_units.reset();
      if (counts.units != TextUnits::kBytes) fo.line.utf8_mark = Utf8Mark::kLeave;
    }
    ResolveAutoTarget(fo, counts);
    job.target = fo.target;
    // Lines the markers exempt, or indentation to rewrite: the lines are
    // fixed here in memory, and the conversion only settles the end of the
    // text and its mark.
    const bool fix_indent = options_.fix_indent && broken && broken->indent.found() && fo.rules.tab_width != 0;
    if (broken && (broken->exempt_lines > 0 || fix_indent)) {
      // Too large to have been kept: read whole now.
      if (!read_all && !HoldWhole(item, fd.get(), shown, &read_whole)) return;
      fixed_lines = FixLines(LineFixesFor(fo, options_.fix_indent), read_whole);
      // What is left is told of the text as it will be.
      LineRuleChecker again(fo.rules);
      again.Add({reinterpret_cast<const uint8_t*>(fixed_lines.data()), fixed_lines.size()});
      const RuleFindings left = again.Finish();
      const Verdict after = Judge(judged, counts, {}, &left);
      if (!after.left.empty()) Note(item, after.LeftLine(item.name));
      if (options_.in_place && !verdict.mended_by_format() && fixed_lines == read_whole)
        return LeftAsItIs(item, fd.get(), dir_fd, info);
      TakeFixedLines(fo, job, &read_whole, &fixed_lines);
      return run_job();
    }
    if (!verdict.left.empty()) Note(item, verdict.LeftLine(item.name));
    if (options_.in_place && !verdict.mended_by_format()) return LeftAsItIs(item, fd.get(), dir_fd, info);
  } else if (!parts_decide) {
    // The head tells binary, and UTF-32, which no check below may take for
    // text it would leave as it is.
    const bool same_check = !fo.target && options_.in_place;
    if (guard || same_check) {
      uint8_t head[kBinaryWindow];
      ssize_t got;
      while ((got = ::pread(fd.get(), head, guard ? sizeof head : 4, 0)) < 0 && errno == EINTR) {}
      if (got < 0) return Fail(item, shown + ": read failed: " + Reason(errno));
      if (Utf32MarkOf({head, static_cast<size_t>(got)}) != Utf32Mark::kNone) return SkipUtf32(item, shown);
      if (guard && LooksBinary({head, static_cast<size_t>(got)})) return SkipBinary(item, shown);
    }
    if (same_check) {
      // The conversion run against the file itself: it stops at the first
      // byte that would change.
      const UnchangedCheck same = ConvertsToItself(fo, job.target, fd.get(), info.st_size, Reading(fd.get(), item));
      if (same.result.fault == IoFault::kRead) return Fail(item, shown + ": read failed: " + Reason(same.result.error));
      if (same.unchanged) {
        // The toggle found nothing to convert: said so.
        if (::lseek(fd.get(), 0, SEEK_SET) == 0) {
          InputStream probe(MakeFdFile(fd.get(), false));
          const std::string note = ToggleNote(fo, ScanFirstLineEnd(probe));
          if (!probe.failed() && !note.empty()) Note(item, shown + ": " + note);
        }
        return LeftAsItIs(item, fd.get(), dir_fd, info);
      }
    }
  }
  int write_error = 0;
  job.write_error = &write_error;
  item.ok = RunFileJob(job, env) && item.ok;
  item.out_of_space = write_error == ENOSPC || write_error == EDQUOT;
}

void Runner::LeftAsItIs(Item& item, int fd, int dir_fd, const struct stat& found) {
  if (SavedAnewSince(fd, dir_fd, item.name, found))
    Fail(item, QuoteName(item.name) + ": changed meanwhile by another program; left as it is");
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
  if (!item.note.empty()) return Note(item, item.note);
  switch (options_.command) {
    case Command::kCheck: CountFile(item); break;
    case Command::kDetect:
      if (options_.gitattributes) {
        DetectWithGit(item);
      } else if (options_.counts) {
        CountFile(item);
      } else {
        RunEnv env = EnvFor(item);
        // A file the walk found is read through the walk's directories.
        OpenedItem opened;
        if (!item.root.empty()) opened = OpenItem(item, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (!opened.fd.valid() && !item.root.empty()) return Fail(item, QuoteName(item.name) + ": " + Reason(errno));
        item.ok = DetectFile(item.name, env, opened.fd.get()) && item.ok;
      }
      break;
    default: ConvertOne(item); break;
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

void Runner::WorkerLoop(const Done& done) {
  std::vector<Item*> held;
  std::vector<Item*> finished;
  // A full group is flushed and put in place on a thread of its own while
  // the worker goes on and the next group fills; at most one at a time.
  std::vector<Item*> settling;
  std::optional<WorkerThreads> settler;
  // The worker's own way into the run's .editorconfig files.
  EditorConfigLookup lookup(editorconfig_);
  // An item put in place lets a directory it opened itself go.
  auto finish = [&](std::vector<Item*>& group) {
    for (Item* item : group) {
      LetOwnDirectoryGo(*item);
    }
    if (!group.empty()) done(group);
    group.clear();
  };
  auto wait_settled = [&] {
    if (!settler) return;
    settler->Join();
    settler.reset();
    finish(settling);
  };
  // Settles what is held: beside the work with hand_on, else at once.
  auto settle = [&](bool hand_on) {
    wait_settled();
    settling.swap(held);
    if (hand_on && settle_beside_) {
      WorkerSignalBlock block;
      settler.emplace(1, [this, &settling] { Settle(settling); });
      if (settler->started() == 1) return;
      settler.reset();
    }
    Settle(settling);
    finish(settling);
  };
  for (std::vector<Item*> run; !(run = runs_->Take()).empty();) {
    if (options_.editorconfig || git_) LookUpSettings(run, lookup);
    for (Item* item : run) {
      Work(*item);
      if (item->out_of_space && !(held.empty() && settling.empty())) {
        // Held files take their room until they are in place: put them
        // there, which frees their old files', and try once more.
        settle(false);
        if (closer_) closer_->WaitIdle();
        WorkAgain(*item);
      }
      // Only a held replacement needs its directory any longer: a run of a
      // folder the walk could not keep open would otherwise hold one
      // descriptor a file, and many files may wait for a last try.
      if (!item->pending.held()) LetOwnDirectoryGo(*item);
      if (item->out_of_space && defer_full_) {
        std::lock_guard<std::mutex> lock(deferred_mutex_);
        deferred_.push_back(item);
        continue;
      }
      if (item->pending.held()) {
        held.push_back(item);
        if (held.size() >= hold_limit_) settle(true);
      } else {
        finished.push_back(item);
      }
    }
    finish(finished);
  }
  settle(false);
}

void Runner::Begin(unsigned workers, bool complete) {
  const bool converts = options_.command == Command::kFormat || options_.command == Command::kLayout;
  single_ = complete && items_.size() == 1;
  // Runs short enough that every worker gets a few.
  runs_.emplace(std::clamp<size_t>(items_.size() / (4 * std::max<size_t>(1, workers)), 1, kMaxRun));
  for (Item& item : items_) runs_->Add(&item);
  // Files side by side use the processors already: each file on one.
  file_jobs_ = workers > 1 ? 1 : options_.jobs;
  // Many replacements: each is flushed before it takes the old file's
  // place, but many at once with one flush of their file system.
  hold_limit_ = HoldLimit(workers);
  settle_beside_ = workers > 1;
  defer_full_ = converts && workers > 1;
  hold_ = converts && (options_.in_place || options_.force) && items_.size() > 1 && hold_limit_ > 1;
  if (hold_)
    closer_.emplace(kClosingThreads, std::min(kClosingThreads * kWaitingPerClosingThread, descriptors_ / 32),
                    io_.close_replaced, BackgroundCloser::Handing::kWhenSlow);
  if (workers <= 1) return;
  GrowDescriptorTable(DescriptorsWith(workers, hold_));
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
  if (!single_) output_.ShowProgress(items_.size());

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
