#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets whose inputs are binary or built from several
pieces, from the same inputs the unit tests use. Run from anywhere; rewrites fuzz/corpus/<target>.
The first byte of a frame or handshake seed chooses how the bytes arrive (see memory_stream.h):
0x80 and above in one piece, below that in pieces of 1 + byte % 64 bytes."""
import gzip
import pathlib
import shutil

root = pathlib.Path(__file__).resolve().parent / "corpus"
MASK = bytes([0x37, 0xFA, 0x21, 0x3D])


def frame(opcode, payload, fin=True, masked=True):
    out = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    bit = 0x80 if masked else 0
    if n <= 125:
        out += bytes([bit | n])
    elif n <= 0xFFFF:
        out += bytes([bit | 126]) + n.to_bytes(2, "big")
    else:
        out += bytes([bit | 127]) + n.to_bytes(8, "big")
    if masked:
        out += MASK + bytes(b ^ MASK[i % 4] for i, b in enumerate(payload))
    else:
        out += payload
    return out


def gz(data):
    return gzip.compress(data, mtime=0)


def write(target, seeds):
    folder = root / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


json = b'{"route":"/version","type":"service"}'
zipped = gz(json)
write("websocket_frame", {
    "hello_rfc6455": b"\x80" + bytes.fromhex("818537fa213d7f9f4d5158"),
    "hello_unmasked_in_pieces": b"\x03\x81\x05Hello",
    "two_fragments": b"\x80" + frame(1, b"Hel", fin=False) + frame(0, b"lo"),
    "replaced_fragment": b"\x80" + frame(1, b"first", fin=False) + frame(1, b"second"),
    "gzip_binary": b"\x80" + frame(2, zipped),
    "plain_binary": b"\x80" + frame(2, json),
    "invalid_utf8": b"\x80" + frame(1, b"\xC3\x28"),
    "close_then_text": b"\x80" + frame(8, b"\x03\xe8") + frame(1, b"after"),
    "ping": b"\x80" + frame(9, b"ping payload"),
    "length_126": b"\x80" + frame(1, b"a" * 300),
    "length_127": b"\x80" + frame(1, b"b" * 70000),
    "length_2_31": b"\x80" + bytes.fromhex("82ff0000000080000000") + MASK,
    "length_2_62": b"\x80" + bytes.fromhex("82ff4000000000000000"),
    "length_top_bit": b"\x80" + bytes.fromhex("82ff8000000000000001"),
    "empty_continuations": b"\x80" + frame(1, b"", fin=False) + frame(0, b"", fin=False) * 80,
    "truncated_gzip": b"\x80" + frame(2, zipped[:-6]),
    "gzip_trailing_garbage": b"\x80" + frame(2, zipped + b"garbage"),
    "gzip_false_size": b"\x80" + frame(2, zipped[:-4] + (len(json) + 1).to_bytes(4, "little")),
    "gzip_bomb": b"\x80" + frame(2, gz(bytes(200000))),
})

request = (b"GET /chat?x=1 HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
           b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           b"Sec-WebSocket-Version: 13\r\nOrigin: https://example.com\r\n\r\n")
write("websocket_handshake", {
    "rfc6455_request": b"\x80" + request,
    "request_in_pieces": b"\x05" + request,
    "lower_case_key": b"\x80GET / HTTP/1.1\r\nsec-websocket-key: abc\r\n\r\n",
    "lf_only": b"\x80GET / HTTP/1.1\nSec-WebSocket-Key:   spaced\t \nX: y\n\n",
    "extensions": b"\x80GET / HTTP/1.1\r\nSec-WebSocket-Key: a\r\nSec-WebSocket-Key: b\r\n"
                  b"Sec-WebSocket-Protocol: chat\r\nSec-WebSocket-Extensions: permessage-deflate"
                  b"\r\n\r\n" + frame(1, b"Hello"),
    "cut_short": b"\x80GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhl",
    "non_ascii": b"\x80GET / HTTP/1.1\r\nSec-WebSocket-Key: \xe7\xe3o\r\n\r\n",
})

lines = [
    b"009-000 = 0", b"2021-000 = 476173******0010", b"899-103 = 10000", b'029-001 = "LINHA"',
    b"009-000 = a = b", b"009-000 =", b"009-000 =  x ", b"009 = 5", b"12345-678 = v",
    b"141-0012 = v", b"ABC-001 = v", b"9-1 = x", b"007-1x = v", b" = v",
    b"001-000 = \x01\xe7\xff", b"009-000=5",
]
txt = [
    b"000-000 = CRT", b"001-000 = 17", b"003-000 = 12,34", b"004-000 = 1", b"006-000 = F",
    b"008-000 = 01022024", b"009-000 = P1", b"011-000 = 10", b"014-000 = 77",
    b"015-000 = 3112235959", b"016-000 = 0101000001", b"018-000 = 3", b"019-001 = 10012025",
    b"020-001 = 5000", b"022-000 = 05032024", b"023-000 = 170709", b"024-000 = 10042024",
    b"026-000 = 0202101010", b"028-000 = 1", b'029-001 = "COMPROVANTE"', b"707-000 = 5000",
    b"708-000 = 1000", b"709-000 = 250", b"710-000 = 2", b'711-001 = "NEW 1"', b"712-000 = 2",
    b'713-001 = "A"', b'713-002 = "B"', b"714-000 = 2", b'715-001 = "SECOND 1"',
    b"899-001 = S", b"899-003 = 4", b"899-004 = x", b"999-999 = 0",
]
clisitef = [
    b"100-000 = 00", b"101-000 = Cart\\xE3o", b"121-000 = L1\\x0AL2\\x0A",
    b"122-000 = VIA CLIENTE\\x0A", b"131-000 = A\\xE7\\xE3o\\x01\\x1B\x7f", b"132-000 = 00001",
    b"133-000 = 2", b"134-000 = 123456", b"135-000 = 987654", b"141-001 = 10012025",
    b"141-002 = 10022025", b"142-001 = 3334", b"142-002 = 3333", b"156-000 = REDE",
    b"505-000 = 3", b"899-001 = s", b"899-002 = 01", b"899-003 = 2", b"899-100 = CRT",
    b"899-101 = 43210", b"899-102 = 1", b"899-103 = 10000", b"2021-000 = 476173******0010",
]
write("arquivo", {
    "parsed_lines": b"\r\n".join(lines) + b"\r\n",
    "txt_response": b"\r\n".join(txt) + b"\r\n",
    "mixed_line_ends": b"009-000 = 0\r141-001 = 10012025\n141-002 = \r\n141-003 = 10032025",
    "values": b"001-000 = $1F\r\n002-000 = 99999999999\r\n003-000 = \t5\r\n"
              b"004-000 = 2147483647\r\n005-000 = 12,5\r\n006-000 = 31122024\r\n"
              b"007-000 = 235959\r\n008-000 = 2024-03-05 17:07:09\r\n",
})
write("response", {
    "txt": b"\r\n".join(txt) + b"\r\n",
    "clisitef": b"\r\n".join(clisitef) + b"\r\n",
    "absurd_instalments": b"018-000 = 2147483647\r\n019-001 = 10012025\r\n",
})
write("transaction_date", {
    "date_time": b"2026-12-01 10:20:30",
    "date": b"2024-03-05",
    "short_time": b"2024-03-05 17:07",
    "day_first": b"05/03/2024",
    "spaces": b"2024-03-05  10:20:30 x",
})

sim = pathlib.Path(__file__).resolve().parent.parent / "sim" / "clisitef"
tests = pathlib.Path(__file__).resolve().parent.parent / "tests" / "tef" / "scenarios"
nested = "(" * 9000 + "a" + ")" * 9000
write("scenario", {
    "default": (sim / "default-scenario.json").read_bytes(),
    # Once overflowed the stack of the regular expression compiler.
    "deeply_nested_pattern": ('{"functions": {"0": {"steps": [{"if": {"value": "%s"}, '
                              '"final": 0}]}}}' % nested).encode(),
    **{p.stem: p.read_bytes() for p in sorted(tests.glob("*.json"))},
})
