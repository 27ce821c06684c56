#include "engine/parallel_conversion.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "engine/line_end_counts.h"
#include "engine/line_ending.h"
#include "engine/scan_kernel.h"
#include "engine/source_fingerprint.h"
#include "engine/worker_signals.h"
#include "engine/worker_threads.h"

namespace varnel {

namespace {

// Output a part holds in memory before its place is known; past that it
// waits for its place and writes as it goes.
constexpr size_t kHeldOutput = 1024 * 1024;
// How far the destination's blocks are reserved ahead of the writes.
constexpr uint64_t kReserveAhead = 64 * 1024 * 1024;

using Bytes = std::span<const uint8_t>;

struct PartProgress;

// What every thread of one run shares.
class Run {
 public:
  Run(PositionedSource& source, uint64_t size, PositionedDestination& dest, CutRule rule,
      const TellingPartConversion& convert, const ParallelSettings& settings)
      : source_(source),
        size_(size),
        dest_(dest),
        rule_(rule),
        convert_(convert),
        settings_(settings),
        least_cut_(settings.properties ? MarksDecidedAt(source, *settings.properties, settings.units) : 0) {
    part_size_ = std::max<uint64_t>(1, settings.part_size);
    alignment_ = std::max<uint64_t>(1, settings.write_alignment);
    parts_ =
        settings.starts.empty() ? std::max<uint64_t>(1, (size + part_size_ - 1) / part_size_) : settings.starts.size();
  }

  uint64_t parts() const { return parts_; }

  // Converts parts until none are left or the run is abandoned.
  void Work() {
    for (;;) {
      if (aborted_.load(std::memory_order_relaxed)) return;
      const uint64_t k = next_part_.fetch_add(1);
      if (k >= parts_) return;
      // Memory that runs out ends the run, not the program.
      try {
        ConvertPart(k);
      } catch (const std::bad_alloc&) {
        Fail(k, {IoFault::kRead, ENOMEM});
      }
    }
  }

  ParallelOutcome Outcome() {
    ParallelOutcome outcome;
    outcome.result = fault_.fault == IoFault::kNone ? ConversionResult{} : fault_;
    outcome.read = gap_ != UINT64_MAX ? gap_ : source_end_;
    outcome.written = end_;
    outcome.changed = changed_.load();
    outcome.fingerprint = fingerprint_.load();
    if (binary_) {
      outcome.binary = true;
      outcome.result = {};
      return outcome;
    }
    if (outcome.result.ok() && !aborted_ && outcome.read >= size_) {
      // The bytes past the last multiple of the alignment, which no part
      // came after to write.
      const Bytes rest[] = {carry_};
      if (!WriteAll(parts_, rest, carry_at_)) {
        outcome.result = fault_;
        return outcome;
      }
      int error = dest_.Finish(end_);
      if (error != 0) outcome.result = {IoFault::kWrite, error};
    }
    return outcome;
  }

  // Reserves the destination's room for as many bytes as the source has,
  // before the first part takes its place.
  void ReserveSourceSize() {
    reserved_ = size_;
    dest_.Reserve(reserved_);
  }

  // The threads that take parts; before the first part is taken.
  void SetThreads(uint64_t threads) {
    // Parts taken and not yet placed are at most one a thread, all from the
    // turn on, so each has a slot of its own to wait on.
    slot_count_ = threads + 1;
    slots_ = std::make_unique<Slot[]>(slot_count_);
    for (uint64_t i = 1; i < slot_count_; ++i) slots_[i].turn = kNoPart;
  }

  // Waits until every part before k has its place; where part k starts in
  // the destination, or nothing when the run is being abandoned. Only the
  // thread of part k is woken when its turn comes.
  std::optional<uint64_t> WaitTurn(uint64_t k) {
    Slot& slot = slots_[k % slot_count_];
    std::unique_lock lock(slot.mutex);
    slot.changed.wait(lock, [&] { return slot.turn == k || aborted_; });
    if (aborted_) return std::nullopt;
    return end_;
  }

