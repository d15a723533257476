/*
 * Parses a HID report descriptor into report layouts, report lengths and capability counts, and
 * then reads or writes usages in reports using that layout. HidDescriptorParser walks the items
 * once. Global items update a current state that Push and Pop save and restore. Local items
 * collect usages, which the next Main item consumes and then clears. Each Input, Output or Feature
 * item appends its bits to its (kind, report id) report and, unless it is constant or empty,
 * records an HidField. usagesOn and setUsages find elements by each field's bit offset through
 * ReadBits and WriteBits, where bit 0 is the least significant bit of byte 0.
 */
#include "devices/hid_descriptor.h"

#include <algorithm>
#include <array>

namespace {

// The two type bits of a short item's prefix; run() skips Reserved items without error.
enum ItemType : std::uint8_t { Main = 0, Global = 1, Local = 2, Reserved = 3 };

namespace MainTag {
constexpr std::uint8_t Input = 0x8;
constexpr std::uint8_t Output = 0x9;
constexpr std::uint8_t Collection = 0xA;
constexpr std::uint8_t Feature = 0xB;
constexpr std::uint8_t EndCollection = 0xC;
} // namespace MainTag

namespace GlobalTag {
constexpr std::uint8_t UsagePage = 0x0;
constexpr std::uint8_t LogicalMinimum = 0x1;
constexpr std::uint8_t LogicalMaximum = 0x2;
constexpr std::uint8_t ReportSize = 0x7;
constexpr std::uint8_t ReportId = 0x8;
constexpr std::uint8_t ReportCount = 0x9;
constexpr std::uint8_t Push = 0xA;
constexpr std::uint8_t Pop = 0xB;
} // namespace GlobalTag

namespace LocalTag {
constexpr std::uint8_t Usage = 0x0;
constexpr std::uint8_t UsageMinimum = 0x1;
constexpr std::uint8_t UsageMaximum = 0x2;
} // namespace LocalTag

namespace MainFlag {
constexpr std::uint32_t Constant = 0x1;
constexpr std::uint32_t Variable = 0x2;
constexpr std::uint32_t Relative = 0x4;
} // namespace MainFlag

// A long item is this prefix, then a data length byte, then a tag byte, then the data.
constexpr std::uint8_t kLongItemPrefix = 0xFE;
// No field element is wider than this (the kernel's own bound).
constexpr std::uint32_t kMaxReportSize = 256;

// The Global values in effect. Main items read this state but never clear it, and Push copies the
// whole of it, report id and usage page included.
struct GlobalState
{
    std::uint16_t usagePage = 0;
    std::int32_t logicalMinimum = 0;
    // Kept raw: whether it is signed depends on the minimum.
    std::uint32_t logicalMaximumRaw = 0;
    // The same Logical Maximum item sign-extended from its own size; dataItem picks between the
    // two forms.
    std::int32_t logicalMaximumSigned = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    // Stays 0 until a Report Id item sets it, so a descriptor without ids puts every report under
    // id 0.
    std::uint8_t reportId = 0;
};

// A usage as a Local item gave it; without an explicit page the page in effect at the Main
// item applies.
struct LocalUsage
{
    std::optional<std::uint16_t> page;
    std::uint16_t first = 0;
    std::uint16_t last = 0;
};

// Usages collected since the last Main item; mainItem replaces this with a fresh state after every
// Main item.
struct LocalState
{
    std::vector<LocalUsage> usages;
    // A Usage Minimum or Maximum waiting for its partner; once both are present, in either order,
    // localItem merges them into one range.
    std::optional<LocalUsage> minimum;
    std::optional<LocalUsage> maximum;
    // Set when a usage was refused at kMaxUsageSpans; the next Main item then fails the whole
    // parse.
    bool overflow = false;
};

// A 4-byte item carries its page in the upper 16 bits, so 0x000B0020 gives page 0x0B and usage
// 0x20; shorter items leave the page unset.
LocalUsage UsageFromItem(std::uint32_t value, int size)
{
    LocalUsage usage;
    if (size == 4)
        usage.page = std::uint16_t(value >> 16);
    usage.first = usage.last = std::uint16_t(value & 0xFFFF);
    return usage;
}

// Reads up to 32 bits, LSB first: bit i of the result comes from bit (bitOffset+i)%8 of byte
// (bitOffset+i)/8. Bits past the end of data read as 0, so a short report is never read out of
// range.
std::uint32_t ReadBits(std::span<const std::uint8_t> data, std::uint64_t bitOffset, std::uint32_t bitSize)
{
    std::uint32_t value = 0;
    const std::uint32_t width = std::min<std::uint32_t>(bitSize, 32);
    for (std::uint32_t i = 0; i < width; ++i) {
        const std::uint64_t bit = bitOffset + i;
        if (bit / 8 >= data.size())
            break;
        if (data[std::size_t(bit / 8)] & (1u << (bit % 8)))
            value |= 1u << i;
    }
    return value;
}

// The inverse of ReadBits: sets or clears each bit to match value, leaves neighbouring bits
// untouched and stops quietly at the end of data.
void WriteBits(std::span<std::uint8_t> data, std::uint64_t bitOffset, std::uint32_t bitSize, std::uint32_t value)
{
    const std::uint32_t width = std::min<std::uint32_t>(bitSize, 32);
    for (std::uint32_t i = 0; i < width; ++i) {
        const std::uint64_t bit = bitOffset + i;
        if (bit / 8 >= data.size())
            return;
        const auto mask = std::uint8_t(1u << (bit % 8));
        if (value & (1u << i))
            data[std::size_t(bit / 8)] |= mask;
        else
            data[std::size_t(bit / 8)] &= std::uint8_t(~mask);
    }
}

// The element's value as the logical range reads it: signed when the minimum is negative.
std::int64_t FieldValue(const HidField &field, std::uint32_t raw)
{
    // For example, width 8 and raw 0xFF with a negative minimum has bit 7 set, giving 255 - 256 =
    // -1; with minimum 0 it stays 255.
    const std::uint32_t width = std::min<std::uint32_t>(field.bitSize, 32);
    if (field.logicalMinimum < 0 && width < 32 && (raw & (1u << (width - 1))))
        return std::int64_t(raw) - (std::int64_t(1) << width);
    if (field.logicalMinimum < 0 && width == 32)
        return std::int32_t(raw);
    return raw;
}

// The usage of element `index`: the usages in order; past the end the last usage applies to the
// remaining elements of a variable field, and to nothing in an array.
std::optional<std::pair<std::uint16_t, std::uint16_t>> UsageAt(const HidField &field, std::uint64_t index,
                                                               bool lastApplies)
{
    for (const HidUsageSpan &span : field.usages) {
        // Spans count their usages inclusively. With spans 0x20..0x21 and 0x24, index 2 gives
        // 0x24; index 3 gives 0x24 again only when lastApplies.
        const std::uint64_t length = std::uint64_t(span.last) - span.first + 1;
        if (index < length)
            return std::pair{span.page, std::uint16_t(span.first + index)};
        index -= length;
    }
    if (lastApplies && !field.usages.empty())
        return std::pair{field.usages.back().page, field.usages.back().last};
    return std::nullopt;
}

// Where a usage sits among the field's usages.
std::optional<std::uint64_t> PositionOf(const HidField &field, std::uint16_t page, std::uint16_t usage)
{
    // The inverse of UsageAt: adds up the sizes of the earlier spans. With the spans above, usage
    // 0x24 on the matching page is position 2. The first matching span wins.
    std::uint64_t position = 0;
    for (const HidUsageSpan &span : field.usages) {
        if (span.page == page && usage >= span.first && usage <= span.last)
            return position + (usage - span.first);
        position += std::uint64_t(span.last) - span.first + 1;
    }
    return std::nullopt;
}

// Packs kind and id into one index below 3 * 256; for example, Output (1) with id 5 gives 261.
// This index keys m_bits, m_seen and m_reports.
int ReportKey(HidReportKind kind, std::uint8_t reportId)
{
    return int(kind) * 256 + reportId;
}

} // namespace

