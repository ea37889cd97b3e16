/*
 * Wraps one platform HID connection for the device manager. OpenDevice opens the path through the
 * backend and keeps the connection only when both report lengths fit the 128-byte buffers. Write
 * and Read add and strip the leading report id byte in those buffers, so callers see payloads
 * only. EnumDevices probes each matching device by opening it and orders the matches by report
 * size.
 */
#include "HidDevice/Device/CHidBase.h"

#include "HidDevice/HidLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

CHidBase::CHidBase(const WString& path, platform::HidBackend& backend) : m_path(path), m_backend(backend) {}

BOOL CHidBase::IsOpened()
{
    return m_connection != nullptr;
}

BOOL CHidBase::OpenDevice()
{
    // A second open is refused rather than replacing the live connection.
    if (m_connection) {
        HID_LOG("CHidBase::OpenDevice", "One device is already opened.");
        return FALSE;
    }
    auto connection = m_backend.Open(platform::Utf16ToUtf8(m_path));
    if (!connection)
        return FALSE;
    const int input = connection->InputReportLength();
    const int output = connection->OutputReportLength();
    // For example, 41-byte reports (a 40-byte frame plus the id) pass, while 0 or 129 fail. A
    // rejected connection is released as the local goes out of scope.
    if (input < 1 || input > kReportBufferSize || output < 1 || output > kReportBufferSize) {
        HID_LOG("CHidBase::OpenDevice", "invalide device report byte length.");
        return FALSE;
    }
    m_connection = std::move(connection);
    m_inputReportLength = input;
    m_outputReportLength = output;
    return TRUE;
}

void CHidBase::CloseDevice()
{
    m_connection.reset();
    m_inputReportLength = 0;
    m_outputReportLength = 0;
}

BOOL CHidBase::Write(const BYTE* data, int length)
{
    // The payload excludes the id byte: with a 41-byte output report, at most 40 bytes fit.
    if (!data || length <= 0 || length > m_outputReportLength - 1) {
        HID_LOG("CHidBase::Write", "invalide parameter.");
        return FALSE;
    }
    if (!m_connection) {
        HID_LOG("CHidBase::Write", "Please OpenDevice before Write.");
        return FALSE;
    }
    // Zero-filling leaves byte 0 as report id 0 and pads data shorter than the report with zeros.
    std::memset(m_writeBuffer, 0, sizeof m_writeBuffer);
    std::memcpy(m_writeBuffer + 1, data, static_cast<std::size_t>(length));
    // Clearing errno ensures that the logged code comes from this write.
    errno = 0;
    // The full report length is written, padding included.
    if (!m_connection->Write(m_writeBuffer, static_cast<std::size_t>(m_outputReportLength))) {
        HID_LOG("CHidBase::Write", "error code %ld", static_cast<long>(errno));
        return FALSE;
    }
    return TRUE;
}

DeviceReadResult CHidBase::Read(const BYTE** out, DWORD milliseconds)
{
    if (!m_connection) {
        HID_LOG("CHidBase::Read", "Please OpenDevice before Read.");
        return DeviceReadResult::NotOpen;
    }
    std::memset(m_readBuffer, 0, sizeof m_readBuffer);
    std::size_t received = 0;
    switch (m_connection->Read(m_readBuffer, static_cast<std::size_t>(m_inputReportLength), &received, milliseconds)) {
    case platform::HidReadResult::Data:
        // The pointer skips the id byte. It points into the member buffer, so the data is valid
        // only until the next Read clears it.
        if (out)
            *out = m_readBuffer + 1;
        return DeviceReadResult::Data;
    case platform::HidReadResult::Timeout:
        return DeviceReadResult::Timeout;
    case platform::HidReadResult::Cancelled:
        return DeviceReadResult::Cancelled;
    case platform::HidReadResult::DeviceGone:
        // DeviceGone, and any value not listed in the switch, reach the final return.
        break;
    }
    return DeviceReadResult::DeviceGone;
}

BOOL CHidBase::CancelRead()
{
    if (!m_connection)
        return FALSE;
    m_connection->CancelRead();
    return TRUE;
}

int CHidBase::EnumDevices(std::array<WString, kMaxPaths>* paths, WORD vendorId, WORD productId,
                          platform::HidBackend& backend, int reportLength)
{
    std::vector<std::string> fitting;
    std::vector<std::string> others;
    for (const platform::HidDeviceInfo& info : backend.Enumerate()) {
        if (info.vendorId != vendorId || info.productId != productId)
            continue;
        // Only a device this process can open counts, as a probe open decides.
        const std::unique_ptr<platform::HidConnection> probe = backend.Open(info.path);
        if (!probe)
            continue;
        // Lengths count the report id byte.
        const bool fits = reportLength == 0 ||
            (probe->InputReportLength() == reportLength + 1 && probe->OutputReportLength() == reportLength + 1);
        (fits ? fitting : others).push_back(info.path);
    }
    // Matching nodes come first, then the rest; each group keeps its enumeration order.
    fitting.insert(fitting.end(), others.begin(), others.end());
    if (paths) {
        // Only the first ten are stored, but the returned count includes every match.
        const std::size_t kept = std::min(fitting.size(), static_cast<std::size_t>(kMaxPaths));
        for (std::size_t i = 0; i < kept; ++i)
            (*paths)[i] = platform::Utf8ToUtf16(fitting[i]);
    }
    return static_cast<int>(fitting.size());
}
