#pragma once

// The download and hand-over of an update: after the user pressed Next in the wizard,
// UpdateDownloadThread asks the server for the archive's size, downloads the setup
// program and the update archive into the job's own new folder, checks each there
// against its signed digest (and the archive against its signed Size, a cap applied
// while it arrives), appends the hex-encoded update script to the setup program and only
// then moves it to its name in the application folder, never over an existing entry.
//
// The script trailer appended after the setup program's own bytes is the one zsetup reads
// (update_script::EncodeTrailer): the script in upper-case hex, then its hex length in
// eight digits.

#include <string>
#include <string_view>

#include "update/update_job.h"

namespace varnolt::update {

// Runs every step of the download on the calling thread (the wizard starts it on a thread
// of its own), reports DownloadBegins and the progress to job->Events and ends with
// Finished. Returns the job's Status. A job whose Cancel flag is set by the time the
// setup program would be placed ends with Status 0 and nothing placed. On any failure
// what the job created is removed again, and nothing else.
UpdateStatus UpdateDownloadThread(UpdateJob* job);

// The failure's text for the wizard's details line; empty for None.
std::string DownloadFailureText(const DownloadFailure& failure);

// Removes what the job created: the placed setup program, the archive and its own
// folder. Used by the wizard when a Cancel came after a completed download.
void RemoveDownloads(UpdateJob& job);

// The script for the setup program: "SLEEP 3", the update lines of the verified
// description with their placeholders replaced (each cut to 2047 characters), "RUN" with
// the executable when restarting, and "REMOVESETUP", joined by CR LF.
std::string BuildUpdateScript(const UpdateJob& job);

// Whether folder may be removed as the job's temporary download folder: a non-empty name
// directly inside the application folder. Anything else is left alone.
bool IsTemporaryFolderOf(std::string_view folder, std::string_view applicationFolder);

}  // namespace varnolt::update
