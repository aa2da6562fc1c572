#pragma once

// varnolt-release, the maker's tool for publishing a signed release.
//
//   varnolt-release keygen SECRET_KEY_FILE
//     Makes an Ed25519 key pair, writes the secret key to a new file that only its owner
//     can read (an existing file is never replaced) and prints the public key in base64,
//     the value Varnolt is built with (-DVARNOLT_UPDATE_PUBLIC_KEY=...) or finds in
//     Varnolt.ini ([Update] PublicKey=...).
//
//   varnolt-release sign SECRET_KEY SETUP_PROGRAM ARCHIVE UPDATER_TXT [--product NAME]
//     Checks that UPDATER_TXT names a setup program and a complete product section
//     (default product: Varnolt), that Stub and Location name the files given (their
//     last path component) and that Size, when given, is the archive's size, and refuses
//     a secret key file that other users can read or write; any of these fails with one
//     line and exit status 1 before anything is written. It then fills in StubSha256 in [Settings]
//     (hex SHA-256 of SETUP_PROGRAM as published) and Sha256 in the product's section (hex SHA-256
//     of ARCHIVE), leaving every other line as it is, then writes UPDATER_TXT.sig beside it: the
//     base64 Ed25519 signature of the final updater.txt's exact bytes. Finally it verifies the
//     signature with the key's public half, as Varnolt will.
//
// The secret key file holds one line: the base64 of libsodium's 64-byte Ed25519 secret key
// (seed followed by public key). Both files are replaced only whole: a new file, created
// new (O_EXCL, never through a link), flushed and renamed over the old one, so a failure
// leaves the earlier updater.txt and updater.txt.sig as they were.

#include <ostream>
#include <string>
#include <vector>

namespace varnolt::release {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs the tool with the arguments after the program's name; normal output goes to out,
// failures and advice to err. Returns the exit status.
int RunReleaseTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace varnolt::release
