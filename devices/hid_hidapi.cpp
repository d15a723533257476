/*
 * Wraps the hidapi library for hidraw devices. HidapiTransport keeps the library initialised for
 * its own lifetime, lists devices, and opens a path as a non-blocking HidapiDevice. That device
 * reads, writes and flushes reports through hidapi and reads its report descriptor from sysfs.
 * Only /dev/hidrawN paths are opened, because N names the sysfs directory that holds the
 * descriptor.
 */
#include "devices/hid_hidapi.h"

#include <QFile>

#include <hidapi/hidapi.h>

namespace {

// The kernel keeps no longer descriptor.
constexpr qint64 kMaxDescriptorBytes = 4096;
// A device that keeps sending cannot hold the flush forever.
constexpr int kMaxFlushedReports = 1024;

// A null hidapi string becomes an empty QString.
QString FromWide(const wchar_t *text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

class HidapiDevice : public HidDevice
{
public:
    HidapiDevice(hid_device *device, int hidraw)
        : m_device(device)
        , m_hidraw(hidraw)
    { }
    // The device owns the handle and closes it on destruction, which is why copying is deleted.
    ~HidapiDevice() override { hid_close(m_device); }
    HidapiDevice(const HidapiDevice &) = delete;
    HidapiDevice &operator=(const HidapiDevice &) = delete;

    int readNonBlocking(std::span<std::uint8_t> buffer) override
    {
        // Returns hidapi's result: bytes read, 0 when nothing is waiting on the non-blocking
        // handle, or a negative value on error.
        return hid_read(m_device, buffer.data(), buffer.size());
    }

    bool write(std::span<const std::uint8_t> report) override
    {
        return hid_write(m_device, report.data(), report.size()) >= 0;
    }

    std::vector<std::uint8_t> reportDescriptor() override
    {
        // An unreadable file gives an empty vector; at most kMaxDescriptorBytes are read.
        QFile file(QStringLiteral("/sys/class/hidraw/hidraw%1/device/report_descriptor").arg(m_hidraw));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.read(kMaxDescriptorBytes);
        return {bytes.begin(), bytes.end()};
    }

    bool flush() override
    {
        std::uint8_t buffer[256];
        // Drains queued reports so later reads see only new ones. Returns true once the queue is
        // empty or after kMaxFlushedReports reads, and false on a read error.
        for (int i = 0; i < kMaxFlushedReports; ++i) {
            const int read = hid_read(m_device, buffer, sizeof buffer);
            if (read < 0)
                return false;
            if (read == 0)
                return true;
        }
        return true;
    }

private:
    hid_device *m_device;
    int m_hidraw;
};

} // namespace

// Accepts only /dev/hidraw followed by 1 to 6 digits, so /dev/hidraw3 gives 3. The digit limit
// keeps toInt within int.
std::optional<int> HidrawNumber(const QString &path)
{
    static const QString prefix = QStringLiteral("/dev/hidraw");
    if (!path.startsWith(prefix))
        return std::nullopt;
    const QStringView digits = QStringView(path).sliced(prefix.size());
    if (digits.isEmpty() || digits.size() > 6)
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return digits.toInt();
}

HidapiTransport::HidapiTransport()
    : m_initialised(hid_init() == 0)
{ }

HidapiTransport::~HidapiTransport()
{
    if (m_initialised)
        hid_exit();
}

std::vector<HidDeviceInfo> HidapiTransport::enumerate()
{
    std::vector<HidDeviceInfo> devices;
    if (!m_initialised)
        return devices;
    // Vendor and product 0 list every device; the list is freed once its entries are copied.
    hid_device_info *list = hid_enumerate(0, 0);
    for (const hid_device_info *info = list; info; info = info->next) {
        HidDeviceInfo device;
        device.path = QString::fromLocal8Bit(info->path);
        device.vendorId = info->vendor_id;
        device.productId = info->product_id;
        device.usagePage = info->usage_page;
        device.usage = info->usage;
        device.manufacturer = FromWide(info->manufacturer_string);
        device.product = FromWide(info->product_string);
        devices.push_back(std::move(device));
    }
    hid_free_enumeration(list);
    return devices;
}

std::unique_ptr<HidDevice> HidapiTransport::open(const QString &path)
{
    const std::optional<int> hidraw = HidrawNumber(path);
    if (!m_initialised || !hidraw)
        return nullptr;
    hid_device *device = hid_open_path(path.toLocal8Bit().constData());
    if (!device)
        return nullptr;
    // A handle that cannot be made non-blocking is closed and not returned, because
    // readNonBlocking and flush depend on reads that do not wait.
    if (hid_set_nonblocking(device, 1) != 0) {
        hid_close(device);
        return nullptr;
    }
    return std::make_unique<HidapiDevice>(device, *hidraw);
}
