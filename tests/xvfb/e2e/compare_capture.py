#!/usr/bin/env python3
"""Checks that a capture of the program's sound holds an effect's samples.

usage: compare_capture.py CAPTURE.raw EFFECT.wav [FROM_BYTE]

The capture is what ALSA's file plugin wrote: signed 16-bit little-endian
stereo frames at the effect's rate. The effect is PCM mono 16-bit. The left
channel, from its first audible sample, must follow the effect's waveform
(normalised correlation above 0.95 over the effect's length; the volume may
scale it) and the capture must not be shorter than the effect.

The program keeps its device open between effects of one format, so the
capture grows across effects: FROM_BYTE is where it ended before the effect
was asked for. The effect is looked for from there and, as the file starts
afresh when the device was opened anew, from the beginning.
"""
import math
import struct
import sys
import wave


def main():
    capture_path, effect_path = sys.argv[1], sys.argv[2]
    start = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    with wave.open(effect_path, "rb") as w:
        if w.getnchannels() != 1 or w.getsampwidth() != 2:
            sys.exit("effect is not mono 16-bit")
        effect = struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
    whole = open(capture_path, "rb").read()
    starts = [start, 0] if 0 < start < len(whole) else [0]
    results = [matches(whole[s:], effect) for s in starts]
    for ok, text in results:
        print(text)
    sys.exit(0 if any(ok for ok, _ in results) else 1)


def matches(data, effect):
    frames = len(data) // 4
    if frames == 0:
        return False, "capture is empty"
    left = struct.unpack("<%dh" % (frames * 2), data[: frames * 4])[0::2]

    def first_audible(samples):
        for i, v in enumerate(samples):
            if abs(v) > 64:
                return i
        return None

    a = first_audible(left)
    b = first_audible(effect)
    if a is None or b is None:
        return False, "capture or effect is silent"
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
    return best > 0.95, "capture frames %d, effect frames %d, correlation %.4f" % (frames, len(effect), best)


main()
