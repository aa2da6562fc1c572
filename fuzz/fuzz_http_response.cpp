// Fuzzes the interpretation of HTTP responses: status, header search and length check.
//
// The first input byte seeds how the rest is cut into chunks. The verdict must not depend
// on the cutting, an accepted body must match a non-zero announced length, and the
// announced length must agree with the header line that QueryHeader would return.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "net/http_response.h"

namespace {

using varnolt::net::FetchFailure;
using varnolt::net::ReadingEnd;
using varnolt::net::ResponseReader;

struct Verdict {
  FetchFailure Failure = FetchFailure::None;
  std::string Body;
  std::uint32_t Expected = 0;
  std::string HeaderBlock;
  bool HeaderComplete = false;
};

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Reads response in chunks whose sizes come from a small generator seeded by seed; a seed
// of 0 reads it in one chunk.
Verdict Read(std::string_view response, std::uint8_t seed) {
  Verdict verdict;
  ResponseReader reader([&verdict](std::string_view bytes) {
    verdict.Body.append(bytes);
    return FetchFailure::None;
  });
  std::uint32_t state = seed;
  while (!response.empty() && verdict.Failure == FetchFailure::None) {
    state = state * 1103515245U + 12345U;
    const std::size_t size = seed == 0 ? response.size() : 1 + (state >> 16) % 64;
    const std::string_view chunk = response.substr(0, size);
    response.remove_prefix(chunk.size());
    verdict.Failure = reader.Append(chunk);
  }
  if (verdict.Failure == FetchFailure::None) {
    verdict.Failure = reader.Judge(ReadingEnd::ServerClosed);
    reader.Judge(ReadingEnd::StoppedByCaller);
  }
  verdict.Expected = reader.ExpectedLength();
  verdict.HeaderBlock = reader.HeaderBlock();
  verdict.HeaderComplete = reader.HeaderComplete();
  Check(reader.BodyLength() == verdict.Body.size());
  return verdict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view response(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Verdict whole = Read(response, 0);
  const Verdict cut = Read(response, data[0] == 0 ? 1 : data[0]);

  Check(whole.Failure == cut.Failure);
  // An oversized header ends the reading wherever the cut falls, with the length unsettled.
  if (whole.Failure != FetchFailure::HeaderTooLarge) {
    Check(whole.Expected == cut.Expected);
  }
  if (whole.Failure == FetchFailure::None) {
    Check(whole.Body == cut.Body);
    Check(!whole.Body.empty());
    Check(whole.Expected == 0 || whole.Body.size() == whole.Expected);
    Check(varnolt::net::IsSuccessStatus(varnolt::net::ReadStatusCode(whole.HeaderBlock)));
  }
  if (whole.HeaderComplete && whole.HeaderBlock.rfind("Content-Length: ", 0) != 0) {
    const std::string value =
        varnolt::net::FindHeaderValue(whole.HeaderBlock, "Content-Length").value_or("");
    const std::uint64_t announced = varnolt::net::ReadHeaderNumber(value);
    const std::uint64_t ceiling = std::numeric_limits<std::uint32_t>::max();
    Check(whole.Expected == (announced > ceiling ? ceiling : announced));
  }
  return 0;
}
