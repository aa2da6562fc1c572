#pragma once

// The update check that comes before the wizard's dialog: fetch the update description
// and its signature from the update server, verify the signature with the maker's public
// key, and read the description.
//
// The description travels over plain HTTP and names a program that the updater later
// starts, so nothing of it is read before its Ed25519 signature (fetched from
// "/updater.txt.sig", base64 text) has been checked against the exact bytes, and a
// description without the digests of both downloads is refused.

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

enum class CheckOutcome {
  Loaded,
  DescriptorNotFound,
  NotVerified,
  SetupProgramNotListed,
  ProductNotListed,
};

// The message shown for an outcome that ends the check before the dialog ("" for Loaded).
const char* CheckOutcomeText(CheckOutcome outcome);

// Fetches the description into job.DescriptorPath (hidden) and reads it. On Loaded, fills
// the job's addresses, version, date, size and digests, and gives the descriptor's
// Critical in critical. On any other outcome the local copy has been deleted.
CheckOutcome CheckForUpdate(UpdateJob& job, const UpdateServer& server, bool& critical);

// The job's paths from the running executable's path: its folder (up to the last "/" or
// "\") and the local copy of the description there, each cut to 2047 characters.
void FillJobPaths(UpdateJob& job, const std::string& executablePath);

}  // namespace varnolt::update
