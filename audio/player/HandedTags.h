// The tag records a player hands out: what a FullTagInfo (and the TagInfo
// made from it) points at. A decoder's own record is rewritten by its next
// read and freed by its close, whichever thread causes them, so the player
// never hands it out: it hands out a copy (texts, picture bytes, their 8-bit
// forms for the A twins, the decoded picture) that belongs to the thread it
// was handed to, one per thread and source (the open stream's tags, a
// file's tags). A copy lives until that thread reads the same source's tags
// again (in either variant), closes the stream (its stream copy, and the
// picture of its file copy), ends (the player's own threads), or until the
// player is destroyed; nothing another thread does touches it.
//
// One lock, a leaf: under it the copies are swapped in and out and a
// bitmap is painted; copies are made and freed outside it.
#pragma once
#include "audio/QEAudio.h"
#include "audio/decoders/WAudioDecoder.h"
#include "platform/Bitmap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class HandedTags {
public:
    enum class Source { Stream, File };

    // Copies `tags` for the calling thread (the picture decoded into a
    // bitmap when `decodePicture`), points `info` at the copy and replaces
    // the thread's copy of `source`. The caller holds what keeps `tags`
    // from changing meanwhile.
    void Hand(Source source, const TagRecord& tags, bool decodePicture, libQEAudio::FullTagInfo* info);
    // For the A twins, after Hand: points `info`'s texts at 8-bit copies of
    // them kept with the calling thread's copy of `source`.
    void HandAnsi(Source source, libQEAudio::FullTagInfo* info);
    // Frees the calling thread's copy of `source`: a new read begins.
    void Forget(Source source);
    // At the calling thread's close: its stream copy and its file picture.
    void ForgetAtClose();
    // Everything handed to `thread`, which has ended.
    void ForgetThread(std::thread::id thread);
    // Runs `paint` on `bitmap`, under the lock, when it is a picture some
    // thread holds now; false (nothing run) for any other handle, which may
    // point at freed memory.
    bool Paint(const platform::Bitmap* bitmap, const std::function<void(platform::Bitmap&)>& paint);

private:
    struct Copy {
        std::optional<std::u16string> texts[TAG_COUNT];
        std::vector<std::uint8_t> picture;
        std::vector<std::string> ansi;  // by text field of the FullTagInfo, for the A twins
        std::unique_ptr<platform::Bitmap> bitmap;
    };
    using CopyPtr = std::unique_ptr<Copy>;
    struct Handed {
        CopyPtr stream;
        CopyPtr file;
        CopyPtr& Of(Source source) { return source == Source::Stream ? stream : file; }
    };

    // Swaps `copy` in as the calling thread's copy of `source` and returns
    // the one it replaces, to be freed after the lock.
    CopyPtr Replace(Source source, CopyPtr copy);

    std::mutex m_lock;
    std::unordered_map<std::thread::id, Handed> m_handed;
};
