// What the server takes from a request head: method, target, body length; what it refuses.
#include "http/HttpRequestHead.h"

#include <gtest/gtest.h>

namespace {

// Feeds raw request heads to HttpRequestHead::parse and compares the result with a table of
// HeadCase rows. Each row holds a name, the head text and whether parsing succeeds. Valid rows
// also give the method, the Content-Length, the chunked flag and the Expect: 100-continue flag,
// while invalid rows carry empty placeholders that are never read.
struct HeadCase {
    const char* name;
    const char* head;
    bool valid;
    const char* method;
    std::uint64_t contentLength;
    bool chunked;
    bool expectsContinue;
};

class HttpRequestHeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HttpRequestHeadTest, Parses) {
    const HeadCase& c = GetParam();
    const std::optional<HttpRequestHead> head = HttpRequestHead::parse(c.head);
    ASSERT_EQ(head.has_value(), c.valid);
    if (!head)
        return;
    EXPECT_EQ(head->method, c.method);
    EXPECT_EQ(head->contentLength, c.contentLength);
    EXPECT_EQ(head->chunked, c.chunked);
    EXPECT_EQ(head->expectsContinue, c.expectsContinue);
}

// The rows show the rules: bare line feeds work, header names match case-insensitively with spaces
// trimmed, Range is ignored, a repeated equal Content-Length is accepted but two different ones
// are refused, a length beyond 64 bits is kept as UINT64_MAX, chunked is found inside a
// Transfer-Encoding list, and a missing or non-HTTP version or a header without a colon fails. The
// lambda turns each row's name into the test name, so names must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Heads, HttpRequestHeadTest,
    ::testing::Values(
        HeadCase{"Get", "GET /firmware.bin HTTP/1.1\r\nHost: x\r\n\r\n", true, "GET", 0, false,
                 false},
        HeadCase{"BareLineFeeds", "HEAD / HTTP/1.0\nHost: x\n\n", true, "HEAD", 0, false, false},
        HeadCase{"RangeIsIgnored", "GET / HTTP/1.1\r\nRange: bytes=0-0\r\n\r\n", true, "GET", 0,
                 false, false},
        HeadCase{"PostWithLength",
                 "POST /u HTTP/1.1\r\ncontent-length:  12 \r\nExpect: 100-continue\r\n\r\n", true,
                 "POST", 12, false, true},
        HeadCase{"SameLengthTwice",
                 "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", true, "POST",
                 5, false, false},
        HeadCase{"Chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", true,
                 "POST", 0, true, false},
        HeadCase{"HugeLengthKeptAsLargest",
                 "POST / HTTP/1.1\r\nContent-Length: 123456789012345678901234567890\r\n\r\n", true,
                 "POST", UINT64_MAX, false, false},
        HeadCase{"TwoLengths", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
                 false, "", 0, false, false},
        HeadCase{"LengthNoNumber", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", false, "", 0,
                 false, false},
        HeadCase{"NoVersion", "GET /\r\n\r\n", false, "", 0, false, false},
        HeadCase{"OtherProtocol", "GET / SIP/2.0\r\n\r\n", false, "", 0, false, false},
        HeadCase{"HeaderWithoutColon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", false, "", 0, false,
                 false},
        HeadCase{"Empty", "\r\n\r\n", false, "", 0, false, false}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return info.param.name; });

} // namespace
