// The request target's path and query parameters, as the status page's routes read them.
#include "http/HttpRequest.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpTargetTest, PathAndQueryParameters) {
    const struct {
        const char* target;
        QByteArray path;
        const char* name;
        std::optional<QByteArray> value;
    } cases[] = {
        {"/", "/", "token", std::nullopt},
        {"/api/history?minutes=5", "/api/history", "minutes", "5"},
        {"/api/history?minutes=5&token=a%20b", "/api/history", "token", "a b"},
        {"/?token=x+y", "/", "token", "x y"},
        {"/?tokens=1&token=", "/", "token", ""},
        {"/?token", "/", "token", ""},
        {"/?", "/", "token", std::nullopt},
        {"/?&&token=%2", "/", "token", "%2"},
        {"/metrics?x=1", "/metrics", "token", std::nullopt},
        // Decoded NULs stay: "5%00" is no number and "/metrics%00" no route.
        {"/api/history?minutes=5%00", "/api/history", "minutes", QByteArray("5\0", 2)},
        {"/metrics%00", QByteArray("/metrics\0", 9), "token", std::nullopt},
        {"/a%2Fb", "/a/b", "token", std::nullopt},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.target = c.target;
        EXPECT_EQ(request.path(), c.path) << c.target;
        EXPECT_EQ(request.query(c.name), c.value) << c.target;
    }
}

} // namespace
