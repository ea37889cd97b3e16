/*
 * Keeps one process-wide canvas provider behind a mutex; SetWindowCanvasProvider replaces it, and
 * OpenWindowCanvas copies it under the lock and calls the copy without the lock.
 */
#include "platform/WindowCanvas.h"

#include <mutex>

namespace platform {

namespace {

struct ProviderSlot {
    std::mutex lock;
    WindowCanvasProvider provider;
};

ProviderSlot& Slot()
{
    static ProviderSlot slot;
    return slot;
}

}  // namespace

void SetWindowCanvasProvider(WindowCanvasProvider provider)
{
    ProviderSlot& slot = Slot();
    std::lock_guard lock(slot.lock);
    slot.provider = std::move(provider);
}

std::unique_ptr<WindowCanvas> OpenWindowCanvas(const void* window)
{
    ProviderSlot& slot = Slot();
    WindowCanvasProvider provider;
    {
        std::lock_guard lock(slot.lock);
        // Because the copy is called outside the lock, a provider may itself replace the provider
        // without deadlocking.
        provider = slot.provider;
    }
    if (!window || !provider)
        return nullptr;
    return provider(window);
}

}  // namespace platform
