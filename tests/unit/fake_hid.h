#pragma once

#include "devices/hid.h"

#include <QStringList>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <vector>

// A scripted HID device for the headset tests.

// What a device does: its descriptor, the reports it will send (none: a read error) and what
// was written to it.
struct HidDeviceScript
{
    std::vector<std::uint8_t> descriptor;
    std::deque<std::optional<std::vector<std::uint8_t>>> reports;
    std::vector<std::vector<std::uint8_t>> writes;
    bool writeFails = false;
    bool flushFails = false;
    int flushes = 0;
};

class FakeHidDevice : public HidDevice
{
public:
    explicit FakeHidDevice(HidDeviceScript &script)
        : m_script(script)
    { }
    int readNonBlocking(std::span<std::uint8_t> buffer) override
    {
        if (m_script.reports.empty())
            return 0;
        const std::optional<std::vector<std::uint8_t>> report = m_script.reports.front();
        m_script.reports.pop_front();
        if (!report)
            return -1;
        const std::size_t n = std::min(buffer.size(), report->size());
        std::copy_n(report->begin(), n, buffer.begin());
        return int(n);
    }
    bool write(std::span<const std::uint8_t> report) override
    {
        m_script.writes.emplace_back(report.begin(), report.end());
        return !m_script.writeFails;
    }
    std::vector<std::uint8_t> reportDescriptor() override { return m_script.descriptor; }
    bool flush() override
    {
        ++m_script.flushes;
        return !m_script.flushFails;
    }

private:
    HidDeviceScript &m_script;
};

class FakeHidTransport : public HidTransport
{
public:
    std::vector<HidDeviceInfo> enumerate() override { return devices; }
    std::unique_ptr<HidDevice> open(const QString &path) override
    {
        opened << path;
        const auto found = scripts.find(path);
        return found == scripts.end() ? nullptr : std::make_unique<FakeHidDevice>(found->second);
    }

    std::vector<HidDeviceInfo> devices;
    std::map<QString, HidDeviceScript> scripts;
    QStringList opened;
};
