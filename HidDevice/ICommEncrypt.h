// A frame scrambler, applied in place. Decrypt undoes Encrypt.
#pragma once
#include "platform/Types.h"

class ICommEncrypt {
public:
    virtual ~ICommEncrypt() = default;
    virtual void Encrypt(BYTE* frame) = 0;
    virtual void Decrypt(BYTE* frame) = 0;
};
