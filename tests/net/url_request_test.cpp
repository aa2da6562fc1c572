// Splitting addresses and writing the client's own address.

#include <gtest/gtest.h>

#include "net/http_request.h"
#include "net/tcp_connection.h"
#include "net/url.h"

namespace varnolt::net {
namespace {

// Name becomes the test-name suffix, so each must be unique and made of letters, digits or
// underscores, as gtest requires.
struct UrlCase {
  const char* Name;
  const char* Url;
  const char* Host;
  const char* Path;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const UrlCase& testCase, std::ostream* out) {
  *out << testCase.Name;
}

class SplitUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SplitUrlTest, GivesHostAndPath) {
  const UrlParts parts = SplitUrl(GetParam().Url);
  EXPECT_EQ(parts.Host, GetParam().Host);
  EXPECT_EQ(parts.Path, GetParam().Path);
}

// The lambda names each instance after its case, for example
// Addresses/SplitUrlTest.GivesHostAndPath/Empty.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SplitUrlTest,
    ::testing::Values(
        UrlCase{"WithScheme", "http://update.varnolt.example/updater.txt", "update.varnolt.example",
                "/updater.txt"},
        UrlCase{"WithoutScheme", "update.varnolt.example/updater.txt", "update.varnolt.example",
                "/updater.txt"},
        UrlCase{"HostOnly", "update.varnolt.example", "update.varnolt.example", "/"},
        UrlCase{"HostOnlyWithScheme", "http://update.varnolt.example", "update.varnolt.example",
                "/"},
        UrlCase{"HostWithTrailingSlash", "http://host/", "host", "/"},
        // No other scheme is known: the text before the first "/" is the host.
        UrlCase{"SecureSchemeIsNotKnown", "https://host/setup.exe", "https:", "//host/setup.exe"},
        UrlCase{"PortSuffixStaysInHost", "http://host:8080/a.zip", "host:8080", "/a.zip"},
        UrlCase{"SchemeInQueryIsRemovedToo", "http://host/get?from=http://other/x", "host",
                "/get?from=other/x"},
        UrlCase{"QueryIsNotEscaped", "host/a b?c=%20&d", "host", "/a b?c=%20&d"},
        UrlCase{"SchemeIsCaseSensitive", "HTTP://host/x", "HTTP:", "//host/x"},
        UrlCase{"LeadingSlashMakesItAllHost", "/updater.txt", "/updater.txt", "/"},
        UrlCase{"Empty", "", "", "/"}),
    [](const ::testing::TestParamInfo<UrlCase>& caseInfo) { return caseInfo.param.Name; });

// The value is taken most significant byte first: 0xC0A80114 splits into 0xC0=192, 0xA8=168,
// 0x01=1, 0x14=20.
TEST(DottedAddressTest, WritesFourPlainDecimalParts) {
  EXPECT_EQ(DottedAddress(0), "0.0.0.0");
  EXPECT_EQ(DottedAddress(0xC0A80114), "192.168.1.20");
  EXPECT_EQ(DottedAddress(0x0A000001), "10.0.0.1");
  EXPECT_EQ(DottedAddress(0xFFFFFFFF), "255.255.255.255");
}

TEST(ResolveFirstIpv4Test, ResolvesANumericAddressAndRefusesAnEmptyName) {
  EXPECT_EQ(ResolveFirstIpv4("127.0.0.1"), 0x7F000001U);
  EXPECT_FALSE(ResolveFirstIpv4("").has_value());
}

}  // namespace
}  // namespace varnolt::net
