#include "HidDevice/CcmEasyEncrypt.h"

#include <algorithm>

// XORs frame bytes from offset 4 with a keystream from a 16-bit recurrence, with zero arguments
// replaced by defaults.
CcmEasyEncrypt::CcmEasyEncrypt(WORD seed, BYTE modulus, WORD multiplier, WORD addend, int byteCount)
    : m_seed(seed),
      m_modulus(modulus ? modulus : 251),
      m_multiplier(multiplier ? multiplier : 0x4E35),
      m_addend(addend),
      m_byteCount(std::clamp(byteCount, 0, 35))
{
}

void CcmEasyEncrypt::Encrypt(BYTE* frame)
{
    if (!frame)
        return;
    // The keystream restarts from the seed on every call, so applying it twice restores the frame.
    WORD value = m_seed;
    for (int i = 0; i < m_byteCount; ++i) {
        value = static_cast<WORD>(m_addend + m_multiplier * (value % m_modulus));
        frame[4 + i] ^= static_cast<BYTE>(value >> 4);
    }
}
