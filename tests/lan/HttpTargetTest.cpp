// The request target's path and query parameters, as the status page's routes read them.
#include "http/HttpRequestHead.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpTargetTest, PathAndQueryParameters) {
    const struct {
        const char* target;
        const char* path;
        const char* name;
        const char* value; // nullptr: absent
    } cases[] = {
        {"/", "/", "token", nullptr},
        {"/api/history?minutes=5", "/api/history", "minutes", "5"},
        {"/api/history?minutes=5&token=a%20b", "/api/history", "token", "a b"},
        {"/?token=x+y", "/", "token", "x y"},
        {"/?tokens=1&token=", "/", "token", ""},
        {"/?token", "/", "token", ""},
        {"/?", "/", "token", nullptr},
        {"/?&&token=%2", "/", "token", "%2"},
        {"/metrics?x=1", "/metrics", "token", nullptr},
    };
    for (const auto& c : cases) {
        const auto head =
            HttpRequestHead::parse(QByteArray("GET ") + c.target + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(head) << c.target;
        EXPECT_EQ(head->path(), QByteArray(c.path)) << c.target;
        const auto value = head->query(c.name);
        ASSERT_EQ(value.has_value(), c.value != nullptr) << c.target;
        if (value) {
            EXPECT_EQ(*value, QByteArray(c.value)) << c.target;
        }
    }
}

TEST(HttpTargetTest, TheAuthorizationHeaderIsKept) {
    const auto head =
        HttpRequestHead::parse("GET / HTTP/1.1\r\nauthorization:  Bearer abc \r\n\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->authorization, QByteArray("Bearer abc"));
}

} // namespace