// Holds the state of one pass over a descriptor. run() moves m_result out and leaves its counters
// behind, so parse() builds a fresh parser for each call.
class HidDescriptorParser
{
public:
    std::optional<HidDescriptor> run(std::span<const std::uint8_t> bytes);

private:
    bool mainItem(std::uint8_t tag, std::uint32_t value);
    bool dataItem(HidReportKind kind, std::uint32_t flags);
    bool globalItem(std::uint8_t tag, std::uint32_t value, std::int32_t signedValue, int size);
    bool localItem(std::uint8_t tag, std::uint32_t value, int size);
    std::vector<HidUsageSpan> resolvedUsages() const;

    HidDescriptor m_result;
    GlobalState m_global;
    // Global states saved by Push, at most kMaxPushDepth deep.
    std::vector<GlobalState> m_stack;
    LocalState m_local;
    // The current collection nesting; run() rejects a descriptor that does not end at depth 0.
    int m_depth = 0;
    // Bits so far in each (kind, report id).
    std::array<std::uint32_t, 3 * 256> m_bits = {};
    // Marks keys that had any data Main item, constant ones included; dataItem adds each key to
    // m_reports once, on first sight.
    std::array<bool, 3 * 256> m_seen = {};
};

std::optional<HidDescriptor> HidDescriptorParser::run(std::span<const std::uint8_t> bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::uint8_t prefix = bytes[pos];
        if (prefix == kLongItemPrefix) {
            // No long item is defined: skip it by its own size, or stop at a cut one.
            if (pos + 2 >= bytes.size())
                break;
            pos += 3 + std::size_t(bytes[pos + 1]);
            continue;
        }
        // For example, prefix 0x75 gives size bits 01 (1 byte), type bits 01 (Global) and tag 7
        // (Report Size). Size code 3 means four bytes.
        const int size = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
        const auto type = std::uint8_t((prefix >> 2) & 0x3);
        const auto tag = std::uint8_t(prefix >> 4);
        // A truncated short item ends the walk, and the items read so far still form the result.
        if (pos + 1 + std::size_t(size) > bytes.size())
            break;
        // Item data is little-endian; a size-0 item leaves both value and signedValue at 0.
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= std::uint32_t(bytes[pos + 1 + std::size_t(i)]) << (8 * i);
        std::int32_t signedValue = 0;
        switch (size) {
        case 1: signedValue = std::int8_t(value & 0xFF); break;
        case 2: signedValue = std::int16_t(value & 0xFFFF); break;
        case 4: signedValue = std::int32_t(value); break;
        default: break;
        }
        pos += 1 + std::size_t(size);

        bool ok = true;
        switch (type) {
        case Main: ok = mainItem(tag, value); break;
        case Global: ok = globalItem(tag, value, signedValue, size); break;
        case Local: ok = localItem(tag, value, size); break;
        default: break;
        }
        if (!ok)
            return std::nullopt;
    }
    if (m_depth != 0)
        return std::nullopt;

    // For example, an input report of 12 bits gives (12 + 7) / 8 + 1 = 3 bytes: two data bytes
    // plus the id byte. A kind with no report keeps length 0.
    for (int kind = 0; kind < 3; ++kind) {
        int length = 0;
        for (int id = 0; id < 256; ++id) {
            const std::size_t key = std::size_t(kind * 256 + id);
            if (m_seen[key])
                length = std::max(length, int((m_bits[key] + 7) / 8) + 1);
        }
        m_result.m_lengths[kind] = length;
    }
    // m_reportLengths follows m_reports index for index, and reportLength(kind, id) relies on that
    // alignment.
    for (const int key : m_result.m_reports)
        m_result.m_reportLengths.push_back(int((m_bits[std::size_t(key)] + 7) / 8) + 1);
    return std::move(m_result);
}

