/*
 * Turns SetupFailure records and update-script problems into the English text of zsetup's log.
 * SetupFailureText first checks for an archive entry name. If one is there, the text speaks of
 * that entry and comes from EntryRefusalText; otherwise WholeText picks a phrase for the failure
 * kind. Most phrases come from CannotText, which adds the system's strerror reason.
 * EntryRefusalText and WholeText call each other, and ScriptFailureText does the same work for
 * problems found while reading the script.
 */
#include "setup/setup_texts.h"

#include <cstring>
#include <string>
#include <string_view>

#include "setup/setup_constants.h"

namespace varnolt::setup {
namespace {

// The text of a failure by itself, without the archive entry it may concern.
std::string WholeText(const SetupFailure& failure);

// Puts the path between double quotes as it is, so spaces in a path stay readable in the log.
std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

// With doing "read", the subject "/opt/app/x" and ENOENT, this gives: cannot read "/opt/app/x":
// followed by the system's text for ENOENT.
std::string CannotText(std::string_view doing, const SetupFailure& failure) {
  return "cannot " + std::string(doing) + " " + Quoted(failure.Subject) + ": " +
         std::strerror(failure.SystemError);
}

// An update line or archive entry that would touch one of zsetup's own files.
std::string ProtectedText(const SetupFailure& failure, std::string_view what) {
  // With what "the update lock", this gives: "<subject>" is the update lock, which no update may
  // write, replace or delete.
  return Quoted(failure.Subject) + " is " + std::string(what) +
         ", which no update may write, replace or delete";
}

// The archive library's own text (or fallback when it gave none), with the system's
// reason added where the library's text does not already hold it.
std::string LibraryText(const SetupFailure& failure, std::string_view fallback) {
  // The library's own message comes first; the fallback is used only when Other is empty.
  std::string text = failure.Other.empty() ? std::string(fallback) : failure.Other;
  if (failure.SystemError != 0) {
    const std::string reason = std::strerror(failure.SystemError);
    // The reason is added only if it is missing. A library text that already contains the strerror
    // words stays as it is; "cannot create an entry" with ENOSPC gains the reason in parentheses.
    if (text.find(reason) == std::string::npos) {
      text += " (" + reason + ")";
    }
  }
  return text;
}

std::string UnpackLimitText(const SetupFailure& failure) {
  // Other holds the exceeded byte limit as decimal text, and the two constants describe how that
  // limit is formed.
  return "the archive unpacks to more than " + failure.Other + " bytes (at most " +
         std::to_string(kMaxUnpackRatio) + " times its own size, and never more than " +
         std::to_string(kMaxUnpackedBytes) + " bytes)";
}

// Why an archive entry is refused, after "entry "<name>" refused: ".
std::string EntryRefusalText(const SetupFailure& failure) {
  // Every kind not listed falls back to WholeText, so an entry-named failure of any other kind
  // still gets its proper text after "refused: ".
  switch (failure.Kind) {
    case SetupFailureKind::AbsoluteEntry:
      return "its path is absolute";
    case SetupFailureKind::ClimbingEntry:
      return "its path leads out of the folder with \"..\"";
    case SetupFailureKind::HardLinkOutside:
      return "it is a hard link to a file outside the folder";
    case SetupFailureKind::LinkOutside:
      return "it is a link that points outside the folder";
    case SetupFailureKind::UnsupportedEntry:
      return "it is no file, folder or link";
    default:
      return WholeText(failure);
  }
}

// One phrase per failure kind. Subject is usually the path concerned; Other carries a second value
// for the few kinds that need one.
std::string WholeText(const SetupFailure& failure) {
  switch (failure.Kind) {
    // No failure gives "", which lets callers test the text for emptiness.
    case SetupFailureKind::None:
      return {};
    case SetupFailureKind::Resolve:
      return CannotText("resolve", failure);
    case SetupFailureKind::Read:
      return CannotText("read", failure);
    case SetupFailureKind::Create:
      return CannotText("create", failure);
    case SetupFailureKind::Write:
      return CannotText("write", failure);
    case SetupFailureKind::Open:
      return CannotText("open", failure);
    case SetupFailureKind::OpenArchive:
      return CannotText("open the archive", failure);
    case SetupFailureKind::Find:
      return CannotText("find", failure);
    case SetupFailureKind::ReadStaged:
      return CannotText("read the staged folder", failure);
    case SetupFailureKind::CreateFolder:
      return CannotText("create the folder", failure);
    case SetupFailureKind::CreateStaging:
      return CannotText("create a staging folder in", failure);
    case SetupFailureKind::LookAt:
      return CannotText("look at", failure);
    case SetupFailureKind::CreateRecord:
      return CannotText("create the update record", failure);
    case SetupFailureKind::WriteRecord:
      return CannotText("write the update record", failure);
    case SetupFailureKind::ReadRecord:
      return CannotText("read the update record", failure);
    case SetupFailureKind::RecordComplete:
      return CannotText("record the update as complete in", failure);
    case SetupFailureKind::FlushNew:
      return CannotText("flush the new files to disk in", failure);
    case SetupFailureKind::FlushUpdate:
      return CannotText("flush the update to disk in", failure);
    case SetupFailureKind::FlushRestored:
      return CannotText("flush the restored files to disk in", failure);
    case SetupFailureKind::PutInPlace:
      return CannotText("put in place", failure);
    case SetupFailureKind::MoveAside:
      return CannotText("move aside", failure);
    case SetupFailureKind::PutBack:
      // For PutBack, Other holds the backup path, so the log tells where the entry survives.
      return CannotText("put back", failure) + " (it is kept as " + Quoted(failure.Other) + ")";
    case SetupFailureKind::Delete:
      return CannotText("delete", failure);
    case SetupFailureKind::DeleteFolder:
      return CannotText("delete the folder", failure);
    case SetupFailureKind::NoOwnEntry:
      return Quoted(failure.Subject) + " names no entry of its own";
    case SetupFailureKind::OutsideFolder:
      // Other holds the application folder that the path had to lie inside.
      return Quoted(failure.Subject) + " lies outside the application folder " +
             Quoted(failure.Other);
    case SetupFailureKind::ProtectedLog:
      return ProtectedText(failure, "zsetup's log");
    case SetupFailureKind::ProtectedLock:
      return ProtectedText(failure, "the update lock");
    case SetupFailureKind::ProtectedWorkingName:
      // kWorkingPrefix is the start of the names zsetup gives its temporary and backup entries.
      return ProtectedText(failure,
                           "a name of zsetup's own (\"" + std::string(kWorkingPrefix) + "...\")");
    case SetupFailureKind::NotAFile:
      return Quoted(failure.Subject) + " is not a file";
    case SetupFailureKind::NoExchange:
      // NoExchange carries no system error; the whole reason is this fixed text.
      return "the file system of " + Quoted(failure.Subject) +
             " cannot exchange two entries in one step, which an update needs to replace "
             "files safely";
    case SetupFailureKind::BadRecord:
      return Quoted(failure.Subject) + " is no update record zsetup can read";
    case SetupFailureKind::NoFolder:
      return "the folder " + Quoted(failure.Subject) + " does not exist";
    case SetupFailureKind::ApplicationFolder:
      return "the application folder itself cannot be deleted";
    case SetupFailureKind::NotAFolder:
      return Quoted(failure.Subject) + " is not a folder";
    case SetupFailureKind::SymbolicLink:
      return Quoted(failure.Subject) + " is a symbolic link";
    case SetupFailureKind::NotOrdinaryFile:
      return Quoted(failure.Subject) + " is not an ordinary file";
    case SetupFailureKind::OtherNames:
      return Quoted(failure.Subject) + " has other names (hard links)";
    case SetupFailureKind::ArchiveNotOrdinaryFile:
      return "the archive " + Quoted(failure.Subject) + " is not an ordinary file";
    case SetupFailureKind::ArchiveUnreadable:
      return "cannot read the archive's compressed data";
    case SetupFailureKind::ArchiveDamaged:
      // Other holds the detail of the damage as text.
      return "the archive is damaged: " + failure.Other;
    case SetupFailureKind::UnknownFormat:
      return "the archive is neither a .tar.gz nor a .zip archive";
    case SetupFailureKind::TooManyEntries:
      // Other holds the entry limit as text.
      return "the archive holds more than " + failure.Other + " entries";
    case SetupFailureKind::NoEntries:
      return "the archive holds no entries";
    case SetupFailureKind::ArchiveTooLarge:
      // Other holds the byte limit as text.
      return "the archive unpacks to more than " + failure.Other + " bytes";
    case SetupFailureKind::ProgramMissing:
      return "cannot start " + Quoted(failure.Subject) + " (it does not exist)";
    case SetupFailureKind::NotStartable:
      // The path exists here, because Start picks ProgramMissing when it does not.
      return "cannot start " + Quoted(failure.Subject) + " (is it an executable program?)";
    case SetupFailureKind::UnpackLimit:
      return UnpackLimitText(failure);
    case SetupFailureKind::UnpackPastLimit:
      // UnpackPastLimit adds "cannot unpack: " before the same limit text that UnpackLimit uses.
      return "cannot unpack: " + UnpackLimitText(failure);
    case SetupFailureKind::ArchiveNotOpened:
      return "cannot open the archive " + Quoted(failure.Subject) + ": " +
             LibraryText(failure, "unknown format");
    case SetupFailureKind::EntryUnreadable:
      // EntryUnreadable, like the other library kinds below, falls back to its own words when the
      // library gave none.
      return "the archive is damaged: " + LibraryText(failure, "unreadable entry");
    case SetupFailureKind::ReadEntryData:
      return "cannot unpack: " + LibraryText(failure, "the archive is damaged");
    case SetupFailureKind::CreateEntry:
      return "cannot unpack: " + LibraryText(failure, "cannot create an entry");
    case SetupFailureKind::WriteEntryData:
      return "cannot unpack: " + LibraryText(failure, "cannot write");
    case SetupFailureKind::FinishEntry:
      return "cannot unpack: " + LibraryText(failure, "cannot finish an entry");
    case SetupFailureKind::FinishFolders:
      return "cannot unpack: " + LibraryText(failure, "cannot finish the folders");
    case SetupFailureKind::EntryUnnamed:
      return "an entry has no name";
    case SetupFailureKind::AbsoluteEntry:
    case SetupFailureKind::ClimbingEntry:
    case SetupFailureKind::HardLinkOutside:
    case SetupFailureKind::LinkOutside:
    case SetupFailureKind::UnsupportedEntry:
      // These five kinds go to EntryRefusalText, which answers each of them itself, so the two
      // functions never call each other endlessly.
      return EntryRefusalText(failure);
    case SetupFailureKind::LockUnavailable:
      return "zsetup cannot take the update lock " + Quoted(failure.Subject) + ": " +
             std::strerror(failure.SystemError) + ". Nothing was changed.";
    case SetupFailureKind::LockBusy:
      return "zsetup did not start the update: another update of this folder is under way "
             "(its lock " +
             Quoted(failure.Subject) + " stayed taken for " + failure.Other +
             " s). Nothing was changed.";
  }
  // Reached only by a value outside the listed enumerators; it gives "".
  return {};
}

}  // namespace

// Subject carries the concerned text for each problem: a path, the length digits, a command name
// or the expected arguments.
std::string ScriptFailureText(const update_script::ScriptFailure& failure) {
  using update_script::ScriptProblem;
  // The length problems share one opening that shows the length digits as they stood in the
  // trailer.
  const auto lengthText = [&](std::string_view what) {
    return "the update script's length (" + failure.Subject + " hexadecimal digits) " +
           std::string(what);
  };
  switch (failure.Kind) {
    case ScriptProblem::None:
      return {};
    case ScriptProblem::FileUnreadable:
      // Only FileUnreadable carries a system error, so only it gets a strerror reason.
      return "cannot read " + Quoted(failure.Subject) + ": " + std::strerror(failure.SystemError);
    case ScriptProblem::FileEndUnreadable:
      return "cannot read the end of " + Quoted(failure.Subject);
    case ScriptProblem::FileTooShort:
      return "the file is too short to carry an update script";
    case ScriptProblem::NoTrailer:
      // The trailer is eight upper-case hexadecimal digits at the file's end, and this text says
      // so to the user.
      return "no update script is attached (the file does not end with eight upper-case "
             "hexadecimal digits)";
    case ScriptProblem::EmptyScript:
      return "the attached update script is empty";
    case ScriptProblem::OddLength:
      return lengthText("is odd, so the script is damaged");
    case ScriptProblem::LengthBeyondAnyScript:
      return lengthText("is beyond any real script");
    case ScriptProblem::LengthBeyondFile:
      return lengthText("is more than the file holds");
    case ScriptProblem::NotHexDigit:
      return "the update script holds a character that is no upper-case hexadecimal digit";
    case ScriptProblem::ControlCharacter:
      return "the line holds a control character";
    case ScriptProblem::UnknownCommand:
      return "unknown command " + Quoted(failure.Subject);
    case ScriptProblem::UnclosedQuote:
      return "a quotation mark is not closed";
    case ScriptProblem::TextAfterQuote:
      return "text follows a closing quotation mark without a blank";
    case ScriptProblem::QuoteInsideArgument:
      return "a quotation mark stands inside an unquoted argument";
    case ScriptProblem::EmptyArgument:
      return "an argument is empty";
    case ScriptProblem::WrongArguments:
      // Subject holds the expected argument list, so this reads "expected <arguments>".
      return "expected " + failure.Subject;
    case ScriptProblem::BadSleepSeconds:
      return "SLEEP takes a whole number of seconds from 0 to " +
             std::to_string(update_script::kMaxSleepSeconds);
  }
  return {};
}

// An entry name sends the failure to EntryRefusalText. Entry "../x" with ClimbingEntry gives:
// entry "../x" refused: its path leads out of the folder with "..".
std::string SetupFailureText(const SetupFailure& failure) {
  if (!failure.Entry.empty()) {
    return "entry " + Quoted(failure.Entry) + " refused: " + EntryRefusalText(failure);
  }
  // Without an entry name, the kind's own text is used, which is "" for None.
  return WholeText(failure);
}

}  // namespace varnolt::setup
