// Destinations as another user or a careless one meets them: files whose
// owner, group or ACL cannot follow the replacement, and sources that
// change under a conversion.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "destination/conversion_road.h"
#include "destination/safe_destination.h"
#include "engine/conversion_result.h"
#include "testing/child_process.h"
#include "testing/test_files.h"

namespace varnel {
namespace {

using testing::kNobody;
using testing::kPlanter;
using testing::ModeOf;
using testing::ReadFile;
using testing::RunAs;
using testing::TempDir;
using testing::WriteFile;

// Replaced by a user who can neither give the file away nor, mostly, keep
// its group (nor so its ACL): everybody who falls into "others" afterwards
// (the old owner, the old group, users the ACL named) bounds what others
// and the new group may do, so nobody gains access.
TEST(HostileDestinationTest, ReplacementThatCannotKeepOwnerOrGroupNeverWidensAccess) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
  struct Case {
    const char* what;
    mode_t mode;
    const char* acl;  // setfacl -m entries, or nullptr
    mode_t expected;
    gid_t group;  // the old file's: nobody's own group is one nobody keeps
  };
  const Case cases[] = {
      {"nothing is lost: all may write", 0666, nullptr, 0666, kPlanter},
      {"the group may do less than others", 0646, nullptr, 0644, kPlanter},
      {"the group may do nothing", 0606, nullptr, 0600, kPlanter},
      {"the group may do more than others", 02676, nullptr, 0666, kPlanter},
      {"a user the ACL shut out", 0666, "u:4243:-", 0600, kPlanter},
      {"the owning group's entry is narrower than the mask", 0666, "u:4243:rwx,g::r,m::rwx,o::rw", 0644, kPlanter},
      {"the owner may do less than others", 0466, nullptr, 0444, kPlanter},
      // The group kept: the old owner alone falls into others.
      {"the owner may do less than the group and others", 0466, nullptr, 0444, kNobody},
      {"the owner may do less than the group", 0674, nullptr, 0664, kNobody},
  };
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // writable, not sticky
  const std::string file = dir / "out.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(file.c_str());
    WriteFile(file, "old");
    ASSERT_EQ(::chown(file.c_str(), kPlanter, c.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.acl != nullptr &&
        ::varnel::testing::RunShell("setfacl -m " + std::string(c.acl) + " " + file + " 2>/dev/null").status != 0)
      GTEST_SKIP() << "no setfacl, or no ACLs on this file system";
    const int result = RunAs(kNobody, [&] {
      SafeDestination dest(SafeDestination::Existing::kReplace);
      if (!dest.Begin(file).ok()) return 1;
      auto out = std::make_unique<OutputStream>(dest.TakeFile());
      out->Write(reinterpret_cast<const uint8_t*>("new"), 3);
      if (!out->Close()) return 2;
      return dest.Commit().ok() ? 0 : 3;
    });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(ReadFile(file), "new");
    struct stat after;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, kNobody);
    if (c.group == kNobody) {
      EXPECT_EQ(after.st_gid, kNobody);
    }
    EXPECT_EQ(after.st_mode & 07777, c.expected) << std::oct << (after.st_mode & 07777);
  }
}

// Copies the source to the destination unchanged.
ConversionResult Copy(InputStream& source, OutputStream& dest) {
  for (std::span<const uint8_t> bytes = source.Buffered(); !bytes.empty(); bytes = source.Buffered()) {
    dest.Write(bytes);
    source.Skip(bytes.size());
  }
  return CloseStreams(source, dest);
}

// A named source is opened again after the front end's own look at it;
// another file put in its place meanwhile (by a rename, or a link swapped
// to another target) is not converted in its stead.
TEST(HostileDestinationTest, SourceSwappedWhilePreparedIsNotConverted) {
  TempDir dir;
  const std::string source = dir / "in.txt", other = dir / "other.txt", out = dir / "out.txt";
  const std::string link = dir / "link.txt";
  struct Case {
    const char* what;
    std::string named;           // the source as the user named it
    std::function<void()> swap;  // what happens while prepared
    bool swapped;
  };
  const Case cases[] = {
      {"renamed over", source, [&] { ASSERT_EQ(std::rename(other.c_str(), source.c_str()), 0); }, true},
      {"a link turned to another file", link,
       [&] {
         ASSERT_EQ(::unlink(link.c_str()), 0);
         ASSERT_EQ(::symlink(other.c_str(), link.c_str()), 0);
       },
       true},
      {"nothing changes", link, [] {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(out.c_str());
    ::unlink(link.c_str());
    WriteFile(source, "chosen\n");
    WriteFile(other, "another\n");
    ASSERT_EQ(::symlink(source.c_str(), link.c_str()), 0);
    ConversionRequest request;
    request.source = FileRef::Path(c.named);
    request.destination = FileRef::Path(out);
    request.prepare = [&] {
      c.swap();
      return true;
    };
    request.engine = Copy;
    const ConversionOutcome outcome = RunConversion(request);
    if (!c.swapped) {
      EXPECT_TRUE(outcome.ok());
      EXPECT_EQ(ReadFile(out), "chosen\n");
    } else {
      EXPECT_EQ(outcome.stage, RoadStage::kSourceReopen);
      EXPECT_EQ(ReadFile(out), "<missing>");
    }
  }
}

// A link whose file lies deeper than a whole path can name (more than
// PATH_MAX from the root, though the link's own text is shorter): the
// file it reaches is replaced, as a shell redirection would write it.
TEST(HostileDestinationTest, LinkToAFileBeyondAWholePathIsFollowed) {
  TempDir dir;
  const std::string part(200, 'd');
  std::string base = dir.path(), target;
  while (base.size() < 1000) {
    base += "/" + part;
    ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
  }
  // Made step by step: no whole path reaches that deep.
  int deep = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (base.size() + target.size() < PATH_MAX + 200) {
    ASSERT_EQ(::mkdirat(deep, part.c_str(), 0755), 0);
    int next = ::openat(deep, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(deep);
    deep = next;
    target += part + "/";
  }
  target += "file.txt";
  ASSERT_LT(target.size(), static_cast<size_t>(PATH_MAX));
  const std::string link = base + "/link.txt";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  auto content = [deep] {
    int fd = ::openat(deep, "file.txt", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("<missing>");
    char buffer[16];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0);
  };
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "replacing" : "made through a dangling link");
    if (existing) {
      int fd = ::openat(deep, "file.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_EQ(::write(fd, "old", 3), 3);
      ::close(fd);
    }
    SafeDestination dest(SafeDestination::Existing::kReplace);
    DestinationStatus begun = dest.Begin(link);
    ASSERT_TRUE(begun.ok()) << std::strerror(begun.error);
    auto out = std::make_unique<OutputStream>(dest.TakeFile());
    out->Write(reinterpret_cast<const uint8_t*>("new"), 3);
    ASSERT_TRUE(out->Close());
    ASSERT_TRUE(dest.Commit().ok());
    EXPECT_EQ(content(), "new");
    struct stat info;
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::unlinkat(deep, "file.txt", 0), 0);
  }
  ::close(deep);
}

}  // namespace
}  // namespace varnel
