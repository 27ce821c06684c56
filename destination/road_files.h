#ifndef VARNEL_DESTINATION_ROAD_FILES_H_
#define VARNEL_DESTINATION_ROAD_FILES_H_

// The file-system calls of the road both front ends take behind one seam,
// so that tests can fail any of them at any step, even as root.

#include <memory>
#include <string>

#include "destination/safe_destination.h"
#include "engine/byte_stream.h"

namespace varnel {

// The file-system operations of one conversion's road, in one place, so
// tests can make any of them fail at any step (even as root, where
// permission bits stop nothing). The defaults are the real ones. A call
// that makes a descriptor fails as the system does (-1, errno); every
// other failure is a value that carries the errno (DestinationStatus).
class RoadFiles {
 public:
  virtual ~RoadFiles() = default;
  // Opens the source for reading: a descriptor, or -1 with errno set.
  virtual int OpenSource(const std::string& path);
  // The file the engine reads through fd; owns_fd says who closes it.
  virtual std::unique_ptr<BlockFile> SourceFile(int fd, bool owns_fd);
  // Begins dest for path.
  virtual DestinationStatus BeginDestination(SafeDestination& dest, const std::string& path);
  // The file the engine writes, from what dest hands out.
  virtual std::unique_ptr<BlockFile> DestinationFile(std::unique_ptr<BlockFile> file);
};

// The real file system.
RoadFiles& RealRoadFiles();

}  // namespace varnel

#endif  // VARNEL_DESTINATION_ROAD_FILES_H_
