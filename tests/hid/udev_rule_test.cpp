// The udev rule that opens the apparatus's hidraw node to the seat's user
// (tools/udev) names exactly the models the program drives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "protocol/supported_devices.h"

namespace {

// The test reads the rule file line by line into a set of "vendor:product" strings, builds the
// same kind of set from devices::kSupported, and checks each against the other. Hex4 gives the
// program's IDs the spelling the rules use, so the two sets compare as plain text.
std::string Hex4(std::uint16_t v) {
    // Four digits and the terminating zero; a 16-bit value never needs more. Zero padding matters
    // for the comparison: 0x46D becomes "046d".
    char text[5];
    std::snprintf(text, sizeof text, "%04x", unsigned(v));
    return text;
}

TEST(UdevRule, AdmitsExactlyTheSupportedModels) {
    const std::string path = std::string(ZELT_SOURCE_DIR) + "/tools/udev/70-zelt-12k.rules";
    std::ifstream file(path);
    ASSERT_TRUE(file) << "cannot read " << path;

    // The whole line must match, so a rule with another mode, group or tag, or with upper-case
    // digits, stops the test. Group 1 is the vendor, group 2 the product.
    const std::regex rule(R"re(^SUBSYSTEM=="hidraw", ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})", MODE="0660", GROUP="plugdev", TAG\+="uaccess"$)re");
    std::set<std::string> admitted;
    std::string line;
    for (int n = 1; std::getline(file, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, rule)) << path << ":" << n << ": not a rule of the "
                                                     << "expected form: " << line;
        admitted.insert(m[1].str() + ":" + m[2].str());
    }

    std::set<std::string> supported;
    for (const devices::Model& model : devices::kSupported) {
        const std::string id = Hex4(model.vendorId) + ":" + Hex4(model.productId);
        supported.insert(id);
        EXPECT_TRUE(admitted.count(id))
            << path << " lacks " << model.name << "; add:\nSUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\""
            << Hex4(model.vendorId) << "\", ATTRS{idProduct}==\"" << Hex4(model.productId)
            << "\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"";
    }
    // The other direction: a rule left behind for a model no longer in the table fails here.
    for (const std::string& id : admitted)
        EXPECT_TRUE(supported.count(id)) << path << " admits " << id << ", which the program does not drive";
}

}  // namespace
