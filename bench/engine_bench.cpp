// Throughput of the engine over large generated texts, beside a plain
// buffered copy through the same streams. Prints figures; judges nothing.
//
//   engine_bench [--size MIB] [--runs N] [--dir DIR]
//   engine_bench --generate PATH --ending crlf|lf|cr|none [--size MIB]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/prose_text.h"
#include "engine/byte_scan.h"
#include "engine/byte_stream.h"
#include "engine/detection.h"
#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"
#include "engine/line_properties.h"
#include "engine/line_end_target.h"
#include "engine/scan_kernel.h"
#include "engine/text_units.h"

namespace varnel::bench {
namespace {

// An empty dir leaves the choice of directory to Run, and a non-empty generate makes main write
// one text instead of timing anything. Sizes stay in MiB here and are shifted left by 20 where
// bytes are needed: 256 becomes 268,435,456.
struct Settings {
  uint64_t size_mib = 256;
  int runs = 5;
  std::string dir;
  std::string generate;
  std::string ending = "crlf";
};

void Usage() {
  std::fprintf(stderr,
               "usage: engine_bench [--size MIB] [--runs N] [--dir DIR]\n"
               "       engine_bench --generate PATH [--ending crlf|lf|cr|none] [--size MIB]\n");
}

// Reads the arguments in pairs, a name and its value, so there are no bare flags. An option given
// twice keeps its last value, and no arguments at all leave the defaults and succeed. The ending
// is stored as text and checked by main, only when a text is to be generated.
bool ParseArgs(int argc, char** argv, Settings* s) {
  for (int i = 1; i < argc; i += 2) {
    std::string arg = argv[i];
    // A name at the very end has no value: with "--size 64 --runs", i is 3, i + 1 equals argc, and
    // the null pointer makes the parse fail.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) return false;
    if (arg == "--size") s->size_mib = std::strtoull(value, nullptr, 10);
    else if (arg == "--runs") s->runs = std::max(1, std::atoi(value));
    else if (arg == "--dir") s->dir = value;
    else if (arg == "--generate") s->generate = value;
    else if (arg == "--ending") s->ending = value;
    else return false;
  }
  // strtoull gives 0 for text that does not start with a number, so this refuses both "--size 0"
  // and "--size x". The number of runs needs no such test: it is raised to at least 1 above.
  return s->size_mib > 0;
}

// Uses the steady clock, which a change of the system's time does not move.
double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of `runs` timed calls of work; `reset` runs untimed before each.
double MedianSeconds(int runs, const std::function<void()>& reset, const std::function<void()>& work) {
  // Needs runs of at least 1, which ParseArgs sees to: with no times there would be no middle
  // element to read.
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    // Kept out of the timing, so that removing the last output costs the figure nothing. It runs
    // before each call and not after, which leaves the last call's output in place for the caller
    // to measure.
    reset();
    times.push_back(Seconds(work));
  }
  // With 5 runs the median is element 2 of the sorted times; with 4 it is the mean of elements 1
  // and 2.
  std::sort(times.begin(), times.end());
  return times.size() % 2 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
}

// A new file at path, truncated, for an OutputStream; exits on failure.
std::unique_ptr<BlockFile> CreateOrExit(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::fprintf(stderr, "engine_bench: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
  return MakeFdFile(fd, true);
}

// Opens into the caller's own stream object, so callers need no error path: when this returns, the
// stream is open.
void OpenOrExit(const std::string& from, InputStream& in) {
  if (!in.Open(from)) {
    std::fprintf(stderr, "engine_bench: cannot open %s: %s\n", from.c_str(), std::strerror(in.error()));
    std::exit(1);
  }
}

// A plain copy of every byte: the floor every conversion is held against.
void CopyThroughStreams(const std::string& from, const std::string& to) {
  InputStream in;
  OpenOrExit(from, in);
  OutputStream out(CreateOrExit(to));
  // The block is a view of bytes the input holds, so it is written before Skip moves past it. An
  // empty block ends the loop, and the results of the two Close calls then decide whether the copy
  // counts.
  for (std::span<const uint8_t> block; !(block = in.Buffered()).empty();) {
    out.Write(block);
    in.Skip(block.size());
  }
  // A figure for a copy that failed would be no floor.
  if (!in.Close() || !out.Close()) {
    // The input's error is reported where there is one, the output's only when the input's is
    // zero.
    std::fprintf(stderr, "engine_bench: copy of %s failed: %s\n", from.c_str(),
                 std::strerror(in.error() ? in.error() : out.error()));
    std::exit(1);
  }
}

// The first line end's kind, read as detection reads it.
LineEnding DetectFile(const std::string& path) {
  InputStream in;
  if (!in.Open(path)) {
    std::fprintf(stderr, "engine_bench: cannot open %s: %s\n", path.c_str(), std::strerror(in.error()));
    std::exit(1);
  }
  return ScanFirstLineEnd(in);
}

// One of the conversions, for a source of the kind given.
using Conversion = std::function<ConversionResult(LineEnding, InputStream&, OutputStream&)>;

// Detection then the conversion on a fresh reading of the source, as the
// commands run them.
void DetectAndConvert(const std::string& from, const std::string& to, const Conversion& convert) {
  // Detection opens and closes a stream of its own, so the conversion starts again at the first
  // byte. Both openings fall within the time measured for a row.
  const LineEnding kind = DetectFile(from);
  InputStream in;
  OpenOrExit(from, in);
  OutputStream out(CreateOrExit(to));
  ConversionResult result = convert(kind, in, out);
  if (!result.ok()) {
    std::fprintf(stderr, "engine_bench: conversion of %s failed: %s\n", from.c_str(), std::strerror(result.error));
    std::exit(1);
  }
}

// Writes the bytes of from as UTF-16 LE with its mark: each byte one code
// unit of that value.
bool WidenToUtf16(const std::string& from, const std::string& to) {
  InputStream in;
  OpenOrExit(from, in);
  OutputStream out(CreateOrExit(to));
  const uint8_t mark[2] = {0xFF, 0xFE};
  out.Write(mark, 2);
  for (std::span<const uint8_t> block; !(block = in.Buffered()).empty();) {
    for (uint8_t b : block) {
      // The low byte comes first: 0x41 becomes 41 00, and CR LF becomes 0D 00 0A 00. With the
      // mark, n bytes grow to 2n + 2.
      const uint8_t unit[2] = {b, 0};
      out.Write(unit, 2);
    }
    in.Skip(block.size());
  }
  return in.Close() && out.Close();
}

// Gives 0 for a file that cannot be opened or measured as well as for an empty one, so a caller
// that must tell these apart has to open the file itself, as ReadWhole does.
uint64_t FileSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

// The buffer is sized first and the read must fill it exactly; a file that cannot be opened or
// comes up short ends the program.
std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::vector<uint8_t> bytes(FileSize(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "engine_bench: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
  return bytes;
}

// The byte loops alone over texts in memory, a piece of the conversions'
// size at a time into a buffer that stays in the cache: what each version
// costs without the streams and the kernel's copies.
void TimeLoopsInMemory(int runs, const std::string& crlf_path, const std::string& lf_path) {
  const std::vector<uint8_t> crlf = ReadWhole(crlf_path), lf = ReadWhole(lf_path);
  constexpr size_t kPiece = 128 * 1024;
  // A piece of nothing but LF doubles when each becomes CR LF, so 131,072 bytes can give 262,144;
  // kScanSlack comes on top of that largest result.
  std::vector<uint8_t> out(2 * kPiece + kScanSlack);
  using Loop = std::function<size_t(const uint8_t*, size_t, uint8_t*)>;
  struct LoopCase {
    const char* name;
    const std::vector<uint8_t>* text;
    Loop loop;
  };
  // Passed by address to the joining loops and those to CR LF, so that a pair cut by the end of a
  // piece, CR in one and LF in the next, can still be taken as one line end.
  bool after_cr = false;
  // The call through std::function is paid once a piece, not once a byte: 2,048 calls for a text
  // of 256 MiB.
  const LoopCase cases[] = {
      {"without CR       (CR LF -> LF)", &crlf, [](auto p, auto n, auto o) { return CopyWithout(p, n, kCR, o); }},
      {"CR LF for LF     (LF -> CR LF)", &lf, [](auto p, auto n, auto o) { return CopyWithCrLfFor(p, n, kLF, o); }},
      {"joining, to LF   (CR LF -> LF)", &crlf,
       [&](auto p, auto n, auto o) { return CopyJoiningPairs(p, n, &after_cr, kLF, kLF, o); }},
      {"joining, to CR   (CR LF -> CR)", &crlf,
       [&](auto p, auto n, auto o) { return CopyJoiningPairs(p, n, &after_cr, kCR, kCR, o); }},
      {"to CR LF         (LF -> CR LF)", &lf, [&](auto p, auto n, auto o) { return CopyToCrLf(p, n, &after_cr, o); }},
      {"to CR LF         (CR LF)", &crlf, [&](auto p, auto n, auto o) { return CopyToCrLf(p, n, &after_cr, o); }},
  };
  std::printf("\nThe byte loops in memory, GB/s of source bytes (10^9), median of %d runs:\n", runs);
  std::printf("%-34s", "loop");
  const std::vector<ScanKernel> kernels = RunnableScanKernels();
  for (ScanKernel kernel : kernels) std::printf(" %8s", ScanKernelName(kernel));
  std::printf("\n");
  for (const LoopCase& c : cases) {
    std::printf("%-34s", c.name);
    for (ScanKernel kernel : kernels) {
      UseScanKernel(kernel);
      // Adds up the lengths the loops return, so that their results are used. The printed figure
      // takes the sum in times zero, which leaves it unchanged.
      size_t sink = 0;
      const double secs = MedianSeconds(
          runs, [] {},
          [&] {
            for (size_t at = 0; at < c.text->size(); at += kPiece) {
              sink += c.loop(c.text->data() + at, std::min(kPiece, c.text->size() - at), out.data());
            }
          });
      std::printf(" %8.2f", static_cast<double>(c.text->size()) / secs / 1e9 + 0 * static_cast<double>(sink));
    }
    std::printf("\n");
  }
}

// Makes the source texts, times the plain copy that the other rows are divided by, then the
// conversions with each kernel, the UTF-16 and line property cases, and last the loops in memory.
// The sources must stay on disk until that last step, which reads two of them again.
int Run(const Settings& s) {
  const uint64_t size = s.size_mib << 20;
  std::string dir = s.dir;
  std::error_code no_tmp;
  // With an error_code this call reports failure by an empty path instead of throwing, and the
  // next line then falls back to /tmp.
  if (dir.empty()) dir = std::filesystem::temp_directory_path(no_tmp).string();
  if (dir.empty()) dir = "/tmp";
  // The process id keeps the files of two benchmarks running in one directory apart.
  const std::string base = dir + "/engine_bench." + std::to_string(::getpid());
  const std::string crlf = base + ".crlf", lf = base + ".lf", cr = base + ".cr", none = base + ".none";
  const std::string dest = base + ".out";
  std::vector<std::string> made;

  std::printf("Generating %llu MiB texts in %s ...\n", static_cast<unsigned long long>(s.size_mib), dir.c_str());
  const std::pair<const std::string*, TextEnding> texts[] = {
      {&crlf, TextEnding::kCrLf}, {&lf, TextEnding::kLf}, {&cr, TextEnding::kCr}, {&none, TextEnding::kNone}};
  for (const auto& [path, ending] : texts) {
    std::string error;
    // Listed before it is written, so that a text that fails halfway is removed with the others.
    made.push_back(*path);
    if (!WriteProseText(*path, size, ending, &error)) {
      std::fprintf(stderr, "engine_bench: %s\n", error.c_str());
      for (const std::string& p : made) ::unlink(p.c_str());
      return 1;
    }
  }

  const ConversionOptions defaults;
  auto reset = [&] { ::unlink(dest.c_str()); };
  // MiB are 2^20 bytes and MB 10^6, so 256 MiB are 268.4 MB; work that takes 0.5 s shows as 537
  // MB/s.
  const double mb = static_cast<double>(size) / 1e6;
  // Must be measured before any row is printed, since each divides by it: 0.6 s beside a copy of
  // 0.4 s shows as 1.50.
  const double copy = MedianSeconds(s.runs, reset, [&] { CopyThroughStreams(crlf, dest); });

  std::printf("\n%-34s %10s %10s %10s %9s\n", "work (source bytes)", "median s", "MB/s", "out MiB", "x copy");
  auto row = [&](const char* name, double secs, uint64_t out_bytes) {
    std::printf("%-34s %10.3f %10.0f %10.1f %9.2f\n", name, secs, mb / secs, static_cast<double>(out_bytes) / (1 << 20),
                secs / copy);
  };
  row("copy through the streams", copy, FileSize(dest));

  // Detection reads up to the first line end; a text without one is read
  // to its end, the most detection can cost.
  const double first = MedianSeconds(
      s.runs, [] {}, [&] { DetectFile(crlf); });
  // Printed without row because only the start of the text is read: a rate over the whole size
  // would mean nothing, and the short time needs six decimals.
  std::printf("%-34s %10.6f %10s\n", "detect, first line end", first, "-");
  const double whole = MedianSeconds(
      s.runs, [] {}, [&] { DetectFile(none); });
  row("detect, no line end (whole file)", whole, 0);

  // The pair is captured by value because the returned conversion outlives this call.
  auto format = [](FormatPair pair) -> Conversion {
    return [pair](LineEnding kind, InputStream& in, OutputStream& out) {
      return ConvertFormat(kind, pair, in, out);
    };
  };
  const Conversion layout = [&defaults](LineEnding kind, InputStream& in, OutputStream& out) {
    return ConvertLayout(kind, defaults, in, out);
  };
  // Ignores the detected kind: the target alone selects the work, though DetectAndConvert still
  // spends the time to detect.
  auto to = [](TargetEnding target) -> Conversion {
    return [target](LineEnding, InputStream& in, OutputStream& out) {
      return ConvertToEnding(target, in, out);
    };
  };
  struct Case {
    const char* name;
    const std::string* source;
    Conversion convert;
  };
  const Case cases[] = {
      {"ConvertUnix  CR LF -> LF", &crlf, format(FormatPair::kDosUnix)},
      {"ConvertUnix  LF -> CR LF", &lf, format(FormatPair::kDosUnix)},
      {"ConvertMac   CR LF -> CR", &crlf, format(FormatPair::kDosMac)},
      {"ConvertMac   CR -> CR LF", &cr, format(FormatPair::kDosMac)},
      {"to LF        CR LF", &crlf, to(TargetEnding::kLf)},
      {"to LF        LF (unchanged)", &lf, to(TargetEnding::kLf)},
      {"to CR LF     LF", &lf, to(TargetEnding::kCrLf)},
      {"to CR LF     CR LF (unchanged)", &crlf, to(TargetEnding::kCrLf)},
      {"to CR        CR LF", &crlf, to(TargetEnding::kCr)},
      {"ConvertLayout CR LF (defaults)", &crlf, layout},
      {"ConvertLayout LF (defaults)", &lf, layout},
      {"ConvertLayout CR (defaults)", &cr, layout},
  };
  // Every version of the byte loops this processor runs, the one taken by
  // default last.
  for (ScanKernel kernel : RunnableScanKernels()) {
    // The choice stays in force after the loop, so the rows that follow run on the last kernel,
    // the default one.
    UseScanKernel(kernel);
    std::printf("byte loops: %s\n", ScanKernelName(kernel));
    for (const Case& c : cases) {
      const double secs = MedianSeconds(s.runs, reset, [&] { DetectAndConvert(*c.source, dest, c.convert); });
      row(c.name, secs, FileSize(dest));
    }
  }
  // UTF-16 LE: the CR LF text widened, converted in its code units, and the
  // same through the stand-in stream that git's round trip still takes;
  // and the line properties behind a byte conversion and in UTF-16's units.
  const std::string wide = base + ".utf16";
  made.push_back(wide);
  if (!WidenToUtf16(crlf, wide)) {
    std::fprintf(stderr, "engine_bench: cannot write %s\n", wide.c_str());
    for (const std::string& p : made) ::unlink(p.c_str());
    return 1;
  }
  auto in_units = [](Conversion bytes) -> Conversion {
    return [bytes](LineEnding kind, InputStream& in, OutputStream& out) {
      return ConvertInUnits(PeekUnits(in), in, out,
                            [&](InputStream& i, OutputStream& o) { return bytes(kind, i, o); });
    };
  };
  const Conversion unix_units = [](LineEnding kind, InputStream& in, OutputStream& out) {
    return ConvertFormat(kind, FormatPair::kDosUnix, in, out, PeekUnits(in));
  };
  const Conversion layout_units = [&defaults](LineEnding kind, InputStream& in, OutputStream& out) {
    return ConvertLayout(kind, defaults, in, out, PeekUnits(in));
  };
  // Captured by reference in the two conversions below, as defaults is in the layout ones, so both
  // must live until the last case has run.
  LineProperties fixes;
  fixes.final_line_end = FinalLineEnd::kAdd;
  fixes.trim_trailing = true;
  const Conversion fixed_unix = [&fixes](LineEnding kind, InputStream& in, OutputStream& out) {
    return ConvertWithProperties(fixes, in, out, [&](InputStream& i, OutputStream& o) {
      return ConvertFormat(kind, FormatPair::kDosUnix, i, o);
    });
  };
  const Conversion fixed_unix_units = [&fixes](LineEnding kind, InputStream& in, OutputStream& out) {
    // Looked up once, before the conversion starts to take input, and given to both the inner
    // conversion and the line property step so that the two work in the same units.
    const TextUnits units = PeekUnits(in);
    return ConvertWithProperties(
        fixes, in, out,
        [&](InputStream& i, OutputStream& o) { return ConvertFormat(kind, FormatPair::kDosUnix, i, o, units); }, units);
  };
  const Case more[] = {
      {"UTF-16 ConvertUnix CR LF -> LF", &wide, unix_units},
      {"UTF-16 CR LF -> LF, trimmed, final LF", &wide, fixed_unix_units},
      {"UTF-16 ConvertLayout CR LF", &wide, layout_units},
      {"UTF-16 CR LF -> LF, stand-ins", &wide, in_units(format(FormatPair::kDosUnix))},
      {"CR LF -> LF, trimmed, final LF", &crlf, fixed_unix},
  };
  for (const Case& c : more) {
    const double secs = MedianSeconds(s.runs, reset, [&] { DetectAndConvert(*c.source, dest, c.convert); });
    row(c.name, secs, FileSize(dest));
  }
  TimeLoopsInMemory(s.runs, crlf, lf);
  std::printf("\n%d runs each, median; MB/s counts source bytes (10^6); the copy reads the CR LF text.\n", s.runs);
  std::printf("The UTF-16 rows convert a text twice the size of the others (the same characters).\n");

  reset();
  for (const std::string& p : made) ::unlink(p.c_str());
  return 0;
}

}  // namespace
}  // namespace varnel::bench

// Returns 2 for arguments it cannot use, 1 when a text cannot be written, and otherwise 0 or what
// Run returns.
int main(int argc, char** argv) {
  using namespace varnel::bench;
  Settings s;
  if (!ParseArgs(argc, argv, &s)) {
    Usage();
    return 2;
  }
  // The generated text is left at the path given, and neither the runs nor the directory matter
  // here.
  if (!s.generate.empty()) {
    TextEnding ending;
    std::string error;
    if (!ParseTextEnding(s.ending, &ending)) {
      Usage();
      return 2;
    }
    if (!WriteProseText(s.generate, s.size_mib << 20, ending, &error)) {
      std::fprintf(stderr, "engine_bench: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  return Run(s);
}
