#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/shown_value.h"
#include "protocol/report_format.h"

namespace {

// One write offered to a control: the text, whether it must go to the
// control, and whether what was shown is forgotten just before it.
struct Step {
    const char* text;
    bool written;
    bool forgetFirst = false;
};

TEST(ShownValue, TextIsWrittenOnlyWhenItDiffersFromTheShownOne) {
    const std::string tooLong(shown::Text::kCapacity, '7');  // no room for the terminator
    const std::string longest(shown::Text::kCapacity - 1, '7');
    // Each case is a run of writes to one control, from nothing known.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case kCases[] = {
        {"first write, then the same", {{"12,34", true}, {"12,34", false}, {"12,34", false}}},
        {"the empty text is a text too", {{"", true}, {"", false}, {"0", true}, {"", true}}},
        {"a prefix or an extension differs", {{"1,2", true}, {"1,23", true}, {"1,2", true}}},
        {"one byte differs", {{"\xCA\xE2", true}, {"\xCA\xE3", true}}},
        {"forgotten: written again", {{"10:00", true}, {"10:00", true, true}, {"10:00", false}}},
        {"the longest kept text", {{longest.c_str(), true}, {longest.c_str(), false}}},
        {"too long to keep: always written",
         {{tooLong.c_str(), true}, {tooLong.c_str(), true}, {"", true}, {"", false}}},
        {"too long after a kept text", {{"5", true}, {tooLong.c_str(), true}, {"5", true}}},
    };
    for (const Case& c : kCases) {
        shown::Text text;
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            const Step& s = c.steps[k];
            if (s.forgetFirst) text.Forget();
            EXPECT_EQ(text.Changes(s.text), s.written) << c.name << ", step " << k;
        }
    }
}

TEST(ShownValue, ValueIsWrittenOnlyWhenItDiffers) {
    shown::Value<int> position;
    EXPECT_TRUE(position.Changes(0));  // nothing known: 0 is written too
    EXPECT_FALSE(position.Changes(0));
    EXPECT_TRUE(position.Changes(37));
    EXPECT_FALSE(position.Changes(37));
    position.Forget();
    EXPECT_TRUE(position.Changes(37));

    shown::Value<TestParameters> parameters;
    EXPECT_TRUE(parameters.Changes({0x05, 0x05}));
    EXPECT_FALSE(parameters.Changes({0x05, 0x05}));
    EXPECT_TRUE(parameters.Changes({0x05, 0x06}));
    EXPECT_TRUE(parameters.Changes({0x85, 0x06}));
}

}  // namespace
