#pragma once

// Readable names for parameterised GoogleTest cases, so a failure says which case failed (by
// default a case is named by its position and printed as its raw bytes).

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace TestSupport {

// A test name from a case's own words: letters and digits kept, each run of anything else one
// underscore ("alarm set 0x4000" gives "alarm_set_0x4000"); empty when there are none.
inline std::string Identifier(std::string_view words) {
    std::string name;
    bool gap = false;
    for (const char c : words) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !name.empty())
                name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// Names each case after the `Field` of its parameter, its position first, as words may differ
// only in their signs ("OTA", "OTA=*") or have none: "28_OTA", "0".
template <auto Field>
struct NumberedBy {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        const std::string words = Identifier(info.param.*Field);
        return std::to_string(info.index) + (words.empty() ? "" : "_" + words);
    }
};

} // namespace TestSupport
