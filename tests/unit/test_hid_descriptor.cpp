/*
 * Exercises HidDescriptor::parse on hand-written HID report descriptors, then the queries on its
 * result: the first top collection's usage page and usage, whether report ids are used, report
 * lengths per kind and per id, link collections, button caps and data indices. usagesOn and
 * setUsages are then checked as they read the usages set in an input report and set LED usages in
 * an output report, including their errors for wrong ids, lengths and usages. The last tests feed
 * malformed descriptors. Exceeded limits must make parse refuse them, while cut or long items end
 * or skip parsing without failing it.
 */
#include "devices/hid_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// gtest finds PrintTo by argument-dependent lookup, so it sits outside the anonymous namespace.
// int() makes a byte-sized report id print as a number rather than a character.
inline void PrintTo(const HidButtonCap &cap, std::ostream *os)
{
    *os << "{page " << cap.usagePage << " id " << int(cap.reportId) << " range " << cap.isRange << " abs "
        << cap.isAbsolute << " usage " << cap.usage << ".." << cap.usageMax << "}";
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using Usages = std::vector<std::uint16_t>;

// Descriptors written from the HID Usage Tables, item by item.

// A headset, numbered reports: an absolute hook switch, mute and redial as toggles, padding;
// the four LEDs in one output report.
const Bytes kHeadset = {
    0x05, 0x0B,                                     // Usage Page (Telephony)
    0x09, 0x05,                                     // Usage (Headset)
    0xA1, 0x01,                                     // Collection (Application)
    0x85, 0x01,                                     //   Report ID (1)
    0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, // Logical 0..1, Size 1, Count 1
    0x09, 0x20, 0x81, 0x02,                         //   Hook Switch: Input (Data, Var, Abs)
    0x09, 0x2F, 0x81, 0x06,                         //   Phone Mute: Input (Data, Var, Rel)
    0x09, 0x24, 0x81, 0x06,                         //   Redial: Input (Data, Var, Rel)
    0x95, 0x05, 0x81, 0x01,                         //   5 bits Input (Const)
    0x85, 0x02,                                     //   Report ID (2)
    0x05, 0x08,                                     //   Usage Page (LED)
    0x09, 0x17, 0x09, 0x18, 0x09, 0x09, 0x09, 0x2A, // Off-Hook, Ring, Mute, On-Line
    0x95, 0x04, 0x91, 0x02,                         //   Output (Data, Var, Abs)
    0x95, 0x04, 0x91, 0x01,                         //   4 bits Output (Const)
    0xC0,                                           // End Collection
};

// A handset with a relative hook switch and one output report per LED group.
const Bytes kSeparateLeds = {
    0x05, 0x0B, 0x09, 0x04, 0xA1, 0x01,                         // Telephony, Handset, Application
    0x85, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, //
    0x09, 0x20, 0x81, 0x06,                                     // Hook Switch: Input (Data, Var, Rel)
    0x95, 0x07, 0x81, 0x03,                                     // padding
    0x05, 0x08,                                                 //
    0x85, 0x03, 0x09, 0x2A, 0x09, 0x17, 0x95, 0x02, 0x91, 0x02, 0x95, 0x06, 0x91, 0x03, // On-Line, Off-Hook
    0x85, 0x04, 0x09, 0x18, 0x95, 0x01, 0x91, 0x02, 0x95, 0x0F, 0x91, 0x03,             // Ring, 2 bytes
    0x85, 0x05, 0x09, 0x09, 0x95, 0x01, 0x91, 0x02, 0x95, 0x07, 0x91, 0x03,             // Mute
    0xC0,
};

// No report ids at all.
const Bytes kUnnumbered = {
    0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01,                                                 //
    0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01,                                     //
    0x09, 0x20, 0x81, 0x02,                                                             // Hook Switch
    0x95, 0x07, 0x81, 0x01,                                                             //
    0x05, 0x08, 0x09, 0x17, 0x09, 0x18, 0x95, 0x02, 0x91, 0x02, 0x95, 0x06, 0x91, 0x01, //
    0xC0,
};

// Consumer controls first, the telephony collection second.
const Bytes kTwoCollections = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,                                     // Consumer, Consumer Control
    0x85, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x02,             //
    0x09, 0xE9, 0x09, 0xEA, 0x81, 0x02,                                     // Volume Up, Volume Down
    0x95, 0x06, 0x81, 0x01, 0xC0,                                           //
    0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01,                                     //
    0x85, 0x02, 0x95, 0x01, 0x09, 0x20, 0x81, 0x02, 0x95, 0x07, 0x81, 0x01, //
    0xA1, 0x02, 0x09, 0x01, 0xC0,                                           // a logical collection inside
    0xC0,
};

