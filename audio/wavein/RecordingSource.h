// The recording sources a "wavein://" text can name (src=…), and choosing one
// of them on the card's mixer with its recording volume.
#pragma once
#include "platform/WaveIn.h"

#include <cstdint>
#include <string>

struct RecordingSource {
    const char* key;
    std::uint32_t component;  // the mixer line kind to look for
    const char* names[3];     // line names tried in order
};

inline constexpr std::uint32_t kRecordingSourceCount = 15;
// Index 15, one past the table: the recording source is left alone.
inline constexpr std::uint32_t kNoRecordingSource = 15;

extern const RecordingSource kRecordingSources[kRecordingSourceCount];

// Selects the source on the mixer: an item whose line is of the source's
// kind (and, with a name, whose line is so named), else an item whose text
// is the name (or, without one, one of the source's line names) ignoring
// case. A volume of at most 100 then sets the line's recording volume in
// percent. True when an item was selected.
bool SelectRecordingSource(platform::WaveInMixer& mixer, std::uint32_t source, const std::string& name,
                           std::uint32_t volume);