  // Part k, whose turn it is, ends at end in the destination; it converted
  // the source's bytes [from, to). An empty part passes nothing.
  void Publish(uint64_t k, uint64_t end, std::optional<uint64_t> from = {}, uint64_t to = 0) {
    // Only the part whose turn it is gets here, so the turn guards these.
    end_ = end;
    if (from) {
      // The parts tile the source unless it changed under them.
      if (*from != source_end_) {
        std::lock_guard lock(mutex_);
        gap_ = std::min(gap_, source_end_);
      }
      source_end_ = to;
      if (settings_.progress) settings_.progress(to);
    }
    if (end > reserved_) {
      reserved_ = std::max(end, std::min(end + kReserveAhead, 2 * size_));
      dest_.Reserve(reserved_);
    }
    Slot& next = slots_[(k + 1) % slot_count_];
    {
      std::lock_guard lock(next.mutex);
      next.turn = k + 1;
    }
    next.changed.notify_one();
  }

  // Ends the run at the first failure; part k's, with fault kNone for a
  // source that came up short.
  void Fail(uint64_t k, ConversionResult fault) {
    {
      std::lock_guard lock(mutex_);
      if (fault.fault != IoFault::kNone && k < fault_part_) {
        fault_part_ = k;
        fault_ = fault;
      }
      aborted_ = true;
    }
    for (uint64_t i = 0; i < slot_count_; ++i) {
      // Taken and dropped, so that no waiter misses the news.
      { std::lock_guard slot_lock(slots_[i].mutex); }
      slots_[i].changed.notify_all();
    }
  }

  bool aborted() const { return aborted_.load(std::memory_order_relaxed); }

  // The last multiple of the write alignment at or before offset.
  uint64_t AlignDown(uint64_t offset) const { return offset / alignment_ * alignment_; }

  // For the part whose turn it is: swaps the bytes the parts before it
  // left unwritten into pending (its own vector, whose bytes go) and tells
  // where they go. They end where the part starts.
  uint64_t TakeCarry(std::vector<uint8_t>& pending) {
    pending.swap(carry_);
    carry_.clear();
    return carry_at_;
  }

  // For the part whose turn it is, before its Publish: the pieces' bytes
  // after the first skip ones are left for the parts after it to write at
  // at, a multiple of the alignment.
  void LeaveCarry(std::span<const Bytes> pieces, uint64_t skip, uint64_t at) {
    for (Bytes piece : pieces) {
      const uint64_t from = std::min<uint64_t>(skip, piece.size());
      carry_.insert(carry_.end(), piece.begin() + static_cast<ptrdiff_t>(from), piece.end());
      skip -= from;
    }
    carry_at_ = at;
  }

  // One thread takes every part: each part's turn has come when it starts,
  // so its output goes straight to its place instead of being held.
  bool alone() const { return slot_count_ == 2; }

  // Writes the pieces (three at most) one after the other at offset; false
  // after a failure, which ends the run, and once the run is over.
  bool WriteAll(uint64_t k, std::span<const Bytes> pieces, uint64_t offset) {
    if (aborted()) return false;
    std::array<Bytes, 3> left;
    size_t count = 0;
    for (Bytes piece : pieces) {
      if (!piece.empty()) left.at(count++) = piece;
    }
    std::span<Bytes> rest(left.data(), count);
    while (!rest.empty()) {
      long put = dest_.WriteAt(rest, offset);
      if (put <= 0) {
        Fail(k, {IoFault::kWrite, put < 0 && errno != 0 ? errno : EIO});
        return false;
      }
      offset += static_cast<uint64_t>(put);
      for (auto n = static_cast<size_t>(put); n > 0;) {
        const size_t took = std::min(n, rest.front().size());
        rest.front() = rest.front().subspan(took);
        n -= took;
        if (rest.front().empty()) rest = rest.subspan(1);
      }
    }
    return true;
  }

  // The source ended at offset, before the part that reads it expected.
  void CameShort(uint64_t k, uint64_t offset) {
    {
      std::lock_guard lock(mutex_);
      gap_ = std::min(gap_, offset);
    }
    Fail(k, {});
  }

