/*
 * Drives Hid through a fake HID transport and a recording host. Hid turns a telephony device's
 * hook, mute, redial and flash controls into call actions and mirrors call state on the device's
 * LEDs. Each test scripts a descriptor and input reports, then checks the host actions Hid asks
 * for, the LED output reports it writes back and the lines it logs. Rig wires one device into Hid,
 * and send() queues a report and polls once, so handling is synchronous. Call state set before
 * open() is taken as what the hook already reflects. open() writes the LED state, flushes the
 * device and starts the 200 ms poll timer; a read error or close() stops it.
 */
#include "devices/hid.h"
#include "devices/hid_hidapi.h"

#include "tests/unit/core_application.h"
#include "tests/unit/fake_hid.h"
#include "tests/unit/qt_printers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

using Bytes = std::vector<std::uint8_t>;

// Input report 1: bit 0 Hook Switch, bit 1 Phone Mute, bit 2 Redial, bit 3 Flash. Output
// report 2: Off-Hook, Ring, Mute, On-Line in bits 0..3.
Bytes HeadsetDescriptor(bool hookAbsolute, bool muteAbsolute)
{
    // Only the Input flag byte of the Hook Switch and Phone Mute items depends on the arguments;
    // the rest is the fixed layout described above.
    const std::uint8_t hook = hookAbsolute ? 0x02 : 0x06;
    const std::uint8_t mute = muteAbsolute ? 0x02 : 0x06;
    return {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, //
            0x09, 0x20, 0x81, hook, 0x09, 0x2F, 0x81, mute, 0x09, 0x24, 0x81, 0x06, 0x09, 0x21, 0x81, 0x06, //
            0x95, 0x04, 0x81, 0x01,                                                                         //
            0x85, 0x02, 0x05, 0x08, 0x09, 0x17, 0x09, 0x18, 0x09, 0x09, 0x09, 0x2A, 0x95, 0x04, 0x91, 0x02, //
            0x95, 0x04, 0x91, 0x01, 0xC0};
}

// Absolute hook in input report 1; On-Line and Off-Hook in report 3, Ring in report 4 (two data
// bytes), Mute in report 5.
const Bytes kSeparateLeds
    = {0x05, 0x0B, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, //
       0x09, 0x20, 0x81, 0x02, 0x95, 0x07, 0x81, 0x03, 0x05, 0x08,                                     //
       0x85, 0x03, 0x09, 0x2A, 0x09, 0x17, 0x95, 0x02, 0x91, 0x02, 0x95, 0x06, 0x91, 0x03,             //
       0x85, 0x04, 0x09, 0x18, 0x95, 0x01, 0x91, 0x02, 0x95, 0x0F, 0x91, 0x03,                         //
       0x85, 0x05, 0x09, 0x09, 0x95, 0x01, 0x91, 0x02, 0x95, 0x07, 0x91, 0x03, 0xC0};

// No report ids: hidraw reads one data byte, the hook in bit 0; Off-Hook and Ring LEDs.
const Bytes kUnnumbered = {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, //
                           0x09, 0x20, 0x81, 0x02, 0x95, 0x07, 0x81, 0x01,                                     //
                           0x05, 0x08, 0x09, 0x17, 0x09, 0x18, 0x95, 0x02, 0x91, 0x02, 0x95, 0x06, 0x91, 0x01, 0xC0};

// Masks for the data byte of input report 1 as laid out above; reports are sent as {report id 1,
// bits}.
constexpr std::uint8_t kHook = 0x01;
constexpr std::uint8_t kMute = 0x02;
constexpr std::uint8_t kRedial = 0x04;
constexpr std::uint8_t kFlash = 0x08;

// Stands in for the application. Every action becomes a string in actions so a test can compare
// the whole sequence, log lines collect in lines, and number and video decide what redial calls.
class RecordingHost : public HidHost
{
public:
    void log(const QString &line) override { lines << line; }
    QString lastCallNumber() const override { return number; }
    bool lastCallHasVideo() const override { return video; }
    // makeCall("1234", false) records "call 1234"; with video the entry gains " video".
    void makeCall(const QString &n, bool v) override { actions << u"call %1%2"_s.arg(n, v ? u" video"_s : QString()); }
    void answerOldestRinging() override { actions << u"answer"_s; }
    void declineNewestRinging() override { actions << u"decline"_s; }
    void hangUpActiveCalls() override { actions << u"hang up"_s; }
    void callFromPhonePage() override { actions << u"phone page call"_s; }
    void setMicrophoneMuted(bool muted) override { actions << (muted ? u"mute on"_s : u"mute off"_s); }

