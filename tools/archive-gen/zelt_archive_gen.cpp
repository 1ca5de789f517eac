// zelt-archive-gen: writes archive images of plausible tests for the virtual
// apparatus (zelt-sim --archive FILE).
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "sim/archive_generator.h"

// Turns the command-line options into an archive image in memory, saves it, then prints a one-line
// summary read back from that same image. Each stage runs only if the one before succeeded, so a
// refused generation ends with 2 before the output file is touched, and a failed save ends with 1.
int main(int argc, char** argv) {
    CLI::App app{"zelt-archive-gen: write a ZELT-12K archive image (2400 slots of 16 bytes)"};
    std::string output;
    sim::GeneratorOptions options;
    // Parsed as a plain unsigned so that the range check sees the number as typed: 65536 is
    // refused, not wrapped to 0. The limit of 65534 keeps out 0xFFFF, the number an empty record
    // carries.
    unsigned firstNumber = options.firstNumber;
    app.add_option("-o,--output", output, "image file to write")->required();
    app.add_option("--count", options.count,
                   "tests written, oldest first (over 2400: the newest overwrite the oldest)")
        ->check(CLI::Range(0u, 1000000u));
    app.add_option("--first-number", firstNumber, "number of the first test (0 to 65534)")
        ->check(CLI::Range(0u, 65534u));
    app.add_option("--start-slot", options.startSlot,
                   "slot of the first test; later tests follow, 2399 wrapping to 0")
        ->check(CLI::Range(0u, 2399u));
    app.add_option("--empty", options.emptySlots, "written slots left empty (never the newest)");
    app.add_option("--duplicates", options.duplicates,
                   "tests that repeat the number of a neighbouring test");
    app.add_option("--seed", options.seed, "seed of the random tests");
    // Returns from main on a bad option or --help, so nothing below runs with unchecked values.
    CLI11_PARSE(app, argc, argv);
    options.firstNumber = static_cast<std::uint16_t>(firstNumber);

    sim::ArchiveMemory archive;
    const sim::Result generated = sim::GenerateArchive(options, archive);
    if (!generated.ok) {
        std::fprintf(stderr, "zelt-archive-gen: %s\n", generated.message.c_str());
        return 2;
    }
    const sim::Result saved = sim::SaveArchiveImage(output, archive);
    if (!saved.ok) {
        std::fprintf(stderr, "zelt-archive-gen: %s\n", saved.message.c_str());
        return 1;
    }
    std::size_t slot = 0;
    std::uint16_t number = 0;
    // False when no test is found; the image is already saved by then, and the exit code is still
    // 0.
    if (archive.FindLastTest(slot, number))
        std::printf("%s: %zu of 2400 slots used, last test %05u in slot %zu\n", output.c_str(),
                    archive.UsedSlots(), unsigned(number), slot);
    else
        std::printf("%s: empty archive\n", output.c_str());
    return 0;
}
