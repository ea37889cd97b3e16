/*
 * Enumerates and opens HID devices from two sources: hidraw nodes found through libudev, and
 * simulator sockets listed in an environment variable. Enumerate asks each socket only for its
 * ids. Open tells sockets from device nodes by stat. It takes the report lengths either from the
 * socket's hello or from the node's report descriptor read by ioctl, then wraps the descriptor in
 * HidFdConnection.
 */
#include "platform/linux/HidrawBackend.h"

#include "platform/linux/HidFdConnection.h"
#include "platform/linux/HidSocketNode.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool ParseUdevHidId(const char* hidId, std::uint16_t* vendorId, std::uint16_t* productId)
{
    if (!hidId)
        return false;
    unsigned bus = 0, vendor = 0, product = 0;
    int consumed = 0;
    // %n records how far the scan got, so trailing text is refused. "0003:00001234:00005678" gives
    // vendor 0x1234 and product 0x5678; a vendor of 0x12345 is refused rather than cut to 16 bits.
    if (std::sscanf(hidId, "%x:%x:%x%n", &bus, &vendor, &product, &consumed) != 3 || hidId[consumed] != '\0' ||
        vendor > 0xFFFF || product > 0xFFFF)
        return false;
    // Either output may be null when only the check is wanted.
    if (vendorId)
        *vendorId = static_cast<std::uint16_t>(vendor);
    if (productId)
        *productId = static_cast<std::uint16_t>(product);
    return true;
}

std::vector<std::string> SimulatorSocketPaths()
{
    std::vector<std::string> paths;
    const char* list = std::getenv("ZR5_HID_SOCKETS");
    if (!list)
        return paths;
    std::string text(list);
    std::size_t start = 0;
    // Splits on ':' and drops empty entries: "a::b:" gives {"a", "b"}. A trailing ':' leaves start
    // equal to the size, so one last empty entry is read and the loop ends on npos.
    while (start <= text.size()) {
        const std::size_t end = text.find(':', start);
        const std::string entry = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!entry.empty())
            paths.push_back(entry);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return paths;
}

std::vector<HidDeviceInfo> HidrawBackend::Enumerate()
{
    std::vector<HidDeviceInfo> devices;
    if (udev* context = udev_new()) {
        if (udev_enumerate* enumerate = udev_enumerate_new(context)) {
            udev_enumerate_add_match_subsystem(enumerate, "hidraw");
            udev_enumerate_scan_devices(enumerate);
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
            {
                udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
                if (!device)
                    continue;
                const char* node = udev_device_get_devnode(device);
                udev_device* parent = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
                HidDeviceInfo info;
                if (node && parent &&
                    ParseUdevHidId(udev_device_get_property_value(parent, "HID_ID"), &info.vendorId, &info.productId)) {
                    info.path = node;
                    devices.push_back(info);
                }
                udev_device_unref(device);  // the parent belongs to the child
            }
            udev_enumerate_unref(enumerate);
        }
        udev_unref(context);
    }
    // A probe reads the hello and closes at once, so it never takes a card that is open elsewhere.
    // A socket that does not answer can hold up the whole enumeration for the connect timeout.
    for (const std::string& path : SimulatorSocketPaths()) {
        HidDeviceInfo info;
        const int fd = ConnectSocketNode(path, SocketNodeUse::Probe, &info, nullptr);
        if (fd >= 0) {
            close(fd);
            devices.push_back(info);
        }
    }
    return devices;
}

std::unique_ptr<HidConnection> HidrawBackend::Open(const std::string& path)
{
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0)
        return nullptr;
    int fd = -1;
    bool isSocket = false;
    HidReportLengths lengths;
    if (S_ISSOCK(status.st_mode)) {
        // The open request is sent here, and the lengths come from the descriptor in the hello, so
        // no ioctl is needed for sockets.
        fd = ConnectSocketNode(path, SocketNodeUse::Open, nullptr, &lengths);
        isSocket = true;
        if (fd < 0)
            return nullptr;
    } else {
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return nullptr;
        int size = 0;
        hidraw_report_descriptor descriptor{};
        // The reported size is checked against the capacity of hidraw_report_descriptor::value
        // before HIDIOCGRDESC fills it; a zero or negative size is refused.
        if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > static_cast<int>(sizeof descriptor.value)) {
            close(fd);
            return nullptr;
        }
        descriptor.size = static_cast<__u32>(size);
        if (ioctl(fd, HIDIOCGRDESC, &descriptor) < 0 ||
            !ParseHidReportDescriptor(descriptor.value, descriptor.size, &lengths)) {
            close(fd);
            return nullptr;
        }
    }
    auto connection = std::make_unique<HidFdConnection>(fd, isSocket, lengths);
    if (!connection->IsValid())
        return nullptr;
    return connection;
}

HidBackend& SystemHidBackend()
{
    // One backend for the whole program, built on first use; initialization of a function-local
    // static is thread-safe.
    static HidrawBackend backend;
    return backend;
}

}  // namespace platform
