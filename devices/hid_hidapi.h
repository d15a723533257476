#pragma once

#include "devices/hid.h"

#include <optional>

// N of a hidraw node's path "/dev/hidrawN"; none for any other path, which is never opened.
std::optional<int> HidrawNumber(const QString &path);

// The machine's HID devices through hidapi's hidraw backend. The report descriptor comes from
// sysfs, which hidapi does not offer.
class HidapiTransport : public HidTransport
{
public:
    HidapiTransport();
    ~HidapiTransport() override;
    HidapiTransport(const HidapiTransport &) = delete;
    HidapiTransport &operator=(const HidapiTransport &) = delete;

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open(const QString &path) override;

private:
    bool m_initialised = false;
};
