// The one-shot timer behind the parameter batcher's throttle. The
// application supplies it (a window timer on its UI thread) and calls
// CParameterController::OnThrottleTimer when it fires.
#pragma once
#include "platform/Types.h"

class IParameterTimer {
public:
    virtual ~IParameterTimer() = default;
    virtual void StartTimer(DWORD milliseconds) = 0;
    virtual void KillTimer() = 0;
};
