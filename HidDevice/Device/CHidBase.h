// The HID transport over one device path. Report lengths come from the
// device (report id byte included) and must lie in 1..128, so a report always
// fits the fixed buffers. Write and Read are used by one thread each.
#pragma once
#include "HidDevice/Device/ICommunicateDevice.h"
#include "platform/HidDevice.h"
#include "platform/Text.h"

#include <array>
#include <memory>

class CHidBase final : public ICommunicateDevice {
public:
    static constexpr int kMaxPaths = 10;
    static constexpr int kReportBufferSize = 128;

    explicit CHidBase(const WString& path, platform::HidBackend& backend = platform::SystemHidBackend());
    ~CHidBase() override = default;

    BOOL IsOpened() override;
    BOOL OpenDevice() override;
    void CloseDevice() override;
    BOOL Write(const BYTE* data, int length) override;
    DeviceReadResult Read(const BYTE** out, DWORD milliseconds) override;
    BOOL CancelRead() override;
    int GetInputReportLength() override { return m_inputReportLength - 1; }
    int GetOutputReportLength() override { return m_outputReportLength - 1; }

    const WString& GetPath() const { return m_path; }

    // Lists the devices whose vendor and product id match and that can be
    // opened; the first kMaxPaths paths go into paths (when not null).
    // Returns the number of matches, which may exceed kMaxPaths. A card may
    // expose several nodes with the same ids (e.g. a control interface beside
    // the one that carries its frames): when reportLength is not 0, nodes
    // whose input and output reports both carry exactly that many bytes are
    // listed first, the others after them in their own order.
    static int EnumDevices(std::array<WString, kMaxPaths>* paths, WORD vendorId, WORD productId,
                           platform::HidBackend& backend = platform::SystemHidBackend(), int reportLength = 0);

private:
    WString m_path;
    platform::HidBackend& m_backend;
    std::unique_ptr<platform::HidConnection> m_connection;
    int m_inputReportLength = 0;
    int m_outputReportLength = 0;
    BYTE m_readBuffer[kReportBufferSize] = {};
    BYTE m_writeBuffer[kReportBufferSize] = {};
};
