#pragma once

// The download and hand-over of an update: after the user pressed Next in the wizard,
// UpdateDownloadThread asks the server for both sizes, downloads the setup program and the
// update archive with the progress display, checks each against its signed digest, appends
// the hex-encoded update script to the setup program and records it as pending.
//
// The script trailer, appended after the setup program's own bytes:
//   HexEncode(script)              2 x L characters, upper-case hex, high digit first
//   2 x L as eight hex digits      upper case, leading zeros
// A reader takes the last eight characters as the count N and decodes the N before them.

#include <string>
#include <string_view>

#include "update/update_job.h"

namespace varnolt::update {

// Runs every step of the download on the calling thread (the wizard starts it on a thread
// of its own) and returns the job's Status. job.Dialog receives the window changes.
UpdateStatus UpdateDownloadThread(UpdateJob* job);

// Two upper-case hex digits per byte.
std::string HexEncode(std::string_view text);

// The script for the setup program: "SLEEP 3", the update lines with their placeholders
// replaced (each cut to 2047 characters), "RUN" with the executable when restarting, and
// "REMOVESETUP", joined by CR LF.
std::string BuildUpdateScript(const UpdateJob& job);

// HexEncode(script) followed by its length in eight upper-case hex digits.
std::string ScriptTrailer(std::string_view script);

// Whether folder may be cleared or removed as the job's temporary download folder: a
// non-empty name directly inside the application folder. Anything else is left alone.
bool IsTemporaryFolderOf(std::string_view folder, std::string_view applicationFolder);

}  // namespace varnolt::update
