#!/usr/bin/env python3
"""Reads an NKS page map with a MessagePack reader and prints what it holds.

Lines: "length N"; "canonical True|False" (re-packing the decoded document
gives the same bytes, so every item used its shortest form and the map keys
kept their order); "keys K,..." of the top-level map; then one line per slot:
"PAGE SLOT key=value ..." with the keys in document order and the values as
JSON (true, false, integers, "texts").
"""
import json
import sys

import msgpack

data = open(sys.argv[1], "rb").read()
doc = msgpack.unpackb(data, raw=False, strict_map_key=True)
print("length", len(data))
print("canonical", msgpack.packb(doc, use_bin_type=True) == data)
print("keys", ",".join(doc.keys()))
for p, page in enumerate(doc["ni8"], 1):
    for s, slot in enumerate(page, 1):
        print(p, s, " ".join(f"{k}={json.dumps(v)}" for k, v in slot.items()))
