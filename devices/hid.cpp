/*
 * Drives one telephony HID device for the phone through HidTransport and HidHost. open()
 * enumerates the interfaces and picks one. It parses the descriptor, notes which hook, mute and
 * redial inputs are absolute and which output report carries each LED, then clears the LEDs and
 * starts the 200 ms poll timer. poll() reads one input report and turns its telephony usages into
 * redial, mute and hook actions on the host. The setters update the shared off-hook, ring and mute
 * states, which writeLedReport() reads, and rewrite only the reports whose LEDs changed. close()
 * stops polling and can first turn the LEDs off.
 */
#include "devices/hid.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <tuple>

namespace {

constexpr int kPollMilliseconds = 200;
// Caps past this count are neither logged nor scanned for hook, mute, redial or LED usages.
constexpr std::size_t kMaxCapsLogged = 256;
// At most this many telephony usages are taken from one input report.
constexpr std::size_t kMaxUsagesPerReport = 32;

// The log lines keep the printf layout the headset's log has always had.
[[gnu::format(printf, 1, 2)]] QString Format(const char *format, ...)
{
    // Text longer than 511 characters is cut by vsnprintf, and the result is read as Latin-1.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return QString::fromLatin1(text);
}

const char *YesNo(bool value)
{
    return value ? "Yes" : "No";
}

} // namespace

Hid::Hid(HidTransport &transport, HidHost &host)
    : m_transport(transport)
    , m_host(host)
{
    m_timer.setInterval(kPollMilliseconds);
    m_timer.callOnTimeout([this] { poll(); });
}

Hid::~Hid() = default;

