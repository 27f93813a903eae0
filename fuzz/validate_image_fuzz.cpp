// The repair of a stored settings image, and the decoders that read an image, on arbitrary
// images.
//
// Input: up to 473 bytes, zero-filled to a whole image. Byte 0 of the input is used as is; to
// let the fuzzer reach the repair of single fields, inputs whose validity mark is broken are
// also tried with the mark put right (the mark alone decides between "reset" and "repair").
//
// Checked:
// - a broken mark gives exactly the default image;
// - otherwise every repaired field is in its range, only the fields the repair looks after
//   changed, and each changed byte became 0 or the default image's value;
// - validating twice gives the same as once;
// - the derived microphone statuses of the repaired image use only the documented bits.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "protocol/SettingsImage.h"
#include "tests/reliability/ImageInvariants.h"

namespace {

void CheckRepair(const q5::SettingsImage& stored) {
    q5::SettingsImage image = stored;
    q5::ValidateImage(image);

    if (!stored.HasValidMark()) {
        FUZZ_CHECK(image == q5::DefaultImage());
    } else {
        const std::string fault = q5::check::RepairedImageFault(image);
        FUZZ_CHECK_MSG(fault.empty(), fault);
        for (std::size_t off = 0; off < q5::kImageSize; ++off) {
            if (image[off] == stored[off]) continue;
            FUZZ_CHECK_MSG(q5::check::RepairMayChange(off), std::to_string(off));
            FUZZ_CHECK_MSG(q5::check::RepairValueAllowed(off, image[off]), std::to_string(off));
        }
    }

    q5::SettingsImage twice = image;
    q5::ValidateImage(twice);
    FUZZ_CHECK(twice == image);

    for (int mic = 0; mic < q5::kMicCount; ++mic) {
        const std::uint8_t status = q5::DerivedStatus(image, mic);
        FUZZ_CHECK((status & ~q5::kStatusMask) == 0);
        // A repaired record never claims "open": that state comes only from reports.
        FUZZ_CHECK((status & q5::kStatusOpen) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    q5::SettingsImage stored;
    std::memcpy(stored.data(), data, std::min(size, q5::kImageSize));
    CheckRepair(stored);
    if (!stored.HasValidMark()) {
        std::copy_n(q5::DefaultImage().data() + q5::img::kValidityMark, 4,
                    stored.data() + q5::img::kValidityMark);
        CheckRepair(stored);
    }
    return 0;
}