    QStringList lines;
    QStringList actions;
    QString number;
    bool video = false;
};

// All fake devices share one vendor and product id, which the log shows as 0b0e:0348; only the
// path, usage page and usage vary, and these are what the device-choice test varies.
HidDeviceInfo Info(const QString &path, std::uint16_t page, std::uint16_t usage)
{
    return {path, 0x0B0E, 0x0348, page, usage, u"GN"_s, u"Jabra"_s};
}

// One telephony device with the given descriptor at /dev/hidraw3.
struct Rig
{
    explicit Rig(const Bytes &descriptor)
    {
        // The listed path and the script key must match, or opening finds no script; the failure
        // test clears scripts to cause exactly that.
        transport.devices = {Info(u"/dev/hidraw3"_s, 0x0B, 0x05)};
        transport.scripts[u"/dev/hidraw3"_s].descriptor = descriptor;
    }
    HidDeviceScript &device() { return transport.scripts.at(u"/dev/hidraw3"_s); }
    // Polls right after queuing, so the report is handled before send returns and the timer plays
    // no part.
    void send(const Bytes &report)
    {
        device().reports.push_back(report);
        hid.poll();
    }
    bool logged(const QString &line) const { return host.lines.contains(line); }

    FakeHidTransport transport;
    RecordingHost host;
    // Declared after transport and host because members are initialised in declaration order and
    // Hid is given both.
    Hid hid{transport, host};
};