std::vector<HidUsageSpan> HidDescriptorParser::resolvedUsages() const
{
    std::vector<HidUsageSpan> spans;
    spans.reserve(m_local.usages.size());
    // A usage without its own page takes the Usage Page in effect at the Main item, not the page
    // in effect when the Usage item was read.
    for (const LocalUsage &usage : m_local.usages)
        spans.push_back({usage.page.value_or(m_global.usagePage), usage.first, usage.last});
    return spans;
}

bool HidDescriptorParser::mainItem(std::uint8_t tag, std::uint32_t value)
{
    // Refused usages make the Main item that would consume them fail the whole parse.
    if (m_local.overflow)
        return false;
    bool ok = true;
    switch (tag) {
    case MainTag::Input: ok = dataItem(HidReportKind::Input, value); break;
    case MainTag::Output: ok = dataItem(HidReportKind::Output, value); break;
    case MainTag::Feature: ok = dataItem(HidReportKind::Feature, value); break;
    case MainTag::Collection: {
        if (m_depth >= HidDescriptor::kMaxDepth)
            return false;
        // Only top-level collections record a (page, usage): the first usage collected, or the
        // current page with usage 0 when none was given. The first collection also sets
        // usagePage() and usage(). Beyond kMaxFields entries, collections are still counted but
        // not listed.
        if (m_depth == 0) {
            const std::vector<HidUsageSpan> usages = resolvedUsages();
            const std::pair<std::uint16_t, std::uint16_t> top = usages.empty()
                ? std::pair{m_global.usagePage, std::uint16_t(0)}
                : std::pair{usages.front().page, usages.front().first};
            if (m_result.m_topCollections.empty()) {
                m_result.m_usagePage = top.first;
                m_result.m_usage = top.second;
            }
            if (m_result.m_topCollections.size() < std::size_t(HidDescriptor::kMaxFields))
                m_result.m_topCollections.push_back(top);
        }
        ++m_depth;
        // This counts every collection at every depth, not only the top-level ones.
        ++m_result.m_collections;
        break;
    }
    case MainTag::EndCollection:
        if (m_depth == 0)
            return false;
        --m_depth;
        break;
    default: break;
    }
    // Every Main item ends the Local state, including items with an unknown tag and data items
    // that were skipped.
    m_local = LocalState();
    return ok;
}

