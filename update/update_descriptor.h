#pragma once

// The update description: a small INI text on the update server that announces the
// current release of each product and names the setup program and the update archive.
//
// The wizard fetches it into memory and, once its signature is verified, reads those
// exact bytes with the classic profile reader's rules (section and key names in any letter case,
// blanks around values dropped, one pair of enclosing quotation marks removed) and cuts texts as
// fixed buffers would: 2047 characters for addresses, update lines and digests, 19 for the version
// and 9 for the date. The forms that take a path read the file once (the release tool's use).
//
// [Settings]  Stub (setup program address), StubSha256 (its digest)
// [<product>] Version, Modified (YYYYMMDD), Location (archive address), Sha256 (its
//             digest), Critical, Size (bytes, display only), Update1, Update2, ...

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt::update {

struct UpdateDescriptor {
  std::string Stub;
  std::string Version;
  std::string Modified;
  std::string Location;
  std::int32_t Critical = 0;
  std::int32_t Size = 0;
  // Hex SHA-256 digests of the setup program and the archive as published; empty when the
  // description names none (the wizard then refuses the release).
  std::string StubSha256;
  std::string ArchiveSha256;
};

enum class DescriptorOutcome { Loaded, SetupProgramNotListed, ProductNotListed };

struct LoadedDescriptor {
  DescriptorOutcome Outcome = DescriptorOutcome::Loaded;
  UpdateDescriptor Descriptor;  // complete only when Outcome is Loaded
};

// Reads, in this order: Settings/Stub (empty: SetupProgramNotListed, nothing more is
// read), product/Version, Modified, Location (any empty: ProductNotListed), then the
// numbers Critical and Size (default 0) and the two digests, which never fail here.
LoadedDescriptor ParseUpdateDescriptor(std::string_view bytes, std::string_view product);
LoadedDescriptor LoadUpdateDescriptor(const std::string& path, std::string_view product);

// The texts of "Update1", "Update2", ... in the product's section, up to the first that
// is empty or absent.
std::vector<std::string> ReadUpdateLines(std::string_view bytes, std::string_view product);

// The text of "Update<n>" in the product's section of the file, empty when absent.
std::string ReadUpdateLine(const std::string& path, std::string_view product, int number);

// True when the release's version, read as the decimal number it begins with, is strictly
// greater than the running program's. A text that does not begin with a number reads as 0.
bool IsNewerRelease(std::string_view releaseVersion, std::string_view programVersion);

// "DD Mon YYYY" from "YYYYMMDD": the last two characters, a blank, the month's abbreviation
// (empty for a month outside 1 to 12, both blanks kept), a blank, the first four characters.
std::string FormatReleaseDate(std::string_view modified);

// ", <size / 1024> kb." for a non-zero size, the empty text for 0.
std::string FormatReleaseSize(std::int32_t size);

// The decimal number a version text begins with: an optional sign, digits and at most one
// decimal point; 0 when it does not begin with one.
double LeadingDecimalNumber(std::string_view text);

}  // namespace varnolt::update
