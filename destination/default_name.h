#ifndef VARNEL_DESTINATION_DEFAULT_NAME_H_
#define VARNEL_DESTINATION_DEFAULT_NAME_H_

// The default name of a converted copy (letter.txt gives lette_.txt), kept
// valid UTF-8 and in its source's folder.

#include <string>

namespace varnel {

// Replacement characters of the two commands' default names.
inline constexpr char kFormatMark = '_';
inline constexpr char kLayoutMark = '$';

// The default destination name of source: the byte five places before the
// end becomes mark. When that byte belongs to a multi-byte UTF-8 character,
// the whole character gives way to the one mark, so the name stays valid
// UTF-8. A path shorter than five bytes, or one whose byte there is a '/',
// is too short for the rule and comes back unchanged: a mark in place of a
// separator would put the name in another directory (or make "/abcd" the
// relative "_abcd").
std::string DefaultDestinationName(const std::string& source, char mark);

// The same rule on the file's own name alone, the last part of path, so
// that the copy goes beside its source and no folder of the path changes
// (varnel-cli, which makes the copy unasked and unseen: "dir1/ab" stays
// "dir1/ab", never "di_1/ab" in another folder). A name of fewer than five
// bytes comes back unchanged: its default name is the source itself.
std::string DefaultNameBeside(const std::string& path, char mark);

}  // namespace varnel

#endif  // VARNEL_DESTINATION_DEFAULT_NAME_H_
