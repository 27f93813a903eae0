// The main window's handling of changed blocks read back from the unit (ApplyChange): arbitrary
// offsets and counts, the ones the change list can never name included, on a window built from
// the source tree's skin (offscreen, never shown, no unit).
//
// Input: records of [offset low, offset high, count, bytes...]; the offset is taken modulo 512
// (the image and a little beyond), the count as a signed byte, so zero, negative and too long
// counts all come. A record whose bytes run past the input is not applied.
//
// Checked:
// - a change the window must refuse (count outside 1..4, block leaving the image) leaves the
//   image as it was;
// - an accepted one changes nothing outside its bytes, whatever the controls do when they show
//   the new value; and when every field then holds a value the unit can hold, the block holds
//   exactly its bytes (a value out of a field's range may be shown, and so stored, as the
//   nearest one the control has; the image is repaired and shown again after such a record);
// - the window's controls survive every value (the sanitizers watch).
#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/MainFrame.h"
#include "fuzz/FuzzCheck.h"
#include "protocol/SettingsImage.h"
#include "tests/reliability/ImageInvariants.h"
#include "ui/SkinResources.h"

#ifndef Q5_SOURCE_SKIN_DIR
#error "Q5_SOURCE_SKIN_DIR names the skin folder of the source tree"
#endif

namespace {

struct Window {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<q5::MainFrame> frame;
};

// Never destroyed: the window must not outlive the message registry it is entered in, and
// the order of destruction at exit would not promise that.
Window& TheWindow() {
    static Window* const window = new Window;
    return *window;
}

std::string MakeStateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q5fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The window reads and writes its state file here, never beside the fuzzer.
    static const std::string stateFolder = MakeStateFolder();
    setenv("Q5PANEL_STATE_DIR", stateFolder.c_str(), 1);
    Window& w = TheWindow();
    w.app = std::make_unique<QApplication>(*argc, *argv);
    w.frame = std::make_unique<q5::MainFrame>();
    w.frame->SetResources(std::make_shared<q5::SkinResources>(QStringLiteral(Q5_SOURCE_SKIN_DIR)));
    FUZZ_CHECK(w.frame->Create());
    w.frame->InitControls();
    w.frame->RefreshAll();
    FUZZ_CHECK(q5::check::RepairedImageFault(w.frame->Image()).empty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    q5::MainFrame& frame = *TheWindow().frame;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::size_t offset = (data[at] | (data[at + 1] << 8)) % 512u;
        const int count = static_cast<std::int8_t>(data[at + 2]);
        at += 3;
        const std::size_t available = size - at;
        if (count > 0 && static_cast<std::size_t>(count) > available) break;
        const std::uint8_t* bytes = data + at;

        const q5::SettingsImage before = frame.Image();
        frame.ApplyChange(offset, bytes, count);
        const q5::SettingsImage& after = frame.Image();
        const bool accepted =
            count >= 1 && count <= 4 && offset + static_cast<std::size_t>(count) <= q5::kImageSize;
        if (!accepted) {
            FUZZ_CHECK_MSG(after == before, "a refused change altered the image at offset " +
                                                std::to_string(offset) + ", count " +
                                                std::to_string(count));
            continue;
        }
        q5::SettingsImage stored = before;
        std::memcpy(stored.data() + offset, bytes, static_cast<std::size_t>(count));
        const bool inRange = q5::check::RepairedImageFault(stored).empty();
        for (std::size_t i = 0; i < q5::kImageSize; ++i) {
            const bool inside = i >= offset && i < offset + static_cast<std::size_t>(count);
            if (inside && !inRange) continue;
            FUZZ_CHECK_MSG(after[i] == stored[i],
                           "image byte " + std::to_string(i) + " is " + std::to_string(after[i]) +
                               ", not " + std::to_string(stored[i]) +
                               ", after a change at offset " + std::to_string(offset) + ", count " +
                               std::to_string(count));
        }
        at += static_cast<std::size_t>(count);
        if (!inRange) {
            // Back to an image the unit can hold, shown as it is, for the next record.
            q5::ValidateImage(frame.Image());
            frame.RefreshAll();
        }
    }
    return 0;
}