  // Whether the bytes just read at offset hold a NUL byte within the
  // source's head, with the guard on; if so the run ends as binary.
  bool FoundBinary(uint64_t k, const uint8_t* data, size_t n, uint64_t offset) {
    if (!settings_.binary_guard || offset >= kBinaryWindow) return false;
    if (std::memchr(data, 0, std::min<uint64_t>(n, kBinaryWindow - offset)) == nullptr) return false;
    {
      std::lock_guard lock(mutex_);
      binary_ = true;
    }
    Fail(k, {});
    return true;
  }

  PositionedSource& source() { return source_; }

  // Adds the bytes a part read at offset to the fingerprint, where asked.
  void Print(const uint8_t* data, size_t n, uint64_t offset) {
    if (!settings_.fingerprint) return;
    fingerprint_.fetch_add(FingerprintShare({data, n}, offset, settings_.fingerprint_seed), std::memory_order_relaxed);
  }

 private:
  uint64_t NominalStart(uint64_t k) const {
    if (k >= parts_) return size_;
    return settings_.starts.empty() ? k * part_size_ : std::min(settings_.starts[k], size_);
  }

  // Where part k starts: the first place in its nominal stretch the rule
  // lets a cut stand; nothing when there is none (or the source cannot be
  // read there), and the part is empty.
  std::optional<uint64_t> Start(uint64_t k);

  void ConvertPart(uint64_t k);
  // Part k's conversion with the line properties behind it.
  ConversionResult ConvertStaged(InputStream& in, OutputStream& out, PartProgress& progress);

  PositionedSource& source_;
  const uint64_t size_;
  PositionedDestination& dest_;
  const CutRule rule_;
  const TellingPartConversion& convert_;
  const ParallelSettings& settings_;
  const uint64_t least_cut_;  // no part but the first starts before it
  uint64_t part_size_ = 1;
  uint64_t alignment_ = 1;
  uint64_t parts_ = 1;
  std::atomic<uint64_t> next_part_{0};
  std::atomic<bool> aborted_{false};
  std::atomic<bool> changed_{false};  // some part said it changed its bytes
  std::atomic<uint64_t> fingerprint_{0};

  // Slot k % slot_count_ holds k when part k may take its place.
  struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t turn = 0;
  };
  static constexpr uint64_t kNoPart = UINT64_MAX;
  std::unique_ptr<Slot[]> slots_;
  uint64_t slot_count_ = 1;

  std::mutex mutex_;           // guards the failure and the gap
  uint64_t end_ = 0;           // where the parts placed so far end
  // The placed parts' bytes from the last multiple of the alignment on,
  // written by the part after them; less than the alignment. Guarded by
  // the turn.
  std::vector<uint8_t> carry_;
  uint64_t carry_at_ = 0;
  uint64_t reserved_ = 0;      // destination length reserved so far
  uint64_t source_end_ = 0;    // where the source bytes of those parts end
  uint64_t gap_ = UINT64_MAX;  // the first source byte no part converted
  uint64_t fault_part_ = UINT64_MAX;
  ConversionResult fault_;
  bool binary_ = false;  // guarded by mutex_ until the threads are joined
};

// How far one part's source has been read. It outlives the reader, which
// the input stream destroys when it closes.
struct PartProgress {
  uint64_t start = 0;
  uint64_t at = 0;              // the next byte to read
  std::optional<uint64_t> end;  // none: to the end of the file
  // The engine closes its source before it writes out the rest of its
  // output: what is written after this is the part's last. With the line
  // properties between them, the stage's own end comes after that, and the
  // part sets it once the engine is done.
  bool closed = false;
  bool staged = false;
};

// Reads one part of the source, [start, end), or to the end of the file for
// the last part.
class PartReader : public BlockFile {
 public:
  PartReader(Run& run, uint64_t k, PartProgress& progress) : run_(run), k_(k), progress_(progress) {}

