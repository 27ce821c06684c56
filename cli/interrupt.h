#ifndef VARNEL_CLI_INTERRUPT_H_
#define VARNEL_CLI_INTERRUPT_H_

#include <memory>

#include "engine/byte_stream.h"

namespace varnel::cli {

// Has SIGINT, SIGTERM and SIGHUP only noted, so that a conversion stops at
// its next block and removes what it began; a second signal ends the
// program at once.
void CatchInterrupts();

// The signal noted, or 0.
int InterruptSignal();

// Ends the program by the noted signal, as if it had not been caught.
[[noreturn]] void DieOfInterrupt();

// Passes reads through until a signal is noted; then every read fails
// with EINTR, which ends the conversion like a read error.
class InterruptibleFile : public BlockFile {
 public:
  explicit InterruptibleFile(std::unique_ptr<BlockFile> file) : file_(std::move(file)) {}
  long ReadBlock(uint8_t* buffer, size_t n) override;
  long WriteBlock(const uint8_t* data, size_t n) override { return file_->WriteBlock(data, n); }
  int Close() override { return file_->Close(); }

 private:
  std::unique_ptr<BlockFile> file_;
};

}  // namespace varnel::cli

#endif  // VARNEL_CLI_INTERRUPT_H_
