#pragma once

// The update check that comes before the wizard's offer: fetch the update description
// and its signature from the update server into memory, verify the signature with the
// maker's public key there, and read the description from those verified bytes.
//
// The description travels over plain HTTP and names a program that the updater later
// starts, so nothing of it is read, and nothing of it touches the disk, before its
// Ed25519 signature (fetched from "/updater.txt.sig", base64 text) has been checked
// against the exact bytes; a description without the digests of both downloads is
// refused. Both are capped while they arrive (1 MiB, 512 bytes). Only then is the local
// copy "updater1.tmpdat" written, as a new hidden file renamed into place; it is a record
// for the user, and nothing is ever read back from it.

#include <string>

#include "update/update_descriptor.h"
#include "update/update_job.h"

namespace varnolt::update {

// Where updates come from: the settings file's [Update] section (Server, PublicKey), which
// the program reads but never writes, with the built-in values as defaults.
struct UpdateServer {
  std::string Host;
  std::string PublicKey;  // base64 of the maker's Ed25519 public key
};
UpdateServer ReadUpdateServer(const std::string& settingsFile);

// The message shown for an outcome that ends the check before an offer ("" for Loaded and
// Cancelled, which end silently).
const char* CheckOutcomeText(CheckOutcome outcome);

// The message when the software could not be updated: the server may be down or out of
// reach from this computer, with the maker's web address for a manual update.
std::string UpdateFailedText();

// Fetches, verifies and reads the description. On Loaded, fills the job's description
// bytes, addresses, version, date, size and digests, gives the descriptor's Critical in
// critical and has written the local copy. On any other outcome nothing was written.
// Every fetch honours job.Fetch (its Cancel flag included) and ends within the check's
// time limit.
CheckOutcome CheckForUpdate(UpdateJob& job, const UpdateServer& server, bool& critical);

// The worker's check: CheckForUpdate, then one event to job.Events: Offered for a loaded
// release, Checked for any other outcome. When the job's Cancel flag was set, the outcome
// is Cancelled and the local copy is gone again.
void RunUpdateCheck(UpdateJob& job, const UpdateServer& server);

// Deletes the local copy of the description when this job wrote it.
void RemoveDescriptorCopy(UpdateJob& job);

// The job's paths from the running executable's path: its folder (up to the last "/" or
// "\") and the local copy of the description there, each cut to 2047 characters.
void FillJobPaths(UpdateJob& job, const std::string& executablePath);

// Why a copy must not be updated where it runs, found before anything goes online.
enum class UpdateRefusal {
  None,
  InstalledCopy,      // it runs from the bin folder it was installed to
  PathTooLong,        // its paths do not fit the updater's 2047 characters (or are unknown)
  FolderNotWritable,  // its folder cannot be written
};
UpdateRefusal WhyNotUpdatable(const std::string& executablePath,
                              const std::string& installedBinFolder);

// The message for a refusal (the product named in it); "" for None.
std::string RefusalText(UpdateRefusal refusal, const std::string& product);

// The message when another update of the same folder holds its lock.
std::string UpdateUnderWayText(const std::string& product);

}  // namespace varnolt::update
