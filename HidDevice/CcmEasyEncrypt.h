// XOR scrambler: frame bytes from offset 4 on, one per byte of the configured
// count, are XORed with a keystream from a 16-bit linear recurrence
// (next = addend + multiplier * (previous % modulus), keystream byte = next >> 4).
// Its decrypt is the same transformation. Nothing in the program attaches
// one; it exists for a card that expects scrambled frames.
#pragma once
#include "HidDevice/ICommEncrypt.h"

class CcmEasyEncrypt final : public ICommEncrypt {
public:
    // Zero modulus or multiplier take the defaults (251, 0x4E35); byteCount is
    // capped so that the CRC byte of a 40-byte frame is never touched.
    CcmEasyEncrypt(WORD seed = 0x1234, BYTE modulus = 251, WORD multiplier = 0x4E35, WORD addend = 0x3C6D,
                   int byteCount = 35);

    void Encrypt(BYTE* frame) override;
    void Decrypt(BYTE* frame) override { Encrypt(frame); }

private:
    WORD m_seed = 0;
    BYTE m_modulus = 0;
    WORD m_multiplier = 0;
    WORD m_addend = 0;
    int m_byteCount = 0;
};
