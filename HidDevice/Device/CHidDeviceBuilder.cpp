#include "HidDevice/Device/CHidDeviceBuilder.h"

#include "HidDevice/CDeviceManager.h"
#include "HidDevice/DeviceFrame.h"

#include <algorithm>

CHidDeviceBuilder::CHidDeviceBuilder(platform::HidBackend& backend) : m_backend(backend) {}

CHidDeviceBuilder::~CHidDeviceBuilder()
{
    if (m_manager && m_manager->IsOpened())
        m_manager->Close();
    m_manager.reset();
    if (m_device && m_device->IsOpened())
        m_device->CloseDevice();
    m_device.reset();
}

BOOL CHidDeviceBuilder::Init(ICommProtocol* protocol)
{
    if (!protocol)
        return FALSE;
    if (!m_manager) {
        auto manager = std::make_unique<CDeviceManager>();
        if (!manager->IsReceiveThreadRunning())
            return FALSE;
        m_manager = std::move(manager);
    }
    m_protocol = protocol;
    return TRUE;
}

int CHidDeviceBuilder::EnumerateDevices(WORD vendorId, WORD productId)
{
    m_paths.fill(WString());
    m_vendorId = vendorId;
    m_productId = productId;
    const int found = CHidBase::EnumDevices(&m_paths, vendorId, productId, m_backend, kDeviceFrameLength);
    m_count = std::min(found, CHidBase::kMaxPaths);
    return found;
}

BOOL CHidDeviceBuilder::OpenFirstDevice()
{
    m_currentPath.clear();
    if (m_count <= 0) {
        // Nothing listed: drop any old transport and fail without an open.
        if (m_manager && m_manager->IsOpened())
            m_manager->Close();
        m_device.reset();
        return FALSE;
    }
    // A node listed a moment ago may be gone or refuse the manager now: the
    // next one of the same card may still serve.
    for (int i = 0; i < m_count; ++i)
        if (OpenPath(m_paths[static_cast<std::size_t>(i)]))
            return TRUE;
    return FALSE;
}

BOOL CHidDeviceBuilder::OpenDevicePath(const WString& path)
{
    m_currentPath.clear();
    return OpenPath(path);
}

BOOL CHidDeviceBuilder::OpenPath(const WString& path)
{
    // The manager's receive loop may still read from the old transport: end
    // it before the transport goes.
    if (m_manager && m_manager->IsOpened())
        m_manager->Close();
    m_device.reset();
    if (!m_manager || path.empty())
        return FALSE;
    auto device = std::make_unique<CHidBase>(path, m_backend);
    if (!m_manager->Open(device.get(), m_protocol))
        return FALSE;
    m_device = std::move(device);
    m_currentPath = path;
    return TRUE;
}
