#ifndef VARNEL_DESTINATION_STANDARD_DESCRIPTORS_H_
#define VARNEL_DESTINATION_STANDARD_DESCRIPTORS_H_

// Closed standard descriptors held by placeholders at the start, so that no
// file opened later is read or written as standard input or output.

namespace varnel {

// Fills each closed standard descriptor (input, output, error) with a
// placeholder that can be neither read nor written, so that no file opened
// later takes its number and is then read or written as standard input,
// output or error (`-o /dev/stdout` under `>&-` reaching a source). Reading
// or writing the placeholder fails as on a closed descriptor (EBADF). For
// the very start of a program, before it opens anything. A name for such a
// descriptor (/dev/stdout) reaches a file without a name, as for a closed one.
void HoldClosedStandardDescriptors();

}  // namespace varnel

#endif  // VARNEL_DESTINATION_STANDARD_DESCRIPTORS_H_
