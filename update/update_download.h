#pragma once

// The download and hand-over of an update: after the user pressed Next in the wizard,
// UpdateDownloadThread asks the server for both sizes, downloads the setup program and the
// update archive with the progress display, checks each against its signed digest, appends
// the hex-encoded update script to the setup program and records it as pending.
//
// The script trailer appended after the setup program's own bytes is the one zsetup reads
// (setup::EncodeTrailer in setup/setup_script.h): the script in upper-case hex, then its
// hex length in eight digits.

#include <string>
#include <string_view>

#include "update/update_job.h"

namespace varnolt::update {

// Runs every step of the download on the calling thread (the wizard starts it on a thread
// of its own) and returns the job's Status. job.Dialog receives the window changes.
UpdateStatus UpdateDownloadThread(UpdateJob* job);

// The script for the setup program: "SLEEP 3", the update lines with their placeholders
// replaced (each cut to 2047 characters), "RUN" with the executable when restarting, and
// "REMOVESETUP", joined by CR LF.
std::string BuildUpdateScript(const UpdateJob& job);

// Whether folder may be cleared or removed as the job's temporary download folder: a
// non-empty name directly inside the application folder. Anything else is left alone.
bool IsTemporaryFolderOf(std::string_view folder, std::string_view applicationFolder);

}  // namespace varnolt::update
