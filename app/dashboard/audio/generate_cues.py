#!/usr/bin/env python3
"""Writes the app's sound cues: short synthesised tones, 22050 Hz, 16-bit mono WAV.

Run from this folder after changing a cue; the WAV files are committed and embedded.
"""

import math
import struct
import wave

RATE = 22050

# Each cue is a list of notes: (start seconds, length seconds, frequency Hz, level 0..1).
CUES = {
    "action": [(0.0, 0.035, 1568.0, 0.45)],
    "success": [(0.0, 0.09, 880.0, 0.5), (0.07, 0.16, 1318.5, 0.5)],
    "error": [(0.0, 0.12, 311.1, 0.5), (0.1, 0.18, 233.1, 0.5)],
    "loader_lumora": [(0.0, 0.12, 659.3, 0.4), (0.1, 0.12, 880.0, 0.4), (0.2, 0.25, 1174.7, 0.4)],
    "yenna_greet": [(0.0, 0.1, 523.3, 0.4), (0.09, 0.18, 784.0, 0.4)],
    "yenna_think": [(0.0, 0.08, 622.3, 0.3), (0.12, 0.08, 587.3, 0.3), (0.24, 0.1, 622.3, 0.3)],
    "yenna_aha": [(0.0, 0.07, 698.5, 0.4), (0.06, 0.07, 880.0, 0.4), (0.12, 0.2, 1396.9, 0.4)],
    "yenna_encourage": [(0.0, 0.12, 587.3, 0.4), (0.11, 0.2, 740.0, 0.4)],
    "yenna_alert": [(0.0, 0.09, 493.9, 0.45), (0.13, 0.09, 493.9, 0.45)],
    "yenna_talk": [(0.0, 0.05, 440.0, 0.3), (0.06, 0.05, 554.4, 0.3), (0.12, 0.06, 493.9, 0.3)],
}


def render(notes):
    length = max(start + dur for start, dur, _, _ in notes) + 0.01
    samples = [0.0] * int(length * RATE)
    for start, dur, freq, level in notes:
        first = int(start * RATE)
        count = int(dur * RATE)
        attack = max(1, int(0.004 * RATE))
        for i in range(count):
            t = i / RATE
            env = min(1.0, i / attack) * math.exp(-4.0 * t / dur)
            tone = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
            samples[first + i] += level * env * tone / 1.25
    return samples


def write(name, samples):
    with wave.open(name + ".wav", "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        peak = 32767
        frames = b"".join(
            struct.pack("<h", int(max(-1.0, min(1.0, s)) * peak)) for s in samples)
        out.writeframes(frames)


if __name__ == "__main__":
    for cue, notes in CUES.items():
        write(cue, render(notes))