  long ReadBlock(uint8_t* buffer, size_t n) override {
    PartProgress& p = progress_;
    if (p.end) {
      if (p.at >= *p.end) return 0;
      n = static_cast<size_t>(std::min<uint64_t>(n, *p.end - p.at));
    }
    long got = run_.source().ReadAt(buffer, n, p.at);
    if (got > 0) {
      if (run_.FoundBinary(k_, buffer, static_cast<size_t>(got), p.at)) {
        errno = ECANCELED;
        return -1;
      }
      run_.Print(buffer, static_cast<size_t>(got), p.at);
      p.at += static_cast<uint64_t>(got);
    } else if (got == 0 && p.end) {
      run_.CameShort(k_, p.at);
    }
    return got;
  }
  long WriteBlock(const uint8_t*, size_t) override {
    errno = EBADF;
    return -1;
  }
  int Close() override {
    if (!progress_.staged) progress_.closed = true;
    return 0;
  }

 private:
  Run& run_;
  const uint64_t k_;
  PartProgress& progress_;
};

// Takes one part's output: held in memory until its place in the
// destination is known, then written there. Writes start at multiples of
// the run's alignment: what the parts before left unwritten goes first, and
// what this one leaves past the last multiple is written by the next.
class PartWriter : public BlockFile {
 public:
  // held and pending are the thread's own, kept from part to part.
  PartWriter(Run& run, uint64_t k, const PartProgress& read, std::vector<uint8_t>& held,
             std::vector<uint8_t>& pending)
      : run_(run), k_(k), read_(read), held_(held), pending_(pending) {
    held_.clear();
  }

  long WriteBlock(const uint8_t* data, size_t n) override {
    if (placed_) return Fail();
    if (read_.closed) {  // the last of the output
      Place(data, n);
    } else if (has_turn_) {  // writing as it goes
      if (!Put(data, n)) return Fail();
    } else if (held_.size() + n <= kHeldOutput && !run_.alone()) {
      held_.insert(held_.end(), data, data + n);
    } else {  // too much to hold: take the place now
      if (!TakeTurn() || !Put(held_.data(), held_.size()) || !Put(data, n)) return Fail();
      held_.clear();
    }
    return static_cast<long>(n);
  }

  long ReadBlock(uint8_t*, size_t) override {
    errno = EBADF;
    return -1;
  }

  int Close() override {
    if (!placed_) Place(nullptr, 0);
    return 0;
  }

 private:
  // Waits for the part's turn and takes the bytes left unwritten before it.
  bool TakeTurn() {
    if (!run_.WaitTurn(k_)) return false;
    pending_at_ = run_.TakeCarry(pending_);
    has_turn_ = true;
    return true;
  }

  // Takes the part's place, lets the next part take its own and writes what
  // is left up to the last multiple of the alignment. A failed write has
  // ended the run and is reported from there.
  void Place(const uint8_t* data, size_t n) {
    placed_ = true;
    if (!has_turn_ && !TakeTurn()) return;
    const Bytes pieces[] = {pending_, held_, {data, n}};
    const uint64_t end = pending_at_ + pending_.size() + held_.size() + n;
    const uint64_t cut = std::max(run_.AlignDown(end), pending_at_);
    run_.LeaveCarry(pieces, cut - pending_at_, cut);
    run_.Publish(k_, end, read_.start, read_.at);
    run_.WriteAll(k_, Prefix(pieces, cut - pending_at_), pending_at_);
    held_.clear();
  }

  // Writes the pending bytes and data up to the last multiple of the
  // alignment and keeps the rest pending.
  bool Put(const uint8_t* data, size_t n) {
    const uint64_t cut = run_.AlignDown(pending_at_ + pending_.size() + n);
    if (cut <= pending_at_) {
      pending_.insert(pending_.end(), data, data + n);
      return true;
    }
    // Fewer bytes are pending than the alignment, so data reaches the cut.
    const size_t head = static_cast<size_t>(cut - pending_at_ - pending_.size());
    const Bytes pieces[] = {pending_, {data, head}};
    if (!run_.WriteAll(k_, pieces, pending_at_)) return false;
    pending_.assign(data + head, data + n);
    pending_at_ = cut;
    return true;
  }

  // The first count bytes of three pieces.
  static std::array<Bytes, 3> Prefix(const Bytes (&pieces)[3], uint64_t count) {
    std::array<Bytes, 3> prefix;
    for (size_t i = 0; i < 3; ++i) {
      prefix[i] = pieces[i].first(static_cast<size_t>(std::min<uint64_t>(count, pieces[i].size())));
      count -= prefix[i].size();
    }
    return prefix;
  }

