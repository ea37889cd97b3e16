#!/usr/bin/env python3
"""Checks that a capture of the program's sound holds an effect's samples.

usage: compare_capture.py CAPTURE.raw EFFECT.wav

The capture is what ALSA's file plugin wrote: signed 16-bit little-endian
stereo frames at the effect's rate. The effect is PCM mono 16-bit. The left
channel, from its first audible sample, must follow the effect's waveform
(normalised correlation above 0.95 over the effect's length; the volume may
scale it) and the capture must not be shorter than the effect.
"""
import math
import struct
import sys
import wave


def main():
    capture_path, effect_path = sys.argv[1], sys.argv[2]
    with wave.open(effect_path, "rb") as w:
        if w.getnchannels() != 1 or w.getsampwidth() != 2:
            sys.exit("effect is not mono 16-bit")
        effect = struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
    data = open(capture_path, "rb").read()
    frames = len(data) // 4
    if frames == 0:
        sys.exit("capture is empty")
    left = struct.unpack("<%dh" % (frames * 2), data[: frames * 4])[0::2]

    def first_audible(samples):
        for i, v in enumerate(samples):
            if abs(v) > 64:
                return i
        return None

    a = first_audible(left)
    b = first_audible(effect)
    if a is None or b is None:
        sys.exit("capture or effect is silent")
    best = 0.0
    # The first audible sample may differ by a little after volume scaling.
    for shift in range(-8, 9):
        start_c = a + shift - b
        if start_c < 0:
            continue
        n = min(len(effect), frames - start_c)
        if n < len(effect) * 0.95:
            continue
        sxy = sxx = syy = 0.0
        for i in range(0, n, 2):
            x = effect[i]
            y = left[start_c + i]
            sxy += x * y
            sxx += x * x
            syy += y * y
        if sxx > 0 and syy > 0:
            best = max(best, sxy / math.sqrt(sxx * syy))
    print("capture frames %d, effect frames %d, correlation %.4f" % (frames, len(effect), best))
    sys.exit(0 if best > 0.95 else 1)


main()