bool HidDescriptorParser::dataItem(HidReportKind kind, std::uint32_t flags)
{
    if (m_global.reportSize > kMaxReportSize)
        return false;
    const std::size_t key = std::size_t(ReportKey(kind, m_global.reportId));
    // reportSize is at most 256 here, so the product fits in 64 bits. The check below then keeps
    // each 32-bit m_bits entry within kMaxReportBytes * 8.
    const std::uint64_t bits = std::uint64_t(m_global.reportSize) * m_global.reportCount;
    if (m_bits[key] + bits > std::uint64_t(HidDescriptor::kMaxReportBytes) * 8)
        return false;
    // Fields sit back to back in item order within their report, so this field starts where the
    // report's bits ended.
    const std::uint32_t offset = m_bits[key];
    m_bits[key] += std::uint32_t(bits);
    if (!m_seen[key]) {
        m_seen[key] = true;
        m_result.m_reports.push_back(int(key));
    }
    // Constant and zero-width items advance the offset like padding but keep no field.
    if ((flags & MainFlag::Constant) || bits == 0)
        return true;
    if (m_result.m_fields.size() >= HidDescriptor::kMaxFields)
        return false;

    HidField field;
    field.kind = kind;
    field.reportId = m_global.reportId;
    field.bitOffset = offset;
    field.bitSize = m_global.reportSize;
    field.count = m_global.reportCount;
    field.variable = (flags & MainFlag::Variable) != 0;
    field.absolute = (flags & MainFlag::Relative) == 0;
    field.logicalMinimum = m_global.logicalMinimum;
    // As the kernel reads it: a maximum is unsigned unless the minimum is negative.
    field.logicalMaximum = m_global.logicalMinimum < 0
        ? m_global.logicalMaximumSigned
        : std::int32_t(std::min<std::uint32_t>(m_global.logicalMaximumRaw, 0x7FFFFFFF));
    field.usages = resolvedUsages();

    const int k = int(kind);
    // An array or a one-bit variable counts as buttons, with one button cap per span; any other
    // field adds one value cap per span. Either way each span adds its usage count to the data
    // indices, so range 0x20..0x2F adds 16.
    const bool button = !field.variable || field.bitSize == 1;
    for (const HidUsageSpan &span : field.usages) {
        if (button) {
            m_result.m_buttonCaps[k].push_back(
                {span.page, field.reportId, span.first != span.last, field.absolute, span.first, span.last});
        } else {
            ++m_result.m_valueCaps[k];
        }
        m_result.m_dataIndices[k] += int(span.last - span.first) + 1;
    }
    m_result.m_fields.push_back(std::move(field));
    return true;
}

