#!/usr/bin/env python3
# A second reading of the files mekoru-cli writes, written from the published descriptions of
# the layouts (the card import rules of DuckStation, the detection of MemcardRex, the PSP/PS3
# signature as the save re-signing tools describe it, the PocketStation card of the PS Vita as
# MemcardRex describes it), with Python's own HMAC-SHA1 and SHA-256 and the cryptography
# package's AES. The layout is told by the extension; a name without one is a raw single save.
# Prints "ok  FILE" or "BAD FILE" for each file named; exits 1 when one is bad, 77 (skipped)
# without the cryptography package.
#   check_written_layouts.py [--comment N=TEXT ...] FILE ...
# A .gme's header must hold the state and next byte of each directory entry and 15 comments of
# 256 bytes, each ending in a zero byte; --comment N=TEXT (any number of them, before a FILE)
# says that comment N (1..15) of the next .gme named must be TEXT (UTF-8 of ASCII text), the
# others not given being empty when any is given. --name N=NAME says that the save at entry N of
# the next card named is named NAME in its directory frame.
import hashlib, hmac, os, struct, sys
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
MCX_KEY = bytes.fromhex("81D9CCE971A9499B04ADDC48307F0792")
MCX_IV = bytes.fromhex("13C2E7694BEC696D52CF00092AC1F272")
def dir_frames_ok(img):  # each directory frame's check byte: the XOR of its other 127 bytes
    for e in range(1, 16):
        f = img[e * 128:(e + 1) * 128]
        x = 0
        for b in f[:127]: x ^= b
        if x != f[127]: return False
    return True
def card_ok(img): return len(img) == 131072 and img[0:2] == b"MC" and dir_frames_ok(img)
def blocks_ok(n): return n > 0 and n % 8192 == 0 and n // 8192 <= 15
def mcx_ok(d):
    if len(d) != 0x200A0: return False
    c = Cipher(algorithms.AES(MCX_KEY), modes.CBC(MCX_IV)).decryptor()
    p = c.update(d) + c.finalize()
    return card_ok(p[0x80:0x20080]) and hashlib.sha256(p[:0x20080]).digest() == p[0x20080:]
def ps3_ok(d):
    if len(d) < 0x84 or d[:4] != b"\0VSP": return False
    typ, size, offset = struct.unpack_from("<III", d, 0x3C)
    again = struct.unpack_from("<I", d, 0x5C)[0]
    return (typ == 1 and offset == 0x84 and size == again == len(d) - 0x84 and blocks_ok(size)
            and d[0x84:0x86] == b"SC" and sig(d, 0x08, 0x1C) == d[0x1C:0x30])
def gme_header_ok(d, comments):
    img = d[0xF40:]
    for e in range(1, 16):
        frame = img[128 * e:128 * e + 128]
        if len(frame) == 128 and (d[21 + e] != frame[0] or d[37 + e] != frame[8]):
            return False
    for e in range(1, 16):
        text = d[64 + 256 * (e - 1):64 + 256 * e]
        if 0 not in text:
            return False
        if comments is not None and text[:text.index(0)] != comments.get(e, b""):
            return False
    return True
bad = False
comments = None
names = None
args = sys.argv[1:]
while args:
    name = args.pop(0)
    if name == "--comment":
        n, text = args.pop(0).split("=", 1)
        comments = comments or {}
        comments[int(n)] = text.encode()
        continue
    if name == "--name":
        n, text = args.pop(0).split("=", 1)
        names = names or {}
        names[int(n)] = text.encode()
        continue
    d = open(name, "rb").read()
    base = os.path.basename(name)
    ext = base.rsplit(".", 1)[-1].lower() if "." in base else "raw-save"
    if ext == "vmp":
        ok = d[:4] == b"\0PMV" and len(d) == 0x20080 and card_ok(d[0x80:]) and sig(d, 0x0C, 0x20) == d[0x20:0x34]
    elif ext == "gme":
        ok = d[:11] == b"123-456-STD" and len(d) >= 0xF40 + 8192 and card_ok(d[0xF40:0xF40+131072]) \
            and gme_header_ok(d, comments)
        comments = None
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
    elif ext == "mcx-card":
        ok = mcx_ok(d)
    elif ext == "psv":
        ok = ps3_ok(d)
    elif ext == "raw-save":
        ok = d[:2] == b"SC" and blocks_ok(len(d))
    else:
        ok = False
    if names is not None:
        img = {"vmp": d[0x80:], "gme": d[0xF40:0xF40+131072], "mem": d[64:], "vgs": d[64:]}.get(ext, d)
        for e, want in names.items():
            ok = ok and img[e * 128 + 10:e * 128 + 30].rstrip(b"\0") == want
        names = None
    print(("ok  " if ok else "BAD ") + name)
    bad = bad or not ok
sys.exit(1 if bad else 0)
