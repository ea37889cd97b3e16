// Owns the device manager, the paths of the last search and the transport of
// the device opened through it. Driven by start-up and by device arrival and
// removal, on the UI thread.
#pragma once
#include "HidDevice/Device/CHidBase.h"
#include "HidDevice/ICommDeviceMgmt.h"
#include "HidDevice/ICommProtocol.h"

#include <array>
#include <memory>

class CHidDeviceBuilder {
public:
    explicit CHidDeviceBuilder(platform::HidBackend& backend = platform::SystemHidBackend());
    // Closes the manager when a device is still open, then deletes it (which
    // stops its receive thread) and the transport.
    virtual ~CHidDeviceBuilder();
    CHidDeviceBuilder(const CHidDeviceBuilder&) = delete;
    CHidDeviceBuilder& operator=(const CHidDeviceBuilder&) = delete;

    // Creates the device manager (its receive thread starts at once) and keeps
    // the protocol (not owned). FALSE for a null protocol.
    BOOL Init(ICommProtocol* protocol);
    // Searches for devices with the ids, nodes whose reports carry the
    // device frame first; keeps at most 10 paths; returns the full number
    // found.
    int EnumerateDevices(WORD vendorId, WORD productId);
    // Opens the paths found in their order until one opens / the given path
    // through the manager. A device still open is closed first.
    BOOL OpenFirstDevice();
    BOOL OpenDevicePath(const WString& path);

    // Path of the device open through the builder; null when none.
    const char16_t* GetCurrentPath() const { return m_currentPath.empty() ? nullptr : m_currentPath.c_str(); }
    ICommDeviceMgmt* GetManager() const { return m_manager.get(); }
    CHidBase* GetDevice() const { return m_device.get(); }
    int GetCount() const { return m_count; }
    const WString& GetPath(int index) const { return m_paths[static_cast<std::size_t>(index)]; }
    WORD GetVendorId() const { return m_vendorId; }
    WORD GetProductId() const { return m_productId; }

private:
    BOOL OpenPath(const WString& path);

    platform::HidBackend& m_backend;
    std::unique_ptr<ICommDeviceMgmt> m_manager;
    std::unique_ptr<CHidBase> m_device;
    ICommProtocol* m_protocol = nullptr;
    std::array<WString, CHidBase::kMaxPaths> m_paths;
    int m_count = 0;
    WString m_currentPath;
    WORD m_vendorId = 0;
    WORD m_productId = 0;
};