bool HidDescriptorParser::globalItem(std::uint8_t tag, std::uint32_t value, std::int32_t signedValue, int size)
{
    switch (tag) {
    // Only the low 16 bits are kept; a 4-byte item loses its upper half.
    case GlobalTag::UsagePage: m_global.usagePage = std::uint16_t(value & 0xFFFF); break;
    case GlobalTag::LogicalMinimum: m_global.logicalMinimum = signedValue; break;
    case GlobalTag::LogicalMaximum:
        m_global.logicalMaximumRaw = value;
        m_global.logicalMaximumSigned = signedValue;
        break;
    case GlobalTag::ReportSize: m_global.reportSize = value; break;
    case GlobalTag::ReportCount: m_global.reportCount = value; break;
    case GlobalTag::ReportId:
        // Id 0 stands for "no id" in reports and cannot be declared.
        if (size == 0 || value == 0 || value > 255)
            return false;
        m_global.reportId = std::uint8_t(value);
        // Any accepted Report Id item sets this, even one that comes after reports declared
        // without an id.
        m_result.m_usesReportIds = true;
        break;
    case GlobalTag::Push:
        if (m_stack.size() >= std::size_t(HidDescriptor::kMaxPushDepth))
            return false;
        m_stack.push_back(m_global);
        break;
    case GlobalTag::Pop:
        if (m_stack.empty())
            return false;
        m_global = m_stack.back();
        m_stack.pop_back();
        break;
    default: break;
    }
    return true;
}

bool HidDescriptorParser::localItem(std::uint8_t tag, std::uint32_t value, int size)
{
    // Past kMaxUsageSpans a usage is dropped and overflow is set instead of failing here. The
    // failure then comes at the next Main item, in mainItem.
    auto add = [this](const LocalUsage &usage) {
        if (m_local.usages.size() >= HidDescriptor::kMaxUsageSpans)
            m_local.overflow = true;
        else
            m_local.usages.push_back(usage);
    };
    switch (tag) {
    case LocalTag::Usage: add(UsageFromItem(value, size)); break;
    case LocalTag::UsageMinimum: m_local.minimum = UsageFromItem(value, size); break;
    case LocalTag::UsageMaximum: m_local.maximum = UsageFromItem(value, size); break;
    // Other Local tags are ignored and do not complete a pending range.
    default: return true;
    }
    // For example, Usage Minimum 0x20 then Usage Maximum 0x24 becomes one span 0x20..0x24. It
    // takes the minimum's page, else the maximum's, else the page in effect at the Main item.
    if (m_local.minimum && m_local.maximum) {
        LocalUsage range = *m_local.minimum;
        if (!range.page)
            range.page = m_local.maximum->page;
        // A range that runs backwards is its first usage alone.
        range.last = std::max(m_local.minimum->first, m_local.maximum->first);
        add(range);
        m_local.minimum.reset();
        m_local.maximum.reset();
    }
    return true;
}

std::optional<HidDescriptor> HidDescriptor::parse(std::span<const std::uint8_t> bytes)
{
    return HidDescriptorParser().run(bytes);
}

bool HidDescriptor::hasReport(HidReportKind kind, std::uint8_t reportId) const
{
    // Searches the packed (kind, id) keys that dataItem recorded.
    return std::find(m_reports.begin(), m_reports.end(), ReportKey(kind, reportId)) != m_reports.end();
}

int HidDescriptor::reportLength(HidReportKind kind, std::uint8_t reportId) const
{
    const auto found = std::find(m_reports.begin(), m_reports.end(), ReportKey(kind, reportId));
    return found == m_reports.end() ? 0 : m_reportLengths[std::size_t(found - m_reports.begin())];
}

