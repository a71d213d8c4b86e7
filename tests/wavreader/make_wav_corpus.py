#!/usr/bin/env python3
"""Writes the seed corpus of the WAV reader's fuzz target (fuzz/corpus/wav).

Seeds whose names start with "valid" must be read; the others are malformed
and must be refused. Run from the repository root."""
import math
import os
import struct

OUT = os.path.join("fuzz", "corpus", "wav")


def chunk(cid, body, size=None):
    data = cid + struct.pack("<i", len(body) if size is None else size) + body
    return data + (b"\0" if len(body) % 2 else b"")


def fmt(tag=1, channels=1, rate=44100, bits=16, align=None, extra=b""):
    align = channels * bits // 8 if align is None else align
    body = struct.pack("<HhiiHh", tag, channels, rate, rate * align, align, bits) + extra
    return chunk(b"fmt ", body)


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<i", len(body)) + body


def sine16(frames, channels=1):
    out = bytearray()
    for i in range(frames):
        v = int(20000 * math.sin(2 * math.pi * i / 1024))
        out += struct.pack("<h", v) * channels
    return bytes(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    pcm8 = bytes((128 + int(100 * math.sin(2 * math.pi * i / 1024))) & 0xFF for i in range(1030) for _ in (0, 1))
    pcm24 = b"".join(struct.pack("<i", int(4000000 * math.sin(2 * math.pi * i / 1024)))[:3] for i in range(1024))
    seeds = {
        "valid-pcm16-mono.wav": riff(fmt(), chunk(b"data", sine16(1100))),
        "valid-pcm8-stereo.wav": riff(fmt(channels=2, bits=8), chunk(b"data", pcm8)),
        "valid-pcm24-extended-fmt-list.wav": riff(
            fmt(bits=24, rate=48000, extra=b"\0\0"), chunk(b"LIST", b"INFOodd"), chunk(b"data", pcm24)),
        "valid-short-500-frames.wav": riff(fmt(), chunk(b"data", sine16(500))),
        "valid-data-claims-2gb.wav": riff(fmt(), chunk(b"data", sine16(20), size=0x7FFFFFFF)),
        "valid-pcm32.wav": riff(fmt(bits=32), chunk(b"data", b"\0\0\0\x80" * 8)),
        "float-format.wav": riff(fmt(tag=3, bits=32), chunk(b"data", b"\0" * 64)),
        "extensible.wav": riff(fmt(tag=0xFFFE, extra=struct.pack("<H", 22) + b"\0" * 22), chunk(b"data", sine16(8))),
        "data-before-fmt.wav": riff(chunk(b"data", sine16(8)), fmt()),
        "block-align-zero.wav": riff(fmt(align=0), chunk(b"data", sine16(8))),
        "channels-zero.wav": riff(fmt(channels=0, align=2), chunk(b"data", sine16(8))),
        "negative-chunk-size.wav": riff(fmt(), chunk(b"LIST", b"", size=-8), chunk(b"data", sine16(8))),
        "data-size-zero.wav": riff(fmt(), chunk(b"data", b"")),
        "too-many-chunks.wav": riff(fmt(), *[chunk(b"LIST", b"")] * 300, chunk(b"data", sine16(8))),
        "truncated-header.wav": riff(fmt(), chunk(b"data", sine16(8)))[:30],
        "not-riff.wav": b"RIFX" + riff(fmt(), chunk(b"data", sine16(8)))[4:],
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
