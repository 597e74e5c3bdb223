#!/usr/bin/env python3
"""Independent reader and writer of password-based cipher records.

Uses only hashlib, base64, json and the `cryptography` package, so that the
library's records are checked against a separate implementation of the
format: base64 of compact JSON (members in byte order, one final line feed)
holding AES-CBC cipher text under a PBKDF2-HMAC key.

  decrypt PASSWORD_HEX FILE   one record per line in FILE; prints the plain
                              text of each as hex, one per line; exits 1 on
                              any deviation from the format.
  encrypt PASSWORD_HEX FILE   one plain text as hex per line in FILE; prints
                              one record per line.
"""
import base64
import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

MEMBERS = ["cd", "cn", "dn", "it", "iv", "sa", "v"]


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def compact(obj):
    return json.dumps(obj, separators=(",", ":"), sort_keys=True) + "\n"


def decrypt(password, record):
    if "\n" in record or "\r" in record:
        fail("record has a line break")
    text = base64.b64decode(record, validate=True)
    if base64.b64encode(text).decode() != record:
        fail("record is not canonical base64")
    doc = json.loads(text)
    if list(doc.keys()) != MEMBERS:
        fail("members %r, expected %r" % (list(doc.keys()), MEMBERS))
    if text.decode() != compact(doc):
        fail("JSON text is not the compact sorted form: %r" % text)
    if doc["v"] != 1 or doc["cn"] != "aes-256-cbc" or doc["dn"] != "sha256":
        fail("unexpected v/cn/dn: %r" % doc)
    if type(doc["it"]) is not int or doc["it"] != 10000:
        fail("iteration count is not the integer 10000: %r" % doc["it"])
    salt = base64.b64decode(doc["sa"], validate=True)
    iv = base64.b64decode(doc["iv"], validate=True)
    cipher_text = base64.b64decode(doc["cd"], validate=True)
    if len(salt) != 16 or len(iv) != 16:
        fail("salt or IV is not 16 bytes")
    key = hashlib.pbkdf2_hmac("sha256", password, salt, doc["it"], 32)
    decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    padded = decryptor.update(cipher_text) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    plain = unpadder.update(padded) + unpadder.finalize()
    # Size rules: C = 16 * (n // 16 + 1), J = 124 + 4 * ceil(C / 3), record = 4 * ceil(J / 3).
    c = 16 * (len(plain) // 16 + 1)
    j = 124 + 4 * -(-c // 3)
    if len(cipher_text) != c or len(text) != j or len(record) != 4 * -(-j // 3):
        fail("sizes do not follow the rules: cipher %d json %d record %d" % (len(cipher_text), len(text), len(record)))
    return plain


def encrypt(password, plain):
    salt = os.urandom(16)
    iv = os.urandom(16)
    key = hashlib.pbkdf2_hmac("sha256", password, salt, 10000, 32)
    padder = padding.PKCS7(128).padder()
    padded = padder.update(plain) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    cipher_text = encryptor.update(padded) + encryptor.finalize()
    doc = {
        "cd": base64.b64encode(cipher_text).decode(),
        "cn": "aes-256-cbc",
        "dn": "sha256",
        "it": 10000,
        "iv": base64.b64encode(iv).decode(),
        "sa": base64.b64encode(salt).decode(),
        "v": 1,
    }
    return base64.b64encode(compact(doc).encode()).decode()


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("decrypt", "encrypt"):
        fail(__doc__)
    password = bytes.fromhex(sys.argv[2])
    with open(sys.argv[3]) as f:
        lines = [line.rstrip("\n") for line in f]
    for line in lines:
        if sys.argv[1] == "decrypt":
            print(decrypt(password, line).hex())
        else:
            print(encrypt(password, bytes.fromhex(line)))


if __name__ == "__main__":
    main()
