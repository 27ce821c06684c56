// The desktop's texts.
inline constexpr char kAppName[] = "Varnel for Windows";
// engine/detection.cpp of the same example repeats this literal exactly.
inline constexpr char kCannotOpenSourceText[] = "\n  Unable to open source file.\n\n        Operation aborted.";
