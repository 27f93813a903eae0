// Loading the state file "CfgDat.dat" whatever it holds: any length, any bytes.
//
// Input: the file's content.
//
// Checked:
// - loading succeeds and yields an image that passes the repair's promises;
// - the bytes outside the image and the password are the file's (zero past its end);
// - a password in a file whose "remember" flag is clear is dropped;
// - the text fields read back within their capacities;
// - saving the loaded block and loading it again gives the same block.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/StateFile.h"
#include "fuzz/FuzzCheck.h"
#include "tests/reliability/ImageInvariants.h"

namespace {

namespace fs = std::filesystem;

fs::path g_folder;

void RemoveFolder() {
    std::error_code ec;
    fs::remove_all(g_folder, ec);
}

void WriteContent(const std::uint8_t* data, std::size_t size) {
    std::ofstream out(g_folder / q5::kStateFileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) q5::fuzz::Fail(__FILE__, __LINE__, "cannot write the state file");
}

bool InPasswordField(std::size_t offset) {
    return offset >= q5::state::kPassword && offset < q5::state::kPassword + 2 * q5::kPasswordUnits;
}

bool InImage(std::size_t offset) {
    return offset >= q5::state::kImage && offset < q5::state::kImage + q5::kImageSize;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Memory-backed when the machine has it: the save below flushes its file.
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "q5fuzz-state.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    g_folder = tmpl;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WriteContent(data, size);

    q5::StateBlock block;
    block.rememberPassword = 0xEE;  // whatever the caller held must not leak through
    FUZZ_CHECK(q5::LoadStateFile(g_folder, block) == q5::kStateLoaded);

    const std::string fault = q5::check::RepairedImageFault(block.image);
    FUZZ_CHECK_MSG(fault.empty(), fault);

    const std::uint8_t* got = block.data();
    for (std::size_t off = 0; off < q5::kStateFileSize; ++off) {
        if (InImage(off) || InPasswordField(off)) continue;
        const std::uint8_t expected = off < size ? data[off] : 0;
        FUZZ_CHECK_MSG(got[off] == expected, std::to_string(off));
    }
    if (block.rememberPassword == 0) {
        FUZZ_CHECK(std::all_of(block.password.begin(), block.password.end(),
                               [](std::uint8_t b) { return b == 0; }));
    } else {
        for (std::size_t off = q5::state::kPassword;
             off < q5::state::kPassword + 2 * q5::kPasswordUnits; ++off) {
            FUZZ_CHECK(got[off] == (off < size ? data[off] : 0));
        }
    }

    FUZZ_CHECK(block.Password().size() <= q5::kPasswordUnits);
    FUZZ_CHECK(block.InterfaceText().size() <= q5::kInterfaceTextUnits);
    FUZZ_CHECK(block.SerialPort().size() <= q5::kSerialPortUnits);
    FUZZ_CHECK(block.NetAddressText().size() <= 15);

    FUZZ_CHECK(q5::SaveStateFile(g_folder, block) == q5::kStateSaved);
    FUZZ_CHECK(fs::file_size(g_folder / q5::kStateFileName) == q5::kStateFileSize);
    q5::StateBlock again;
    FUZZ_CHECK(q5::LoadStateFile(g_folder, again) == q5::kStateLoaded);
    FUZZ_CHECK(again == block);
    return 0;
}
