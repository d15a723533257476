#pragma once

#include "devices/hid_descriptor.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// One HID interface as the enumeration lists it.
struct HidDeviceInfo
{
    QString path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    QString manufacturer;
    QString product;
};

// An open HID device.
class HidDevice
{
public:
    virtual ~HidDevice() = default;
    // One input report without waiting: below 0 an error, 0 nothing there, else its length.
    // hidraw gives the report id byte only for a device that numbers its reports.
    virtual int readNonBlocking(std::span<std::uint8_t> buffer) = 0;
    // One output report, byte 0 the report id; false when it was not written.
    virtual bool write(std::span<const std::uint8_t> report) = 0;
    // The device's report descriptor; empty when it cannot be read.
    virtual std::vector<std::uint8_t> reportDescriptor() = 0;
    // Drops the input reports that are waiting; false on a read error.
    virtual bool flush() = 0;
};

// The HID devices of the machine: hidapi for real, a script in tests.
class HidTransport
{
public:
    virtual ~HidTransport() = default;
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // nullptr when the device cannot be opened.
    virtual std::unique_ptr<HidDevice> open(const QString &path) = 0;
};

// What the headset asks of the phone. GUI thread only.
class HidHost
{
public:
    virtual ~HidHost() = default;
    virtual void log(const QString &line) = 0;
    virtual QString lastCallNumber() const = 0;
    virtual bool lastCallHasVideo() const = 0;
    virtual void makeCall(const QString &number, bool video) = 0;
    // The call of the oldest incoming-call popup, audio only.
    virtual void answerOldestRinging() = 0;
    // The most recent incoming-call popup's Decline.
    virtual void declineNewestRinging() = 0;
    // Every call that is neither an unanswered incoming call nor held by this side.
    virtual void hangUpActiveCalls() = 0;
    // The Phone page's Call: the number in its field.
    virtual void callFromPhonePage() = 0;
    // The device's mute: the Phone page's "Mute Microphone" button shows it and the microphone
    // follows.
    virtual void setMicrophoneMuted(bool muted) = 0;
};

// A USB headset or handset with a HID telephony interface: its hook switch answers, places and
// ends calls, its redial button redials, its mute button follows the microphone mute, and two
// reports in a row with the hook unchanged reject a ringing call. Its LEDs show off-hook and
// on-line while a call is active, ring while one rings, and mute. One device at a time, polled
// every 200 ms. GUI thread only.
class Hid
{
public:
    // The transport and the host outlive this.
    Hid(HidTransport &transport, HidHost &host);
    ~Hid();

    // Finds and opens the telephony device; the headset or handset among several.
    void open();
    // With resetLeds the off-hook and ring states are cleared and written to the LEDs first.
    void close(bool resetLeds);
    bool isOpen() const { return m_device != nullptr; }

    // One input report, if any: what the 200 ms timer runs.
    void poll();

    // After every call state: off-hook = a call other than an unanswered incoming one exists;
    // ring = an incoming-call popup is open.
    void setOffHookAndRing(bool offHook, bool ring);
    // A new ringing incoming call.
    void setRingOn();
    // The "Mute Microphone" button was clicked.
    void muteOff();

    bool offHook() const { return m_offHook; }
    bool ringing() const { return m_ring; }
    bool muted() const { return m_mute; }
    // The last LED report the device did not take, kept as the device's error record.
    bool lastWriteFailed() const { return m_lastWriteFailed; }
    const QTimer &pollTimer() const { return m_timer; }

private:
    void log(const QString &line) { m_host.log(line); }
    void logButtonCaps(const char *title, const std::vector<HidButtonCap> &caps);
    // first/second: the LED usages that changed, 0 for all.
    void writeLedReports(std::uint16_t first, std::uint16_t second);
    void writeLedReport(std::uint8_t reportId);

    HidTransport &m_transport;
    HidHost &m_host;
    QTimer m_timer;

    std::unique_ptr<HidDevice> m_device;
    std::optional<HidDescriptor> m_descriptor;
    bool m_hookAbsolute = false;
    bool m_muteAbsolute = false;
    bool m_redialAbsolute = false;
    std::uint8_t m_reportIdOnLine = 0;
    std::uint8_t m_reportIdOffHook = 0;
    std::uint8_t m_reportIdRing = 0;
    std::uint8_t m_reportIdMute = 0;
    bool m_offHook = false;
    bool m_ring = false;
    bool m_mute = false;
    bool m_previousHook = false;
    bool m_previousRedial = false;
    bool m_rejectPending = false;
    bool m_lastWriteFailed = false;
};