HidDescriptor::UsagesResult HidDescriptor::usagesOn(std::span<const std::uint8_t> report, std::uint16_t page,
                                                    std::size_t maxUsages) const
{
    UsagesResult result;
    if (report.empty()) {
        result.error = HidReportError::InvalidReportLength;
        return result;
    }
    // Byte 0 is the report id even for a device without ids, where it must be 0.
    const std::uint8_t reportId = report[0];
    if (!hasReport(HidReportKind::Input, reportId)) {
        result.error = HidReportError::IncompatibleReportId;
        return result;
    }
    const std::span<const std::uint8_t> data = report.subspan(1);
    const std::uint64_t dataBits = std::uint64_t(data.size()) * 8;
    for (const HidField &field : m_fields) {
        if (field.kind != HidReportKind::Input || field.reportId != reportId)
            continue;
        // Element i starts at bitOffset + i * bitSize, counted from the byte after the id. Once
        // maxUsages is reached the remaining elements add nothing.
        for (std::uint32_t i = 0; i < field.count && result.usages.size() < maxUsages; ++i) {
            const std::uint64_t bit = std::uint64_t(field.bitOffset) + std::uint64_t(i) * field.bitSize;
            // A short report (hidraw gives each report its own length) has nothing on past its end.
            if (bit >= dataBits)
                break;
            std::optional<std::pair<std::uint16_t, std::uint16_t>> usage;
            if (field.variable) {
                // In a variable field only set one-bit elements yield a usage; multi-bit variables
                // are values and never yield one.
                if (field.bitSize == 1 && ReadBits(data, bit, 1))
                    usage = UsageAt(field, i, true);
            } else {
                // In an array the value minus the logical minimum indexes the usages: minimum 1
                // and value 3 give index 2. A value outside the range, such as 0 with minimum 1,
                // yields nothing.
                const std::int64_t value = FieldValue(field, ReadBits(data, bit, field.bitSize));
                if (value >= field.logicalMinimum && value <= field.logicalMaximum)
                    usage = UsageAt(field, std::uint64_t(value - field.logicalMinimum), false);
            }
            // The page comes from the usage's span, and usages of other pages are dropped.
            if (usage && usage->first == page)
                result.usages.push_back(usage->second);
        }
    }
    return result;
}

std::optional<HidReportError> HidDescriptor::setUsages(std::span<std::uint8_t> report, std::uint16_t page,
                                                       std::span<const std::uint16_t> usages) const
{
    if (report.empty())
        return HidReportError::InvalidReportLength;
    const std::uint8_t reportId = report[0];
    if (!hasReport(HidReportKind::Output, reportId))
        return HidReportError::IncompatibleReportId;
    // The buffer must hold the whole output report, id byte included, before anything is written.
    if (report.size() < std::size_t(reportLength(HidReportKind::Output, reportId)))
        return HidReportError::InvalidReportLength;
    const std::span<std::uint8_t> data = report.subspan(1);
    std::optional<HidReportError> error;
    // Each usage is offered to the report's output fields in order until one takes it. A usage
    // that no field takes sets the error, but later usages are still written.
    for (const std::uint16_t usage : usages) {
        bool set = false;
        for (const HidField &field : m_fields) {
            if (set)
                break;
            if (field.kind != HidReportKind::Output || field.reportId != reportId)
                continue;
            const std::optional<std::uint64_t> position = PositionOf(field, page, usage);
            if (!position)
                continue;
            if (field.variable) {
                // A position beyond the element count, or a multi-bit variable, cannot hold the
                // usage, so the next field is tried.
                if (field.bitSize != 1 || *position >= field.count)
                    continue;
                WriteBits(data, field.bitOffset + *position, 1, 1);
                set = true;
                continue;
            }
            // An array: the usage's value goes into the first element that holds none.
            const std::int64_t wanted = field.logicalMinimum + std::int64_t(*position);
            // The usage lies beyond the values this array can encode.
            if (wanted > field.logicalMaximum)
                continue;
            for (std::uint32_t i = 0; i < field.count && !set; ++i) {
                const std::uint64_t bit = std::uint64_t(field.bitOffset) + std::uint64_t(i) * field.bitSize;
                const std::int64_t value = FieldValue(field, ReadBits(data, bit, field.bitSize));
                if (value == wanted) {
                    set = true;
                } else if (value < field.logicalMinimum || value > field.logicalMaximum) {
                    WriteBits(data, bit, field.bitSize, std::uint32_t(wanted));
                    set = true;
                }
            }
        }
        if (!set)
            error = HidReportError::UsageNotFound;
    }
    return error;
}