void Hid::open()
{
    if (m_device) {
        log(QStringLiteral("Device already opened"));
        return;
    }
    const std::vector<HidDeviceInfo> devices = m_transport.enumerate();
    const HidDeviceInfo *candidate = nullptr;
    // A later headset or handset replaces an earlier pick, so among several the last one listed
    // wins; candidate points into devices, which lives until open() returns.
    for (const HidDeviceInfo &device : devices) {
        log(Format("Device Found %04hx:%04hx (usage: %04hx:%04hx)", device.vendorId, device.productId, device.usagePage,
                   device.usage));
        log(QStringLiteral("  Manufacturer: ") + device.manufacturer);
        log(QStringLiteral("  Product:      ") + device.product);
        // The first telephony interface, unless a headset or handset comes with it.
        if (device.usagePage == HidUsage::TelephonyPage
            && (!candidate || device.usage == HidUsage::Headset || device.usage == HidUsage::Handset))
            candidate = &device;
    }
    if (!candidate) {
        log(QStringLiteral("Telephony Device not found"));
        return;
    }
    log(Format("Device Selected %04hx:%04hx (usage: %04hx:%04hx)", candidate->vendorId, candidate->productId,
               candidate->usagePage, candidate->usage));
    std::unique_ptr<HidDevice> device = m_transport.open(candidate->path);
    if (!device) {
        log(QStringLiteral("hid_open_path() returned error"));
        return;
    }
    // On any failure from here the device stays in the local unique_ptr and m_device stays empty,
    // so isOpen() remains false.
    std::optional<HidDescriptor> descriptor = HidDescriptor::parse(device->reportDescriptor());
    if (!descriptor) {
        log(QStringLiteral("Report descriptor not readable"));
        return;
    }
    const HidDescriptor &d = *descriptor;
    // Button caps, value caps and data indices per report kind, used only for the log line below.
    auto caps = [&d](HidReportKind kind) {
        return std::tuple{int(d.buttonCaps(kind).size()), d.valueCapCount(kind), d.dataIndexCount(kind)};
    };
    const auto [inButtons, inValues, inData] = caps(HidReportKind::Input);
    const auto [outButtons, outValues, outData] = caps(HidReportKind::Output);
    const auto [featureButtons, featureValues, featureData] = caps(HidReportKind::Feature);
    log(Format(
        "Device Opened %02hhx %02hhx /iof-rl %d %d %d /nlc %d /ni-bvd %d %d %d /no-bvd %d %d %d /nf-bvd %d %d %d",
        std::uint8_t(d.usagePage()), std::uint8_t(d.usage()), d.reportLength(HidReportKind::Input),
        d.reportLength(HidReportKind::Output), d.reportLength(HidReportKind::Feature), d.linkCollectionCount(),
        inButtons, inValues, inData, outButtons, outValues, outData, featureButtons, featureValues, featureData));

    m_device = std::move(device);
    m_descriptor = std::move(descriptor);

    const std::vector<HidButtonCap> &inputCaps = m_descriptor->buttonCaps(HidReportKind::Input);
    logButtonCaps("Input ButtonCaps %d:", inputCaps);
    // A control without an absolute input cap counts as a toggle: poll() flips its state on each
    // report in which it is pressed.
    m_hookAbsolute = m_muteAbsolute = m_redialAbsolute = false;
    for (std::size_t i = 0; i < inputCaps.size() && i < kMaxCapsLogged; ++i) {
        const HidButtonCap &cap = inputCaps[i];
        if (cap.usagePage != HidUsage::TelephonyPage)
            continue;
        switch (cap.usage) {
        case HidUsage::HookSwitch: m_hookAbsolute = cap.isAbsolute; break;
        case HidUsage::PhoneMute: m_muteAbsolute = cap.isAbsolute; break;
        case HidUsage::Redial: m_redialAbsolute = cap.isAbsolute; break;
        default: break;
        }
    }

    // Id 0 means no output report carries that LED, and writeLedReports() skips id 0; if several
    // caps name one LED, the last one's report id is kept.
    m_reportIdOnLine = m_reportIdOffHook = m_reportIdRing = m_reportIdMute = 0;
    const std::vector<HidButtonCap> &outputCaps = m_descriptor->buttonCaps(HidReportKind::Output);
    logButtonCaps("Output ButtonCaps %d:", outputCaps);
    for (std::size_t i = 0; i < outputCaps.size() && i < kMaxCapsLogged; ++i) {
        const HidButtonCap &cap = outputCaps[i];
        if (cap.usagePage != HidUsage::LedPage)
            continue;
        switch (cap.usage) {
        case HidUsage::OnLine: m_reportIdOnLine = cap.reportId; break;
        case HidUsage::OffHook: m_reportIdOffHook = cap.reportId; break;
        case HidUsage::Ring: m_reportIdRing = cap.reportId; break;
        case HidUsage::Mute: m_reportIdMute = cap.reportId; break;
        default: break;
        }
    }

    // Drops reports queued before opening so old presses fire nothing; a failed flush is only
    // logged.
    if (!m_device->flush())
        log(QStringLiteral("FlushQueue failed"));
    m_previousRedial = false;
    // The hook baseline starts from the phone's current off-hook state, so the first report is
    // compared with what the phone already shows.
    m_previousHook = m_offHook;
    m_rejectPending = false;
    // Usage 0 writes every LED report, bringing all LEDs in line with the current off-hook, ring
    // and mute states.
    writeLedReports(0, 0);
    m_timer.start();
}

void Hid::logButtonCaps(const char *title, const std::vector<HidButtonCap> &caps)
{
    // The title's number is the capped count, and only the low byte of each usage is printed.
    const std::size_t count = std::min(caps.size(), kMaxCapsLogged);
    log(Format(title, int(count)));
    for (std::size_t i = 0; i < count; ++i) {
        const HidButtonCap &cap = caps[i];
        // Usage page, report id, alias, range, string range, designator range, absolute, usage,
        // usage maximum, usage.
        log(Format("%02hhx %d %d %d %d %d %d %02hhx %02hhx %02hhx", std::uint8_t(cap.usagePage), cap.reportId, 0,
                   int(cap.isRange), 0, 0, int(cap.isAbsolute), std::uint8_t(cap.usage), std::uint8_t(cap.usageMax),
                   std::uint8_t(cap.usage)));
    }
}

void Hid::close(bool resetLeds)
{
    // The timer stops even when no device is open; resetLeds clears the states before the last
    // write so that write turns the LEDs off.
    m_timer.stop();
    if (resetLeds) {
        m_offHook = false;
        m_ring = false;
    }
    if (!m_device)
        return;
    if (resetLeds)
        writeLedReports(0, 0);
    log(QStringLiteral("Device Closed"));
    // m_mute is kept across close() and open(), and open() sets the caps and report ids again.
    m_device.reset();
    m_descriptor.reset();
}

