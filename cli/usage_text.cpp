// The help of each command, as --help prints it (UsageText of cli/options.h).

#include "cli/options.h"

#include <string>

namespace varnel::cli {

namespace {

// The text for a run without a command, and the only one here that is printed alone. Its synopsis
// repeats, line for line, the usage lines that open the four command texts below, so an option
// added to one of those has to be added here as well. The default name counts from the end of the
// file name: in letter.txt the characters t, x, t and the dot come first, the fifth is r, and
// replacing it gives lette_.txt. A name such as a.c has only three characters and stays as it is.
constexpr char kProgramUsage[] =
    "Usage: varnel-cli format [--unix | --mac | --to KIND | --editorconfig]\n"
    "                         [--fix-indent] [--gitattributes]\n"
    "                         [--final-eol add|remove] [--trim-trailing]\n"
    "                         [--bom add|remove] [-i | -o DEST]\n"
    "                         [--force] [--keep-date] [--binary] [-r]\n"
    "                         [--files-from FILE [-0]] [-j N] [--quiet] SOURCE...\n"
    "       varnel-cli layout [--no-maintain-layout] [--no-cut-blanks] [--keep-tabs]\n"
    "                         [--final-eol add|remove] [--trim-trailing]\n"
    "                         [--bom add|remove] [-i | -o DEST] [--force]\n"
    "                         [--keep-date] [--binary] [-r] [--files-from FILE [-0]]\n"
    "                         [-j N] [--quiet] SOURCE...\n"
    "       varnel-cli check [--to KIND | --editorconfig | --mixed]\n"
    "                        [--gitattributes] [--final-eol add|remove]\n"
    "                        [--trim-trailing] [--bom add|remove] [--binary]\n"
    "                        [--json] [-r] [--files-from FILE [-0]] [-j N]\n"
    "                        [--quiet] FILE...\n"
    "       varnel-cli detect [--counts] [--json] [--gitattributes] [-r]\n"
    "                         [--files-from FILE [-0]] [-j N] [--quiet] FILE...\n"
    "       varnel-cli --help | --version\n"
    "\n"
    "Converts plain text files. The first line end of each source decides the\n"
    "direction of the conversion, unless --to names the kind to write. A file\n"
    "that starts with a UTF-16 byte order mark is converted in its 16-bit code\n"
    "units and stays UTF-16. UTF-32 (FF FE 00 00 or 00 00 FE FF) is never\n"
    "converted: \"skipped: UTF-32\", a note in place and in check, else a failure.\n"
    "\n"
    "Commands:\n"
    "  format   rewrite line ends between DOS (CR LF) and Unix (LF) or Macintosh\n"
    "           (CR), or make every line end one kind (--to); fix the final line\n"
    "           end, trailing blanks and the UTF-8 byte order mark\n"
    "  layout   reflow hard-wrapped text so that each paragraph becomes one line\n"
    "  check    report the files that format with the same options would change\n"
    "  detect   print the kind of each file's first line end: CRLF, LF, CR or none\n"
    "\n"
    "Without -o or -i each SOURCE is written to its default name beside it: the\n"
    "fifth character before the end of its file name (never of a folder of its\n"
    "path) becomes '_' (format) or '$' (layout), so docs/letter.txt gives\n"
    "docs/lette_.txt; a file name shorter than five characters stays, so its\n"
    "default name is the source itself, refused unless --force converts it in\n"
    "place. An existing file is replaced only with --force.\n"
    "\"-\" as SOURCE reads standard input and writes standard output.\n"
    "\n"
    "Run 'varnel-cli COMMAND --help' for the options of a command.\n";

// Shared by all four commands, which is why it gives defaults for converting, checking and
// detecting side by side. UsageText puts it after a command's own options and before its tail. It
// has no heading and no blank line at either end, so that the joined pieces read as one list.
// Descriptions start after 24 characters here and in the other pieces; an entry with another
// indent would stand out of line in the help of every command.
constexpr char kBatchOptions[] =
    "  -r, --recursive       walk directories: regular files, dotfiles too, never\n"
    "                        .git, .hg or .svn; in a git work tree only what git\n"
    "                        lists (not what it ignores; a submodule is a note)\n"
    "  --no-ignore           with -r, visit what git ignores too\n"
    "  --exclude GLOB        leave out what GLOB names (repeatable; no '/': a name\n"
    "                        at any depth, '**': any number of folders)\n"
    "  --exclude-from FILE   the globs of FILE, one a line\n"
    "  --follow-links        follow symbolic links to regular files (as root only\n"
    "                        those of root or of the file's owner); otherwise a\n"
    "                        link is passed over with a note\n"
    "  --files-from FILE     read further names from FILE, one per line\n"
    "                        (\"-\": standard input)\n"
    "  -0, --null            names in --files-from end with NUL, not a line feed\n"
    "  -j, --jobs N          work on N files at once (default: one per processor,\n"
    "                        at least 8 that convert, at most 8 that check or\n"
    "                        detect); one large file converts on N threads\n"
    "                        (default: 2 for format, 4 for layout), and fails\n"
    "                        when another program writes to it while its parts\n"
    "                        are read\n";

// Only format and layout print this, as check and detect write no files. It has to follow the
// command's own text, because the entry for --binary speaks of \"the options above\" and means
// those listed there. That entry describes what happens to files that are passed over while
// writing, so check carries its own wording of --binary in kCheckUsage, and a change to the rule
// for binary files concerns both. By that rule a file whose first NUL is byte 8001 does not look
// binary.
constexpr char kWritingOptions[] =
    "  -i, --in-place        replace each SOURCE by its converted text; a file\n"
    "                        whose text would not change is left untouched, a\n"
    "                        save another program made meanwhile kept; each\n"
    "                        hard link given gets its own file, unlinked\n"
    "  -o, --output DEST     write to DEST instead (\"-\": standard output);\n"
    "                        exactly one SOURCE\n"
    "  -f, --force           replace an existing destination; the old file stays\n"
    "                        whole until the new one is complete, which gets its\n"
    "                        owner, mode, ACL and extended attributes (as root\n"
    "                        trusted.* and security.* labels too; never file\n"
    "                        capabilities or security.ima, security.evm)\n"
    "  --keep-date           give the written file the source's access and\n"
    "                        modification times from before the first reading\n"
    "  --binary              convert files that look binary too (a NUL byte in\n"
    "                        the first 8000, unless the file starts with a UTF-16\n"
    "                        mark; UTF-32 text never); otherwise -i, --to,\n"
    "                        --editorconfig and the options above pass them over\n"
    "                        in place with a note and fail them, writing\n"
    "                        nothing, elsewhere\n";

// Closes the help of format and layout. Its first lines still belong to the option list; the blank
// line after them ends the list and starts the running text. The mention of -o relies on
// kWritingOptions having been printed before it. The exit status for a signal is 128 plus its
// number, so an interrupt (SIGINT, 2) ends the run with 130. The meanings of 1 and 2 differ from
// those in kCheckTail, so the two tails cannot be merged.
constexpr char kCommonTail[] =
    "  -q, --quiet           show no progress bar and no notes\n"
    "  -h, --help            show this help\n"
    "  --                    end of options: every later argument is a SOURCE\n"
    "\n"
    "\"-\" as SOURCE reads standard input and writes standard output unless -o\n"
    "says otherwise. Exit status: 0 when every file was converted, 1 when one\n"
    "failed (one that ran out of memory too: the others go on), 2 for a wrong\n"
    "command line or a --files-from list that cannot be read, 128+N when signal\n"
    "N ended the run.\n";

// Stops right after its last option without a blank line, since kWritingOptions continues the same
// list. With --to auto, a file of three CR LF and three LF whose first line end is LF becomes all
// LF, because the tie goes to the first kind. The exception under --trim-trailing keeps the number
// of lines: taking the blanks from between a lone CR and an LF would bring the two together as CR
// LF, one line end where there were two.
constexpr char kFormatUsage[] =
    "Usage: varnel-cli format [--unix | --mac | --to KIND | --editorconfig]\n"
    "                         [--fix-indent] [--gitattributes]\n"
    "                         [--final-eol add|remove] [--trim-trailing]\n"
    "                         [--bom add|remove] [-i | -o DEST]\n"
    "                         [--force] [--keep-date] [--binary] [-r]\n"
    "                         [--files-from FILE [-0]] [-j N] [--quiet] SOURCE...\n"
    "\n"
    "Rewrites line ends. A source whose first line end is CR LF (DOS) is converted\n"
    "to the other convention of the pair; a source in the other convention to DOS.\n"
    "With --to every line end, whatever its kind, becomes KIND, so a file already\n"
    "all KIND stays exactly as it is. Given only --final-eol, --trim-trailing or\n"
    "--bom, format leaves the line ends as they are. A file that starts with a\n"
    "UTF-16 byte order mark (FF FE or FE FF) is converted in its code units: its\n"
    "line ends are the units 000D and 000A, and it stays UTF-16. Without -o or -i\n"
    "the result goes to the default name beside SOURCE: the fifth character\n"
    "before the end of its file name becomes '_' (letter.txt gives lette_.txt;\n"
    "a name shorter than five characters stays, as the source itself).\n"
    "\n"
    "  --unix                the pair DOS (CR LF) and Unix (LF); the default\n"
    "  --mac                 the pair DOS (CR LF) and Macintosh (CR)\n"
    "  -t, --to KIND         make every line end KIND: lf, crlf or cr (also unix,\n"
    "                        dos, mac), or auto: the most common kind in the file\n"
    "                        (a tie goes to the first line end's kind)\n"
    "  -e, --editorconfig    do what the file's .editorconfig files say:\n"
    "                        end_of_line, insert_final_newline,\n"
    "                        trim_trailing_whitespace and charset's UTF-8 mark;\n"
    "                        what it cannot fix (indentation, max_line_length,\n"
    "                        charset as text) it names in a note and leaves,\n"
    "                        fixing the rest; files without any of them stay\n"
    "  --gitattributes       make the line ends what git writes when it checks\n"
    "                        the file out, as git reads its attributes (text,\n"
    "                        eol, binary, crlf) and core.eol and core.autocrlf;\n"
    "                        with --editorconfig git's line ends win wherever\n"
    "                        those speak; a file git cannot judge is an error\n"
    "  --fix-indent          with --editorconfig: rewrite leading blanks between\n"
    "                        tabs and spaces as indent_style asks, by tab_width\n"
    "                        (off by default: indentation is often meant)\n"
    "  --final-eol add       end a file that does not end with a line end with\n"
    "                        one (of the --to kind, else of the first line end's;\n"
    "                        LF in a file without any); an empty file stays empty;\n"
    "                        in UTF-16 it goes before an odd last byte\n"
    "  --final-eol remove    remove every line end at the very end of the file\n"
    "  --trim-trailing       remove blanks and tabs before each line end and at\n"
    "                        the very end of the file; a line of blanks only\n"
    "                        between a lone CR and an LF keeps them\n"
    "  --bom add|remove      add or remove the UTF-8 byte order mark (EF BB BF);\n"
    "                        a UTF-16 file is refused, never transcoded\n";

// Followed by the same pieces as the format text, so only what is particular to layout stands
// here. The final line end, trimming and mark options point to the help of format instead of
// repeating it; a change to their description there holds for layout too, apart from the added
// line end, which is CR LF here. The entry that names all three is too long for the option column,
// so its description starts on the next line. The default name differs from format's only in the
// character put in: letter.txt gives lette$.txt.
constexpr char kLayoutUsage[] =
    "Usage: varnel-cli layout [--no-maintain-layout] [--no-cut-blanks] [--keep-tabs]\n"
    "                         [--final-eol add|remove] [--trim-trailing]\n"
    "                         [--bom add|remove] [-i | -o DEST] [--force]\n"
    "                         [--keep-date] [--binary] [-r] [--files-from FILE [-0]]\n"
    "                         [-j N] [--quiet] SOURCE...\n"
    "\n"
    "Reflows hard-wrapped text so that each paragraph becomes one line; an empty\n"
    "line stays a paragraph break and an indented line starts a new line. Every\n"
    "line end written is CR LF. A UTF-16 file (with its byte order mark) is\n"
    "reflowed in its code units and stays UTF-16. Without -o or -i the result\n"
    "goes to the default name beside SOURCE: the fifth character before the end\n"
    "of its file name becomes '$' (letter.txt gives lette$.txt; a name shorter\n"
    "than five characters stays, as the source itself).\n"
    "\n"
    "  --no-maintain-layout  join the whole text into one line\n"
    "  --no-cut-blanks       keep runs of blanks instead of shrinking each to one\n"
    "  --keep-tabs           keep tabs instead of turning each into a blank\n"
    "  --final-eol add|remove, --trim-trailing, --bom add|remove\n"
    "                        as for format, on the reflowed text (an added final\n"
    "                        line end is CR LF)\n";

constexpr char kCheckUsage[] =
    "Usage: varnel-cli check [--to KIND | --editorconfig | --mixed]\n"
    "                        [--gitattributes] [--final-eol add|remove]\n"
    "                        [--trim-trailing] [--bom add|remove] [--binary]\n"
    "                        [--json] [-r] [--files-from FILE [-0]] [-j N]\n"
    "                        [--quiet] FILE...\n"
    "\n"
    "Writes nothing. Fails exactly the files that 'format OPTIONS -i' would\n"
    "rewrite (with --editorconfig also those that break what format leaves),\n"
    "with one line on standard output for each thing a file falls\n"
    "short in, at its first place: \"FILE:LINE:COLUMN: what (N lines)\", such as\n"
    "\"a.c:4:18: CRLF line end, not LF (12 lines)\", \"trailing blanks\",\n"
    "\"no final line end\", \"final line end\", \"UTF-8 BOM\", \"no UTF-8 BOM\"\n"
    "(columns count characters). Notes go to standard error. Exits 1 when any\n"
    "falls short, 0 when none does. At least one option below is needed.\n"
    "\n"
    "  -t, --to KIND         every line end must be KIND: lf, crlf or cr (also\n"
    "                        unix, dos, mac), or auto: the file's most common kind\n"
    "  -e, --editorconfig    the file must be what its .editorconfig files say:\n"
    "                        end_of_line, insert_final_newline,\n"
    "                        trim_trailing_whitespace, charset (its mark, and\n"
    "                        UTF-8 bytes under utf-8), indent_style, indent_size,\n"
    "                        tab_width, max_line_length; files without any of\n"
    "                        them pass\n"
    "  --gitattributes       the line ends must be what git writes when it checks\n"
    "                        the file out, as git reads its attributes (text,\n"
    "                        eol, binary, crlf) and core.eol and core.autocrlf:\n"
    "                        \"a.bat:2:4: LF line end, not CRLF (git: text\n"
    "                        eol=crlf) (3 lines)\"; with --editorconfig git's line\n"
    "                        ends win wherever those speak\n"
    "  -m, --mixed           a file may hold only one kind of line end\n"
    "  --final-eol add|remove, --trim-trailing, --bom add|remove\n"
    "                        as format would fix them\n"
    "  --binary              check files that look binary too (a NUL byte in the\n"
    "                        first 8000, unless the file starts with a UTF-16\n"
    "                        mark; UTF-32 text never); otherwise they pass with\n"
    "                        a note\n"
    "  --json                one JSON object a line for each file that falls\n"
    "                        short: {\"file\":...,\"findings\":[{\"line\":...,\n"
    "                        \"column\":...,\"what\":...,\"lines\":...}]}\n";

// Separate from kCommonTail because the statuses mean other things here: 1 also stands for a file
// that was read well but fell short, and 2 also covers an .editorconfig that could not be read and
// a file git could not judge. A script can thus tell a finding from a check that could not be
// made. The entry for --quiet says that findings and errors still print, which the tail for the
// writing commands has no need to say.
constexpr char kCheckTail[] =
    "  -q, --quiet           show no progress bar and no notes; findings and\n"
    "                        errors still print\n"
    "  -h, --help            show this help\n"
    "  --                    end of options: every later argument is a FILE\n"
    "\n"
    "Exit status: 0 when every file passed, 1 when one fell short or could not\n"
    "be read, 2 for a wrong command line, a --files-from list that cannot be\n"
    "read, or when a file's .editorconfig could not be read (or is no regular\n"
    "file) or git could not judge it (outside a work tree, git missing, a\n"
    "repository git refuses), 128+N when signal N ended the run.\n";

// The answer without --counts depends on the first line end alone, while --counts needs the whole
// file. In the sample \"first CRLF; CRLF 120, LF 0, CR 0\" only one kind has a count above zero,
// so it carries no \"; mixed\". The two samples for --gitattributes show both outcomes: a kind
// that git would write, and a file whose line ends git leaves alone, each with the attributes
// behind it in parentheses.
constexpr char kDetectUsage[] =
    "Usage: varnel-cli detect [--counts] [--json] [--gitattributes] [-r]\n"
    "                         [--files-from FILE [-0]] [-j N] [--quiet] FILE...\n"
    "\n"
    "Prints the kind of each file's first line end, the one that decides the\n"
    "direction of a conversion, as \"FILE: CRLF\", \"FILE: LF\", \"FILE: CR\" or\n"
    "\"FILE: none\"; UTF-32 text as \"FILE: UTF-32 LE\" or \"FILE: UTF-32 BE\".\n"
    "\"-\" reads standard input.\n"
    "\n"
    "  -c, --counts          read the whole file and count each kind:\n"
    "                        \"FILE: first CRLF; CRLF 120, LF 0, CR 0\", then\n"
    "                        \"; mixed\", \"; no final line end\", \"; binary\" and\n"
    "                        the byte order mark where they apply\n"
    "  --json                the same as one JSON object per line\n"
    "  --gitattributes       also what git writes when it checks the file out:\n"
    "                        \"FILE: LF; git writes CRLF (text eol=crlf)\",\n"
    "                        \"FILE: CRLF; git leaves it (-text)\"\n";

// Ends the option list and with it the whole help of detect; unlike the other two tails it has no
// paragraph on exit statuses. Standard input is explained in kDetectUsage already, so it is not
// repeated here.
constexpr char kDetectTail[] =
    "  -q, --quiet           show no notes\n"
    "  -h, --help            show this help\n"
    "  --                    end of options: every later argument is a FILE\n";

}  // namespace

// Joins the pieces above into the help of one command, in the order own text, writing options
// where the command writes, batch options, tail. The pieces carry their own line feeds and nothing
// is put between them, so a piece that lost its last one would run into the next. The caller gets
// a string of its own.
std::string UsageText(Command command) {
  const std::string batch = kBatchOptions;
  // Without a default label, compilers that warn about unhandled enumerators can point here when a
  // command is added.
  switch (command) {
    // The first piece is turned into a std::string because two character arrays cannot be added
    // with +; the rest is appended to it from left to right.
    case Command::kFormat: return std::string(kFormatUsage) + kWritingOptions + batch + kCommonTail;
    case Command::kLayout: return std::string(kLayoutUsage) + kWritingOptions + batch + kCommonTail;
    // Leaves out kWritingOptions, so -i, -o, --force and --keep-date do not show up in the help of
    // a command that writes nothing.
    case Command::kCheck: return std::string(kCheckUsage) + batch + kCheckTail;
    case Command::kDetect: return std::string(kDetectUsage) + batch + kDetectTail;
    // No command was named, so control goes on to the general text after the switch.
    case Command::kNone: break;
  }
  // Standing outside the switch, this also gives a result for a value that matches no case, so no
  // path leaves the function without one.
  return kProgramUsage;
}

}  // namespace varnel::cli
