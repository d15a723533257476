#pragma once

#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Usage pages and usages of the HID Usage Tables that the headset support uses.
namespace HidUsage {
inline constexpr std::uint16_t LedPage = 0x08;
inline constexpr std::uint16_t TelephonyPage = 0x0B;
// Telephony page
inline constexpr std::uint16_t Handset = 0x04;
inline constexpr std::uint16_t Headset = 0x05;
inline constexpr std::uint16_t HookSwitch = 0x20;
inline constexpr std::uint16_t Flash = 0x21;
inline constexpr std::uint16_t Redial = 0x24;
inline constexpr std::uint16_t PhoneMute = 0x2F;
// LED page
inline constexpr std::uint16_t Mute = 0x09;
inline constexpr std::uint16_t OffHook = 0x17;
inline constexpr std::uint16_t Ring = 0x18;
inline constexpr std::uint16_t OnLine = 0x2A;
} // namespace HidUsage

enum class HidReportKind : std::uint8_t { Input, Output, Feature };

// One usage or a run of usages of one page, as a Local item gave it.
struct HidUsageSpan
{
    std::uint16_t page = 0;
    std::uint16_t first = 0;
    std::uint16_t last = 0;
};

// A data field of a report: Report Count elements of Report Size bits each, from one Main item.
// Constant (padding) fields are not kept, only counted in the report length.
struct HidField
{
    HidReportKind kind = HidReportKind::Input;
    std::uint8_t reportId = 0;
    // From the start of the report's data, i.e. after the report id byte.
    std::uint32_t bitOffset = 0;
    std::uint32_t bitSize = 0;
    std::uint32_t count = 0;
    bool variable = false;
    bool absolute = true;
    std::int32_t logicalMinimum = 0;
    std::int32_t logicalMaximum = 0;
    std::vector<HidUsageSpan> usages;
};

// A button capability in the terms of the Windows HID parser: a one-bit variable or an array,
// for one usage or one range of usages.
struct HidButtonCap
{
    std::uint16_t usagePage = 0;
    std::uint8_t reportId = 0;
    bool isRange = false;
    bool isAbsolute = true;
    // The usage, or the first usage of the range.
    std::uint16_t usage = 0;
    // The last usage of the range; the usage itself when it is no range.
    std::uint16_t usageMax = 0;

    bool operator==(const HidButtonCap &) const = default;
};

// Why a report could not be read or written; the numbers are the low half of the Windows HID
// parser's status codes, which the log lines show.
enum class HidReportError : std::uint16_t {
    InvalidReportLength = 0x0003,
    IncompatibleReportId = 0x0010,
    UsageNotFound = 0x0004,
};

// A parsed report descriptor, with the results the Windows HID parser gives for the same
// descriptor.
//
// Report buffers always start with the report id byte, 0 when the device numbers no reports,
// and the report lengths count that byte. hidraw leaves the byte out of what it reads from a
// device without report ids, so whoever reads such a device puts a 0 in front (see
// usesReportIds()); what is written always starts with the id, which the kernel drops for id 0.
class HidDescriptor
{
public:
    // None when the bytes are no descriptor: a Main item outside the bounds below, nesting
    // deeper than kMaxDepth, a report longer than kMaxReportBytes, more than kMaxFields fields
    // or kMaxUsageSpans usages in one Main item. A device sends these bytes: every count is
    // bounded before use.
    static std::optional<HidDescriptor> parse(std::span<const std::uint8_t> bytes);

    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxPushDepth = 16;
    static constexpr std::uint32_t kMaxReportBytes = 16384;
    static constexpr std::size_t kMaxFields = 4096;
    static constexpr std::size_t kMaxUsageSpans = 1024;

    // The first top-level collection's usage page and usage.
    std::uint16_t usagePage() const { return m_usagePage; }
    std::uint16_t usage() const { return m_usage; }
    // Every top-level collection, (page, usage), in order.
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> &topCollections() const { return m_topCollections; }
    bool usesReportIds() const { return m_usesReportIds; }

    // The largest report of the kind plus the id byte; 0 when the kind has no report.
    int reportLength(HidReportKind kind) const { return m_lengths[int(kind)]; }
    // One report's own length with its id byte; 0 when there is no such report.
    int reportLength(HidReportKind kind, std::uint8_t reportId) const;
    int linkCollectionCount() const { return m_collections; }
    const std::vector<HidButtonCap> &buttonCaps(HidReportKind kind) const { return m_buttonCaps[int(kind)]; }
    int valueCapCount(HidReportKind kind) const { return m_valueCaps[int(kind)]; }
    int dataIndexCount(HidReportKind kind) const { return m_dataIndices[int(kind)]; }
    const std::vector<HidField> &fields() const { return m_fields; }

    // The usages of `page` that are on in an input report (byte 0 the report id): set bits of
    // one-bit variables, array elements whose value is within the logical range. At most
    // `maxUsages`, in field order. Fails for a report id the descriptor has no input for.
    struct UsagesResult
    {
        std::vector<std::uint16_t> usages;
        std::optional<HidReportError> error;
    };
    UsagesResult usagesOn(std::span<const std::uint8_t> report, std::uint16_t page, std::size_t maxUsages = 32) const;

    // Switches the usages of `page` on in an output report whose byte 0 is the report id and
    // whose other bytes are as they should stay. Every usage that is not in the report is an
    // error; the others are set all the same. Fails at once for a buffer shorter than that
    // report or a report id with no output.
    std::optional<HidReportError> setUsages(std::span<std::uint8_t> report, std::uint16_t page,
                                            std::span<const std::uint16_t> usages) const;

private:
    friend class HidDescriptorParser;

    bool hasReport(HidReportKind kind, std::uint8_t reportId) const;

    std::uint16_t m_usagePage = 0;
    std::uint16_t m_usage = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> m_topCollections;
    bool m_usesReportIds = false;
    int m_lengths[3] = {};
    int m_collections = 0;
    std::vector<HidButtonCap> m_buttonCaps[3];
    int m_valueCaps[3] = {};
    int m_dataIndices[3] = {};
    std::vector<HidField> m_fields;
    // (kind, report id) pairs that have a report, as kind * 256 + id, with their lengths.
    std::vector<int> m_reports;
    std::vector<int> m_reportLengths;
};
