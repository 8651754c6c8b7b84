#!/usr/bin/env python3
# A second reading of the files mekoru-cli writes, written from the published descriptions of
# the layouts (the card import rules of DuckStation, the detection of MemcardRex, the PSP/PS3
# signature as the save re-signing tools describe it), with Python's own HMAC-SHA1 and the
# cryptography package's AES. Prints "ok  FILE" or "BAD FILE" for each file named; exits 1 when
# one is bad, 77 (skipped) without the cryptography package.
import hashlib, hmac, struct, sys
try:
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
except ImportError:
    print("the Python cryptography package is not installed")
    sys.exit(77)
KEY = bytes.fromhex("AB5ABC9FC1F49DE6A051DBAEFA518859")
IV = bytes.fromhex("B30FFEEDB7DC5EB7133DA60D1B6B2CDC")
def ecb(data, enc):
    c = Cipher(algorithms.AES(KEY), modes.ECB())
    o = c.encryptor() if enc else c.decryptor()
    return o.update(data) + o.finalize()
def sig(buf, seed_at, sig_at):
    seed = buf[seed_at:seed_at+20]
    salt = bytearray(64)
    salt[0:16] = bytes(a ^ b for a, b in zip(ecb(seed[:16], False), IV))
    e = ecb(seed[:16], True)
    salt[16:20] = bytes(a ^ b for a, b in zip(e[:4], seed[16:20]))
    msg = bytearray(buf); msg[sig_at:sig_at+20] = bytes(20)
    return hmac.new(bytes(salt), bytes(msg), hashlib.sha1).digest()
def card_ok(img): return len(img) == 131072 and img[0:2] == b"MC"
bad = False
for name in sys.argv[1:]:
    d = open(name, "rb").read()
    ext = name.rsplit(".", 1)[-1].lower()
    if ext == "vmp":
        ok = d[:4] == b"\0PMV" and len(d) == 0x20080 and card_ok(d[0x80:]) and sig(d, 0x0C, 0x20) == d[0x20:0x34]
    elif ext == "gme":
        ok = d[:11] == b"123-456-STD" and len(d) >= 0xF40 + 8192 and card_ok(d[0xF40:0xF40+131072])
    elif ext in ("mem", "vgs"):
        ok = d[:4] == b"VgsM" and len(d) == 64 + 131072 and card_ok(d[64:])
    elif ext in ("mcr", "mcd", "ps", "mko"):
        ok = card_ok(d) or (d[:3] == b"PSV" and len(d) == 256 + 131072 and card_ok(d[256:]))
    elif ext in ("mcs", "ps1"):
        n = len(d) - 128; size = struct.unpack_from("<I", d, 4)[0]
        ok = d[0] == 0x51 and n > 0 and n % 8192 == 0 and n // 8192 <= 15 and size == n and d[128:130] == b"SC"
    elif ext in ("psx", "mcb", "mcx", "pda"):
        n = len(d) - 54
        ok = d[0x36:0x38] == b"SC" and n > 0 and n % 8192 == 0 and n // 8192 <= 15
    else:
        ok = False
    print(("ok  " if ok else "BAD ") + name)
    bad = bad or not ok
sys.exit(1 if bad else 0)