// Push and pop around the Button page, a usage range, and an extended usage with its own page.
const Bytes kPushPopRange = {
    0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01,                         //
    0x85, 0x07, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,             //
    0xA4,                                                       // Push
    0x05, 0x09, 0x19, 0x01, 0x29, 0x08, 0x95, 0x08, 0x81, 0x02, // Buttons 1..8
    0xB4,                                                       // Pop: the Telephony page again
    0x95, 0x01, 0x09, 0x2F, 0x81, 0x02,                         // Phone Mute
    0x05, 0x09,                                                 // Button page ...
    0x0B, 0x24, 0x00, 0x0B, 0x00, 0x81, 0x02,                   // ... but Usage (Telephony: Redial), 32 bits
    0x95, 0x06, 0x81, 0x01,                                     //
    0xC0,
};

// An array: up to two of Hook Switch, Flash, Redial at once, value 0 for none.
const Bytes kArray = {
    0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01,                         //
    0x85, 0x03, 0x15, 0x01, 0x25, 0x03, 0x75, 0x08, 0x95, 0x02, //
    0x09, 0x20, 0x09, 0x21, 0x09, 0x24, 0x81, 0x00,             // Input (Data, Array, Abs)
    0x05, 0x08, 0x19, 0x09, 0x29, 0x0A, 0x95, 0x01,             // LEDs Mute..Do Not Disturb as an array
    0x15, 0x01, 0x25, 0x02, 0x91, 0x00,                         //
    0xC0,
};

// A failed parse is reported by the EXPECT, and the case then goes on with the descriptor of an
// empty byte list instead of reading an empty optional.
HidDescriptor Parse(const Bytes &bytes)
{
    const std::optional<HidDescriptor> descriptor = HidDescriptor::parse(bytes);
    EXPECT_TRUE(descriptor.has_value());
    return descriptor.value_or(*HidDescriptor::parse(Bytes{}));
}

