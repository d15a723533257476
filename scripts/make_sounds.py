#!/usr/bin/env python3
"""Generates the event sounds in res/sounds and checks them.

    scripts/make_sounds.py            write res/sounds/*.wav, then check what was written
    scripts/make_sounds.py --check    only check that the files in res/sounds are what this
                                      script makes (exit status 1 if not)
    scripts/make_sounds.py DIR        write into DIR instead

Every sound is 16 kHz, 16-bit mono PCM, computed from fixed numbers (no randomness), so the
same script always gives the same files. Each one starts and ends in silence and every tone
has a smooth attack and release, so nothing clicks, including where a looped sound restarts.

    ringtone.wav  incoming call ring, played in a loop: two soft bell chimes, then a pause (2 s)
    ringing.wav   ringback for the caller, played once every 4.5 s: 1 s of 425 Hz
    ringing2.wav  call waiting and auto-answer announcement: a short double beep
    hangup.wav    call ended: a short falling tone
    msgin.wav     message received: two rising bell notes
    msgout.wav    message sent: a short rising tone
"""

import math
import os
import struct
import sys
import wave

RATE = 16000
FULL_SCALE = 32767
MAX_BYTES = 100 * 1024
# Loudest sample allowed: headroom against clipping after the player's volume scaling.
PEAK_LIMIT = 0.8
# A sound must start and end within this fraction of full scale of silence.
EDGE_LIMIT = 0.002


def silence(seconds):
    return [0.0] * int(round(seconds * RATE))


def envelope(i, count, attack, release):
    """Raised-cosine fade in over `attack` seconds and out over `release` seconds."""
    a = max(1, int(attack * RATE))
    r = max(1, int(release * RATE))
    gain = 1.0
    if i < a:
        gain *= 0.5 - 0.5 * math.cos(math.pi * i / a)
    tail = count - 1 - i
    if tail < r:
        gain *= 0.5 - 0.5 * math.cos(math.pi * tail / r)
    return gain


def tone(freq, seconds, level, attack=0.02, release=0.02):
    count = int(round(seconds * RATE))
    return [
        level * envelope(i, count, attack, release) * math.sin(2 * math.pi * freq * i / RATE)
        for i in range(count)
    ]


def bell(freq, seconds, level, decay):
    """A struck note: fundamental with two soft overtones, dying away exponentially."""
    count = int(round(seconds * RATE))
    out = []
    for i in range(count):
        t = i / RATE
        wave_value = (
            math.sin(2 * math.pi * freq * t)
            + 0.25 * math.sin(2 * math.pi * 2 * freq * t) * math.exp(-t / (decay / 2))
            + 0.08 * math.sin(2 * math.pi * 3 * freq * t) * math.exp(-t / (decay / 3))
        ) / 1.33
        out.append(level * envelope(i, count, 0.004, 0.03) * math.exp(-t / decay) * wave_value)
    return out


def glide(start, end, seconds, level, attack=0.015, release=0.04):
    """A tone whose pitch moves smoothly (geometrically) from start to end."""
    count = int(round(seconds * RATE))
    out = []
    phase = 0.0
    for i in range(count):
        freq = start * (end / start) ** (i / max(1, count - 1))
        out.append(level * envelope(i, count, attack, release) * math.sin(phase))
        phase += 2 * math.pi * freq / RATE
    return out


def ringtone():
    chime = bell(784.0, 0.22, 0.55, 0.25) + bell(659.3, 0.38, 0.55, 0.3)  # G5, E5
    return chime + silence(0.1) + chime + silence(0.9)


def ringing():
    # The ringback of most of Europe: 425 Hz; the pause comes from the caller's 4.5 s timer.
    return tone(425.0, 1.0, 0.5, attack=0.02, release=0.02)


def ringing2():
    beep = tone(660.0, 0.12, 0.45, attack=0.01, release=0.015)
    return silence(0.01) + beep + silence(0.1) + beep + silence(0.01)


def hangup():
    return glide(620.0, 310.0, 0.4, 0.45) + silence(0.02)


def msgin():
    return bell(880.0, 0.12, 0.45, 0.15) + bell(1318.5, 0.35, 0.45, 0.18) + silence(0.02)  # A5, E6


def msgout():
    return glide(520.0, 880.0, 0.16, 0.4, attack=0.01, release=0.05) + silence(0.02)


SOUNDS = {
    "ringtone.wav": ringtone,
    "ringing.wav": ringing,
    "ringing2.wav": ringing2,
    "hangup.wav": hangup,
    "msgin.wav": msgin,
    "msgout.wav": msgout,
}


def to_pcm(samples):
    return [max(-FULL_SCALE, min(FULL_SCALE, int(round(s * FULL_SCALE)))) for s in samples]


def write(path, pcm):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack("<%dh" % len(pcm), *pcm))


def read(path):
    with wave.open(path, "rb") as src:
        shape = (src.getnchannels(), src.getsampwidth(), src.getframerate(), src.getcomptype())
        frames = src.readframes(src.getnframes())
    return shape, list(struct.unpack("<%dh" % (len(frames) // 2), frames))


def problems(path, expected):
    """What is wrong with the file at path, given the samples this script makes for it."""
    found = []
    if not os.path.isfile(path):
        return ["missing"]
    if os.path.getsize(path) > MAX_BYTES:
        found.append("larger than %d bytes" % MAX_BYTES)
    try:
        shape, pcm = read(path)
    except (wave.Error, EOFError, struct.error) as error:
        return ["not a readable WAV file: %s" % error]
    if shape != (1, 2, RATE, "NONE"):
        found.append("not 16 kHz 16-bit mono PCM: %r" % (shape,))
        return found
    if not pcm:
        return found + ["no samples"]
    edge = EDGE_LIMIT * FULL_SCALE
    if abs(pcm[0]) > edge or abs(pcm[-1]) > edge:
        found.append("does not start and end in silence")
    peak = max(abs(s) for s in pcm)
    if peak > PEAK_LIMIT * FULL_SCALE or peak < 0.1 * FULL_SCALE:
        found.append("peak %.2f of full scale" % (peak / FULL_SCALE))
    # Another platform's sine may round one sample differently; anything more is a change.
    if len(pcm) != len(expected) or any(abs(a - b) > 1 for a, b in zip(pcm, expected)):
        found.append("differs from what this script makes")
    return found


def check(folder):
    failed = False
    for name, make in SOUNDS.items():
        path = os.path.join(folder, name)
        for problem in problems(path, to_pcm(make())):
            print("%s: %s" % (path, problem), file=sys.stderr)
            failed = True
    return not failed


def main(argv):
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "res", "sounds")
    args = argv[1:]
    if args and args[0] == "--check":
        folder = args[1] if len(args) > 1 else default
        return 0 if check(folder) else 1
    folder = args[0] if args else default
    os.makedirs(folder, exist_ok=True)
    for name, make in SOUNDS.items():
        write(os.path.join(folder, name), to_pcm(make()))
    if not check(folder):
        return 1
    for name in SOUNDS:
        path = os.path.join(folder, name)
        print("%-13s %6d bytes" % (name, os.path.getsize(path)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
