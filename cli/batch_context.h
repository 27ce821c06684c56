#ifndef VARNEL_CLI_BATCH_CONTEXT_H_
#define VARNEL_CLI_BATCH_CONTEXT_H_

// What every file of a batch shares, and the lines a file's work adds to
// its item: one place for how a file is named, told of and failed.

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "cli/batch.h"
#include "cli/batch_item.h"
#include "cli/editorconfig_settings.h"
#include "cli/file_commands.h"
#include "cli/git_attributes.h"
#include "cli/options.h"
#include "engine/byte_stream.h"

namespace varnel::cli {

// How "-" is named in lines.
inline constexpr char kStdinName[] = "standard input";

// The batch as one file's work sees it; set up before the workers start.
struct BatchContext {
  const CliOptions& options;
  // The options without the names: what a file's own settings start from,
  // cheap to copy for each file however many names the command line has.
  const CliOptions& settings;
  const BatchIo& io;
  // The run's .editorconfig files, each read once, shared by the workers.
  EditorConfigReader& editorconfig;
  // With --gitattributes: git, asked once a repository for the whole run.
  GitAttributeReader* git = nullptr;
  unsigned file_jobs = 0;  // threads for one file
  bool single = false;     // one file named, as before batches
  // Replacements are held and flushed together.
  bool hold = false;
};

// strerror of error, EIO's for none.
std::string Reason(int error);

// A line that tells without failing ("skipped: binary"), unless --quiet.
void Note(const BatchContext& batch, Item& item, const std::string& line);
// A line that fails the file.
void Fail(Item& item, const std::string& line);
// A source that could not be opened (errno): a link met at the open is a
// note, anything else a failure.
void Unopened(const BatchContext& batch, Item& item, const std::string& shown);
// O_NOFOLLOW unless --follow-links: a name that is a link by the time it
// is opened is passed over all the same.
inline int NoFollow(const BatchContext& batch) { return batch.options.follow_links ? 0 : O_NOFOLLOW; }
// Opens item's file with flags (and NoFollow) in the walk's directory or,
// with in_folder, in its own folder (OpenItem), takes its status before
// anything reads it and refuses a directory, the line saying so with
// dir_hint after it; false: told. With O_NOATIME, which is only for the
// file's owner, it is tried once more without.
bool OpenSource(const BatchContext& batch, Item& item, const std::string& shown, int flags, OpenedItem* opened,
                struct stat* info, bool in_folder = false, const char* dir_hint = "");
// Where the conversion of item reads, writes and reports: its lines name
// the file as given, quoted where a line starts with a name that needs it.
RunEnv EnvFor(const BatchContext& batch, Item& item);
// The source open as fd, read by the checks before a conversion.
std::unique_ptr<BlockFile> Reading(const BatchContext& batch, int fd, const Item& item);
// The line ends git writes for a file, from its run's look-up or alone.
GitLineEnds GitLineEndsOf(const BatchContext& batch, const Item& item);
// What item's .editorconfig files ask, from its run's look-up or alone.
EditorConfigSettings EditorConfigOf(const BatchContext& batch, const Item& item);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_BATCH_CONTEXT_H_
