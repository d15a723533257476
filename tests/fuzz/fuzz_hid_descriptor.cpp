#include "devices/hid_descriptor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The first two bytes (little endian) split the input: that many bytes (at most the rest) are
// the descriptor, the rest is a report, read as an input report and filled as an output report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::span<const std::uint8_t> input(data + 2, size - 2);
    const std::size_t split = std::min<std::size_t>(data[0] | std::size_t(data[1]) << 8, input.size());
    const std::optional<HidDescriptor> descriptor = HidDescriptor::parse(input.first(split));
    if (!descriptor)
        return 0;
    const std::span<const std::uint8_t> report = input.subspan(split);
    for (const std::uint16_t page : {HidUsage::TelephonyPage, HidUsage::LedPage, std::uint16_t(0x09)})
        descriptor->usagesOn(report, page);

    std::vector<std::uint8_t> output(report.begin(), report.end());
    if (output.empty())
        output.push_back(0);
    output.resize(std::max<std::size_t>(output.size(), std::size_t(descriptor->reportLength(HidReportKind::Output))));
    const std::uint16_t leds[] = {HidUsage::OnLine, HidUsage::OffHook, HidUsage::Ring, HidUsage::Mute};
    descriptor->setUsages(output, HidUsage::LedPage, leds);
    for (const HidButtonCap &cap : descriptor->buttonCaps(HidReportKind::Output)) {
        const std::uint16_t usage[] = {cap.usageMax};
        descriptor->setUsages(output, cap.usagePage, usage);
    }
    return 0;
}
