#ifndef VARNEL_CLI_FILE_COMMANDS_H_
#define VARNEL_CLI_FILE_COMMANDS_H_

// The commands of varnel-cli on one file: convert it to its destination,
// or tell the kind of its first line end.

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "destination/directory_look.h"
#include "destination/pending_commit.h"
#include "destination/unique_fd.h"
#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/line_end_target.h"
#include "engine/line_ending.h"

namespace varnel::cli {

// What a file whose conversion ran out of memory says after its name; the
// other files go on.
inline constexpr char kOutOfMemoryText[] = ": out of memory";

// What a UTF-32 source says after its name: passed over in place, a
// failure for any other destination, never converted.
inline constexpr char kSkippedUtf32Text[] = ": skipped: UTF-32";

// What a file says after its name that gave way to another meanwhile, or
// was written to, while we read it: the other program's save stays.
inline constexpr char kChangedMeanwhileText[] = ": changed meanwhile by another program; left as it is";

// What a binary source says after its name where binary stops the
// conversion: passed over in place, a failure for any other destination.
inline constexpr char kSkippedBinaryText[] = ": skipped: binary";

// Where one run of the program reads, writes and reports.
struct RunEnv {
  int stdin_fd = 0;
  int stdout_fd = 1;
  // A source named that is a symbolic link is passed over with a note
  // ("skipped: symbolic link"): not --follow-links.
  bool no_follow = false;
  // One error line, without the program name in front.
  std::function<void(const std::string&)> error;
  // One line that tells without failing ("skipped: binary"), without the
  // program name in front; empty to say nothing.
  std::function<void(const std::string&)> note;
  // Normal output of detect, a whole line with its line feed.
  std::function<void(const std::string&)> output;
  // Where a progress bar is drawn; empty for none (standard error is no
  // terminal, or --quiet).
  std::function<void(const std::string&)> progress;
  // Wraps the file a conversion reads, where tests put a failing disk.
  std::function<std::unique_ptr<BlockFile>(std::unique_ptr<BlockFile>)> wrap_source;
};

// One file's conversion, built once by the batch: what is read, where it
// goes, how, and what it may replace.
struct ConversionJob {
  // The command line, for the conversion's settings.
  const CliOptions* options = nullptr;
  // Every line end becomes this: --to, or the file's own .editorconfig.
  std::optional<TargetEnding> target;
  // Threads for this one file; 0: as many as are worth it.
  unsigned jobs = 0;
  // The source as named ("-": standard input), and its descriptor when it
  // is open already (lent: the caller closes it), with its status as found
  // before anything read it; -1: it is opened by name.
  std::string source;
  int source_fd = -1;
  std::optional<struct stat> found;
  // The whole source as the checks read it, from its first byte to its
  // end, where they kept it (a small file): the conversion takes these
  // bytes instead of reading the file again.
  const std::string* whole = nullptr;
  // Set: what the conversion takes instead of the source's bytes, the
  // source's lines as the batch fixed them from the same reading (whole);
  // the source is still read to its end, so that a file changed meanwhile
  // is told as ever.
  const std::string* fixed = nullptr;
  // The destination as named ("-": standard output). It is made as the
  // entry dest_name of the open directory dest_dir (lent) where that is
  // set, else at the path dest.
  std::string dest;
  int dest_dir = -1;
  std::string dest_name;
  // dest_dir stays open until a replacement held there (hold) is put in
  // place or dropped, so the held one needs no copy of it.
  bool dest_dir_outlives_hold = false;
  // One look at dest_dir shared by the files of a run written there.
  DirectoryLook* dest_dir_look = nullptr;
  // An existing destination may be replaced.
  bool replace = false;
  // The destination is the source's own name: only the file read, as it
  // was found, is replaced.
  bool in_place = false;
  // The new file gets the source's times.
  bool keep_times = false;
  // A source whose first bytes show it is binary is refused before
  // anything is written ("skipped: binary"): for what the batch could not
  // look at beforehand (standard input, a pipe, a device).
  bool guard_binary = false;
  // Set: a finished replacement of an existing file is held here instead
  // of being flushed and put in place, for CommitHeld.
  PendingCommit* hold = nullptr;
  // Nothing read the file beforehand: the parts of its conversion tell
  // whether it is binary or changes, whatever its size.
  bool parts_decide = false;
  // Set: gets the errno when writing the destination failed, so that the
  // caller can tell a full disk from other failures.
  int* write_error = nullptr;
};

// Converts source into dest as options and target say and closes both.
// With kind the line-ending kind is already known (a file detected
// beforehand); without it the kind is found on the way, in one pass, for
// input read only once.
ConversionResult ConvertStreams(const CliOptions& options, std::optional<TargetEnding> target, InputStream& source,
                                OutputStream& dest, std::optional<LineEnding> kind);

// format's toggle on a text whose first line end is first: what the note
// says where it finds nothing to convert (a first line end outside the
// pair), after "FILE: "; empty where it converts.
std::string ToggleNote(const CliOptions& options, LineEnding first);

// A source passed over for why (kSkippedBinaryText, kSkippedUtf32Text),
// named name: a note in place, which is no failure (true), else an error
// (false), as the destination gets nothing.
bool SkippedSource(const char* why, bool in_place, const std::string& name, const RunEnv& env);

// Runs one file's conversion; every failure is one line through
// env.error. True on success.
bool RunConversionJob(const ConversionJob& job, const RunEnv& env);

// Puts a replacement that RunConversionJob held in place, once its file system
// was flushed: flush_error is 0, or the errno of that flush, which fails
// it as a write and leaves the old file. dest is the job's destination as
// named; failures are reported as RunConversionJob would. replaced: as
// PendingCommit::Commit's. True on success.
bool CommitHeld(PendingCommit& held, int flush_error, const std::string& dest, const RunEnv& env,
                UniqueFd* replaced = nullptr);

// Prints "FILE: KIND" for one FILE of detect, read from fd where it is
// open already (a file the walk found, reached through the walk's
// directories, whatever its path's length), else opened by its name. True
// on success.
bool DetectFile(const std::string& file, const RunEnv& env, int fd = -1);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_FILE_COMMANDS_H_