void Hid::poll()
{
    if (!m_device)
        return;
    // The buffer always starts with the report id; hidraw leaves it out for unnumbered reports.
    const int length = std::max(m_descriptor->reportLength(HidReportKind::Input), 2);
    std::vector<std::uint8_t> buffer(std::size_t(length), 0);
    const bool numbered = m_descriptor->usesReportIds();
    // For unnumbered reports the read starts at byte 1, leaving byte 0 as a zero id.
    const std::span<std::uint8_t> target = numbered ? std::span(buffer) : std::span(buffer).subspan(1);
    int received = m_device->readNonBlocking(target);
    if (received < 0) {
        log(QStringLiteral("hid_read() returned error"));
        close(false);
        return;
    }
    if (received == 0)
        return;
    // Example: unnumbered, length 8, and the read returns 7 bytes into the 7-byte tail; received
    // becomes 8, counting the id byte. The clamp keeps a larger reported length inside the buffer.
    received = std::min<int>(received, int(target.size())) + (numbered ? 0 : 1);

    log(Format("IN --- Received report %d, length %d bytes ---", buffer[0], received));
    const HidDescriptor::UsagesResult result
        = m_descriptor->usagesOn(std::span<const std::uint8_t>(buffer.data(), std::size_t(received)),
                                 HidUsage::TelephonyPage, kMaxUsagesPerReport);
    // A report that cannot be parsed is dropped without changing any hook, mute or redial state.
    if (result.error) {
        log(Format("HidP_GetUsages failed with code 0x%04hx", std::uint16_t(*result.error)));
        return;
    }
    log(Format("IN get %d Usage(s):", int(result.usages.size())));
    bool hookPressed = false;
    bool redialPressed = false;
    bool mutePressed = false;
    for (const std::uint16_t usage : result.usages) {
        log(Format("IN %02hhx", std::uint8_t(usage)));
        switch (usage) {
        case HidUsage::HookSwitch: hookPressed = true; break;
        case HidUsage::Redial: redialPressed = true; break;
        case HidUsage::PhoneMute: mutePressed = true; break;
        case HidUsage::Flash: log(QStringLiteral("IN Event: Flash (not implemented)")); break;
        default: break;
        }
    }

    // For a toggle-type redial button, a press gives the opposite of m_previousRedial, and no
    // press gives m_previousRedial itself; an empty last number makes the redial do nothing.
    const bool redial = m_redialAbsolute ? redialPressed : (redialPressed ? !m_previousRedial : m_previousRedial);
    if (redial) {
        log(QStringLiteral("IN Event: Redial"));
        const QString number = m_host.lastCallNumber();
        if (!number.isEmpty())
            m_host.makeCall(number, m_host.lastCallHasVideo());
    }

    // Example, toggle button and m_mute true: a press gives false, the host unmutes, and muteOff()
    // clears m_mute and rewrites the mute LED report before m_mute takes newMute.
    const bool newMute = m_muteAbsolute ? mutePressed : (mutePressed ? !m_mute : m_mute);
    if (newMute != m_mute) {
        m_host.setMicrophoneMuted(newMute);
        if (m_mute)
            muteOff();
        m_mute = newMute;
    }

    // true: lifted, the Hook Switch usage is on.
    const bool newHook = m_hookAbsolute ? hookPressed : (hookPressed ? !m_previousHook : m_previousHook);
    // Hanging up while off-hook ends the active calls. Lifting while not off-hook answers if
    // something rings, else calls the Phone page's number. Lifting while already off-hook, or
    // hanging up while not off-hook, does nothing.
    if (newHook != m_previousHook) {
        if (!newHook && m_offHook) {
            log(QStringLiteral("IN Event: End call"));
            m_host.hangUpActiveCalls();
        } else if (newHook && !m_offHook && m_ring) {
            log(QStringLiteral("IN Event: Answer incoming call"));
            m_host.answerOldestRinging();
        } else if (newHook && !m_offHook) {
            log(QStringLiteral("IN Event: Outgoing call"));
            m_host.callFromPhonePage();
        }
    } else if (m_ring) {
        // The hook unchanged in two reports in a row while a call rings: reject it.
        if (!m_rejectPending) {
            // The first unchanged report only arms the reject and returns before the baseline
            // update; a second one, still ringing, declines the newest call. Empty reads return
            // earlier and do not count, and a report with a hook change disarms it below.
            m_rejectPending = true;
            return;
        }
        log(newHook ? QStringLiteral("IN Event: Reject call during an active call")
                    : QStringLiteral("IN Event: Reject incoming call"));
        m_host.declineNewestRinging();
    }
    m_previousHook = newHook;
    m_rejectPending = false;
}