TEST(HidDescriptorTest, FindsCollectionLengthsAndCaps)
{
    struct Case
    {
        const char *name;
        const Bytes &bytes;
        std::uint16_t page;
        std::uint16_t usage;
        bool usesReportIds;
        int input, output, feature, collections;
        std::vector<HidButtonCap> inputCaps;
        std::vector<HidButtonCap> outputCaps;
    };
    // Caps read {usage page, report id, range, absolute, first usage, last usage}. Each usage of
    // an item gets its own cap unless it came as a range, and padding gets none. Lengths count the
    // report id byte even when no ids are used, and when a kind has several reports the longest
    // wins: report 4 of kSeparateLeds has two data bytes, so the output length is 3.
    const Case cases[] = {
        {"headset",
         kHeadset,
         0x0B,
         0x05,
         true,
         2,
         2,
         0,
         1,
         {{0x0B, 1, false, true, 0x20, 0x20}, {0x0B, 1, false, false, 0x2F, 0x2F}, {0x0B, 1, false, false, 0x24, 0x24}},
         {{0x08, 2, false, true, 0x17, 0x17},
          {0x08, 2, false, true, 0x18, 0x18},
          {0x08, 2, false, true, 0x09, 0x09},
          {0x08, 2, false, true, 0x2A, 0x2A}}},
        {"separate LED reports, the longest counts",
         kSeparateLeds,
         0x0B,
         0x04,
         true,
         2,
         3,
         0,
         1,
         {{0x0B, 1, false, false, 0x20, 0x20}},
         {{0x08, 3, false, true, 0x2A, 0x2A},
          {0x08, 3, false, true, 0x17, 0x17},
          {0x08, 4, false, true, 0x18, 0x18},
          {0x08, 5, false, true, 0x09, 0x09}}},
        {"no report ids: id 0, lengths still count the id byte",
         kUnnumbered,
         0x0B,
         0x05,
         false,
         2,
         2,
         0,
         1,
         {{0x0B, 0, false, true, 0x20, 0x20}},
         {{0x08, 0, false, true, 0x17, 0x17}, {0x08, 0, false, true, 0x18, 0x18}}},
        {"two top collections: the first one names the device",
         kTwoCollections,
         0x0C,
         0x01,
         true,
         2,
         0,
         0,
         3,
         {{0x0C, 1, false, true, 0xE9, 0xE9}, {0x0C, 1, false, true, 0xEA, 0xEA}, {0x0B, 2, false, true, 0x20, 0x20}},
         {}},
        {"push, pop, ranges and an extended usage",
         kPushPopRange,
         0x0B,
         0x05,
         true,
         3,
         0,
         0,
         1,
         {{0x09, 7, true, true, 0x01, 0x08}, {0x0B, 7, false, true, 0x2F, 0x2F}, {0x0B, 7, false, true, 0x24, 0x24}},
         {}},
        {"array input and output",
         kArray,
         0x0B,
         0x05,
         true,
         3,
         2,
         0,
         1,
         {{0x0B, 3, false, true, 0x20, 0x20}, {0x0B, 3, false, true, 0x21, 0x21}, {0x0B, 3, false, true, 0x24, 0x24}},
         {{0x08, 3, true, true, 0x09, 0x0A}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HidDescriptor d = Parse(c.bytes);
        EXPECT_EQ(d.usagePage(), c.page);
        EXPECT_EQ(d.usage(), c.usage);
        EXPECT_EQ(d.usesReportIds(), c.usesReportIds);
        EXPECT_EQ(d.reportLength(HidReportKind::Input), c.input);
        EXPECT_EQ(d.reportLength(HidReportKind::Output), c.output);
        EXPECT_EQ(d.reportLength(HidReportKind::Feature), c.feature);
        // kTwoCollections counts three link collections: both top collections and the logical one
        // nested in the second.
        EXPECT_EQ(d.linkCollectionCount(), c.collections);
        EXPECT_EQ(d.buttonCaps(HidReportKind::Input), c.inputCaps);
        EXPECT_EQ(d.buttonCaps(HidReportKind::Output), c.outputCaps);
    }
}

TEST(HidDescriptorTest, ListsEveryTopCollectionAndCountsIndices)
{
    const HidDescriptor d = Parse(kTwoCollections);
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected = {{0x0C, 0x01}, {0x0B, 0x05}};
    EXPECT_EQ(d.topCollections(), expected);
    EXPECT_EQ(d.dataIndexCount(HidReportKind::Input), 3);
    // Each usage of a range takes its own index, so 8 buttons plus Phone Mute and Redial give 10.
    EXPECT_EQ(Parse(kPushPopRange).dataIndexCount(HidReportKind::Input), 10);
}

TEST(HidDescriptorTest, KnowsEachReportsOwnLength)
{
    const HidDescriptor d = Parse(kSeparateLeds);
    EXPECT_EQ(d.reportLength(HidReportKind::Output, 3), 2);
    EXPECT_EQ(d.reportLength(HidReportKind::Output, 4), 3);
    EXPECT_EQ(d.reportLength(HidReportKind::Output, 5), 2);
    // Report 1 is an input report, so it has no output length.
    EXPECT_EQ(d.reportLength(HidReportKind::Output, 1), 0);
    EXPECT_EQ(d.reportLength(HidReportKind::Input, 1), 2);
}

TEST(HidDescriptorTest, ReadsTheUsagesThatAreOn)
{
    struct Case
    {
        const char *name;
        const Bytes &descriptor;
        Bytes report;
        std::uint16_t page;
        Usages usages;
        std::optional<HidReportError> error;
    };
    // Bits map to usages in item order, so 0x07 sets hook, mute and redial, while the padding bits
    // 0xF8 set none. An id that is not an input id is refused, an empty report has an invalid
    // length, and a short report reads as nothing on. An array value v picks the usage at v minus
    // the logical minimum: 3 - 1 = 2, the third usage, Redial. Values outside 1..3 name nothing.
    const Case cases[] = {
        {"nothing on", kHeadset, {0x01, 0x00}, 0x0B, {}, {}},
        {"hook", kHeadset, {0x01, 0x01}, 0x0B, {0x20}, {}},
        {"hook, mute and redial", kHeadset, {0x01, 0x07}, 0x0B, {0x20, 0x2F, 0x24}, {}},
        {"padding bits are not usages", kHeadset, {0x01, 0xF8}, 0x0B, {}, {}},
        {"another page", kHeadset, {0x01, 0x07}, 0x08, {}, {}},
        {"an output report id", kHeadset, {0x02, 0x01}, 0x0B, {}, HidReportError::IncompatibleReportId},
        {"an unknown report id", kHeadset, {0x09, 0x01}, 0x0B, {}, HidReportError::IncompatibleReportId},
        {"empty report", kHeadset, {}, 0x0B, {}, HidReportError::InvalidReportLength},
        {"a short report has nothing on", kHeadset, {0x01}, 0x0B, {}, {}},
        {"unnumbered report", kUnnumbered, {0x00, 0x01}, 0x0B, {0x20}, {}},
        {"the other collection's report", kTwoCollections, {0x01, 0x03}, 0x0B, {}, {}},
        {"the other collection's usages", kTwoCollections, {0x01, 0x03}, 0x0C, {0xE9, 0xEA}, {}},
        {"telephony collection", kTwoCollections, {0x02, 0x01}, 0x0B, {0x20}, {}},
        {"buttons of a range", kPushPopRange, {0x07, 0x81, 0x00}, 0x09, {0x01, 0x08}, {}},
        {"after pop, and the extended usage", kPushPopRange, {0x07, 0xFF, 0x03}, 0x0B, {0x2F, 0x24}, {}},
        {"array: one pressed", kArray, {0x03, 0x03, 0x00}, 0x0B, {0x24}, {}},
        {"array: two pressed", kArray, {0x03, 0x01, 0x02}, 0x0B, {0x20, 0x21}, {}},
        {"array: out of the logical range", kArray, {0x03, 0x09, 0xFF}, 0x0B, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HidDescriptor::UsagesResult result = Parse(c.descriptor).usagesOn(c.report, c.page);
        EXPECT_EQ(result.usages, c.usages);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(HidDescriptorTest, StopsAtTheMostUsagesAsked)
{
    // With a limit of 3, the first three set buttons in bit order are returned and the rest
    // ignored.
    const HidDescriptor::UsagesResult result = Parse(kPushPopRange).usagesOn(Bytes{0x07, 0xFF, 0x00}, 0x09, 3);
    EXPECT_EQ(result.usages, (Usages{0x01, 0x02, 0x03}));
}

TEST(HidDescriptorTest, SetsLedUsagesInOutputReports)
{
    struct Case
    {
        const char *name;
        const Bytes &descriptor;
        Bytes report;
        Usages usages;
        Bytes expected;
        std::optional<HidReportError> error;
    };
    // The given usages set their bits and other bits are kept: 0xF0 with Ring, bit 1, becomes
    // 0xF2. A usage missing from the report yields UsageNotFound after the found ones are set.
    // Reports with a wrong id or too short a length are left unchanged. For an array output, the
    // element takes the usage's index plus the logical minimum: 0x0A is index 1, so the value is
    // 2.
    const Case cases[] = {
        {"off-hook and on-line", kHeadset, {0x02, 0x00}, {0x17, 0x2A}, {0x02, 0x09}, {}},
        {"all four", kHeadset, {0x02, 0x00}, {0x17, 0x18, 0x09, 0x2A}, {0x02, 0x0F}, {}},
        {"none", kHeadset, {0x02, 0x00}, {}, {0x02, 0x00}, {}},
        {"other bits stay", kHeadset, {0x02, 0xF0}, {0x18}, {0x02, 0xF2}, {}},
        {"a usage the report lacks",
         kSeparateLeds,
         {0x03, 0x00, 0x00},
         {0x18, 0x17},
         {0x03, 0x02, 0x00},
         HidReportError::UsageNotFound},
        {"ring in its own report", kSeparateLeds, {0x04, 0x00, 0x00}, {0x18}, {0x04, 0x01, 0x00}, {}},
        {"an input report id", kHeadset, {0x01, 0x00}, {0x17}, {0x01, 0x00}, HidReportError::IncompatibleReportId},
        {"a report shorter than the output length",
         kSeparateLeds,
         {0x04, 0x00},
         {0x18},
         {0x04, 0x00},
         HidReportError::InvalidReportLength},
        {"unnumbered", kUnnumbered, {0x00, 0x00}, {0x18}, {0x00, 0x02}, {}},
        {"array: the usage's value", kArray, {0x03, 0x00}, {0x0A}, {0x03, 0x02}, {}},
        {"array: one element, the second usage does not fit",
         kArray,
         {0x03, 0x00},
         {0x09, 0x0A},
         {0x03, 0x01},
         HidReportError::UsageNotFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes report = c.report;
        EXPECT_EQ(Parse(c.descriptor).setUsages(report, 0x08, c.usages), c.error);
        EXPECT_EQ(report, c.expected);
    }
}

TEST(HidDescriptorTest, RefusesHostileDescriptors)
{
    // Each builder goes exactly one past its limit, so a limit checked one too late fails here.
    Bytes deep;
    for (int i = 0; i < HidDescriptor::kMaxDepth + 1; ++i)
        deep.insert(deep.end(), {0xA1, 0x00});
    for (int i = 0; i < HidDescriptor::kMaxDepth + 1; ++i)
        deep.push_back(0xC0);
    Bytes pushes;
    for (int i = 0; i < HidDescriptor::kMaxPushDepth + 1; ++i)
        pushes.push_back(0xA4);
    // A collection whose single Input item follows one more Usage item than kMaxUsageSpans allows.
    Bytes usages = {0xA1, 0x01};
    for (std::size_t i = 0; i < HidDescriptor::kMaxUsageSpans + 1; ++i)
        usages.insert(usages.end(), {0x09, 0x01});
    usages.insert(usages.end(), {0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0xC0});

    struct Case
    {
        const char *name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"end without collection", {0xC0}},
        {"collection left open", {0xA1, 0x01}},
        {"nesting too deep", deep},
        {"pop without push", {0xB4}},
        {"pushes too deep", pushes},
        {"report id 0", {0x85, 0x00}},
        {"report id without data", {0x84}},
        {"report id above 255", {0x86, 0x00, 0x01}},
        {"element wider than 256 bits", {0xA1, 0x01, 0x76, 0x01, 0x01, 0x95, 0x01, 0x81, 0x02, 0xC0}},
        {"report beyond 16 KiB", {0xA1, 0x01, 0x75, 0x08, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x01, 0xC0}},
        {"count overflowing 32 bits", {0xA1, 0x01, 0x75, 0x10, 0x97, 0x00, 0x00, 0x00, 0x80, 0x81, 0x02, 0xC0}},
        {"too many usages in one item", usages},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(HidDescriptor::parse(c.bytes).has_value());
    }
}

TEST(HidDescriptorTest, SkipsLongItemsAndStopsAtACutItem)
{
    Bytes withLong = {0xFE, 0x03, 0x10, 0xA1, 0xC0, 0x00}; // long item whose data looks like items
    withLong.insert(withLong.end(), kHeadset.begin(), kHeadset.end());
    // The long item's data is skipped rather than read as items, so only kHeadset's one collection
    // and three input caps remain.
    const std::optional<HidDescriptor> parsed = HidDescriptor::parse(withLong);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->linkCollectionCount(), 1);
    EXPECT_EQ(parsed->buttonCaps(HidReportKind::Input).size(), 3u);

    // A descriptor cut inside an item's data keeps what came before it.
    Bytes cut = kHeadset;
    cut.insert(cut.end(), {0x06, 0x0B});
    EXPECT_TRUE(HidDescriptor::parse(cut).has_value());
    // A long item cut short ends the descriptor too.
    EXPECT_TRUE(HidDescriptor::parse(Bytes{0xFE, 0xFF}).has_value());
    // Zero-sized fields and huge counts of nothing add nothing.
    const std::optional<HidDescriptor> empty = HidDescriptor::parse(
        Bytes{0xA1, 0x01, 0x75, 0x00, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0x20, 0x81, 0x02, 0xC0});
    ASSERT_TRUE(empty.has_value());
    // Fields of size 0 are dropped, so a count of 0xFFFFFFFF neither adds fields nor makes parse
    // fail.
    EXPECT_TRUE(empty->fields().empty());
}

TEST(HidDescriptorTest, ReadsNegativeLogicalRangesSigned)
{
    // A 4-bit array from -2 to 1 naming Hook Switch, Flash, Redial and Phone Mute.
    const Bytes bytes = {0x05, 0x0B, 0xA1, 0x01, 0x15, 0xFE, 0x25, 0x01, 0x75, 0x04, 0x95, 0x02, //
                         0x09, 0x20, 0x09, 0x21, 0x09, 0x24, 0x09, 0x2F, 0x81, 0x00, 0xC0};
    // The logical minimum is negative, so the 4-bit values are read signed, and the usage index is
    // the value minus the minimum: -2 gives index 0, Hook Switch, and 1 gives index 3, Phone Mute.
    const HidDescriptor d = Parse(bytes);
    // -2 (0xE) and 1: Hook Switch and Phone Mute; 0x7 is outside the range.
    EXPECT_EQ(d.usagesOn(Bytes{0x00, 0x1E}, 0x0B).usages, (Usages{0x20, 0x2F}));
    EXPECT_EQ(d.usagesOn(Bytes{0x00, 0x77}, 0x0B).usages, Usages{});
}

} // namespace
