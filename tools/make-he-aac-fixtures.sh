#!/bin/bash
# Makes the committed HE-AAC fixtures of tests/audio/decoders/data/: no
# encoder in Debian main writes HE-AAC, so these are made once with
# libfdk-aac (Debian non-free: apt-get install libfdk-aac-dev) and sox, and
# committed. The tests do not run this script.
#
#   he-aac-stereo.aac   2 s, 44.1 kHz stereo, HE-AAC (SBR) at 32 kbit/s
#   he-aac-mono.aac     1.5 s, 44.1 kHz mono, HE-AAC (SBR) at 24 kbit/s
#   he-aacv2.aac        2 s, 44.1 kHz stereo, HE-AACv2 (SBR + parametric
#                       stereo) at 24 kbit/s
#
# Usage: tools/make-he-aac-fixtures.sh [OUTPUT-FOLDER]
set -euo pipefail
out=${1:-"$(dirname "$0")/../tests/audio/decoders/data"}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A raw 16-bit PCM to ADTS encoder on libfdk-aac.
cat > "$tmp/fdkenc.c" <<'C'
#include <fdk-aac/aacenc_lib.h>
#include <stdio.h>
#include <stdlib.h>

/* fdkenc AOT RATE CHANNELS BITRATE < pcm > adts (AOT 5 HE-AAC, 29 HE-AACv2) */
int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const int aot = atoi(argv[1]), rate = atoi(argv[2]), channels = atoi(argv[3]), bitrate = atoi(argv[4]);
    HANDLE_AACENCODER h;
    if (aacEncOpen(&h, 0, channels) != AACENC_OK)
        return 1;
    if (aacEncoder_SetParam(h, AACENC_AOT, aot) || aacEncoder_SetParam(h, AACENC_SAMPLERATE, rate) ||
        aacEncoder_SetParam(h, AACENC_CHANNELMODE, channels == 1 ? MODE_1 : MODE_2) ||
        aacEncoder_SetParam(h, AACENC_BITRATE, bitrate) || aacEncoder_SetParam(h, AACENC_TRANSMUX, TT_MP4_ADTS) ||
        aacEncEncode(h, NULL, NULL, NULL, NULL) != AACENC_OK)
        return 1;
    static INT_PCM in[2048 * 2];
    static UCHAR out[8192];
    for (;;) {
        const size_t got = fread(in, 2, sizeof in / 2, stdin);
        void* inPtr = in;
        INT inId = IN_AUDIO_DATA, inSize = (INT)(got * 2), inElem = 2;
        void* outPtr = out;
        INT outId = OUT_BITSTREAM_DATA, outSize = sizeof out, outElem = 1;
        AACENC_BufDesc inBuf = {1, &inPtr, &inId, &inSize, &inElem};
        AACENC_BufDesc outBuf = {1, &outPtr, &outId, &outSize, &outElem};
        AACENC_InArgs inArgs = {got ? (INT)got : -1, 0};
        AACENC_OutArgs outArgs = {0};
        const AACENC_ERROR e = aacEncEncode(h, &inBuf, &outBuf, &inArgs, &outArgs);
        if (e == AACENC_ENCODE_EOF)
            break;
        if (e != AACENC_OK)
            return 1;
        fwrite(out, 1, outArgs.numOutBytes, stdout);
    }
    aacEncClose(&h);
    return 0;
}
C
cc -O2 -Wall "$tmp/fdkenc.c" -o "$tmp/fdkenc" -lfdk-aac

sox -R -n -r 44100 -c 2 -b 16 -t s16 "$tmp/stereo.raw" synth 2 sine 300:3000 sine 440 vol 0.4
sox -R -n -r 44100 -c 1 -b 16 -t s16 "$tmp/mono.raw" synth 1.5 sine 500:2500 vol 0.4
mkdir -p "$out"
"$tmp/fdkenc" 5 44100 2 32000 < "$tmp/stereo.raw" > "$out/he-aac-stereo.aac"
"$tmp/fdkenc" 5 44100 1 24000 < "$tmp/mono.raw" > "$out/he-aac-mono.aac"
"$tmp/fdkenc" 29 44100 2 24000 < "$tmp/stereo.raw" > "$out/he-aacv2.aac"
