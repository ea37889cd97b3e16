// The frame protocol: 40-byte frames with the card's CRC-8 and an optional
// scrambler. The notifications are left to a subclass.
#pragma once
#include "HidDevice/DeviceFrame.h"
#include "HidDevice/ICommEncrypt.h"
#include "HidDevice/ICommProtocol.h"

class CProtocol : public ICommProtocol {
public:
    BOOL CheckReply(const BYTE* reply, int expected) override;
    void FillCrc(BYTE* frame) override;
    void Encrypt(BYTE* frame) override;
    void Decrypt(BYTE* frame) override;
    int GetFrameLength() override { return m_frameLength; }

    // Attaches a scrambler (not owned; null detaches).
    void SetEncrypt(ICommEncrypt* encrypt) { m_encrypt = encrypt; }

private:
    int m_frameLength = kDeviceFrameLength;
    ICommEncrypt* m_encrypt = nullptr;
};
