#pragma once

// The update script, the language between the updater and zsetup, and the trailer that
// carries it. Both sides use this one definition: the updater writes scripts and trailers
// with it, zsetup reads them with it.
//
// The updater appends the script to the end of zsetup's own file: first the script's
// bytes, each as two upper-case hexadecimal digits, then the number of those digits as
// eight upper-case hexadecimal digits. "SLEEP 3" CR LF "REMOVESETUP" is appended as
// 534C45455020330D0A52454D4F56455345545550 followed by 00000028.
//
// The script is text, one command per line, lines separated by CR LF:
//
//   SLEEP n                      pause n seconds (0 to 60)
//   EXTRACT "archive" "folder"   unpack a .tar.gz or .zip archive into folder
//   COPY "from" "to"             copy one file (into "to" when that is a folder)
//   DELETE "path"                delete a file, a link or a whole folder
//   RUN "program"                start program detached, without arguments
//   REMOVESETUP                  delete zsetup's file and the temporary download folders
//
// Command words are upper case. An argument is written in double quotation marks and
// holds any characters but the quotation mark itself (there is no escape); an argument
// without blanks or quotation marks may also be written bare. Arguments are separated by
// blanks (spaces or tabs); blanks around a line are ignored and empty lines are skipped.
// Control characters are refused anywhere in a line.
//
// Everything here works on bytes in memory and touches no file, so tests and the fuzz
// target drive it directly.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace varnolt::update_script {

// Command words.
inline constexpr std::string_view kSleepWord = "SLEEP";
inline constexpr std::string_view kExtractWord = "EXTRACT";
inline constexpr std::string_view kCopyWord = "COPY";
inline constexpr std::string_view kDeleteWord = "DELETE";
inline constexpr std::string_view kRunWord = "RUN";
inline constexpr std::string_view kRemoveSetupWord = "REMOVESETUP";

// Lines are separated by CR LF.
inline constexpr std::string_view kLineEnd = "\r\n";

// The trailer ends with the length of the hex script as eight upper-case hex digits.
inline constexpr std::size_t kTrailerCountDigits = 8;

// A script holds a pause, a few update lines of at most 2047 characters each, a restart
// line and the closing line. One mebibyte is far beyond any real script; the count at
// the end of the file is untrusted, so a larger one is refused before anything is read.
inline constexpr std::size_t kMaxScriptBytes = 1024 * 1024;

// A pause longer than this is taken for a corrupt script: zsetup must never hang. All
// the SLEEP lines of one script together wait no longer than this either.
inline constexpr unsigned kMaxSleepSeconds = 60;

// The temporary download folder the updater makes in the application folder: this prefix
// followed by hexadecimal digits. REMOVESETUP deletes the folders so named.
inline constexpr std::string_view kDownloadFolderPrefix = "STP";

// The lock file in the application folder: one update at a time per folder. The updater
// holds it from the check to the hand-over, zsetup while it works.
inline constexpr char kUpdateLockFileName[] = ".varnolt-update.lock";

// An argument as the script writes it: in double quotation marks, which the value itself
// cannot hold (there is no escape).
std::string QuoteArgument(std::string_view value);

// Why a file carries no script, or why a script line is no command. Subject holds the
// value the problem names: the script's length in hexadecimal digits, the unknown word, the
// form the command takes, or the file that could not be read.
enum class ScriptProblem {
  None,
  // The trailer.
  FileUnreadable,         // the file could not be opened or measured (SystemError)
  FileEndUnreadable,      // the file's end could not be read
  FileTooShort,           // shorter than the count at its end
  NoTrailer,              // it does not end with eight upper-case hexadecimal digits
  EmptyScript,            // the count is 0
  OddLength,              // the count is odd
  LengthBeyondAnyScript,  // the count is more than any script holds
  LengthBeyondFile,       // the count is more than the file holds
  NotHexDigit,            // the script holds a byte that is no upper-case hexadecimal digit
  // A line of the script.
  ControlCharacter,     // the line holds a control character
  UnknownCommand,       // the first word is no command
  UnclosedQuote,        // a quotation mark is not closed
  TextAfterQuote,       // text follows a closing quotation mark without a blank
  QuoteInsideArgument,  // a quotation mark stands inside an unquoted argument
  EmptyArgument,        // an argument is empty
  WrongArguments,       // the command has too few or too many arguments
  BadSleepSeconds,      // SLEEP's argument is no whole number of seconds up to the limit
};

using ScriptFailure = platform::Failure<ScriptProblem>;

// The script found at the end of a file, or why there is none.
struct TrailerReading {
  std::string Script;     // the decoded script
  ScriptFailure Failure;  // none when the trailer is sound
};

// Reads the trailer from bytes that end where the file ends (the whole file, or at least
// its last kTrailerCountDigits + count bytes).
TrailerReading DecodeTrailer(std::span<const std::uint8_t> fileEnd);

// How many bytes at the end of the file the trailer occupies, read from its last eight
// bytes alone; 0 when they are no count or the count is not a possible one. Lets a reader
// fetch only the trailer from a large file.
std::size_t TrailerSizeFromCount(std::span<const std::uint8_t> lastEight);

// Two upper-case hex digits per byte, high digit first (upper-case base16).
std::string HexEncode(std::string_view bytes);

// HexEncode of the script followed by the eight-digit count: what the updater appends to
// the setup program, and the one definition of that format for both sides.
std::string EncodeTrailer(std::string_view script);

enum class CommandKind { Sleep, Extract, Copy, Delete, Run, RemoveSetup };

struct SetupCommand {
  CommandKind Kind = CommandKind::Sleep;
  int LineNumber = 0;    // 1 for the script's first line
  std::string Line;      // the line as written, blanks around it removed
  unsigned Seconds = 0;  // SLEEP
  std::string First;     // EXTRACT archive, COPY from, DELETE path, RUN program
  std::string Second;    // EXTRACT folder, COPY to
};

struct ScriptLineError {
  int LineNumber = 0;
  std::string Line;
  ScriptFailure Failure;
};

struct SetupScript {
  std::vector<SetupCommand> Commands;
  std::vector<ScriptLineError> Errors;  // lines that are no command; see RunSetupScript
};

// Splits the script into lines and reads each. A line that is no command is kept as an
// error with its reason; the lines around it are still read.
SetupScript ParseScript(std::string_view script);

// True for the commands that change the application: EXTRACT, COPY and DELETE.
bool ChangesApplication(CommandKind kind);

}  // namespace varnolt::update_script
