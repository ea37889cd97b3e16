/*
 * Maps each recording-source number, its index in the table, to a mixer line kind and three line
 * names. It picks the matching item on a wave-in mixer, first by kind, then by item text, and can
 * set its volume.
 */
#include "audio/wavein/RecordingSource.h"

#include <strings.h>

using namespace platform;

// Some keys repeat an entry's contents so that either spelling chooses alike, e.g. 0 "line" and 1
// "line-in".
const RecordingSource kRecordingSources[kRecordingSourceCount] = {
    {"line", MixerLine, {"Line In", "Line", "Line Input"}},
    {"line-in", MixerLine, {"Line In", "Line", "Line Input"}},
    {"mic", MixerMicrophone, {"Microphone", "Mic", "Ext Mic"}},
    {"microphone", MixerMicrophone, {"Microphone", "Mic", "Ext Mic"}},
    {"analog", MixerAnalog, {"Analog", "Analog Src", "Analog In"}},
    {"aux", MixerAuxiliary, {"Auxiliary", "Aux", "Aux In"}},
    {"cd", MixerCompactDisc, {"CD Player", "CD Audio", "CD"}},
    {"digital", MixerDigital, {"Digital", "Digital In", "DigitalIn"}},
    {"pcspeaker", MixerPcSpeaker, {"Speaker", "PC Speaker", "PC Speaker"}},
    {"synthesizer", MixerSynthesizer, {"Midi", "Midi Out", "SW Synth"}},
    {"midi", MixerSynthesizer, {"Midi", "Midi Out", "SW Synth"}},
    {"phone", MixerTelephone, {"Telephony", "Telephone", "Phone"}},
    {"waveout", MixerWaveOut, {"Stereo Out", "Wave Out Mix", "Wave Out"}},
    {"undefined", MixerUndefined, {"", "", ""}},
    {"user", 0xFFFFFFFFu, {"", "", ""}},
};

bool SelectRecordingSource(WaveInMixer& mixer, std::uint32_t source, const std::string& name, std::uint32_t volume)
{
    // Index 15, kNoRecordingSource, fails here, so the caller leaves the source alone.
    if (source >= kRecordingSourceCount)
        return false;
    const RecordingSource& s = kRecordingSources[source];
    const auto items = mixer.Items();
    std::size_t taken = items.size();
    // The loop condition ends the scan at the first match, so the earliest item of the kind wins.
    for (std::size_t i = 0; i < items.size() && taken == items.size(); ++i)
        if (items[i].component == s.component &&
            (name.empty() || name == items[i].shortName || name == items[i].fullName))
            taken = i;
    // Gives items.size() when nothing matches; an empty text never matches, so entries whose names
    // are empty cannot be found by text.
    auto byText = [&](const std::string& text) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!text.empty() && strcasecmp(items[i].text.c_str(), text.c_str()) == 0)
                return i;
        return items.size();
    };
    if (taken == items.size()) {
        // With a name only that name is tried. Without one, e.g. "mic" tries "Microphone", then
        // "Mic", then "Ext Mic", stopping at the first hit.
        if (!name.empty())
            taken = byText(name);
        else
            for (const char* candidate : s.names)
                if (taken == items.size())
                    taken = byText(candidate);
    }
    if (taken == items.size() || !mixer.Select(taken))
        return false;
    // Above 100, as with the default 200, the line's volume is not touched.
    if (volume <= 100)
        mixer.SetVolume(taken, volume);
    return true;
}