void Hid::setOffHookAndRing(bool offHook, bool ring)
{
    // With both changed, one call with OffHook and Ring covers the on-line, off-hook and ring
    // reports; with neither changed nothing is written.
    const bool offHookChanged = offHook != m_offHook;
    const bool ringChanged = ring != m_ring;
    if (offHookChanged) {
        log(Format("Set off-hook: %s", YesNo(offHook)));
        m_offHook = offHook;
    }
    if (ringChanged) {
        log(Format("Set ring: %s", YesNo(ring)));
        m_ring = ring;
    }
    if (offHookChanged && ringChanged)
        writeLedReports(HidUsage::OffHook, HidUsage::Ring);
    else if (offHookChanged)
        writeLedReports(HidUsage::OffHook, 0);
    else if (ringChanged)
        writeLedReports(HidUsage::Ring, 0);
}

void Hid::setRingOn()
{
    if (m_ring)
        return;
    log(Format("Set ring: %s", YesNo(true)));
    m_ring = true;
    writeLedReports(HidUsage::Ring, 0);
}

void Hid::muteOff()
{
    // Only turns mute off and rewrites the mute LED; unlike poll(), the host's microphone is not
    // touched here.
    if (!m_mute)
        return;
    log(Format("Set mute: %s", YesNo(false)));
    m_mute = false;
    writeLedReports(HidUsage::Mute, 0);
}

void Hid::writeLedReports(std::uint16_t first, std::uint16_t second)
{
    if (!m_device)
        return;
    const int length = m_descriptor->reportLength(HidReportKind::Output);
    log(Format("OUT --- Update LEDs state, Usages: 0x%02hx 0x%02hx ---", first, second));
    log(Format("OUT Report length %d", length));
    if (length == 0)
        return;
    // Example: first = Ring writes only the ring report; first = 0 writes the on-line, off-hook,
    // ring and mute reports. An id that carries several LEDs is sent once, and a length of 0 above
    // means there is no output report, so nothing is written.
    std::vector<std::uint8_t> ids;
    auto add = [&ids](std::uint8_t id) {
        if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    };
    if (first == 0 || first == HidUsage::OffHook) {
        add(m_reportIdOnLine);
        add(m_reportIdOffHook);
    }
    if (first == 0 || first == HidUsage::Ring || second == HidUsage::Ring)
        add(m_reportIdRing);
    if (first == 0 || first == HidUsage::Mute)
        add(m_reportIdMute);
    for (const std::uint8_t id : ids)
        writeLedReport(id);
}

void Hid::writeLedReport(std::uint8_t reportId)
{
    // Each report at its own length: hidraw hands the bytes to the device as they are, where the
    // Windows driver cut the longest report's buffer to the report.
    std::vector<std::uint8_t> report(std::size_t(m_descriptor->reportLength(HidReportKind::Output, reportId)), 0);
    // The report starts zeroed with the id in byte 0, so only the LEDs of this report whose state
    // is on are set.
    report[0] = reportId;
    std::vector<std::uint16_t> usages;
    if (m_offHook && reportId == m_reportIdOnLine)
        usages.push_back(HidUsage::OnLine);
    if (m_offHook && reportId == m_reportIdOffHook)
        usages.push_back(HidUsage::OffHook);
    if (m_ring && reportId == m_reportIdRing)
        usages.push_back(HidUsage::Ring);
    if (m_mute && reportId == m_reportIdMute)
        usages.push_back(HidUsage::Mute);
    m_descriptor->setUsages(report, HidUsage::LedPage, usages);
    QString bytes = QStringLiteral("Report:");
    for (const std::uint8_t byte : report)
        bytes += Format(" 0x%02hx", std::uint16_t(byte));
    log(bytes);
    log(Format("OUT set %d Usage(s), report id %d", int(usages.size()), reportId));
    // A failed write only sets m_lastWriteFailed, which is never cleared here; the off-hook, ring
    // and mute states keep their new values.
    if (!m_device->write(report))
        m_lastWriteFailed = true;
}
