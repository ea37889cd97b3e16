/*
 * Works out the largest input, output and feature report sizes from a HID report descriptor. It
 * walks the items in order and, for each report id, adds Report Size times Report Count bits for
 * every Input, Output or Feature main item to that direction's total. Global items set that state,
 * and Push and Pop save and restore it on a stack. Local items and other tags are decoded and
 * passed over. The largest total of each direction is then turned into a byte length.
 */
#include "platform/HidReportDescriptor.h"

#include <map>
#include <vector>

namespace platform {
namespace {

struct GlobalState {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// Each id's bits are rounded up to whole bytes and one id byte is added to the largest. For
// example, ids holding 56 and 12 bits give 7 and 2 bytes, so the result is 8. A direction with no
// main item gives 0.
int BytesOf(const std::map<std::uint32_t, std::uint64_t>& bitsById)
{
    std::uint64_t most = 0;
    for (const auto& [id, bits] : bitsById)
        most = std::max(most, (bits + 7) / 8);
    return bitsById.empty() ? 0 : static_cast<int>(most) + 1;
}

}  // namespace

bool ParseHidReportDescriptor(const std::uint8_t* descriptor, std::size_t length, HidReportLengths* lengths)
{
    if (!lengths || (!descriptor && length > 0))
        return false;
    constexpr std::uint64_t kMaxReportBits = 65535ull * 8;
    GlobalState state;
    std::vector<GlobalState> stack;
    std::map<std::uint32_t, std::uint64_t> input, output, feature;
    bool numbered = false;

    std::size_t pos = 0;
    while (pos < length) {
        const std::uint8_t prefix = descriptor[pos];
        if (prefix == 0xFE) {  // long item: size byte, tag byte, data
            // Both tests measure the bytes left after pos, so a long item whose declared size runs
            // past the end fails without reading past the buffer.
            if (length - pos < 3 || length - pos - 3 < descriptor[pos + 1])
                return false;
            pos += 3 + descriptor[pos + 1];
            continue;
        }
        // The low two bits give 0, 1, 2 or 4 data bytes (code 3 means 4), and the data is read
        // little-endian.
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (length - pos - 1 < size)
            return false;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= static_cast<std::uint32_t>(descriptor[pos + 1 + i]) << (8 * i);
        pos += 1 + size;

        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 0) {  // main
            std::map<std::uint32_t, std::uint64_t>* target = nullptr;
            if (tag == 0x8)
                target = &input;
            else if (tag == 0x9)
                target = &output;
            else if (tag == 0xB)
                target = &feature;
            if (target) {
                // operator[] creates a zero entry, so an id whose main item has zero bits still
                // counts as a report of that direction and gets the id byte.
                std::uint64_t& bits = (*target)[state.reportId];
                const std::uint64_t added = static_cast<std::uint64_t>(state.reportSize) * state.reportCount;
                // Testing added on its own first means the sum is only formed when both parts are
                // already within the limit, so it cannot wrap.
                if (added > kMaxReportBits || bits + added > kMaxReportBits)
                    return false;
                bits += added;
            }
        } else if (type == 1) {  // global
            switch (tag) {
            case 0x7:
                state.reportSize = value;
                break;
            case 0x8:
                state.reportId = value;
                numbered = true;
                break;
            case 0x9:
                state.reportCount = value;
                break;
            case 0xA:
                stack.push_back(state);
                break;
            case 0xB:
                // A Pop with nothing pushed leaves the current state unchanged.
                if (!stack.empty()) {
                    state = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        }
    }
    lengths->input = BytesOf(input);
    lengths->output = BytesOf(output);
    lengths->feature = BytesOf(feature);
    lengths->numbered = numbered;
    return true;
}

}  // namespace platform
