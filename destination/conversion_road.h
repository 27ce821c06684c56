#ifndef VARNEL_DESTINATION_CONVERSION_ROAD_H_
#define VARNEL_DESTINATION_CONVERSION_ROAD_H_

// One file's road from its source to its destination in place, the same
// for the desktop and varnel-cli, so that each promise is kept in one place.

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "destination/road_files.h"
#include "destination/safe_destination.h"
#include "engine/byte_stream.h"
#include "engine/conversion_result.h"

namespace varnel {

class PendingCommit;

// A file a conversion reads or writes: a path, an entry of a directory
// that is open already, or a descriptor that is already open (standard
// input, standard output). What is open stays open; the caller closes it.
struct FileRef {
  std::string path;  // a path, or with dir_fd the entry's name
  int fd = -1;       // >= 0: use this descriptor, not path
  int dir_fd = -1;   // >= 0: path is the name of an entry of this directory
  // With dir_fd: the caller keeps it open until a destination held there
  // (ConversionRequest::hold) is committed or dropped, so the held one
  // needs no copy of its own.
  bool dir_outlives_hold = false;
  // With dir_fd, for a destination: a look at that directory shared by
  // the destinations of a run written there (null: looked at for this one).
  DirectoryLook* look = nullptr;

  static FileRef Path(std::string path) { return {std::move(path), -1, -1}; }
  static FileRef Descriptor(int fd) { return {std::string(), fd, -1}; }
  // A destination only; dir_fd is open until RunConversion returns.
  static FileRef In(int dir_fd, std::string name, DirectoryLook* look = nullptr) {
    return {std::move(name), -1, dir_fd, false, look};
  }
  // A destination only; dir_fd is open as long as a held destination too.
  static FileRef InOutlivingHold(int dir_fd, std::string name, DirectoryLook* look = nullptr) {
    return {std::move(name), -1, dir_fd, true, look};
  }
};

// Where a conversion stopped.
enum class RoadStage {
  kNone,              // converted, and the destination is in place
  kSourceOpen,        // the source cannot be opened (or is a directory)
  kSourceReopen,      // the source could not be opened again after prepare
  kPrepare,           // prepare said no; the front end has told the user
  kDestination,       // the destination cannot be written (see dest_fault)
  kSameFile,          // a destination written in place is the source itself
  kRead,              // reading the source failed
  kShrank,            // the source ended before its size: shortened meanwhile
  kChangedWhileRead,  // the source was written anew while it was read in parts
  kWrite,             // writing the destination failed
  kCommit,            // putting the finished file in place failed
  kChanged,           // the file to be replaced was saved anew meanwhile: left as it is
};

// The outcome of RunConversion: the stage that failed and the errno behind
// it, for the front end to word.
struct ConversionOutcome {
  RoadStage stage = RoadStage::kNone;
  int error = 0;
  DestinationFault dest_fault = DestinationFault::kNone;  // for kDestination, kCommit
  bool ok() const { return stage == RoadStage::kNone; }
};

// One conversion, the same for the desktop commands and varnel-cli.
struct ConversionRequest {
  using Engine = std::function<ConversionResult(InputStream& source, OutputStream& dest)>;

  FileRef source;
  FileRef destination;
  // An existing regular file of the destination's name may be replaced.
  bool replace = false;
  // The destination is the source's own name, converted in place: only
  // the very file read, unchanged since it was found, is replaced, and a
  // save made meanwhile (renamed over it, written into it) is left as it
  // is (kChanged). A replacement that reaches the source itself counts so
  // too.
  bool in_place = false;
  // The source's status as the front end found it before its first
  // reading, when that reading came before RunConversion (the checks of a
  // batch); the road takes its own when it opens the source otherwise.
  std::optional<struct stat> source_found;
  // A lent regular source (source.fd) whose size means its length, with
  // source_found the descriptor's own status, taken by the caller, which
  // also set where its reading starts: the bytes left to read from there.
  // The road then asks the descriptor for neither.
  std::optional<uint64_t> source_left;
  // The new file gets the source's access and modification times, as
  // they were before the first reading.
  bool keep_times = false;
  // Opening the destination may wait (a FIFO without a reader, as a shell
  // redirection waits); false: it fails at once instead.
  bool may_wait = true;
  // Runs once the destination is begun and before the engine: a front
  // end's own look at the source, such as reading its first line end. A
  // named source is closed meanwhile and opened afresh afterwards, so the
  // engine starts at its first byte. False ends the run (kPrepare).
  std::function<bool()> prepare;
  // Wraps the file the engine reads (a progress bar); gets the source's
  // status and the bytes left to read (0 when unknown).
  std::function<std::unique_ptr<BlockFile>(std::unique_ptr<BlockFile>, const struct stat&, uint64_t left)> wrap_source;
  // The conversion; closes both streams.
  Engine engine;
  // For a regular-file source and a new regular file: a conversion by
  // descriptors run instead of engine (on several threads), or nothing to
  // leave the file to engine. Sets *read to the source bytes it converted.
  std::function<std::optional<ConversionResult>(int source_fd, int dest_fd, uint64_t* read)> file_engine;
  // The file operations; null for the real ones.
  RoadFiles* files = nullptr;
  // Set: a finished replacement of an existing file, staged without a
  // name, is not flushed and put in place but handed over here, for the
  // caller to flush with others at once and commit (PendingCommit). Any
  // other destination is committed as usual and *hold stays empty.
  PendingCommit* hold = nullptr;
};

// Opens the source, begins the safe destination, runs prepare and the
// engine, checks that the source was read to its end, and commits or
// abandons the destination. Every stream and descriptor it opened is
// closed when it returns, whatever the outcome; a fatal signal meanwhile
// leaves no unfinished file.
ConversionOutcome RunConversion(const ConversionRequest& request);

// The outcome of committing a finished destination: kCommit, or kChanged
// when the file to be replaced gave way to another or was written to.
ConversionOutcome CommitOutcome(const DestinationStatus& done);

}  // namespace varnel

#endif  // VARNEL_DESTINATION_CONVERSION_ROAD_H_