TEST(HidTest, DecidesFromTheHookRedialAndMute)
{
    struct Case
    {
        const char *name;
        bool hookAbsolute;
        // The call states when the device opens (the previous hook follows off-hook) and after.
        bool offHookAtOpen;
        bool offHook;
        bool ring;
        std::vector<std::uint8_t> reports;
        QStringList actions;
        QString event;
    };
    // With an absolute hook the bit is the hook state and a change acts; with a relative hook a
    // set bit is a press. When a call rings and the hook stays where it was, it takes two reports
    // to decline: the first arms the reject and the second declines. A hook change in between
    // disarms it.
    const Case cases[] = {
        {"lifting while ringing answers",
         true,
         false,
         false,
         true,
         {kHook},
         {u"answer"_s},
         u"IN Event: Answer incoming call"_s},
        {"putting it back during a call ends it",
         true,
         true,
         true,
         false,
         {0},
         {u"hang up"_s},
         u"IN Event: End call"_s},
        {"two reports with the hook down reject the ringing call",
         true,
         false,
         false,
         true,
         {0, 0},
         {u"decline"_s},
         u"IN Event: Reject incoming call"_s},
        {"one report with the hook down only arms the reject", true, false, false, true, {0}, {}, {}},
        {"two reports with the hook up reject a call ringing during a call",
         true,
         true,
         true,
         true,
         {kHook, kHook},
         {u"decline"_s},
         u"IN Event: Reject call during an active call"_s},
        {"a hook change between clears the armed reject",
         true,
         false,
         false,
         true,
         {0, kHook},
         {u"answer"_s},
         u"IN Event: Answer incoming call"_s},
        {"lifting with nothing going on calls from the Phone page",
         true,
         false,
         false,
         false,
         {kHook},
         {u"phone page call"_s},
         u"IN Event: Outgoing call"_s},
        {"lifting during a call does nothing", true, false, true, false, {kHook}, {}, {}},
        {"putting it back with no call does nothing", true, true, false, false, {0}, {}, {}},
        {"relative hook: a press while ringing answers",
         false,
         false,
         false,
         true,
         {kHook},
         {u"answer"_s},
         u"IN Event: Answer incoming call"_s},
        {"relative hook: a press during a call ends it",
         false,
         true,
         true,
         false,
         {kHook},
         {u"hang up"_s},
         u"IN Event: End call"_s},
        {"relative hook: no press keeps the hook", false, true, true, false, {0, 0}, {}, {}},
        {"redial calls the last number", true, false, false, false, {kRedial}, {u"call 1234"_s}, u"IN Event: Redial"_s},
        {"flash is only logged", true, false, false, false, {kFlash}, {}, u"IN Event: Flash (not implemented)"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(HeadsetDescriptor(c.hookAbsolute, false));
        rig.host.number = u"1234"_s;
        // Set before open, so the opened device starts with its previous hook equal to
        // offHookAtOpen.
        rig.hid.setOffHookAndRing(c.offHookAtOpen, false);
        rig.hid.open();
        ASSERT_TRUE(rig.hid.isOpen());
        // The call state the host reports from here on, for example ringing in the answer cases.
        rig.hid.setOffHookAndRing(c.offHook, c.ring);
        for (const std::uint8_t bits : c.reports)
            rig.send({0x01, bits});
        EXPECT_EQ(rig.host.actions, c.actions);
        if (!c.event.isEmpty()) {
            EXPECT_TRUE(rig.logged(c.event)) << rig.host.lines.join(u'\n').toStdString();
        }
        // Each poll consumes one queued report, so none is left over.
        EXPECT_TRUE(rig.device().reports.empty());
    }
}

TEST(HidTest, RelativeHookAnswersThenEnds)
{
    // The host's state is updated between the two presses as a real call would be, so the second
    // press ends the call the first one answered.
    Rig rig(HeadsetDescriptor(false, false));
    rig.hid.open();
    rig.hid.setOffHookAndRing(false, true);
    rig.send({0x01, kHook});
    rig.hid.setOffHookAndRing(true, false);
    rig.send({0x01, 0});
    rig.send({0x01, kHook});
    EXPECT_EQ(rig.host.actions, (QStringList{u"answer"_s, u"hang up"_s}));
}

TEST(HidTest, RedialWithVideoAndWithoutANumber)
{
    Rig rig(HeadsetDescriptor(true, false));
    rig.hid.open();
    // With no last number, redial is only logged. The second redial uses the host's number and
    // video flag, and the trailing 0 report adds no action.
    rig.send({0x01, kRedial});
    EXPECT_TRUE(rig.host.actions.isEmpty());
    EXPECT_TRUE(rig.logged(u"IN Event: Redial"_s));
    rig.host.number = u"sip:bob@example.org"_s;
    rig.host.video = true;
    rig.send({0x01, kRedial});
    rig.send({0x01, 0});
    EXPECT_EQ(rig.host.actions, QStringList{u"call sip:bob@example.org video"_s});
}

TEST(HidTest, MuteFollowsTheButton)
{
    struct Step
    {
        std::uint8_t bits;
        bool muted;
        QStringList actions;
        std::vector<Bytes> writes;
    };
    struct Case
    {
        const char *name;
        bool muteAbsolute;
        std::vector<Step> steps;
    };
    // A relative Mute toggles on each report with its bit set and ignores reports with it clear;
    // an absolute one follows the bit. In both cases only unmuting writes, and the report goes out
    // all clear because no call is active.
    const Case cases[] = {
        {"relative: a press mutes, the next one unmutes and writes the Mute LED off",
         false,
         {{kMute, true, {u"mute on"_s}, {}}, {0, true, {}, {}}, {kMute, false, {u"mute off"_s}, {{0x02, 0x00}}}}},
        {"absolute: the state follows the control",
         true,
         {{kMute, true, {u"mute on"_s}, {}}, {kMute, true, {}, {}}, {0, false, {u"mute off"_s}, {{0x02, 0x00}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(HeadsetDescriptor(true, c.muteAbsolute));
        rig.hid.open();
        for (const Step &step : c.steps) {
            rig.host.actions.clear();
            rig.device().writes.clear();
            rig.send({0x01, step.bits});
            EXPECT_EQ(rig.hid.muted(), step.muted);
            EXPECT_EQ(rig.host.actions, step.actions);
            EXPECT_EQ(rig.device().writes, step.writes);
        }
        // Unmuting is logged as "Set mute: No" in both cases.
        EXPECT_TRUE(rig.logged(u"Set mute: No"_s));
    }
}

TEST(HidTest, MuteOffFromTheButtonWritesOnlyWhenMuted)
{
    Rig rig(HeadsetDescriptor(true, false));
    rig.hid.open();
    // Drops the writes from open so only muteOff's output is counted.
    rig.device().writes.clear();
    // Nothing is muted yet, so muteOff writes nothing.
    rig.hid.muteOff();
    EXPECT_TRUE(rig.device().writes.empty());
    rig.send({0x01, kMute});
    rig.hid.setOffHookAndRing(true, false);
    rig.device().writes.clear();
    rig.hid.muteOff();
    EXPECT_FALSE(rig.hid.muted());
    // Bits 0 to 3 of report 2 are Off-Hook, Ring, Mute and On-Line, so 0x09 is Off-Hook plus
    // On-Line, with the Mute bit cleared.
    EXPECT_EQ(rig.device().writes, (std::vector<Bytes>{{0x02, 0x09}}));
}

TEST(HidTest, WritesLedReportsForEachChange)
{
    struct Step
    {
        const char *name;
        std::function<void(Hid &)> change;
        std::vector<Bytes> writes;
    };
    struct Case
    {
        const char *name;
        Bytes descriptor;
        std::vector<Bytes> atOpen;
        std::vector<Step> steps;
    };
    // open writes every LED output report once. After that, a change rewrites only the reports
    // whose LEDs changed; ring added to off-hook gives 0x0B, bits 0, 1 and 3. close(true) writes
    // the LEDs off, close(false) leaves them, and a device without report ids gets no LED writes
    // at all.
    const Case cases[] = {
        {"one report",
         HeadsetDescriptor(true, false),
         {{0x02, 0x00}},
         {
             {"off-hook and on-line", [](Hid &h) { h.setOffHookAndRing(true, false); }, {{0x02, 0x09}}},
             {"ring too", [](Hid &h) { h.setOffHookAndRing(true, true); }, {{0x02, 0x0B}}},
             {"no change", [](Hid &h) { h.setOffHookAndRing(true, true); }, {}},
             {"ring on when on already", [](Hid &h) { h.setRingOn(); }, {}},
             {"both off", [](Hid &h) { h.setOffHookAndRing(false, false); }, {{0x02, 0x00}}},
             {"ring on", [](Hid &h) { h.setRingOn(); }, {{0x02, 0x02}}},
             {"close with reset", [](Hid &h) { h.close(true); }, {{0x02, 0x00}}},
         }},
        {"a report per group",
         kSeparateLeds,
         {{0x03, 0x00}, {0x04, 0x00, 0x00}, {0x05, 0x00}},
         {
             {"off-hook: its report only", [](Hid &h) { h.setOffHookAndRing(true, false); }, {{0x03, 0x03}}},
             {"ring: its report only", [](Hid &h) { h.setOffHookAndRing(true, true); }, {{0x04, 0x01, 0x00}}},
             {"both", [](Hid &h) { h.setOffHookAndRing(false, false); }, {{0x03, 0x00}, {0x04, 0x00, 0x00}}},
             {"close without reset", [](Hid &h) { h.close(false); }, {}},
         }},
        {"report id 0 gets no LED report",
         kUnnumbered,
         {},
         {
             {"off-hook", [](Hid &h) { h.setOffHookAndRing(true, true); }, {}},
             {"close with reset", [](Hid &h) { h.close(true); }, {}},
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.descriptor);
        rig.hid.open();
        EXPECT_EQ(rig.device().writes, c.atOpen);
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.name);
            // Cleared per step, so each change is compared with its own writes only.
            rig.device().writes.clear();
            step.change(rig.hid);
            EXPECT_EQ(rig.device().writes, step.writes);
        }
    }
}

TEST(HidTest, UnnumberedReportsAreReadWithoutTheIdByte)
{
    Rig rig(kUnnumbered);
    rig.hid.setOffHookAndRing(false, true);
    rig.hid.open();
    // The queued report holds only the data byte, yet it is logged as report 0 of two bytes. That
    // is the descriptor's input length, which counts an id byte even without report ids.
    rig.send({kHook});
    EXPECT_EQ(rig.host.actions, QStringList{u"answer"_s});
    EXPECT_TRUE(rig.logged(u"IN --- Received report 0, length 2 bytes ---"_s));
}

TEST(HidTest, ChoosesTheHeadset)
{
    struct Case
    {
        const char *name;
        std::vector<HidDeviceInfo> devices;
        QStringList opened;
    };
    // Among devices on the telephony page 0x0B, the last one with usage 0x05 or 0x04 is opened,
    // and otherwise the first one. Devices on other pages are skipped, and finding none is logged.
    const Case cases[] = {
        {"a headset after another telephony device",
         {Info(u"/dev/hidraw0"_s, 0x01, 0x06), Info(u"/dev/hidraw1"_s, 0x0B, 0x01), Info(u"/dev/hidraw2"_s, 0x0B, 0x05),
          Info(u"/dev/hidraw4"_s, 0x0B, 0x07)},
         {u"/dev/hidraw2"_s}},
        {"the last headset or handset",
         {Info(u"/dev/hidraw1"_s, 0x0B, 0x05), Info(u"/dev/hidraw2"_s, 0x0B, 0x04)},
         {u"/dev/hidraw2"_s}},
        {"the first telephony device otherwise",
         {Info(u"/dev/hidraw1"_s, 0x0B, 0x01), Info(u"/dev/hidraw2"_s, 0x0B, 0x02)},
         {u"/dev/hidraw1"_s}},
        {"none", {Info(u"/dev/hidraw0"_s, 0x01, 0x06), Info(u"/dev/hidraw1"_s, 0x0C, 0x01)}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHidTransport transport;
        RecordingHost host;
        transport.devices = c.devices;
        for (const HidDeviceInfo &info : c.devices)
            transport.scripts[info.path].descriptor = HeadsetDescriptor(true, false);
        Hid hid(transport, host);
        hid.open();
        EXPECT_EQ(transport.opened, c.opened);
        EXPECT_EQ(hid.isOpen(), !c.opened.isEmpty());
        EXPECT_EQ(host.lines.contains(u"Telephony Device not found"_s), c.opened.isEmpty());
    }
}

TEST(HidTest, LogsOpeningPollingAndClosing)
{
    Rig rig(HeadsetDescriptor(true, false));
    rig.hid.open();
    // The first open logs the found and selected device, then its parsed caps, then the initial
    // all-off LED write.
    const QStringList opened = {
        u"Device Found 0b0e:0348 (usage: 000b:0005)"_s,
        u"  Manufacturer: GN"_s,
        u"  Product:      Jabra"_s,
        u"Device Selected 0b0e:0348 (usage: 000b:0005)"_s,
        u"Device Opened 0b 05 /iof-rl 2 2 0 /nlc 1 /ni-bvd 4 0 4 /no-bvd 4 0 4 /nf-bvd 0 0 0"_s,
        u"Input ButtonCaps 4:"_s,
        u"0b 1 0 0 0 0 1 20 20 20"_s,
        u"0b 1 0 0 0 0 0 2f 2f 2f"_s,
        u"0b 1 0 0 0 0 0 24 24 24"_s,
        u"0b 1 0 0 0 0 0 21 21 21"_s,
        u"Output ButtonCaps 4:"_s,
        u"08 2 0 0 0 0 1 17 17 17"_s,
        u"08 2 0 0 0 0 1 18 18 18"_s,
        u"08 2 0 0 0 0 1 09 09 09"_s,
        u"08 2 0 0 0 0 1 2a 2a 2a"_s,
        u"OUT --- Update LEDs state, Usages: 0x00 0x00 ---"_s,
        u"OUT Report length 2"_s,
        u"Report: 0x02 0x00"_s,
        u"OUT set 0 Usage(s), report id 2"_s,
    };
    EXPECT_EQ(rig.host.lines, opened);
    EXPECT_EQ(rig.device().flushes, 1);
    EXPECT_TRUE(rig.hid.pollTimer().isActive());
    EXPECT_EQ(rig.hid.pollTimer().interval(), 200);

    rig.host.lines.clear();
    // A second open only logs that the device is already open.
    rig.hid.open();
    // Lifting with no call going on makes an outgoing call. Each later state change logs itself
    // and rewrites report 2, first as 0x09 and then as 0x0b once Ring is added.
    rig.send({0x01, kHook});
    rig.hid.setOffHookAndRing(true, false);
    rig.hid.setRingOn();
    rig.hid.close(false);
    const QStringList later = {
        u"Device already opened"_s,
        u"IN --- Received report 1, length 2 bytes ---"_s,
        u"IN get 1 Usage(s):"_s,
        u"IN 20"_s,
        u"IN Event: Outgoing call"_s,
        u"Set off-hook: Yes"_s,
        u"OUT --- Update LEDs state, Usages: 0x17 0x00 ---"_s,
        u"OUT Report length 2"_s,
        u"Report: 0x02 0x09"_s,
        u"OUT set 2 Usage(s), report id 2"_s,
        u"Set ring: Yes"_s,
        u"OUT --- Update LEDs state, Usages: 0x18 0x00 ---"_s,
        u"OUT Report length 2"_s,
        u"Report: 0x02 0x0b"_s,
        u"OUT set 3 Usage(s), report id 2"_s,
        u"Device Closed"_s,
    };
    EXPECT_EQ(rig.host.lines, later);
    EXPECT_FALSE(rig.hid.pollTimer().isActive());
}

TEST(HidTest, FailuresOnTheWay)
{
    {
        SCOPED_TRACE("the device does not open");
        Rig rig(HeadsetDescriptor(true, false));
        // With no script for the path, the fake transport fails to open it.
        rig.transport.scripts.clear();
        rig.hid.open();
        EXPECT_FALSE(rig.hid.isOpen());
        EXPECT_TRUE(rig.logged(u"hid_open_path() returned error"_s));
    }
    {
        SCOPED_TRACE("no descriptor");
        // A lone End Collection is refused by HidDescriptor::parse, so open gives up before
        // starting the timer.
        Rig rig(Bytes{0xC0});
        rig.hid.open();
        EXPECT_FALSE(rig.hid.isOpen());
        EXPECT_FALSE(rig.hid.pollTimer().isActive());
    }
    {
        SCOPED_TRACE("the flush fails, the device is used all the same");
        Rig rig(HeadsetDescriptor(true, false));
        // A failed flush is only logged; the device stays open.
        rig.device().flushFails = true;
        rig.hid.open();
        EXPECT_TRUE(rig.hid.isOpen());
        EXPECT_TRUE(rig.logged(u"FlushQueue failed"_s));
    }
    {
        SCOPED_TRACE("a failed LED write is recorded and the next report still goes");
        Rig rig(kSeparateLeds);
        rig.device().writeFails = true;
        rig.hid.open();
        // All three LED reports from open are still attempted after the first write fails, and
        // lastWriteFailed records the failure.
        EXPECT_EQ(rig.device().writes.size(), 3u);
        EXPECT_TRUE(rig.hid.lastWriteFailed());
    }
    {
        SCOPED_TRACE("a report the descriptor does not know is dropped");
        Rig rig(HeadsetDescriptor(true, false));
        rig.hid.open();
        // Report id 7 is not in the descriptor, so the error is logged and the report triggers no
        // action.
        rig.send({0x07, kHook});
        EXPECT_TRUE(rig.logged(u"HidP_GetUsages failed with code 0x0010"_s));
        EXPECT_TRUE(rig.host.actions.isEmpty());
    }
}

TEST(HidTest, ReadErrorClosesWithoutLedReset)
{
    Rig rig(HeadsetDescriptor(true, false));
    rig.hid.open();
    rig.hid.setOffHookAndRing(true, false);
    rig.device().writes.clear();
    // std::nullopt makes the fake read fail, which closes the device during this poll.
    rig.device().reports.push_back(std::nullopt);
    rig.hid.poll();
    EXPECT_FALSE(rig.hid.isOpen());
    // A read error closes without writing the LEDs off, and the off-hook state set earlier is
    // kept.
    EXPECT_TRUE(rig.device().writes.empty());
    EXPECT_TRUE(rig.hid.offHook());
    EXPECT_EQ(rig.host.lines.mid(rig.host.lines.size() - 2),
              (QStringList{u"hid_read() returned error"_s, u"Device Closed"_s}));
    EXPECT_FALSE(rig.hid.pollTimer().isActive());

    // Reopened, the LEDs show the states kept meanwhile.
    rig.hid.open();
    // Reopening writes the kept state, Off-Hook and On-Line, as 0x09.
    EXPECT_EQ(rig.device().writes, (std::vector<Bytes>{{0x02, 0x09}}));
}

TEST(HidTest, PollsFromItsTimer)
{
    Rig rig(HeadsetDescriptor(true, false));
    rig.hid.open();
    rig.device().reports.push_back(Bytes{0x01, kHook});
    // Waits up to 5 s, 50 ms at a time, for the 200 ms poll timer to take the queued report; there
    // is no explicit poll call here.
    const QDeadlineTimer deadline(5000);
    while (!rig.device().reports.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(rig.host.actions, QStringList{u"phone page call"_s});
}

TEST(HidTest, OpensOnlyHidrawNodes)
{
    // Only /dev/hidraw followed by digits yields a number. An empty or signed number, trailing
    // text, another device, a path continuing past the node, a bare non-path name and a
    // seven-digit number are all refused.
    EXPECT_EQ(HidrawNumber(u"/dev/hidraw0"_s), 0);
    EXPECT_EQ(HidrawNumber(u"/dev/hidraw12"_s), 12);
    for (const QString &path : {u"/dev/hidraw"_s, u"/dev/hidraw1a"_s, u"/dev/hidraw-1"_s, u"/dev/sda"_s,
                                u"/dev/hidraw1/../sda"_s, u"1-1:1.3"_s, u"/dev/hidraw1234567"_s})
        EXPECT_FALSE(HidrawNumber(path).has_value()) << path.toStdString();
}

} // namespace
