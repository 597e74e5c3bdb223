#!/usr/bin/env python3
"""Independent reader of the machine-bound secret's stored image.

  decrypt IMAGE_FILE KEY_TEXT CIPHER_HEX   prints the plain text as hex
  parts IMAGE_FILE                         prints the five parts as hex

The image is 32 id characters, a zero byte and 25 records of 114 bytes (share
number, x, 32 y-values, then an 80-byte NaCl secret box under the zero
nonce). Each group of five shares rebuilds its box key by Lagrange
interpolation at 0 over GF(2^8) with the AES polynomial; the box holds the
part in its first 32 bytes. The machine key is the XOR of the five parts and
the key text; data is AES-256-CBC with the IV in front.
"""
import sys

import nacl.bindings
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def gf_mul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        if a & 0x100:
            a ^= 0x11B
        b >>= 1
    return r


def gf_inv(a):
    r = 1
    for _ in range(254):
        r = gf_mul(r, a)
    return r


def parts(image):
    if len(image) != 2883:
        raise SystemExit("image has %d bytes" % len(image))
    slots = {}
    for r in range(25):
        record = image[33 + 114 * r: 33 + 114 * (r + 1)]
        slots[record[0]] = record[1:]
    out = []
    for g in range(5):
        shares = [slots[5 * g + m] for m in range(5)]
        key = bytearray(32)
        for m, share in enumerate(shares):
            basis = 1
            for l, other in enumerate(shares):
                if l != m:
                    basis = gf_mul(basis, gf_mul(other[0], gf_inv(share[0] ^ other[0])))
            for i in range(32):
                key[i] ^= gf_mul(share[1 + i], basis)
        box = shares[0][33:]
        message = nacl.bindings.crypto_secretbox_open(bytes(box), bytes(24), bytes(key))
        out.append(message[:32])
    return out


def main():
    with open(sys.argv[2], "rb") as f:
        image = f.read()
    recovered = parts(image)
    if sys.argv[1] == "parts":
        for p in recovered:
            print(p.hex())
        return
    key = bytearray(sys.argv[3].encode())
    for p in recovered:
        key = bytearray(a ^ b for a, b in zip(key, p))
    data = bytes.fromhex(sys.argv[4])
    decryptor = Cipher(algorithms.AES(bytes(key)), modes.CBC(data[:16])).decryptor()
    padded = decryptor.update(data[16:]) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    print((unpadder.update(padded) + unpadder.finalize()).hex())


if __name__ == "__main__":
    main()