  // Once the run is over nothing more is written; the run reports why.
  long Fail() {
    errno = ECANCELED;
    return -1;
  }

  Run& run_;
  const uint64_t k_;
  const PartProgress& read_;
  std::vector<uint8_t>& held_;
  std::vector<uint8_t>& pending_;  // output from pending_at_ on, not yet written
  uint64_t pending_at_ = 0;        // a multiple of the alignment
  bool has_turn_ = false;
  bool placed_ = false;
};

std::optional<uint64_t> Run::Start(uint64_t k) {
  if (k == 0) return 0;
  return FirstCut(source_, std::max(NominalStart(k), least_cut_), NominalStart(k + 1), rule_, settings_.units);
}

void Run::ConvertPart(uint64_t k) {
  static thread_local std::vector<uint8_t> held, pending;
  const std::optional<uint64_t> start = Start(k);
  if (!start) {  // nothing starts here: the part before reaches on
    if (std::optional<uint64_t> at = WaitTurn(k)) Publish(k, *at);
    return;
  }
  std::optional<uint64_t> end;
  for (uint64_t j = k + 1; j < parts_ && !end; ++j) end = Start(j);
  // The last part reads to the end of the file, as a sequential run would.
  ConversionResult result;
  {
    PartProgress progress{*start, *start, end};
    progress.staged = settings_.properties.has_value();
    InputStream in{std::make_unique<PartReader>(*this, k, progress)};
    OutputStream out{std::make_unique<PartWriter>(*this, k, progress, held, pending)};
    bool changed = true;
    if (!settings_.properties) {
      result = convert_(in, out, &changed);
    } else {
      result = ConvertStaged(in, out, progress);
      changed = true;  // the conversion tells only of its own bytes
    }
    if (changed) changed_.store(true);
  }
  if (!result.ok() && !aborted()) Fail(k, result);
}

ConversionResult Run::ConvertStaged(InputStream& in, OutputStream& out, PartProgress& progress) {
  // The mark is the first part's, the text's end the last one's; a part
  // after the first comes after a unit that is no blank or line end, as
  // the rule cuts.
  LineProperties properties = *settings_.properties;
  if (progress.start != 0) properties.utf8_mark = Utf8Mark::kLeave;
  if (progress.end) properties.final_line_end = FinalLineEnd::kLeave;
  ConversionResult inner;
  {
    OutputStream staged(MakePropertyStage(out, properties, progress.start != 0, settings_.units));
    bool changed = true;
    inner = convert_(in, staged, &changed);
  }
  progress.closed = true;
  const ConversionResult outer = CloseStreams(in, out);
  return outer.ok() ? inner : outer;
}

}  // namespace

ParallelOutcome ConvertInParallel(PositionedSource& source, uint64_t size, PositionedDestination& dest, CutRule rule,
                                  const PartConversion& convert, const ParallelSettings& settings) {
  return ConvertInParallel(
      source, size, dest, rule, [&convert](InputStream& in, OutputStream& out, bool*) { return convert(in, out); },
      settings);
}

ParallelOutcome ConvertInParallel(PositionedSource& source, uint64_t size, PositionedDestination& dest, CutRule rule,
                                  const TellingPartConversion& convert, const ParallelSettings& settings) {
  Run run(source, size, dest, rule, convert, settings);
  const uint64_t threads = std::min<uint64_t>(std::max(settings.jobs, 1), run.parts());
  run.SetThreads(threads);
  run.ReserveSourceSize();
  // Fewer threads than asked for give the same result.
  WorkerThreads workers = [&] {
    WorkerSignalBlock block;
    return WorkerThreads(static_cast<unsigned>(threads - 1), [&run] { run.Work(); });
  }();
  run.Work();
  workers.Join();
  return run.Outcome();
}

int AvailableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int DefaultParallelJobs(PartWork work) {
  // A byte at a time, a part takes several times as long as its writing.
  const bool light = work == PartWork::kLight && ActiveScanKernels().kind != ScanKernel::kPlain;
  return std::min(AvailableProcessors(), light ? 2 : 4);
}

}  // namespace varnel
